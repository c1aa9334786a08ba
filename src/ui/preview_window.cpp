/*
 * Shows an engraving job before it is sent: its stream of commands is replayed onto an image of
 * the plate, with a summary beside it. showJob resets the window, starts a worker thread and runs
 * the dialog until the operator chooses. The thread counts the summary first, then draws the plate
 * and then maps the idle travel; it touches no widget, but leaves values and flags that poll picks
 * up on a timer. The plate, the travel map and the summary are shared between the two, so stopWork
 * has to end the thread before any of them is replaced or released.
 */
#include "ui/preview_window.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "engine/command_stream.h"
#include "engine/stream_replay.h"

namespace melotir {
namespace {

// The plate is drawn this many commands at a time between looks at the
// cancel flag and the progress.
constexpr std::size_t kChunkCommands = 1 << 16;

QString mm(double value) { return QString::number(value, 'f', 1); }

// Marks one horizontal run, given in dots in either direction, on the reduced map. Rows off the
// plate are dropped, and a run that passes a side is cut there. At scale 4 a run from x 10 to 21
// on row 9 marks cells 2 to 5 of map row 2.
void markTravel(TravelMap& map, std::int64_t x0, std::int64_t x1, std::int64_t y, std::int32_t width,
                std::int32_t height) {
    if (y < 0 || y >= height) return;
    const std::int64_t from = std::clamp<std::int64_t>(std::min(x0, x1), 0, width - 1);
    const std::int64_t to = std::clamp<std::int64_t>(std::max(x0, x1), 0, width - 1);
    // The division has to come first: it finds the whole map row, which is then multiplied by the
    // row's length.
    std::uint8_t* row = map.cells.data() + static_cast<std::size_t>(y / map.scale * map.width);
    for (std::int64_t c = from / map.scale; c <= to / map.scale; ++c) row[c] = 1;
}

}  // namespace

// Follows the head through the stream from (0, 0) and marks where it goes without engraving. A
// plate without area gives an empty map; a cancelled run returns what was marked so far.
TravelMap MapTravel(std::span<const std::uint8_t> stream, std::int32_t width, std::int32_t height, int maxSide,
                    const std::atomic<bool>* cancel) {
    TravelMap map;
    if (width <= 0 || height <= 0) return map;
    const std::int32_t side = std::max(width, height);
    // Rounded up, so that the longer side fits maxSide: 5000 dots for 2048 cells give scale 3 and
    // 1667 cells. A small plate keeps scale 1.
    map.scale = std::max(1, (side + maxSide - 1) / std::max(maxSide, 1));
    map.width = (width + map.scale - 1) / map.scale;
    map.height = (height + map.scale - 1) / map.scale;
    map.cells.assign(static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height), 0);
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::size_t count = 0;
    // An incomplete command at the end of the stream is left out.
    for (std::size_t at = 0; at + kCommandSize <= stream.size(); at += kCommandSize) {
        if (cancel && ++count % kChunkCommands == 0 && cancel->load(std::memory_order_relaxed)) break;
        const std::uint8_t code = stream[at + 2];
        // The length is 16 bits with the low byte first.
        const std::int64_t length = stream[at + 3] | (stream[at + 4] << 8);
        // Masking out the direction and engrave bits lets one test take all four kinds of
        // horizontal move. An engraving move is not marked but still has to shift x, or everything
        // after it would be misplaced. From x 100, an idle move of 20 to the left marks 80 to 100
        // and leaves x at 80.
        if ((code & ~(kCodeMoveXLeft | kCodeEngrave)) == kCodeMoveX) {
            const std::int64_t to = x + ((code & kCodeMoveXLeft) ? -length : length);
            if (!(code & kCodeEngrave)) markTravel(map, x, to, y, width, height);
            x = to;
        } else if ((code & ~kCodeStepYUp) == kCodeStepY) {
            // A step is one row whatever the length bytes hold. Both its ends are marked, so
            // vertical travel forms an unbroken line.
            const std::int64_t to = y + ((code & kCodeStepYUp) ? -1 : 1);
            markTravel(map, x, x, y, width, height);
            markTravel(map, x, x, to, width, height);
            y = to;
        }
    }
    return map;
}

