#include "ui/prepare_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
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
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

#include "common/program_folder.h"
#include "picture/picture_file.h"
#include "picture/prepare_file.h"
#include "picture/qt/photo_loader.h"
#include "picture/qt/picture_loader.h"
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

const char* const kPhotoFilter =
    "Фотографии (*.jpg *.jpeg *.JPG *.JPEG *.png *.PNG *.tif *.tiff *.TIF *.TIFF *.webp *.WEBP "
    "*.bmp *.BMP *.gif *.GIF);;Все файлы (*)";

double gammaOfPosition(int position) {
    return std::round(std::pow(10.0, position / 100.0) * 100.0) / 100.0;
}
int positionOfGamma(double gamma) {
    return static_cast<int>(std::lround(100.0 * std::log10(gamma)));
}

QRect qrect(const PixelRect& r) { return QRect(r.x, r.y, r.width, r.height); }
PixelRect pixelRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace

// An opened photo: the decoded picture, the view the preparation reads, and
// the screen-sized gray copy the preview works on. Shared with the work
// running off the window's thread, so it stays while any of it runs.
struct TPrepareForm::Photo {
    QImage image;
    SourceImage source;
    GrayCopy copy;
};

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
    pool_.setMaxThreadCount(2);
    fullTimer_.setSingleShot(true);
    fullTimer_.setInterval(kFullDelayMs);
    connect(&fullTimer_, &QTimer::timeout, this, [this] { startFull(); });
    buildWidgets();
    connectWidgets();
    resize(1100, 760);
}

TPrepareForm::~TPrepareForm() {
    // Work still running sees its generation pass and stops at its next row.
    ++*openGeneration_;
    ++*previewGeneration_;
    ++*fullGeneration_;
    pool_.waitForDone();
}

