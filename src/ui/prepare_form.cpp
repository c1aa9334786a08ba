/*
 * Turns a photo into a picture of the plate's dots and saves it. Handlers write choices_ and call
 * settingsChanged, which starts or queues a preview on the screen-sized copy and restarts the
 * timer for the full-size picture. Both are made in pool_ and return as queued calls with a
 * generation number, dropped when the counter has moved on. A save waits in pendingSave_ until a
 * full-size result fits the settings; writeResult then writes it. PrepareExecute must come first,
 * since it loads the choices and the machine's data.
 */
#include "ui/prepare_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <cmath>

#include "common/program_folder.h"
#include "engine/job_summary.h"
#include "picture/jpeg/jpeg_photo.h"
#include "picture/picture_file.h"
#include "picture/prepare_file.h"
#include "picture/prepare_rows.h"
#include "picture/qt/photo_loader.h"
#include "picture/qt/picture_loader.h"
#include "shell/prepared_estimate.h"
#include "shell/settings.h"
#include "ui/prepare_views.h"

namespace melotir {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// How long the last change must rest before the full-size picture is made:
// a key held on a slider, or a few quick clicks, make it once.
constexpr int kFullDelayMs = 250;
// The copy the preview works on is never smaller than this, even on a small screen.
constexpr int kCopyMinWidth = 800, kCopyMinHeight = 600;

// The name filters match whatever the case of the names: one pattern per
// kind keeps the caption short enough for the dialog's field.
const char* const kPhotoFilter =
    "Фотографии (*.jpg *.jpeg *.png *.tif *.tiff *.webp *.bmp *.gif);;Все файлы (*)";

// The gamma slider runs on a logarithmic scale in thousandths of a decade,
// from 0.25 to 4 (the field takes 0.1 to 10): every step of the slider
// changes the gamma by the same share, 0.23 %.
constexpr double kGammaSliderLow = 0.25, kGammaSliderHigh = 4.0;
// Rounded to the two decimals the field shows: position 0 is 1.00, 301 is 2.00 and -602 is 0.25.
// Near the low end neighbouring positions can share a gamma, as -602 and -601 do.
double gammaOfPosition(int position) {
    return std::round(std::pow(10.0, position / 1000.0) * 100.0) / 100.0;
}
// The logarithm needs a gamma above zero. A gamma of 4 gives 602, while one of 8 gives 903, past
// the slider's end, where the slider stops at its maximum.
int positionOfGamma(double gamma) {
    return static_cast<int>(std::lround(1000.0 * std::log10(gamma)));
}
// The sharpening slider in hundredths.
int positionOfSharpen(double amount) { return static_cast<int>(std::lround(amount * 100.0)); }

QRect qrect(const PixelRect& r) { return QRect(r.x, r.y, r.width, r.height); }
PixelRect pixelRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// The folder the photo dialog opens in: the last photo's, else the user's
// pictures folder (XDG), else the home folder.
std::string photoFolder(const std::string& last) {
    // A remembered folder that has since gone fails isDir and falls through to the next choice.
    if (!last.empty() && QFileInfo(qs(last)).isDir()) return last;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures.toStdString();
    return QDir::homePath().toStdString();
}

}  // namespace

// An opened photo: the decoded picture (a JPEG in gray, anything else as Qt
// reads it), the view the preparation reads, and the screen-sized gray copy
// the preview works on. Shared with the work running off the window's
// thread, so it stays while any of it runs.
struct TPrepareForm::Photo {
    // Either `image` or `gray` is filled, and `source` is taken from the one that is; they are
    // kept together so that the pixels last as long as the view. `source` may be smaller than
    // `full` when the decoder scaled the photo. Crops are kept in the dots of `source`, not of
    // `full`.
    QImage image;
    GrayPhoto gray;
    SourceImage source;
    GrayCopy copy;
    PixelSize full;  // the photo's own size, upright
};

// The generation counters are shared pointers because the work in the pool holds them too and
// compares them from its own thread, which is also why they are atomic.
TPrepareForm::TPrepareForm(OperatorPrompts& prompts, std::string programFolder,
                           OpenPicture openPicture, CanOpenPicture canOpenPicture, QWidget* parent)
    : QDialog(parent),
      prompts_(prompts),
      programFolder_(std::move(programFolder)),
      openPicture_(std::move(openPicture)),
      canOpenPicture_(std::move(canOpenPicture)),
      openGeneration_(std::make_shared<std::atomic<int>>(0)),
      previewGeneration_(std::make_shared<std::atomic<int>>(0)),
      fullGeneration_(std::make_shared<std::atomic<int>>(0)) {
    setObjectName(QStringLiteral("TPrepareForm"));
    setWindowTitle(QStringLiteral("Подготовка изображения"));
    setModal(false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);
    // Two at a time let a preview run beside a full-size picture; a third piece of work waits for
    // a free thread.
    pool_.setMaxThreadCount(2);
    fullTimer_.setSingleShot(true);
    fullTimer_.setInterval(kFullDelayMs);
    connect(&fullTimer_, &QTimer::timeout, this, [this] { startFull(); });
    // The order matters: setting a range can move a value, as the white point goes from 0 to 1,
    // and with the signals connected that would run ToneChange while later controls are still
    // null.
    buildWidgets();
    connectWidgets();
    resize(1100, 800);
}

TPrepareForm::~TPrepareForm() {
    // Work still running sees its generation pass and stops at its next row.
    ++*openGeneration_;
    // The counters go up before the wait, so that work which checks them ends early and the wait
    // is short. The wait itself is needed because the work holds `this` to post its answer;
    // answers already queued are discarded by Qt with the window.
    ++*previewGeneration_;
    ++*fullGeneration_;
    pool_.waitForDone();
}