// One line per figure, then a blank line and the time estimate. An empty learned estimate adds no
// line.
QString PreviewSummaryText(const JobSummary& s, const QString& learnedEstimate) {
    QStringList lines;
    lines << QStringLiteral("Сетка: %1 × %2 точек").arg(s.grid.width).arg(s.grid.height)
          << QStringLiteral("Размер: %1 × %2 мм").arg(mm(s.widthMm), mm(s.heightMm))
          << QStringLiteral("Команд: %1").arg(s.commands)
          << QStringLiteral("Байт: %1").arg(s.bytes)
          << QStringLiteral("Строк с гравировкой: %1").arg(s.rows)
          << QStringLiteral("Гравировка: %1 мм").arg(mm(s.engravedMm))
          << QStringLiteral("Холостые перемещения: %1 мм").arg(mm(s.travelMm))
          << QString()
          << QString::fromStdString(EstimateText(s.seconds));
    if (!learnedEstimate.isEmpty()) lines << learnedEstimate;
    return lines.join(QLatin1Char('\n'));
}

// Builds the controls once; showJob puts them back to their starting state for each job.
TPreviewForm::TPreviewForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TPreviewForm"));
    setWindowTitle(QStringLiteral("Предпросмотр"));
    setSizeGripEnabled(true);

    Canvas = new PlateCanvas(this);
    SummaryText = new QLabel(this);
    SummaryText->setObjectName(QStringLiteral("SummaryText"));
    SummaryText->setTextFormat(Qt::PlainText);
    SummaryText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SummaryText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for the widest expected line is reserved from the start, so the canvas does not change
    // its width when the summary replaces the short waiting text.
    SummaryText->setMinimumWidth(SummaryText->fontMetrics().horizontalAdvance(
        QStringLiteral("Холостые перемещения: 000000.0 мм")));
    PlateNote = new QLabel(this);
    PlateNote->setObjectName(QStringLiteral("PlateNote"));
    PlateNote->setWordWrap(true);
    RenderProgress = new QProgressBar(this);
    RenderProgress->setObjectName(QStringLiteral("RenderProgress"));
    // In thousandths, the unit in which the worker reports permille_.
    RenderProgress->setRange(0, 1000);
    RenderProgress->setTextVisible(false);

    auto button = [this](QPushButton*& b, const char* name, const QString& caption) {
        b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // In a QDialog push buttons are auto-default, and Enter would press one of them, possibly
        // the one that sends the job.
        b->setAutoDefault(false);
    };
    button(ZoomIn, "ZoomIn", QStringLiteral("+"));
    button(ZoomOut, "ZoomOut", QStringLiteral("−"));
    button(ZoomFit, "ZoomFit", QStringLiteral("Вписать"));
    button(ZoomActual, "ZoomActual", QStringLiteral("1:1"));
    button(SendButton, "SendButton", QStringLiteral("Отправить..."));
    button(SdButton, "SdButton", QStringLiteral("Сохранить для SD..."));
    button(CloseButton, "CloseButton", QStringLiteral("Закрыть"));
    for (QPushButton* b : {ZoomIn, ZoomOut}) b->setFixedWidth(b->sizeHint().height() + 8);
    ShowContour = new QCheckBox(QStringLiteral("Контур"), this);
    ShowContour->setObjectName(QStringLiteral("ShowContour"));
    ShowTravel = new QCheckBox(QStringLiteral("Холостые перемещения"), this);
    ShowTravel->setObjectName(QStringLiteral("ShowTravel"));
    PollTimer = new QTimer(this);
    PollTimer->setObjectName(QStringLiteral("PollTimer"));
    // About 25 looks a second at what the thread has done; widgets may be used only on the
    // window's thread, so the worker cannot update them itself.
    PollTimer->setInterval(40);

    connect(ZoomIn, &QPushButton::clicked, this, [this] { Canvas->zoomBy(1.5); });
    connect(ZoomOut, &QPushButton::clicked, this, [this] { Canvas->zoomBy(1 / 1.5); });
    connect(ZoomFit, &QPushButton::clicked, this, [this] { Canvas->fit(); });
    connect(ZoomActual, &QPushButton::clicked, this, [this] { Canvas->actualSize(); });
    connect(ShowContour, &QCheckBox::toggled, Canvas, &PlateCanvas::setShowContour);
    connect(ShowTravel, &QCheckBox::toggled, Canvas, &PlateCanvas::setShowTravel);
    connect(SendButton, &QPushButton::clicked, this, [this] { finishWith(PreviewChoice::Send); });
    connect(SdButton, &QPushButton::clicked, this, [this] { finishWith(PreviewChoice::SaveSd); });
    connect(CloseButton, &QPushButton::clicked, this, [this] { finishWith(PreviewChoice::Close); });
    connect(PollTimer, &QTimer::timeout, this, [this] { poll(); });

    auto* tools = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{ZoomIn, ZoomOut, ZoomFit, ZoomActual}) tools->addWidget(w);
    tools->addSpacing(12);
    tools->addWidget(ShowContour);
    tools->addWidget(ShowTravel);
    tools->addStretch();
    auto* side = new QVBoxLayout;
    side->addWidget(SummaryText);
    side->addWidget(PlateNote);
    side->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(Canvas, 1);
    middle->addLayout(side);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(RenderProgress, 1);
    buttons->addSpacing(12);
    buttons->addWidget(SendButton);
    buttons->addWidget(SdButton);
    buttons->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);
    resize(860, 640);
}