void TPrepareForm::buildWidgets() {
    Preview = new PreparePreview(this);
    Preview->setObjectName(QStringLiteral("Preview"));

    auto button = [this](QPushButton*& b, const char* name, const QString& caption) {
        b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
    };
    auto check = [this](QCheckBox*& c, const char* name, const QString& caption) {
        c = new QCheckBox(caption, this);
        c->setObjectName(QString::fromLatin1(name));
    };
    auto spin = [this](QSpinBox*& s, const char* name, int low, int high) {
        s = new QSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(low, high);
        s->setKeyboardTracking(false);
    };
    auto slider = [this](QSlider*& s, const char* name, int low, int high) {
        s = new QSlider(Qt::Horizontal, this);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(low, high);
    };

    button(OpenButton, "OpenButton", QStringLiteral("Открыть фото..."));
    PhotoLabel = new QLabel(QStringLiteral("Фото не открыто"), this);
    PhotoLabel->setObjectName(QStringLiteral("PhotoLabel"));
    PhotoLabel->setWordWrap(true);

    auto* frame = new QGroupBox(QStringLiteral("Кадр"), this);
    RotateBox = new QComboBox(this);
    RotateBox->setObjectName(QStringLiteral("RotateBox"));
    RotateBox->addItem(QStringLiteral("Без поворота"), 0);
    RotateBox->addItem(QStringLiteral("На 90° по часовой"), 90);
    RotateBox->addItem(QStringLiteral("На 180°"), 180);
    RotateBox->addItem(QStringLiteral("На 90° против часовой"), 270);
    check(MirrorCheck, "MirrorCheck", QStringLiteral("Зеркально"));
    spin(PlateWidthEdit, "PlateWidthEdit", 1, 1500);
    spin(PlateHeightEdit, "PlateHeightEdit", 1, 1500);
    check(PlateShapeCheck, "PlateShapeCheck", QStringLiteral("Кадр в пропорциях пластины"));
    button(WholeFrameButton, "WholeFrameButton", QStringLiteral("Весь кадр"));
    auto* plate = new QHBoxLayout;
    plate->addWidget(PlateWidthEdit);
    plate->addWidget(new QLabel(QStringLiteral("x"), this));
    plate->addWidget(PlateHeightEdit);
    plate->addWidget(new QLabel(QStringLiteral("мм"), this));
    plate->addStretch();
    auto* frameLayout = new QFormLayout(frame);
    frameLayout->addRow(QStringLiteral("Поворот:"), RotateBox);
    frameLayout->addRow(QString(), MirrorCheck);
    frameLayout->addRow(QStringLiteral("Пластина:"), plate);
    frameLayout->addRow(QString(), PlateShapeCheck);
    frameLayout->addRow(QString(), WholeFrameButton);

    auto* tones = new QGroupBox(QStringLiteral("Тона"), this);
    slider(BlackSlider, "BlackSlider", 0, 254);
    spin(BlackSpin, "BlackSpin", 0, 254);
    slider(WhiteSlider, "WhiteSlider", 1, 255);
    spin(WhiteSpin, "WhiteSpin", 1, 255);
    slider(BrightnessSlider, "BrightnessSlider", kMinAdjustment, kMaxAdjustment);
    spin(BrightnessSpin, "BrightnessSpin", kMinAdjustment, kMaxAdjustment);
    slider(ContrastSlider, "ContrastSlider", kMinAdjustment, kMaxAdjustment);
    spin(ContrastSpin, "ContrastSpin", kMinAdjustment, kMaxAdjustment);
    slider(GammaSlider, "GammaSlider", positionOfGamma(kMinGamma), positionOfGamma(kMaxGamma));
    GammaSpin = new QDoubleSpinBox(this);
    GammaSpin->setObjectName(QStringLiteral("GammaSpin"));
    GammaSpin->setRange(kMinGamma, kMaxGamma);
    GammaSpin->setDecimals(2);
    GammaSpin->setSingleStep(0.05);
    GammaSpin->setKeyboardTracking(false);
    check(InvertCheck, "InvertCheck", QStringLiteral("Негатив"));
    auto* toneLayout = new QGridLayout(tones);
    int row = 0;
    auto addPair = [&](const QString& caption, QSlider* s, QWidget* field) {
        toneLayout->addWidget(new QLabel(caption, this), row, 0);
        toneLayout->addWidget(s, row, 1);
        toneLayout->addWidget(field, row, 2);
        ++row;
    };
    addPair(QStringLiteral("Чёрная точка:"), BlackSlider, BlackSpin);
    addPair(QStringLiteral("Белая точка:"), WhiteSlider, WhiteSpin);
    addPair(QStringLiteral("Яркость:"), BrightnessSlider, BrightnessSpin);
    addPair(QStringLiteral("Контраст:"), ContrastSlider, ContrastSpin);
    addPair(QStringLiteral("Гамма:"), GammaSlider, GammaSpin);
    toneLayout->addWidget(InvertCheck, row, 1);
    toneLayout->setColumnStretch(1, 1);

    auto* result = new QGroupBox(QStringLiteral("Результат"), this);
    DitherBox = new QComboBox(this);
    DitherBox->setObjectName(QStringLiteral("DitherBox"));
    DitherBox->addItem(QStringLiteral("Флойд — Стейнберг"), static_cast<int>(Dither::FloydSteinberg));
    DitherBox->addItem(QStringLiteral("Аткинсон"), static_cast<int>(Dither::Atkinson));
    DitherBox->addItem(QStringLiteral("Упорядоченный (Байер)"), static_cast<int>(Dither::Ordered));
    DitherBox->addItem(QStringLiteral("Без растра (ближайший тон)"), static_cast<int>(Dither::None));
    SizingBox = new QComboBox(this);
    SizingBox->setObjectName(QStringLiteral("SizingBox"));
    SizingBox->addItem(QStringLiteral("По пластине, 5 точек на мм"), static_cast<int>(ResultSizing::Plate));
    SizingBox->addItem(QStringLiteral("Как в кадре"), static_cast<int>(ResultSizing::Frame));
    SizingBox->addItem(QStringLiteral("Задать"), static_cast<int>(ResultSizing::Typed));
    spin(ResultWidthEdit, "ResultWidthEdit", 1, 40000);
    spin(ResultHeightEdit, "ResultHeightEdit", 1, 40000);
    auto* typed = new QHBoxLayout;
    typed->addWidget(ResultWidthEdit);
    typed->addWidget(new QLabel(QStringLiteral("x"), this));
    typed->addWidget(ResultHeightEdit);
    typed->addWidget(new QLabel(QStringLiteral("точек"), this));
    typed->addStretch();
    InfoLabel = new QLabel(this);
    InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
    InfoLabel->setWordWrap(true);
    Histogram = new ToneHistogram(this);
    Histogram->setObjectName(QStringLiteral("Histogram"));
    auto* resultLayout = new QFormLayout(result);
    resultLayout->addRow(QStringLiteral("Растр:"), DitherBox);
    resultLayout->addRow(QStringLiteral("Размер:"), SizingBox);
    resultLayout->addRow(QString(), typed);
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

    auto* side = new QVBoxLayout;
    side->addWidget(OpenButton);
    side->addWidget(PhotoLabel);
    side->addWidget(frame);
    side->addWidget(tones);
    side->addWidget(result);
    side->addStretch();
    side->addWidget(ProgressBar);
    auto* buttons = new QGridLayout;
    buttons->addWidget(ResetButton, 0, 0);
    buttons->addWidget(SaveButton, 0, 1);
    buttons->addWidget(SaveOpenButton, 1, 0);
    buttons->addWidget(CloseButton, 1, 1);
    side->addLayout(buttons);
    auto* sideWidget = new QWidget(this);
    sideWidget->setLayout(side);
    sideWidget->setFixedWidth(360);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(Preview, 1);
    layout->addWidget(sideWidget);
}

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
        showCrop();
        settingsChanged(false);
    });
    connect(PlateWidthEdit, &QSpinBox::valueChanged, this, [this] { PlateChange(); });
    connect(PlateHeightEdit, &QSpinBox::valueChanged, this, [this] { PlateChange(); });
    connect(PlateShapeCheck, &QCheckBox::toggled, this, [this] { PlateChange(); });

    auto pair = [this](QSlider* s, QSpinBox* field) {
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
        const QSignalBlocker block(GammaSlider);
        GammaSlider->setValue(positionOfGamma(g));
        ToneChange(false);
    });
    connect(GammaSlider, &QSlider::sliderReleased, this, [this] { ToneChange(false); });
    connect(InvertCheck, &QCheckBox::toggled, this, [this] { ToneChange(false); });
    connect(DitherBox, &QComboBox::currentIndexChanged, this, [this] { ToneChange(false); });
    connect(SizingBox, &QComboBox::currentIndexChanged, this, [this] { SizingChange(); });
    connect(ResultWidthEdit, &QSpinBox::valueChanged, this, [this] { TypedSizeChange(true); });
    connect(ResultHeightEdit, &QSpinBox::valueChanged, this, [this] { TypedSizeChange(false); });
    connect(Preview, &PreparePreview::cropChosen, this, [this](const QRect& r) { CropChosen(r); });
}