void TPrepareForm::buildWidgets() {
    Preview = new PreparePreview(this);
    Preview->setObjectName(QStringLiteral("Preview"));

    auto* side = new QWidget;
    // With auto-default left on, Enter in a number field would press a button, since the window is
    // a QDialog.
    auto button = [side](QPushButton*& b, const char* name, const QString& caption) {
        b = new QPushButton(caption, side);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
    };
    auto check = [side](QCheckBox*& c, const char* name, const QString& caption) {
        c = new QCheckBox(caption, side);
        c->setObjectName(QString::fromLatin1(name));
    };
    auto spin = [side](QSpinBox*& s, const char* name, int low, int high) {
        s = new QSpinBox(side);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(low, high);
        // The value is reported when it is finished, not at each key: typing 150 does not pass
        // through plates of 1 and 15 mm.
        s->setKeyboardTracking(false);
    };
    auto decimal = [side](QDoubleSpinBox*& s, const char* name, double low, double high, double step) {
        s = new QDoubleSpinBox(side);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(low, high);
        s->setDecimals(2);
        s->setSingleStep(step);
        s->setKeyboardTracking(false);
    };
    auto slider = [side](QSlider*& s, const char* name, int low, int high) {
        s = new QSlider(Qt::Horizontal, side);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(low, high);
    };

    button(OpenButton, "OpenButton", QStringLiteral("Открыть фото..."));
    PhotoLabel = new QLabel(QStringLiteral("Фото не открыто"), side);
    PhotoLabel->setObjectName(QStringLiteral("PhotoLabel"));
    PhotoLabel->setWordWrap(true);

    auto* frame = new QGroupBox(QStringLiteral("Кадр и пластина"), side);
    RotateBox = new QComboBox(side);
    // The item's data is the angle that RotateChange reads and showChoices looks up. The unturned
    // item must stay first, as photoOpened selects it by index 0.
    RotateBox->setObjectName(QStringLiteral("RotateBox"));
    RotateBox->addItem(QStringLiteral("Без поворота"), 0);
    RotateBox->addItem(QStringLiteral("На 90° по часовой"), 90);
    RotateBox->addItem(QStringLiteral("На 180°"), 180);
    RotateBox->addItem(QStringLiteral("На 90° против часовой"), 270);
    check(MirrorCheck, "MirrorCheck", QStringLiteral("Зеркально"));
    // The height is the divisor in the plate's shape, so the fields start at 1 and not at 0.
    spin(PlateWidthEdit, "PlateWidthEdit", 1, 1500);
    spin(PlateHeightEdit, "PlateHeightEdit", 1, 1500);
    button(WholeFrameButton, "WholeFrameButton", QStringLiteral("Наибольшая рамка"));
    auto* plate = new QHBoxLayout;
    plate->addWidget(PlateWidthEdit);
    plate->addWidget(new QLabel(QStringLiteral("x"), side));
    plate->addWidget(PlateHeightEdit);
    plate->addWidget(new QLabel(QStringLiteral("мм"), side));
    plate->addStretch();
    auto* turn = new QHBoxLayout;
    turn->addWidget(MirrorCheck);
    turn->addWidget(WholeFrameButton, 1);
    auto* frameLayout = new QFormLayout(frame);
    frameLayout->addRow(QStringLiteral("Пластина:"), plate);
    frameLayout->addRow(QStringLiteral("Поворот:"), RotateBox);
    frameLayout->addRow(QString(), turn);

    auto* tones = new QGroupBox(QStringLiteral("Тона"), side);
    check(AutoLevelsCheck, "AutoLevelsCheck", QStringLiteral("Автоуровни (0,5–99,5 %)"));
    // The ranges are one apart so that a point can push the other: black at its highest, 254,
    // leaves white 255, and white at its lowest, 1, leaves black 0.
    slider(BlackSlider, "BlackSlider", 0, 254);
    spin(BlackSpin, "BlackSpin", 0, 254);
    slider(WhiteSlider, "WhiteSlider", 1, 255);
    spin(WhiteSpin, "WhiteSpin", 1, 255);
    slider(BrightnessSlider, "BrightnessSlider", kMinAdjustment, kMaxAdjustment);
    spin(BrightnessSpin, "BrightnessSpin", kMinAdjustment, kMaxAdjustment);
    slider(ContrastSlider, "ContrastSlider", kMinAdjustment, kMaxAdjustment);
    spin(ContrastSpin, "ContrastSpin", kMinAdjustment, kMaxAdjustment);
    slider(GammaSlider, "GammaSlider", positionOfGamma(kGammaSliderLow), positionOfGamma(kGammaSliderHigh));
    // Ten positions change the gamma by about 2.3 %, a page of fifty by about 12 %.
    GammaSlider->setSingleStep(10);
    GammaSlider->setPageStep(50);
    decimal(GammaSpin, "GammaSpin", kMinGamma, kMaxGamma, 0.05);
    check(InvertCheck, "InvertCheck", QStringLiteral("Негатив"));
    slider(SharpenSlider, "SharpenSlider", 0, positionOfSharpen(3.0));
    SharpenSlider->setSingleStep(5);
    SharpenSlider->setPageStep(25);
    decimal(SharpenSpin, "SharpenSpin", 0.0, kMaxSharpen, 0.05);
    decimal(SharpenRadiusSpin, "SharpenRadiusSpin", kMinSharpenRadius, kMaxSharpenRadius, 0.1);
    // Replaces the two decimals that the lambda sets for the other fields.
    SharpenRadiusSpin->setDecimals(1);
    SharpenRadiusSpin->setToolTip(QStringLiteral("Радиус резкости в точках пластины"));
    auto* toneLayout = new QGridLayout(tones);
    int row = 0;
    auto* switches = new QHBoxLayout;
    switches->addWidget(AutoLevelsCheck);
    switches->addStretch();
    switches->addWidget(InvertCheck);
    toneLayout->addLayout(switches, row++, 0, 1, 3);
    // Works on `row` by reference, so the calls below fill successive rows in the order they are
    // written.
    auto addPair = [&](const QString& caption, QSlider* s, QWidget* field) {
        toneLayout->addWidget(new QLabel(caption, side), row, 0);
        toneLayout->addWidget(s, row, 1);
        toneLayout->addWidget(field, row, 2);
        ++row;
    };
    addPair(QStringLiteral("Чёрная точка:"), BlackSlider, BlackSpin);
    addPair(QStringLiteral("Белая точка:"), WhiteSlider, WhiteSpin);
    addPair(QStringLiteral("Яркость:"), BrightnessSlider, BrightnessSpin);
    addPair(QStringLiteral("Контраст:"), ContrastSlider, ContrastSpin);
    addPair(QStringLiteral("Гамма:"), GammaSlider, GammaSpin);
    addPair(QStringLiteral("Резкость:"), SharpenSlider, SharpenSpin);
    toneLayout->addWidget(new QLabel(QStringLiteral("радиус"), side), row, 1, Qt::AlignRight);
    toneLayout->addWidget(SharpenRadiusSpin, row++, 2);
    toneLayout->setColumnStretch(1, 1);

    auto* result = new QGroupBox(QStringLiteral("Результат"), side);
    FadeBox = new QComboBox(side);
    FadeBox->setObjectName(QStringLiteral("FadeBox"));
    FadeBox->addItem(QStringLiteral("Нет"), static_cast<int>(Fade::None));
    FadeBox->addItem(QStringLiteral("Овал"), static_cast<int>(Fade::Oval));
    FadeBox->addItem(QStringLiteral("Прямоугольник"), static_cast<int>(Fade::Rect));
    spin(FeatherSpin, "FeatherSpin", 0, kMaxFeather);
    FeatherSpin->setSuffix(QStringLiteral(" %"));
    FeatherSpin->setToolTip(QStringLiteral("Мягкий край виньетки, в процентах меньшей стороны"));
    auto* fade = new QHBoxLayout;
    fade->addWidget(FadeBox, 1);
    fade->addWidget(new QLabel(QStringLiteral("край"), side));
    fade->addWidget(FeatherSpin);
    DitherBox = new QComboBox(side);
    DitherBox->setObjectName(QStringLiteral("DitherBox"));
    DitherBox->addItem(QStringLiteral("Флойд — Стейнберг"), static_cast<int>(Dither::FloydSteinberg));
    DitherBox->addItem(QStringLiteral("Стаки (короче работа)"), static_cast<int>(Dither::Stucki));
    DitherBox->addItem(QStringLiteral("Джарвис (короче работа)"), static_cast<int>(Dither::Jarvis));
    DitherBox->addItem(QStringLiteral("Аткинсон"), static_cast<int>(Dither::Atkinson));
    DitherBox->addItem(QStringLiteral("Упорядоченный (Байер)"), static_cast<int>(Dither::Ordered));
    DitherBox->addItem(QStringLiteral("Без растра (ближайший тон)"), static_cast<int>(Dither::None));
    InfoLabel = new QLabel(side);
    InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
    InfoLabel->setWordWrap(true);
    Histogram = new ToneHistogram(side);
    Histogram->setObjectName(QStringLiteral("Histogram"));
    auto* resultLayout = new QFormLayout(result);
    resultLayout->addRow(QStringLiteral("Виньетка:"), fade);
    resultLayout->addRow(QStringLiteral("Растр:"), DitherBox);
    resultLayout->addRow(InfoLabel);
    resultLayout->addRow(Histogram);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setFormat(QStringLiteral("Подготовка: %p%"));
    ProgressBar->setVisible(false);

    button(ResetButton, "ResetButton", QStringLiteral("Сбросить"));
    button(SaveButton, "SaveButton", QStringLiteral("Сохранить..."));
    button(SaveOpenButton, "SaveOpenButton", QStringLiteral("Сохранить и открыть"));
    button(CloseButton, "CloseButton", QStringLiteral("Закрыть"));
    // The lambda made them children of `side`, which goes into the scroll area; taken out of it,
    // they stay in sight while the controls scroll.
    for (QPushButton* b : {ResetButton, SaveButton, SaveOpenButton, CloseButton}) b->setParent(this);

    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(OpenButton);
    sideLayout->addWidget(PhotoLabel);
    sideLayout->addWidget(frame);
    sideLayout->addWidget(tones);
    sideLayout->addWidget(result);
    sideLayout->addStretch();
    // The controls scroll when the window is low: what they show never
    // makes the window grow (a photo's name, a reason, the histogram).
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("SideScroll"));
    scroll->setWidget(side);
    // The area gives `side` its own width, so the sliders stretch with the column; the horizontal
    // bar can then be off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(200);

    auto* buttons = new QGridLayout;
    buttons->addWidget(ResetButton, 0, 0);
    buttons->addWidget(SaveButton, 0, 1);
    buttons->addWidget(SaveOpenButton, 1, 0);
    buttons->addWidget(CloseButton, 1, 1);
    auto* column = new QVBoxLayout;
    column->addWidget(scroll, 1);
    column->addWidget(ProgressBar);
    column->addLayout(buttons);
    auto* sideColumn = new QWidget(this);
    sideColumn->setLayout(column);
    // Room for the controls and a scroll bar beside them.
    sideColumn->setFixedWidth(380 + scroll->verticalScrollBar()->sizeHint().width());

    // Under the preview: how the crop is chosen, and the time the job will take.
    CropHint = new QLabel(PreparePreview::cropHint(), this);
    CropHint->setObjectName(QStringLiteral("CropHint"));
    // Wrapped rather than widening the window when the time beside it is long.
    CropHint->setWordWrap(true);
    EstimateLabel = new QLabel(this);
    EstimateLabel->setObjectName(QStringLiteral("EstimateLabel"));
    QFont bold = EstimateLabel->font();
    bold.setBold(true);
    EstimateLabel->setFont(bold);
    EstimateLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* under = new QHBoxLayout;
    under->addWidget(CropHint, 1);
    under->addWidget(EstimateLabel);
    auto* previewColumn = new QVBoxLayout;
    previewColumn->addWidget(Preview, 1);
    previewColumn->addLayout(under);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(previewColumn, 1);
    layout->addWidget(sideColumn);
}