// The worker uses this object's members, and destroying a std::thread that is still joinable ends
// the program.
TPreviewForm::~TPreviewForm() { stopWork(); }

// Blocks until the operator chooses. The worker reads the stream through a span without copying
// it, so the caller has to keep the bytes alive and unchanged until this returns.
PreviewChoice TPreviewForm::showJob(std::span<const std::uint8_t> stream, const JobGrid& grid,
                                    const DeviceToneTable& tones, const GrayPalette& grays) {
    stopWork();
    choice_ = PreviewChoice::Close;
    summary_ = JobSummary{};
    summaryShown_ = false;
    plateShown_ = false;
    travel_ = TravelMap{};
    // The canvas was given pointers to plate_ and travel_, so it has to let go of them before the
    // image is replaced below.
    Canvas->setPlate(nullptr, nullptr);
    SummaryText->setText(QStringLiteral("Подсчёт..."));
    PlateNote->clear();
    RenderProgress->setValue(0);
    RenderProgress->show();
    // Sending waits for the summary, while saving for SD and closing can be chosen at once.
    SendButton->setEnabled(false);
    ShowTravel->setEnabled(false);

    // One byte per dot, in the grays of the program's Gray16.bmp: the
    // image's own memory is the plate the stream is drawn on.
    plate_ = QImage();
    // QImage comes back null when the memory cannot be had. The job is then still counted and can
    // be sent; only the drawing is missing.
    if (grid.width > 0 && grid.height > 0) plate_ = QImage(grid.width, grid.height, QImage::Format_Indexed8);
    if (!plate_.isNull()) {
        QList<QRgb> colours;
        for (int tone = 0; tone < 16; ++tone) {
            // The palette keeps red in the low byte.
            const std::uint32_t c = grays[static_cast<std::size_t>(tone)];
            // For example 0x102030 becomes red 0x30, green 0x20, blue 0x10.
            colours.append(qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        }
        plate_.setColorTable(colours);
    } else if (grid.width > 0 && grid.height > 0) {
        PlateNote->setText(QStringLiteral("Не достаточно памяти для изображения гравировки."));
    }
    startWork(stream, grid, tones);
    // Runs the dialog's event loop, in which the timer calls poll.
    exec();
    stopWork();
    // The plate goes with the window: a large one is no small piece of memory.
    Canvas->setPlate(nullptr, nullptr);
    travel_ = TravelMap{};
    if (!plateShown_) plate_ = QImage();
    return choice_;
}

// The flags are cleared before the thread exists, so neither the worker nor poll can meet values
// left by the job before.
void TPreviewForm::startWork(std::span<const std::uint8_t> stream, const JobGrid& grid,
                             const DeviceToneTable& tones) {
    cancel_ = false;
    summaryDone_ = false;
    plateDone_ = false;
    permille_ = 0;
    // A bare view into the image's memory, taken on the window's thread. While the worker runs,
    // plate_ must not be replaced or written through another path, or the pointer would no longer
    // be its memory.
    const PlateView view{plate_.isNull() ? nullptr : plate_.bits(), plate_.width(), plate_.height(),
                         plate_.isNull() ? 0 : static_cast<std::ptrdiff_t>(plate_.bytesPerLine())};
    learnedSeconds_ = 0.0;
    // The pace is copied, so the worker does not read pace_ while the window may change it.
    worker_ = std::thread([this, stream, grid, tones, view, pace = pace_] {
        // Counted before the drawing, so that the figures and the send button need not wait for a
        // large plate.
        summary_ = SummarizeJob(stream, grid, tones);
        if (pace.jobs > 0) learnedSeconds_ = SummarizeJob(stream, grid, tones, LearnedTiming(pace)).seconds;
        // Raised only after both results are written, because poll reads them as soon as it sees
        // the flag.
        summaryDone_ = true;
        if (view.dots) {
            for (std::int32_t y = 0; y < view.height; ++y) {
                // A new QImage's memory is not cleared. Rows are reached by the stride because
                // QImage pads them to 4 bytes: 1001 dots take 1004.
                std::fill_n(view.dots + y * view.stride, view.width, std::uint8_t{0});
            }
            // Carries the head's position from one chunk to the next; a fresh one per chunk would
            // start each from the beginning.
            HeadPoint head;
            const std::size_t chunk = kChunkCommands * kCommandSize;
            const std::size_t whole = stream.size() - stream.size() % kCommandSize;
            for (std::size_t at = 0; at < whole; at += chunk) {
                if (cancel_) return;
                DrawCommandsOnPlate(stream.subspan(at, std::min(chunk, whole - at)), view, head);
                // Drawing takes the first 900 thousandths and leaves the rest for the travel map.
                // With four equal chunks the bar goes 225, 450, 675, 900; the last chunk counts
                // only up to the stream's end.
                permille_ = static_cast<int>(900 * (at + chunk >= whole ? whole : at + chunk) / std::max<std::size_t>(whole, 1));
            }
            travel_ = MapTravel(stream, view.width, view.height, 2048, &cancel_);
        }
        permille_ = 1000;
        // Also reached when the travel map was cut short by a cancel, but stopWork has stopped the
        // timer by then, so poll does not show it.
        plateDone_ = true;
    });
    PollTimer->start();
}

// Can be called again when nothing runs. The timer stops first, then the flag is raised and the
// thread awaited. The worker looks at the flag between chunks and inside MapTravel, so a stop
// during the count waits for the count to end.
void TPreviewForm::stopWork() {
    PollTimer->stop();
    if (worker_.joinable()) {
        cancel_ = true;
        worker_.join();
    }
}

// The two shown flags make each result appear once, although the timer keeps calling. The summary
// usually arrives some calls before the plate.
void TPreviewForm::poll() {
    RenderProgress->setValue(permille_);
    if (summaryDone_ && !summaryShown_) {
        summaryShown_ = true;
        SummaryText->setText(
            PreviewSummaryText(summary_, QString::fromStdString(LearnedEstimateText(pace_, learnedSeconds_))));
        SendButton->setEnabled(true);
    }
    if (plateDone_ && !plateShown_) {
        PollTimer->stop();
        // The thread is finished for good before the canvas gets pointers to the image and the map
        // it wrote.
        if (worker_.joinable()) worker_.join();
        plateShown_ = true;
        RenderProgress->hide();
        if (!plate_.isNull()) {
            Canvas->setPlate(&plate_, &travel_);
            ShowTravel->setEnabled(true);
        }
    }
}

// The choice is stored first, because accept ends exec in showJob, which then returns it.
void TPreviewForm::finishWith(PreviewChoice choice) {
    choice_ = choice;
    // The travel map and the plate are made on the thread; nothing of it is
    // needed once the operator has chosen.
    stopWork();
    accept();
}

// Escape and the window's own close button come here and not to finishWith, so the thread is
// stopped here too and the choice counts as closing.
void TPreviewForm::reject() {
    choice_ = PreviewChoice::Close;
    stopWork();
    QDialog::reject();
}

}  // namespace melotir