// The controls show choices_ (with their reactions held back).
void TPrepareForm::showChoices() {
    const PrepareSettings& s = choices_.settings;
    const QList<QWidget*> all = {RotateBox, MirrorCheck, PlateWidthEdit, PlateHeightEdit, PlateShapeCheck,
                                 BlackSlider, BlackSpin, WhiteSlider, WhiteSpin, BrightnessSlider,
                                 BrightnessSpin, ContrastSlider, ContrastSpin, GammaSlider, GammaSpin,
                                 InvertCheck, DitherBox, SizingBox, ResultWidthEdit, ResultHeightEdit};
    std::vector<std::unique_ptr<QSignalBlocker>> blocks;
    for (QWidget* w : all) blocks.push_back(std::make_unique<QSignalBlocker>(w));
    RotateBox->setCurrentIndex(RotateBox->findData(s.rotate));
    MirrorCheck->setChecked(s.mirror);
    PlateWidthEdit->setValue(choices_.plateWidthMm);
    PlateHeightEdit->setValue(choices_.plateHeightMm);
    PlateShapeCheck->setChecked(choices_.plateShape);
    BlackSlider->setValue(s.black);
    BlackSpin->setValue(s.black);
    WhiteSlider->setValue(s.white);
    WhiteSpin->setValue(s.white);
    BrightnessSlider->setValue(s.brightness);
    BrightnessSpin->setValue(s.brightness);
    ContrastSlider->setValue(s.contrast);
    ContrastSpin->setValue(s.contrast);
    GammaSlider->setValue(positionOfGamma(s.gamma));
    GammaSpin->setValue(s.gamma);
    InvertCheck->setChecked(s.invert);
    DitherBox->setCurrentIndex(DitherBox->findData(static_cast<int>(s.dither)));
    SizingBox->setCurrentIndex(SizingBox->findData(static_cast<int>(choices_.sizing)));
    const PixelSize typed = s.size.value_or(PixelSize{1000, 1000});
    ResultWidthEdit->setValue(typed.width);
    ResultHeightEdit->setValue(typed.height);
    ResultWidthEdit->setEnabled(choices_.sizing == ResultSizing::Typed);
    ResultHeightEdit->setEnabled(choices_.sizing == ResultSizing::Typed);
    Preview->setShape(choices_.plateShape ? std::optional<double>(static_cast<double>(choices_.plateWidthMm) /
                                                                  choices_.plateHeightMm)
                                          : std::nullopt);
}