// Slider and field of a pair set each other with the other's signals blocked, so that one change
// leads to one ToneChange. ToneChange reads the fields, not the sliders, and a slider's handler
// must therefore set its field first.
void TPrepareForm::connectWidgets() {
    connect(OpenButton, &QPushButton::clicked, this, [this] { OpenButtonClick(); });
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveButtonClick(); });
    connect(SaveOpenButton, &QPushButton::clicked, this, [this] { SaveOpenButtonClick(); });
    connect(ResetButton, &QPushButton::clicked, this, [this] { ResetButtonClick(); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::close);
    connect(WholeFrameButton, &QPushButton::clicked, this, [this] { WholeFrameButtonClick(); });
    connect(RotateBox, &QComboBox::currentIndexChanged, this, [this] { RotateChange(); });
    connect(MirrorCheck, &QCheckBox::toggled, this, [this](bool on) {
        // The crop stays on the same part of the photo; only the view turns.
        choices_.settings.mirror = on;
        // The crop is stored in the photo's dots but shaped in the frame the operator sees, so a
        // change of the mirror has it worked out again.
        fitCropToPlate();
        settingsChanged(false);
    });
    connect(PlateWidthEdit, &QSpinBox::valueChanged, this, [this] { PlateChange(); });
    connect(PlateHeightEdit, &QSpinBox::valueChanged, this, [this] { PlateChange(); });

    auto pair = [this](QSlider* s, QSpinBox* field) {
        // The field is set under the blocker; without it the field's own handler would run
        // ToneChange a second time.
        connect(s, &QSlider::valueChanged, this, [this, s, field](int v) {
            const QSignalBlocker block(field);
            field->setValue(v);
            ToneChange(s->isSliderDown());
        });
        connect(field, &QSpinBox::valueChanged, this, [this, s](int v) {
            const QSignalBlocker block(s);
            s->setValue(v);
            ToneChange(false);
        });
        connect(s, &QSlider::sliderReleased, this, [this] { ToneChange(false); });
    };
    pair(BlackSlider, BlackSpin);
    pair(WhiteSlider, WhiteSpin);
    pair(BrightnessSlider, BrightnessSpin);
    pair(ContrastSlider, ContrastSpin);
    connect(GammaSlider, &QSlider::valueChanged, this, [this](int v) {
        const QSignalBlocker block(GammaSpin);
        GammaSpin->setValue(gammaOfPosition(v));
        ToneChange(GammaSlider->isSliderDown());
    });
    connect(GammaSpin, &QDoubleSpinBox::valueChanged, this, [this](double g) {
        // The blocker also protects what was typed: a gamma of 8 puts the slider at its end, 602,
        // and the slider's handler would write 4.00 back into the field.
        const QSignalBlocker block(GammaSlider);
        GammaSlider->setValue(positionOfGamma(g));
        ToneChange(false);
    });
    connect(GammaSlider, &QSlider::sliderReleased, this, [this] { ToneChange(false); });
    connect(SharpenSlider, &QSlider::valueChanged, this, [this](int v) {
        const QSignalBlocker block(SharpenSpin);
        SharpenSpin->setValue(v / 100.0);
        ToneChange(SharpenSlider->isSliderDown());
    });
    connect(SharpenSpin, &QDoubleSpinBox::valueChanged, this, [this](double a) {
        // The slider ends at 3.00 and moves in hundredths. With its signal blocked, a value it
        // cannot show stays as typed in the field.
        const QSignalBlocker block(SharpenSlider);
        SharpenSlider->setValue(positionOfSharpen(a));
        ToneChange(false);
    });
    connect(SharpenSlider, &QSlider::sliderReleased, this, [this] { ToneChange(false); });
    connect(SharpenRadiusSpin, &QDoubleSpinBox::valueChanged, this, [this] { ToneChange(false); });
    connect(AutoLevelsCheck, &QCheckBox::toggled, this, [this] { ToneChange(false); });
    connect(InvertCheck, &QCheckBox::toggled, this, [this] { ToneChange(false); });
    connect(FadeBox, &QComboBox::currentIndexChanged, this, [this] { ToneChange(false); });
    connect(FeatherSpin, &QSpinBox::valueChanged, this, [this] { ToneChange(false); });
    connect(DitherBox, &QComboBox::currentIndexChanged, this, [this] { ToneChange(false); });
    // The preview reports the crop in frame coordinates, turned and mirrored as shown; CropChosen
    // brings it back to the photo's own.
    connect(Preview, &PreparePreview::cropChosen, this, [this](const QRect& r) { CropChosen(r); });
}

