/*
 * Shows a panel of first steps over the picture area, with buttons that call back into the window
 * and up to four sample pictures. The panel keeps no state about the picture: follow() asks the
 * callbacks whenever the event loop is about to wait, and shows, hides or disables accordingly.
 * place() centres the panel below the widget to be kept clear, when it is shown and whenever the
 * area or that widget changes. The sample list is read once, in the constructor.
 */
#include "ui/start_guide.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "picture/qt/picture_loader.h"

namespace melotir {

namespace {

constexpr int kSampleLimit = 4;
constexpr int kThumbnailHeight = 72;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A sample as small as a button shows it, centred in a box of one size for
// all, so that the names under them stand in one line.
QIcon thumbnailOf(const std::string& path) {
    QImage image;
    std::string reason;
    // A picture that cannot be loaded gives an empty icon; its button still appears, with the name
    // alone.
    if (!LoadPictureImage(path, image, reason) || image.isNull()) return {};
    const QSize box(2 * kThumbnailHeight, kThumbnailHeight);
    // A 400 x 300 picture in the 144 x 72 box becomes 96 x 72 and is drawn at x = 24, y = 0.
    const QImage small = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap framed(box);
    // A new pixmap's contents are undefined, so the margins around the picture must be cleared
    // first.
    framed.fill(Qt::transparent);
    QPainter painter(&framed);
    painter.drawImage((box.width() - small.width()) / 2, (box.height() - small.height()) / 2, small);
    return QIcon(framed);
}

}  // namespace

// Returns absolute paths, the first `limit` by name without regard to case. A missing folder gives
// an empty list, and the guide then leaves out its samples row.
std::vector<std::string> SamplePictures(const std::string& folder, int limit) {
    std::vector<std::string> paths;
    const QDir dir(qs(folder));
    if (!dir.exists()) return paths;
    const QFileInfoList found =
        dir.entryInfoList({QStringLiteral("*.bmp"), QStringLiteral("*.BMP")}, QDir::Files | QDir::Readable,
                          QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& file : found) {
        if (static_cast<int>(paths.size()) >= limit) break;
        paths.push_back(file.absoluteFilePath().toStdString());
    }
    return paths;
}

StartGuide::StartGuide(QWidget* area, QWidget* keepClear, const std::string& picturesFolder, Steps steps)
    : QFrame(area), area_(area), keepClear_(keepClear), steps_(std::move(steps)) {
    setObjectName(QStringLiteral("StartGuide"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    auto* title = new QLabel(QStringLiteral("С чего начать"), this);
    title->setObjectName(QStringLiteral("GuideTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    title->setFont(titleFont);

    auto* steps_text = new QLabel(
        QStringLiteral("1. Откройте изображение для гравировки (рисунок BMP в 16 оттенках серого) "
                       "или подготовьте его из фотографии заказчика.\n"
                       "2. Задайте высоту или ширину гравировки в миллиметрах (поля «Высота» и «Ширина» "
                       "на панели инструментов).\n"
                       "3. Посмотрите, какой выйдет пластина («Предпросмотр»), и отправьте задание на "
                       "станок («Отправить»)."),
        this);
    steps_text->setObjectName(QStringLiteral("GuideSteps"));
    steps_text->setWordWrap(true);
    steps_text->setTextFormat(Qt::PlainText);

    auto* open = new QPushButton(QStringLiteral("Открыть изображение"), this);
    open->setObjectName(QStringLiteral("GuideOpenPicture"));
    auto* prepare = new QPushButton(QStringLiteral("Подготовить фотографию"), this);
    prepare->setObjectName(QStringLiteral("GuidePreparePhoto"));
    open->setDefault(true);
    connect(open, &QPushButton::clicked, this, [this] {
        // The callbacks may be left empty; calling an empty std::function would throw.
        if (steps_.openPicture) steps_.openPicture();
    });
    connect(prepare, &QPushButton::clicked, this, [this] {
        if (steps_.preparePhoto) steps_.preparePhoto();
    });
    auto* firstSteps = new QHBoxLayout;
    firstSteps->addWidget(open);
    firstSteps->addWidget(prepare);
    firstSteps->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addWidget(steps_text);
    layout->addLayout(firstSteps);

    samples_ = SamplePictures(picturesFolder, kSampleLimit);
    if (!samples_.empty()) {
        auto* samplesTitle = new QLabel(QStringLiteral("Или начните с образца:"), this);
        layout->addSpacing(4);
        layout->addWidget(samplesTitle);
        auto* row = new QHBoxLayout;
        for (std::size_t i = 0; i < samples_.size(); ++i) {
            // A copy for the lambda below, which keeps its own path long after the loop has ended.
            const std::string path = samples_[i];
            auto* sample = new QToolButton(this);
            sample->setObjectName(QStringLiteral("GuideSample%1").arg(i + 1));
            // Drops just the last suffix: "rose.v2.bmp" is shown as "rose.v2".
            sample->setText(QFileInfo(qs(path)).completeBaseName());
            sample->setToolTip(qs(path));
            sample->setIcon(thumbnailOf(path));
            sample->setIconSize(QSize(2 * kThumbnailHeight, kThumbnailHeight));
            sample->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            sample->setAutoRaise(false);
            connect(sample, &QToolButton::clicked, this, [this, path] {
                if (steps_.openSample) steps_.openSample(path);
            });
            row->addWidget(sample);
        }
        row->addStretch();
        layout->addLayout(row);
    }
    auto* help = new QLabel(QStringLiteral("Руководство оператора: «Справка» → «Руководство оператора» (F1)."), this);
    help->setObjectName(QStringLiteral("GuideHelp"));
    help->setWordWrap(true);
    layout->addSpacing(4);
    layout->addWidget(help);
    // Stops the wrapped text from folding into a narrow column; the maximum below keeps the panel
    // from growing too wide on a large screen.
    steps_text->setMinimumWidth(440);
    setMaximumWidth(620);

    area_->installEventFilter(this);
    if (keepClear_) keepClear_->installEventFilter(this);
    // Whether a picture is open is known to the window, not told to the
    // guide: it looks whenever the program has nothing else to do.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &StartGuide::follow);
    }
    // Hidden explicitly first, so that follow() finds isHidden() true and both shows and places
    // the guide if it is wanted already.
    hide();
    follow();
}

// Runs each time the event loop goes idle, so the callbacks it asks should be quick. Without a
// `wanted` callback the guide stays hidden; without a `usable` one its buttons stay enabled.
void StartGuide::follow() {
    const bool wanted = steps_.wanted && steps_.wanted();
    if (wanted) {
        const bool usable = !steps_.usable || steps_.usable();
        // Reaches direct children, which is enough because the push buttons and the sample buttons
        // are all created with the guide as parent.
        for (QObject* child : children()) {
            if (auto* button = qobject_cast<QAbstractButton*>(child)) button->setEnabled(usable);
        }
    }
    // Equal values mean that the state is wrong: wanted but hidden, or unwanted but shown.
    // Otherwise nothing is done, which spares a new placement at every idle moment.
    if (wanted == isHidden()) {
        setVisible(wanted);
        if (wanted) place();
    }
}

bool StartGuide::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((watched == area_ && type == QEvent::Resize) ||
        (watched == keepClear_ && (type == QEvent::Show || type == QEvent::Hide || type == QEvent::Resize ||
                                   type == QEvent::Move))) {
        // A hidden guide needs no placing, as follow() places it when it is shown.
        if (!isHidden()) place();
    }
    return QFrame::eventFilter(watched, event);
}

void StartGuide::place() {
    // Limits the width alone; 100000 leaves the height practically free.
    const QSize wish = sizeHint().boundedTo(QSize(area_->width() - 16, 100000));
    // Not narrower than the contents' minimum, unless the area itself is narrower still.
    const int width = std::max(wish.width(), std::min(minimumSizeHint().width(), area_->width()));
    // The wrapped labels get taller as the width shrinks, so the height is asked for at the final
    // width; the hint's height serves when the layout gives none.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : wish.height();
    int top = (area_->height() - height) / 2;
    // In an area 700 high a guide of 400 starts at 150; if the other widget's bottom is at 180, it
    // moves down to 192. geometry() is relative to that widget's parent, so the two agree when the
    // parent is the area.
    if (keepClear_ && !keepClear_->isHidden()) top = std::max(top, keepClear_->geometry().bottom() + 12);
    top = std::max(top, 8);
    const int left = std::max((area_->width() - width) / 2, 8);
    setGeometry(left, top, width, height);
    raise();
    // Raised after the guide, so where the two overlap in a low area the widget to be kept clear
    // stays on top.
    if (keepClear_) keepClear_->raise();
}

}  // namespace melotir