void TPrepareForm::PrepareExecute() {
    if (!started_) {
        started_ = true;
        const std::string ini = programFolder_ + kSettingsFileName;
        LoadPrepareChoices(ini, choices_);
        showChoices();
        updateInfo();
        updateButtons();
    }
    show();
    raise();
    activateWindow();
}

bool TPrepareForm::busy() const {
    return opening_ || fullRunning_ || fullTimer_.isActive() || pendingSave_.has_value();
}

void TPrepareForm::closeEvent(QCloseEvent* event) {
    rememberChoices();
    QDialog::closeEvent(event);
}

void TPrepareForm::rememberChoices() {
    if (!started_) return;
    // A settings file that cannot be read is left as it is; the window goes on.
    SavePrepareChoices(programFolder_ + kSettingsFileName, choices_);
}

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
    for (std::uint32_t c : palette_) colours_.push_back(qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    graysRead_ = true;
    return true;
}

// ---------------------------------------------------------------------------
// Opening a photo

void TPrepareForm::OpenButtonClick() {
    if (!readGrays()) return;
    FileChoice choice;
    choice.caption = "Открыть фото";
    choice.folder = choices_.photoFolder.empty() ? programPath(programFolder_, "..\\Pictures")
                                                 : choices_.photoFolder;
    choice.filter = kPhotoFilter;
    choice.mustExist = true;
    const auto path = prompts_.chooseOpenFile(choice);
    if (!path) return;
    choices_.photoFolder = QFileInfo(qs(*path)).absolutePath().toStdString();
    startOpening(*path);
}