// The controls show choices_ (with their reactions held back).
void TPrepareForm::showChoices() {
    const PrepareSettings& s = choices_.settings;
    // A new control that has a reaction belongs in this list. Left out, it would call its handler
    // halfway through the settings below, and ToneChange would read fields not yet set back into
    // choices_, which `s` refers to.
    const QList<QWidget*> all = {RotateBox,     MirrorCheck,      PlateWidthEdit,  PlateHeightEdit, AutoLevelsCheck,
                                 BlackSlider,   BlackSpin,        WhiteSlider,     WhiteSpin,       BrightnessSlider,
                                 BrightnessSpin, ContrastSlider,  ContrastSpin,    GammaSlider,     GammaSpin,
                                 InvertCheck,   SharpenSlider,    SharpenSpin,     SharpenRadiusSpin, FadeBox,
                                 FeatherSpin,   DitherBox};
    std::vector<std::unique_ptr<QSignalBlocker>> blocks;
    // The blockers live until the method ends, so they cover all the settings below.
    for (QWidget* w : all) blocks.push_back(std::make_unique<QSignalBlocker>(w));
    RotateBox->setCurrentIndex(RotateBox->findData(s.rotate));
    MirrorCheck->setChecked(s.mirror);
    PlateWidthEdit->setValue(choices_.plateWidthMm);
    PlateHeightEdit->setValue(choices_.plateHeightMm);
    // The box shows whether there are automatic levels at all; the limits themselves have no
    // control.
    AutoLevelsCheck->setChecked(s.autoLevels.has_value());
    BlackSlider->setValue(s.black);
    BlackSpin->setValue(s.black);
    WhiteSlider->setValue(s.white);
    WhiteSpin->setValue(s.white);
    BrightnessSlider->setValue(s.brightness);
    BrightnessSpin->setValue(s.brightness);
    ContrastSlider->setValue(s.contrast);
    ContrastSpin->setValue(s.contrast);
    // The slider stops at its end for a gamma beyond 0.25 to 4; the field next to it holds the
    // value itself.
    GammaSlider->setValue(positionOfGamma(s.gamma));
    GammaSpin->setValue(s.gamma);
    InvertCheck->setChecked(s.invert);
    SharpenSlider->setValue(positionOfSharpen(s.sharpen));
    SharpenSpin->setValue(s.sharpen);
    SharpenRadiusSpin->setValue(s.sharpenRadius);
    FadeBox->setCurrentIndex(FadeBox->findData(static_cast<int>(s.fade)));
    FeatherSpin->setValue(s.feather);
    DitherBox->setCurrentIndex(DitherBox->findData(static_cast<int>(s.dither)));
    // The cast comes before the division: a plate of 100 x 150 mm has the shape 0.667, where whole
    // numbers would give 0.
    Preview->setShape(static_cast<double>(choices_.plateWidthMm) / choices_.plateHeightMm);
}

// The choices are read from the file at the first call only, so a window closed and shown again
// goes on with what it had. The correction and the tones are read at every call, and
// settingsChanged has to follow them because the plate's grid depends on the correction.
void TPrepareForm::PrepareExecute() {
    if (!started_) {
        started_ = true;
        const std::string ini = programFolder_ + kSettingsFileName;
        LoadPrepareChoices(ini, choices_);
        // The result is always the plate's grid, in the plate's shape.
        choices_.sizing = ResultSizing::Plate;
        choices_.plateShape = true;
        choices_.settings.size.reset();
        showChoices();
    }
    // The machine and its tone table may have changed since the last showing.
    correction_ = LoadMotionCorrection(programFolder_);
    DeviceToneTable tones{};
    // Without a tone table tones_ stays empty, and startFull then makes the picture but leaves out
    // the estimate.
    tones_ = LoadStartDeviceTones(programFolder_, tones) ? std::optional<DeviceToneTable>(tones) : std::nullopt;
    settingsChanged(false);
    show();
    raise();
    activateWindow();
}

// A resting timer counts as work, since a full-size picture is about to be made. A preview alone
// does not count.
bool TPrepareForm::busy() const {
    return opening_ || fullRunning_ || fullTimer_.isActive() || pendingSave_.has_value();
}

void TPrepareForm::closeEvent(QCloseEvent* event) {
    rememberChoices();
    QDialog::closeEvent(event);
}

void TPrepareForm::rememberChoices() {
    // Before the first PrepareExecute choices_ holds the defaults, and writing them would replace
    // what the file remembers.
    if (!started_) return;
    // A settings file that cannot be read is left as it is; the window goes on.
    PrepareChoices kept = choices_;
    // The size follows from the plate and the machine's correction, so it is left out of what is
    // kept.
    kept.settings.size.reset();
    SavePrepareChoices(programFolder_ + kSettingsFileName, kept);
}