void TPrepareForm::startOpening(const std::string& path) {
    const int generation = ++*openGeneration_;
    opening_ = true;
    ProgressBar->setRange(0, 0);  // no measure of a decoder's progress: a busy bar
    ProgressBar->setFormat(QStringLiteral("Открытие фото..."));
    ProgressBar->setVisible(true);
    updateButtons();
    QSize screen(kCopyMinWidth, kCopyMinHeight);
    if (const QScreen* s = QGuiApplication::primaryScreen()) screen = screen.expandedTo(s->availableSize());
    pool_.start([this, generation, path, screen, current = openGeneration_] {
        auto photo = std::make_shared<Photo>();
        std::string reason;
        if (LoadPhoto(path, photo->image, reason)) {
            photo->source = SourceOfPhoto(photo->image);
            if (!photo->source.pixels) {
                reason = "не хватает памяти для изображения";
            } else if (!MakeGrayCopy(photo->source, screen.width(), screen.height(), photo->copy, reason,
                                     [&](std::int32_t, std::int32_t) { return *current == generation; })) {
                photo->source = {};
            }
        }
        std::shared_ptr<const Photo> done = photo->source.pixels ? photo : nullptr;
        QMetaObject::invokeMethod(
            this, [this, generation, done, path, reason] { photoOpened(generation, done, path, reason); },
            Qt::QueuedConnection);
    });
}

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
    // A new photo starts upright and whole; the tones and the rest stay.
    choices_.settings.crop.reset();
    choices_.settings.rotate = 0;
    {
        const QSignalBlocker block(RotateBox);
        RotateBox->setCurrentIndex(0);
    }
    ++*fullGeneration_;
    result_.reset();
    preview_.reset();
    previewPicture_ = QImage();
    const PixelSize frame = frameSize();
    Preview->setFrame(QSize(frame.width, frame.height), QImage());
    Preview->setCrop(std::nullopt);
    Preview->setResult(nullptr, colours_);
    fitCropToPlate();
    PhotoLabel->setText(QStringLiteral("%1\n%2 x %3 точек")
                            .arg(QFileInfo(qs(path)).fileName())
                            .arg(photo_->source.width)
                            .arg(photo_->source.height));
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

PixelSize TPrepareForm::cropInFrame(QRect* rect) const {
    const PixelSize frame = frameSize();
    QRect r(0, 0, frame.width, frame.height);
    if (photo_ && choices_.settings.crop)
        r = qrect(SourceRectToFrame(*choices_.settings.crop, choices_.settings.rotate, choices_.settings.mirror,
                                    photo_->source.width, photo_->source.height));
    if (rect) *rect = r;
    return {r.width(), r.height()};
}

void TPrepareForm::showCrop() {
    QRect crop;
    cropInFrame(&crop);
    Preview->setCrop(choices_.settings.crop ? std::optional<QRect>(crop) : std::nullopt);
}

void TPrepareForm::fitCropToPlate() {
    if (!photo_ || !choices_.plateShape) return;
    // The largest rectangle of the plate's shape inside the present crop,
    // centred on it.
    QRect current;
    cropInFrame(&current);
    const double shape = static_cast<double>(choices_.plateWidthMm) / choices_.plateHeightMm;
    int w = current.width(), h = static_cast<int>(std::lround(w / shape));
    if (h > current.height()) {
        h = current.height();
        w = std::max(1, static_cast<int>(std::lround(h * shape)));
    }
    h = std::max(1, h);
    const QRect fitted(current.x() + (current.width() - w) / 2, current.y() + (current.height() - h) / 2, w, h);
    choices_.settings.crop = FrameRectToSource(pixelRect(fitted), choices_.settings.rotate,
                                               choices_.settings.mirror, photo_->source.width,
                                               photo_->source.height);
    Preview->setCrop(fitted);
}

void TPrepareForm::RotateChange() {
    choices_.settings.rotate = RotateBox->currentData().toInt();
    if (!photo_) return settingsChanged(false);
    const PixelSize frame = frameSize();
    // The crop keeps the same part of the photo, now seen turned.
    Preview->setFrame(QSize(frame.width, frame.height), QImage());
    showCrop();
    fitCropToPlate();
    settingsChanged(false);
}

void TPrepareForm::WholeFrameButtonClick() {
    choices_.settings.crop.reset();
    Preview->setCrop(std::nullopt);
    fitCropToPlate();
    settingsChanged(false);
}

void TPrepareForm::PlateChange() {
    choices_.plateWidthMm = PlateWidthEdit->value();
    choices_.plateHeightMm = PlateHeightEdit->value();
    choices_.plateShape = PlateShapeCheck->isChecked();
    Preview->setShape(choices_.plateShape ? std::optional<double>(static_cast<double>(choices_.plateWidthMm) /
                                                                  choices_.plateHeightMm)
                                          : std::nullopt);
    fitCropToPlate();
    settingsChanged(false);
}

void TPrepareForm::CropChosen(const QRect& frameCrop) {
    if (!photo_) return;
    const PixelSize frame = frameSize();
    if (frameCrop == QRect(0, 0, frame.width, frame.height)) choices_.settings.crop.reset();
    else
        choices_.settings.crop = FrameRectToSource(pixelRect(frameCrop), choices_.settings.rotate,
                                                   choices_.settings.mirror, photo_->source.width,
                                                   photo_->source.height);
    settingsChanged(false);
}

// ---------------------------------------------------------------------------
// Tones and size

void TPrepareForm::ToneChange(bool live) {
    PrepareSettings& s = choices_.settings;
    int black = BlackSpin->value(), white = WhiteSpin->value();
    if (black >= white) {
        // The point just moved pushes the other one along.
        if (black != s.black) white = black + 1;
        else black = white - 1;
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
    s.dither = static_cast<Dither>(DitherBox->currentData().toInt());
    settingsChanged(live);
}

void TPrepareForm::SizingChange() {
    choices_.sizing = static_cast<ResultSizing>(SizingBox->currentData().toInt());
    const bool typed = choices_.sizing == ResultSizing::Typed;
    ResultWidthEdit->setEnabled(typed);
    ResultHeightEdit->setEnabled(typed);
    if (typed) {
        // Typing starts from the size the result has now.
        const PixelSize now = PreparedSize(effectiveSettings(), photo_ ? photo_->source.width : 1,
                                           photo_ ? photo_->source.height : 1);
        if (photo_) {
            const QSignalBlocker bw(ResultWidthEdit), bh(ResultHeightEdit);
            ResultWidthEdit->setValue(now.width);
            ResultHeightEdit->setValue(now.height);
        }
        choices_.settings.size = PixelSize{ResultWidthEdit->value(), ResultHeightEdit->value()};
    }
    settingsChanged(false);
}

void TPrepareForm::TypedSizeChange(bool widthEdited) {
    // The typed size keeps the crop's proportions: the other side follows.
    const PixelSize crop = cropInFrame();
    if (crop.width > 0 && crop.height > 0) {
        const QSignalBlocker bw(ResultWidthEdit), bh(ResultHeightEdit);
        if (widthEdited)
            ResultHeightEdit->setValue(std::max(1, static_cast<int>(std::lround(
                                                       ResultWidthEdit->value() * static_cast<double>(crop.height) / crop.width))));
        else
            ResultWidthEdit->setValue(std::max(1, static_cast<int>(std::lround(
                                                      ResultHeightEdit->value() * static_cast<double>(crop.width) / crop.height))));
    }
    choices_.settings.size = PixelSize{ResultWidthEdit->value(), ResultHeightEdit->value()};
    settingsChanged(false);
}

PrepareSettings TPrepareForm::effectiveSettings() const {
    PrepareSettings s = choices_.settings;
    switch (choices_.sizing) {
        case ResultSizing::Frame: s.size.reset(); break;
        case ResultSizing::Plate:
            s.size = PlateFitSize(choices_.plateWidthMm, choices_.plateHeightMm, cropInFrame());
            break;
        case ResultSizing::Typed: break;
    }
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
    if (result_ && resultSettings_ != effectiveSettings()) {
        result_.reset();
        Preview->setResult(nullptr, colours_);
    }
    if (previewRunning_) previewAgain_ = true;
    else startPreview();
    if (!live) scheduleFull();
    else {
        // A slider on the move: any full-size work under way is out of date.
        fullTimer_.stop();
        ++*fullGeneration_;
        fullRunning_ = false;
        ProgressBar->setVisible(false);
    }
    updateInfo();
    updateButtons();
}

void TPrepareForm::startPreview() {
    if (!photo_) return;
    previewRunning_ = true;
    previewAgain_ = false;
    // The whole frame, turned and mirrored, in the copy's size: the crop is
    // drawn over it.
    PrepareSettings s = effectiveSettings();
    s.crop.reset();
    s.size.reset();
    const int generation = ++*previewGeneration_;
    pool_.start([this, generation, s, photo = photo_, levels = levels_] {
        auto result = std::make_shared<PreparedPicture>();
        std::string reason;
        if (!PreparePicture(photo->copy.view(), s, levels, *result, reason)) result.reset();
        QMetaObject::invokeMethod(
            this, [this, generation, result, s] { previewDone(generation, result, s); }, Qt::QueuedConnection);
    });
}

void TPrepareForm::previewDone(int generation, std::shared_ptr<const PreparedPicture> result,
                               PrepareSettings used) {
    if (generation != *previewGeneration_) return;
    previewRunning_ = false;
    if (result) {
        preview_ = result;
        previewSettings_ = used;
        QImage picture(reinterpret_cast<const uchar*>(result->tones.data()), result->width, result->height,
                       result->width, QImage::Format_Indexed8);
        picture.setColorTable(colours_);
        previewPicture_ = picture.copy();
        const PixelSize frame = frameSize();
        Preview->setFrame(QSize(frame.width, frame.height), previewPicture_);
        showCrop();
        if (!result_) showHistogramOfPreview();
    }
    if (previewAgain_) startPreview();
}

void TPrepareForm::showHistogramOfPreview() {
    if (!preview_ || !photo_) return;
    // The preview shows the whole frame; the histogram counts the crop.
    QRect crop;
    const PixelSize frame = frameSize();
    cropInFrame(&crop);
    const double sx = static_cast<double>(preview_->width) / frame.width;
    const double sy = static_cast<double>(preview_->height) / frame.height;
    const int x0 = std::clamp(static_cast<int>(crop.x() * sx), 0, preview_->width - 1);
    const int y0 = std::clamp(static_cast<int>(crop.y() * sy), 0, preview_->height - 1);
    const int x1 = std::clamp(static_cast<int>(std::ceil((crop.x() + crop.width()) * sx)), x0 + 1, preview_->width);
    const int y1 = std::clamp(static_cast<int>(std::ceil((crop.y() + crop.height()) * sy)), y0 + 1, preview_->height);
    std::array<std::uint64_t, 16> counts{};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            ++counts[preview_->tones[static_cast<std::size_t>(y) * preview_->width + x] & 15];
    Histogram->setCounts(counts, colours_);
}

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
    if (!CheckPrepareSettings(s, photo_->source.width, photo_->source.height, reason)) {
        InfoLabel->setText(qs("Нельзя подготовить: " + reason));
        pendingSave_.reset();
        updateButtons();
        return;
    }
    const int generation = ++*fullGeneration_;
    fullRunning_ = true;
    ProgressBar->setValue(0);
    ProgressBar->setVisible(true);
    updateButtons();
    pool_.start([this, generation, s, photo = photo_, levels = levels_, current = fullGeneration_] {
        auto result = std::make_shared<PreparedPicture>();
        std::string reason;
        int shown = -1;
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
        std::shared_ptr<const PreparedPicture> finished = done ? result : nullptr;
        QMetaObject::invokeMethod(
            this, [this, generation, finished, s, reason] { fullDone(generation, finished, s, reason); },
            Qt::QueuedConnection);
    });
}