// Fills palette_, the tone levels and the screen colours together, once. graysRead_ is set after a
// successful read alone, so a click after a failure tries the file again.
bool TPrepareForm::readGrays() {
    if (graysRead_) return true;
    const std::string path = programFolder_ + "Gray16.bmp";
    std::string reason;
    if (!ReadGrayPalette(path, palette_, reason)) {
        prompts_.error(GrayPaletteErrorText(path));
        return false;
    }
    levels_ = ToneLevelsOf(palette_);
    colours_.clear();
    // Red is in the lowest byte of a palette entry, while qRgb takes red first: 0x102030 is red
    // 0x30, green 0x20 and blue 0x10. The table is cleared first and keeps the palette's order,
    // since the tones are indices into it.
    for (std::uint32_t c : palette_) colours_.push_back(qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    graysRead_ = true;
    return true;
}

// ---------------------------------------------------------------------------
// Opening a photo

void TPrepareForm::OpenButtonClick() {
    // The palette comes before the photo because preview and result both need its levels and
    // colours; without it no photo is opened.
    if (!readGrays()) return;
    FileChoice choice;
    choice.caption = "Открыть фото";
    choice.folder = photoFolder(choices_.photoFolder);
    choice.filter = kPhotoFilter;
    choice.mustExist = true;
    const auto path = prompts_.chooseOpenFile(choice);
    if (!path) return;
    choices_.photoFolder = QFileInfo(qs(*path)).absolutePath().toStdString();
    startOpening(*path);
}

// Decodes the photo and makes its gray copy in the pool, then hands both to photoOpened. The photo
// already open stays in use meanwhile, and the Open button is off until the answer comes.
void TPrepareForm::startOpening(const std::string& path) {
    const int generation = ++*openGeneration_;
    opening_ = true;
    ProgressBar->setRange(0, 0);  // no measure of a decoder's progress: a busy bar
    ProgressBar->setFormat(QStringLiteral("Открытие фото..."));
    ProgressBar->setVisible(true);
    updateButtons();
    QSize screen(kCopyMinWidth, kCopyMinHeight);
    // The larger of the two is taken side by side: a free screen of 1024 x 560 gives 1024 x 600.
    // The screen is asked here, on the window's thread, and its size passed on.
    if (const QScreen* s = QGuiApplication::primaryScreen()) screen = screen.expandedTo(s->availableSize());
    pool_.start([this, generation, path, screen, current = openGeneration_] {
        auto photo = std::make_shared<Photo>();
        std::string reason;
        JpegHeader header;
        // The header is read only for a JPEG. A JPEG whose header cannot be read, or is not marked
        // gray, goes to the general loader below like any other format.
        if (IsJpegFile(path) && ReadJpegHeader(path, header, reason) && header.gray) {
            // A JPEG in gray, scaled in the decoder as far as the window's
            // limit asks: a 200-megapixel photo is worked on at 3/8.
            int scale = 8;
            // Takes the largest number of eighths that keeps the picture within the limit, and
            // stops at 1/8 even if that is still over. Sides are rounded up: 1001 dots at 3/8 are
            // (3003 + 7) / 8 = 376.
            while (scale > 1 && static_cast<long long>((header.width * scale + 7) / 8) * ((header.height * scale + 7) / 8) >
                                    kMaxPicturePixels)
                --scale;
            if (DecodeJpegGray(path, scale, std::nullopt, kJpegMemoryBound, photo->gray, reason)) {
                photo->source = photo->gray.view();
                photo->full = {header.width, header.height};
            }
        } else {
            // The header's reader may have left a reason, which must not be reported for a failure
            // of this loader.
            reason.clear();
            if (LoadPhoto(path, photo->image, reason)) {
                photo->source = SourceOfPhoto(photo->image);
                photo->full = {photo->image.width(), photo->image.height()};
                // The photo was read but no view of its pixels could be made, so this case needs a
                // reason of its own.
                if (!photo->source.pixels) reason = "не хватает памяти для изображения";
            }
        }
        // An empty source.pixels is the one sign of failure from here on: a copy that failed or
        // was called off clears the source as well, and the answer is then a null photo.
        if (photo->source.pixels &&
            !MakeGrayCopy(photo->source, screen.width(), screen.height(), photo->copy, reason,
                          [&](std::int32_t, std::int32_t) { return *current == generation; })) {
            photo->source = {};
        }
        std::shared_ptr<const Photo> done = photo->source.pixels ? photo : nullptr;
        // The call is queued to the window's thread, where the widgets and the window's members
        // may be touched.
        QMetaObject::invokeMethod(
            this, [this, generation, done, path, reason] { photoOpened(generation, done, path, reason); },
            Qt::QueuedConnection);
    });
}

// Takes over the decoded photo on the window's thread. Without one it tells the reason and changes
// nothing else: the earlier photo, its crop and its result stay.
void TPrepareForm::photoOpened(int generation, std::shared_ptr<const Photo> photo, const std::string& path,
                               const std::string& reason) {
    if (generation != *openGeneration_) return;
    opening_ = false;
    ProgressBar->setVisible(false);
    ProgressBar->setRange(0, 100);
    ProgressBar->setFormat(QStringLiteral("Подготовка: %p%"));
    if (!photo) {
        updateButtons();
        prompts_.error(PictureOpenErrorText(path) + " (" + reason + ")");
        return;
    }
    photo_ = std::move(photo);
    photoPath_ = path;
    // A new photo starts upright, its crop the largest in the plate's shape;
    // the tones and the rest stay.
    choices_.settings.rotate = 0;
    chosenCrop_.reset();
    {
        // The selection is blocked because RotateChange would start the work before the new frame
        // and crop below are set.
        const QSignalBlocker block(RotateBox);
        RotateBox->setCurrentIndex(0);
    }
    // Makes a full-size picture of the earlier photo out of date, and the results made from it are
    // dropped with it; a save must not find them under the new photo's name.
    ++*fullGeneration_;
    result_.reset();
    preview_.reset();
    cropPreview_.reset();
    previewPicture_ = QImage();
    const PixelSize frame = frameSize();
    // The frame's size is known before its picture is: the preview gets an empty image for now,
    // and previewDone brings the real one.
    Preview->setFrame(QSize(frame.width, frame.height), QImage());
    Preview->setResult(nullptr, colours_);
    // The stored crop still has the earlier photo's coordinates, so it is replaced before
    // settingsChanged starts any work on it.
    fitCropToPlate();
    QString size = QStringLiteral("%1 x %2 точек").arg(photo_->full.width).arg(photo_->full.height);
    if (photo_->source.width != photo_->full.width)
        size += QStringLiteral(" (в работе %1 x %2)").arg(photo_->source.width).arg(photo_->source.height);
    // A long name is shortened in its middle: the controls keep their width.
    const QString name = PhotoLabel->fontMetrics().elidedText(QFileInfo(qs(path)).fileName(), Qt::ElideMiddle, 340);
    PhotoLabel->setText(name + '\n' + size);
    PhotoLabel->setToolTip(qs(path));
    settingsChanged(false);
}

// ---------------------------------------------------------------------------
// The frame: crop, rotation, mirror, plate

PixelSize TPrepareForm::frameSize() const {
    if (!photo_) return {};
    PrepareSettings whole;
    whole.rotate = choices_.settings.rotate;
    return PreparedSize(whole, photo_->source.width, photo_->source.height);
}

// Answers with the size and, if `rect` is given, the place too. Without a crop it is the whole
// frame.
PixelSize TPrepareForm::cropInFrame(QRect* rect) const {
    const PixelSize frame = frameSize();
    QRect r(0, 0, frame.width, frame.height);
    if (photo_ && choices_.settings.crop)
        r = qrect(SourceRectToFrame(*choices_.settings.crop, choices_.settings.rotate, choices_.settings.mirror,
                                    photo_->source.width, photo_->source.height));
    if (rect) *rect = r;
    return {r.width(), r.height()};
}

PixelSize TPrepareForm::plateGrid() const {
    return PlateGrid(choices_.plateWidthMm, choices_.plateHeightMm, correction_.widthCorrection,
                     correction_.heightCorrection);
}

void TPrepareForm::showCrop() {
    QRect crop;
    cropInFrame(&crop);
    // The preview is told of no crop at all rather than of one as large as the frame.
    Preview->setCrop(choices_.settings.crop ? std::optional<QRect>(crop) : std::nullopt);
}

// Sets settings.crop, in the photo's dots, to a crop of the plate's shape. chosenCrop_ is read but
// not changed here: several turns or plates in a row all start from what the operator drew, so
// neither rounding nor shrinking adds up.
void TPrepareForm::fitCropToPlate() {
    if (!photo_) return;
    const PixelSize frame = frameSize();
    const double shape = static_cast<double>(choices_.plateWidthMm) / choices_.plateHeightMm;
    Preview->setShape(shape);
    PixelRect fitted = PlateShapedCrop(frame, choices_.plateWidthMm, choices_.plateHeightMm);
    if (chosenCrop_) {
        // The crop the operator chose stays where it was in the photo, as
        // large as it was, whatever the turn: the same centre and area, in
        // the plate's shape as the frame now lies, moved (and only if it
        // must, shrunk) to stay inside the frame.
        const PixelRect c = *chosenCrop_;
        // The centre goes through the turn and the mirror as a rectangle of one dot, which leaves
        // the width and height free to be worked out anew.
        const PixelRect centre = SourceRectToFrame({c.x + c.width / 2, c.y + c.height / 2, 1, 1},
                                                   choices_.settings.rotate, choices_.settings.mirror,
                                                   photo_->source.width, photo_->source.height);
        const double area = static_cast<double>(c.width) * c.height;
        // From w * h = area and w / h = shape follows w = sqrt(area * shape). A crop of 400 x 300
        // for a plate of shape 2 becomes about 490 x 245, the area still near 120000. In a frame
        // 450 wide `fit` is 450 / 489.9, and the crop 450 x 225.
        double w = std::sqrt(area * shape), h = w / shape;
        const double fit = std::min({1.0, frame.width / w, frame.height / h});
        w *= fit;
        h *= fit;
        // The size is limited first: with iw at most the frame's width, the upper bound of x below
        // cannot fall under 0.
        const int iw = std::clamp(static_cast<int>(std::lround(w)), 1, frame.width);
        const int ih = std::clamp(static_cast<int>(std::lround(h)), 1, frame.height);
        // The half puts the centre in the middle of its dot. A centre of 100 with a width of 489.9
        // gives a left edge of -144, which the limit moves to 0.
        const int x = std::clamp(static_cast<int>(std::lround(centre.x + 0.5 - w / 2)), 0, frame.width - iw);
        const int y = std::clamp(static_cast<int>(std::lround(centre.y + 0.5 - h / 2)), 0, frame.height - ih);
        fitted = {x, y, iw, ih};
    }
    choices_.settings.crop = FrameRectToSource(fitted, choices_.settings.rotate, choices_.settings.mirror,
                                               photo_->source.width, photo_->source.height);
    Preview->setCrop(qrect(fitted));
}

void TPrepareForm::RotateChange() {
    // The angle is stored first, since frameSize and fitCropToPlate both work from it.
    choices_.settings.rotate = RotateBox->currentData().toInt();
    if (!photo_) return settingsChanged(false);
    const PixelSize frame = frameSize();
    // The picture shown so far lies in the old direction, so the preview gets an empty one with
    // the new frame until the next is made.
    Preview->setFrame(QSize(frame.width, frame.height), QImage());
    fitCropToPlate();
    settingsChanged(false);
}

// Forgetting the operator's crop makes fitCropToPlate fall back on PlateShapedCrop for the whole
// frame.
void TPrepareForm::WholeFrameButtonClick() {
    chosenCrop_.reset();
    fitCropToPlate();
    settingsChanged(false);
}

// Reads both sides whichever has changed. A crop chosen by the operator keeps its centre and area
// and takes the new shape.
void TPrepareForm::PlateChange() {
    choices_.plateWidthMm = PlateWidthEdit->value();
    choices_.plateHeightMm = PlateHeightEdit->value();
    fitCropToPlate();
    settingsChanged(false);
}

void TPrepareForm::CropChosen(const QRect& frameCrop) {
    if (!photo_) return;
    choices_.settings.crop = FrameRectToSource(pixelRect(frameCrop), choices_.settings.rotate,
                                               choices_.settings.mirror, photo_->source.width,
                                               photo_->source.height);
    // Remembered apart from the crop in use, so that later turns, mirrors and plates can be worked
    // out from it.
    chosenCrop_ = choices_.settings.crop;
    settingsChanged(false);
}

// ---------------------------------------------------------------------------
// Tones

void TPrepareForm::ToneChange(bool live) {
    PrepareSettings& s = choices_.settings;
    int black = BlackSpin->value(), white = WhiteSpin->value();
    if (black >= white) {
        // The point just moved pushes the other one along.
        if (black != s.black) white = black + 1;
        else black = white - 1;
        // All four are blocked, since setting any one of them would call this method again in the
        // middle of its work.
        const QSignalBlocker b1(BlackSlider), b2(BlackSpin), b3(WhiteSlider), b4(WhiteSpin);
        BlackSlider->setValue(black);
        BlackSpin->setValue(black);
        WhiteSlider->setValue(white);
        WhiteSpin->setValue(white);
    }
    s.black = black;
    s.white = white;
    s.brightness = BrightnessSpin->value();
    s.contrast = ContrastSpin->value();
    s.gamma = GammaSpin->value();
    s.invert = InvertCheck->isChecked();
    // Switching on gives the default limits; limits that came from elsewhere are replaced by them
    // at the next change of any tone control.
    if (AutoLevelsCheck->isChecked()) s.autoLevels = AutoLevels{};
    else s.autoLevels.reset();
    s.sharpen = SharpenSpin->value();
    s.sharpenRadius = SharpenRadiusSpin->value();
    s.fade = static_cast<Fade>(FadeBox->currentData().toInt());
    s.feather = FeatherSpin->value();
    FeatherSpin->setEnabled(s.fade != Fade::None);
    s.dither = static_cast<Dither>(DitherBox->currentData().toInt());
    settingsChanged(live);
}

// The settings as the work needs them, with the plate's grid as the size. An empty size means that
// the plate has no dot in at least one direction, and startFull, updateInfo and save refuse it.
PrepareSettings TPrepareForm::effectiveSettings() const {
    PrepareSettings s = choices_.settings;
    const PixelSize grid = plateGrid();
    if (grid.width > 0 && grid.height > 0) s.size = grid;
    else s.size.reset();
    return s;
}

// ---------------------------------------------------------------------------
// The work: preview on the copy, full size on the photo

void TPrepareForm::settingsChanged(bool live) {
    if (!photo_) {
        updateInfo();
        updateButtons();
        return;
    }
    // A result that no longer fits is dropped at once, so that it can be neither shown nor saved;
    // the last preview of the crop takes its place. If the settings are the same, as when the
    // window is shown again, the result stays.
    if (result_ && resultSettings_ != effectiveSettings()) {
        result_.reset();
        Preview->setResult(cropPreview_, colours_);
    }
    // One preview runs at a time. Ten moves of a slider during one preview lead to one more
    // preview, with the settings of the last move.
    if (previewRunning_) previewAgain_ = true;
    else startPreview();
    // The full size, and with it the time, once the control rests: also
    // while a slider is held, so the time follows it.
    Q_UNUSED(live);
    scheduleFull();
    updateInfo();
    updateButtons();
}

// Makes two small pictures in one go: the whole frame, over which the crop is drawn, and the crop
// with all its tools. Neither gets a progress callback, so a preview runs to its end even when out
// of date.
void TPrepareForm::startPreview() {
    if (!photo_) return;
    previewRunning_ = true;
    previewAgain_ = false;
    const PrepareSettings full = effectiveSettings();
    // The whole frame, turned and mirrored, in the copy's size: the crop is
    // drawn over it. The fade belongs to the crop, not to the frame.
    PrepareSettings whole = full;
    whole.crop.reset();
    whole.size.reset();
    whole.fade = Fade::None;
    whole.sharpen = 0;
    // The crop on the copy with every tool, as the result will look: the
    // sharpening's radius in the copy's pixels for as many plate dots.
    PrepareSettings inCrop = full;
    // Crops are in the dots of `source`, so the scale is the copy's width over the source's. The
    // same scale serves both directions.
    const double copyScale = static_cast<double>(photo_->copy.width) / photo_->source.width;
    std::optional<PixelRect> copyCrop;
    if (full.crop) {
        const PixelRect& c = *full.crop;
        // Both edges are rounded, and the size is their difference. At a scale of 0.25, a crop
        // from 1000 with a width of 3000 runs from 250 to 1000 on the copy.
        const auto at = [&](double v) { return static_cast<std::int32_t>(std::lround(v * copyScale)); };
        // The limits keep at least one pixel in each direction: with a copy 1500 wide, the last
        // source column, 5999, gives x0 = 1499 and x1 = 1500.
        const std::int32_t x0 = std::clamp(at(c.x), 0, photo_->copy.width - 1);
        const std::int32_t y0 = std::clamp(at(c.y), 0, photo_->copy.height - 1);
        const std::int32_t x1 = std::clamp(at(c.x + c.width), x0 + 1, photo_->copy.width);
        const std::int32_t y1 = std::clamp(at(c.y + c.height), y0 + 1, photo_->copy.height);
        copyCrop = PixelRect{x0, y0, x1 - x0, y1 - y0};
    }
    inCrop.crop = copyCrop;
    // Without a size the crop keeps the copy's pixels instead of being brought to the plate's
    // grid, which keeps the preview small.
    inCrop.size.reset();
    if (full.size && copyCrop) {
        const PixelSize onCopy = PreparedSize(inCrop, photo_->copy.width, photo_->copy.height);
        // If the crop is 1500 pixels wide on the copy and 3000 dots on the plate, a radius of 2
        // dots becomes 1 pixel, before the limits.
        inCrop.sharpenRadius = std::clamp(full.sharpenRadius * onCopy.width / full.size->width, kMinSharpenRadius,
                                          kMaxSharpenRadius);
    }
    const int generation = ++*previewGeneration_;
    // The photo, the levels and the settings are captured by value: the window may change its own
    // or open another photo while this runs.
    pool_.start([this, generation, whole, inCrop, full, photo = photo_, levels = levels_] {
        auto result = std::make_shared<PreparedPicture>();
        auto cropped = std::make_shared<PreparedPicture>();
        std::string reason;
        // The two succeed or fail apart; a null pointer tells previewDone to keep what it shows of
        // that kind.
        if (!PreparePicture(photo->copy.view(), whole, levels, *result, reason)) result.reset();
        if (!PreparePicture(photo->copy.view(), inCrop, levels, *cropped, reason)) cropped.reset();
        QMetaObject::invokeMethod(
            this, [this, generation, result, cropped, full] { previewDone(generation, result, cropped, full); },
            Qt::QueuedConnection);
    });
}

// Shows what the preview brought. The running mark is cleared even if both pictures failed, or no
// later change could start a preview.
void TPrepareForm::previewDone(int generation, std::shared_ptr<const PreparedPicture> result,
                               std::shared_ptr<const PreparedPicture> inCrop, PrepareSettings used) {
    if (generation != *previewGeneration_) return;
    previewRunning_ = false;
    if (result) {
        preview_ = result;
        previewSettings_ = used;
        // The rows follow each other without padding, so the width is given as the line length;
        // QImage would otherwise expect lines padded to four bytes. This image only borrows the
        // tones, and copy() below gives the window pixels of its own, colour table included.
        QImage picture(reinterpret_cast<const uchar*>(result->tones.data()), result->width, result->height,
                       result->width, QImage::Format_Indexed8);
        picture.setColorTable(colours_);
        previewPicture_ = picture.copy();
        const PixelSize frame = frameSize();
        Preview->setFrame(QSize(frame.width, frame.height), previewPicture_);
        showCrop();
    }
    if (inCrop) {
        cropPreview_ = inCrop;
        // The full-size result has precedence: a preview that comes in later is kept for use but
        // does not replace it on the screen or in the histogram.
        if (!result_) {
            Preview->setResult(cropPreview_, colours_);
            showHistogramOfPreview();
        }
    }
    // Picks up the changes that came in while this preview ran, with the settings as they are now.
    if (previewAgain_) startPreview();
}

void TPrepareForm::showHistogramOfPreview() {
    if (!cropPreview_) return;
    Histogram->setCounts(cropPreview_->histogram, colours_);
}

// Calls off the full-size work and sets the wait anew: starting a running timer restarts it, so
// the work begins when no change has come for the whole delay. fullRunning_ goes off at once,
// though a thread may still be on its way out, since nothing will be taken from it.
void TPrepareForm::scheduleFull() {
    ++*fullGeneration_;  // what runs now is out of date
    fullRunning_ = false;
    fullTimer_.start();
    updateButtons();
}

void TPrepareForm::startFull() {
    if (!photo_) return;
    const PrepareSettings s = effectiveSettings();
    std::string reason;
    if (!s.size) {
        InfoLabel->setText(QStringLiteral("Нельзя подготовить: пластина не даёт ни одной точки"));
        // A save that waits for this picture has to be given up here, for its buttons stay off as
        // long as it is pending.
        pendingSave_.reset();
        updateButtons();
        return;
    }
    if (!CheckPrepareSettings(s, photo_->source.width, photo_->source.height, reason)) {
        InfoLabel->setText(qs("Нельзя подготовить: " + reason));
        pendingSave_.reset();
        updateButtons();
        return;
    }
    // Raised again so that this run has a number of its own, also when save calls this without the
    // timer.
    const int generation = ++*fullGeneration_;
    fullRunning_ = true;
    ProgressBar->setValue(0);
    ProgressBar->setVisible(true);
    // The last time stays readable, with dots after it, until the new one is known.
    if (!lastEstimate_.empty()) EstimateLabel->setText(qs(lastEstimate_) + QStringLiteral(" …"));
    updateButtons();
    // The plate, palette, tones and correction go along as copies, so the worker does not read
    // members that the window may be changing.
    const std::int32_t plateW = choices_.plateWidthMm, plateH = choices_.plateHeightMm;
    pool_.start([this, generation, s, photo = photo_, levels = levels_, palette = palette_, tones = tones_,
                 correction = correction_, plateW, plateH, current = fullGeneration_] {
        auto result = std::make_shared<PreparedPicture>();
        std::string reason;
        int shown = -1;
        // The callback does two things: returning false ends work that is out of date, and a new
        // percentage is posted to the window. With 7500 rows some 75 share one percent, so
        // comparing with `shown` spares the window most of the calls.
        const bool done = PreparePicture(photo->source, s, levels, *result, reason,
                                         [&](std::int32_t rows, std::int32_t total) {
                                             if (*current != generation) return false;
                                             const int percent = total ? static_cast<int>(100LL * rows / total) : 100;
                                             if (percent != shown) {
                                                 shown = percent;
                                                 QMetaObject::invokeMethod(
                                                     this, [this, generation, percent] { fullProgress(generation, percent); },
                                                     Qt::QueuedConnection);
                                             }
                                             return true;
                                         });
        // The time the job will take, from the job the picture makes.
        double seconds = -1;
        JobSummary summary;
        // The estimate needs a finished picture and the tone table, and is not begun for work
        // already out of date. Until it succeeds `seconds` stays at -1.
        if (done && tones && *current == generation &&
            EstimatePreparedJob(*result, palette, plateW, plateH, correction.widthCorrection,
                                correction.heightCorrection, *tones, summary))
            seconds = summary.seconds;
        // Work that failed or was stopped gives a null picture; fullDone tells them apart by the
        // generation, so that stopping shows no error.
        std::shared_ptr<const PreparedPicture> finished = done ? result : nullptr;
        QMetaObject::invokeMethod(
            this, [this, generation, finished, s, reason, seconds] { fullDone(generation, finished, s, reason, seconds); },
            Qt::QueuedConnection);
    });
}

void TPrepareForm::fullProgress(int generation, int percent) {
    // Queued percentages of an earlier run may still arrive and would make the bar jump.
    if (generation == *fullGeneration_) ProgressBar->setValue(percent);
}

// Takes the full-size picture together with the settings it was made with. A failure also drops
// the waiting save, which would have nothing to write.
void TPrepareForm::fullDone(int generation, std::shared_ptr<const PreparedPicture> result, PrepareSettings used,
                            const std::string& reason, double seconds) {
    if (generation != *fullGeneration_) return;
    fullRunning_ = false;
    ProgressBar->setVisible(false);
    if (!result) {
        pendingSave_.reset();
        updateButtons();
        prompts_.error("Не удалось подготовить изображение: " + reason);
        return;
    }
    result_ = result;
    // Kept beside the picture because the controls may move on; settingsChanged and save compare
    // with it to see whether the picture still fits.
    resultSettings_ = used;
    Preview->setResult(result_, colours_);
    Histogram->setCounts(result_->histogram, colours_);
    lastEstimate_ = seconds >= 0 ? EstimateText(seconds) : std::string();
    EstimateLabel->setText(seconds >= 0 ? qs(lastEstimate_) : QStringLiteral("Оценка времени: нечего гравировать"));
    updateInfo();
    updateButtons();
    // Last, because writeResult takes the picture from result_.
    if (pendingSave_) writeResult();
}

// Tells the size of the result, or why there can be none, from the same tests in the same order as
// startFull, so the text is there without waiting for the timer.
void TPrepareForm::updateInfo() {
    const PixelSize grid = plateGrid();
    const QString plate = QStringLiteral("Пластина %1 x %2 мм, поправка станка %3/%4: ")
                              .arg(choices_.plateWidthMm)
                              .arg(choices_.plateHeightMm)
                              .arg(correction_.widthCorrection)
                              .arg(correction_.heightCorrection);
    if (!photo_) {
        InfoLabel->setText(plate + QStringLiteral("%1 x %2 точек. Откройте фото.").arg(grid.width).arg(grid.height));
        return;
    }
    const PrepareSettings s = effectiveSettings();
    std::string reason;
    if (!s.size) {
        InfoLabel->setText(QStringLiteral("Нельзя подготовить: пластина не даёт ни одной точки"));
        return;
    }
    if (!CheckPrepareSettings(s, photo_->source.width, photo_->source.height, reason)) {
        InfoLabel->setText(qs("Нельзя подготовить: " + reason));
        return;
    }
    QRect crop;
    // The crop is given as it lies in the frame, with width and height exchanged after a quarter
    // turn, and in the dots of the decoded photo.
    cropInFrame(&crop);
    InfoLabel->setText(plate + QStringLiteral("результат %1 x %2 точек, точка в точку; из фото — %3 x %4")
                                   .arg(grid.width)
                                   .arg(grid.height)
                                   .arg(crop.width())
                                   .arg(crop.height()));
}

// Saving is off while another save is waiting, so pendingSave_ holds one request at most. A
// full-size picture still being made does not switch it off: save can wait for it.
void TPrepareForm::updateButtons() {
    const bool have = photo_ != nullptr && !opening_;
    SaveButton->setEnabled(have && !pendingSave_);
    SaveOpenButton->setEnabled(have && !pendingSave_);
    WholeFrameButton->setEnabled(have);
    OpenButton->setEnabled(!opening_);
}

// ---------------------------------------------------------------------------
// Reset and save

void TPrepareForm::ResetButtonClick() {
    const PrepareChoices defaults;
    choices_.settings = defaults.settings;
    showChoices();
    // showChoices holds the controls' signals back, so ToneChange does not run to set this.
    FeatherSpin->setEnabled(false);
    chosenCrop_.reset();
    if (photo_) {
        const PixelSize frame = frameSize();
        Preview->setFrame(QSize(frame.width, frame.height), previewPicture_);
        // The reset took the crop away too, so one is made for the frame in its default position.
        fitCropToPlate();
    }
    settingsChanged(false);
}

void TPrepareForm::SaveButtonClick() { save(false); }
void TPrepareForm::SaveOpenButtonClick() { save(true); }

// The settings are tested before the file is asked for, so that the operator does not choose a
// name in vain. From there the picture is written at once or left to fullDone.
void TPrepareForm::save(bool thenOpen) {
    if (!photo_) return;
    std::string reason;
    const PrepareSettings s = effectiveSettings();
    if (!s.size) {
        prompts_.error("Нельзя подготовить изображение: пластина не даёт ни одной точки");
        return;
    }
    if (!CheckPrepareSettings(s, photo_->source.width, photo_->source.height, reason)) {
        prompts_.error("Нельзя подготовить изображение: " + reason);
        return;
    }
    FileChoice choice;
    choice.caption = "Сохранить подготовленное изображение";
    choice.folder = programPath(programFolder_, "..\\Pictures");
    choice.filter = "*.bmp (*.bmp)";
    choice.defaultSuffix = "bmp";
    // Only the last suffix is replaced: "view.2.jpg" is offered as "view.2.bmp".
    choice.fileName = QFileInfo(qs(photoPath_)).completeBaseName().toStdString() + ".bmp";
    choice.askBeforeReplacing = true;
    const auto path = prompts_.chooseSaveFile(choice);
    if (!path) return;
    // Set before any work is started, as startFull clears it on refusal and fullDone looks for it
    // on success.
    pendingSave_ = PendingSave{*path, thenOpen};
    updateButtons();
    // The settings are worked out afresh, not taken from `s`, which was made before the file
    // dialog.
    if (result_ && resultSettings_ == effectiveSettings()) return writeResult();
    // The full-size picture is not there yet: it is made first, at once,
    // unless it is being made already.
    if (!fullRunning_) {
        fullTimer_.stop();
        startFull();
    }
}

// Needs both pendingSave_ and result_; its two callers see to that. The request is copied and
// cleared first, so a failed write switches the buttons on again and is not repeated by the next
// result.
void TPrepareForm::writeResult() {
    const PendingSave job = *pendingSave_;
    pendingSave_.reset();
    updateButtons();
    std::string reason;
    // The file records its plate and the correction it was made for.
    const PlateRecord plate{choices_.plateWidthMm, choices_.plateHeightMm, correction_.widthCorrection,
                            correction_.heightCorrection};
    if (!WritePreparedPicture(job.path, *result_, palette_, reason, &plate)) {
        prompts_.error("Не удалось сохранить изображение в файл \"" + job.path + "\": " + reason);
        return;
    }
    // The choices are kept after a successful save too, not just when the window closes.
    rememberChoices();
    if (!job.thenOpen) return;
    // A missing canOpenPicture_ counts as consent. By now the file is written, so a refusal is a
    // warning that names it and not an error.
    if (canOpenPicture_ && !canOpenPicture_()) {
        prompts_.warning("Изображение сохранено в файл \"" + job.path +
                         "\". Открыть его сейчас нельзя: идёт гравировка.");
        return;
    }
    // The size goes in height first, unlike the record above. The window closes only when the
    // picture was opened; otherwise it stays with its photo and settings.
    if (openPicture_ && openPicture_(job.path, SizeMm{choices_.plateHeightMm, choices_.plateWidthMm})) close();
}

}  // namespace melotir