void TPrepareForm::fullProgress(int generation, int percent) {
    if (generation == *fullGeneration_) ProgressBar->setValue(percent);
}

void TPrepareForm::fullDone(int generation, std::shared_ptr<const PreparedPicture> result, PrepareSettings used,
                            const std::string& reason) {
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
    resultSettings_ = used;
    Preview->setResult(result_, colours_);
    Histogram->setCounts(result_->histogram, colours_);
    updateInfo();
    updateButtons();
    if (pendingSave_) writeResult();
}

void TPrepareForm::updateInfo() {
    if (!photo_) {
        InfoLabel->setText(QStringLiteral("Откройте фото, выберите кадр и тона."));
        return;
    }
    const PrepareSettings s = effectiveSettings();
    std::string reason;
    if (!CheckPrepareSettings(s, photo_->source.width, photo_->source.height, reason)) {
        InfoLabel->setText(qs("Нельзя подготовить: " + reason));
        return;
    }
    const PixelSize size = PreparedSize(s, photo_->source.width, photo_->source.height);
    InfoLabel->setText(QStringLiteral("Результат: %1 x %2 точек, при 5 точках на мм — %3 x %4 мм")
                           .arg(size.width)
                           .arg(size.height)
                           .arg(QString::number(size.width / static_cast<double>(kDotsPerMm), 'f', 0))
                           .arg(QString::number(size.height / static_cast<double>(kDotsPerMm), 'f', 0)));
}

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
    choices_.sizing = defaults.sizing;
    showChoices();
    if (photo_) {
        const PixelSize frame = frameSize();
        Preview->setFrame(QSize(frame.width, frame.height), previewPicture_);
        Preview->setCrop(std::nullopt);
        fitCropToPlate();
    }
    settingsChanged(false);
}

void TPrepareForm::SaveButtonClick() { save(false); }
void TPrepareForm::SaveOpenButtonClick() { save(true); }

void TPrepareForm::save(bool thenOpen) {
    if (!photo_) return;
    std::string reason;
    if (!CheckPrepareSettings(effectiveSettings(), photo_->source.width, photo_->source.height, reason)) {
        prompts_.error("Нельзя подготовить изображение: " + reason);
        return;
    }
    FileChoice choice;
    choice.caption = "Сохранить подготовленное изображение";
    choice.folder = programPath(programFolder_, "..\\Pictures");
    choice.filter = "*.bmp (*.bmp)";
    choice.defaultSuffix = "bmp";
    choice.fileName = QFileInfo(qs(photoPath_)).completeBaseName().toStdString() + ".bmp";
    choice.askBeforeReplacing = true;
    const auto path = prompts_.chooseSaveFile(choice);
    if (!path) return;
    pendingSave_ = PendingSave{*path, thenOpen};
    updateButtons();
    if (result_ && resultSettings_ == effectiveSettings()) return writeResult();
    // The full-size picture is not there yet: it is made first, at once,
    // unless it is being made already.
    if (!fullRunning_) {
        fullTimer_.stop();
        startFull();
    }
}

void TPrepareForm::writeResult() {
    const PendingSave job = *pendingSave_;
    pendingSave_.reset();
    updateButtons();
    std::string reason;
    if (!WritePreparedPicture(job.path, *result_, palette_, reason)) {
        prompts_.error("Не удалось сохранить изображение в файл \"" + job.path + "\": " + reason);
        return;
    }
    rememberChoices();
    if (!job.thenOpen) return;
    if (canOpenPicture_ && !canOpenPicture_()) {
        prompts_.warning("Изображение сохранено в файл \"" + job.path +
                         "\". Открыть его сейчас нельзя: идёт гравировка.");
        return;
    }
    std::optional<SizeMm> plate;
    if (PlateShapeCheck->isChecked()) plate = SizeMm{PlateHeightEdit->value(), PlateWidthEdit->value()};
    if (openPicture_ && openPicture_(job.path, plate)) close();
}

}  // namespace melotir
