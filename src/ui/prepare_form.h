#pragma once
// The window "Подготовка изображения": a customer's photo made into a
// picture in the sixteen engraving grays for a plate. The operator opens a
// photo, types the plate's size, marks the crop on the preview (always in the
// plate's proportions: the photo is never stretched), turns and mirrors it,
// sets its tones, sharpening, fade and dither, and saves the result as an
// 8-bit bitmap that records its plate, or saves it and opens it in the main
// window. The result is always the grid the conversion makes of the plate
// under the selected machine's motion correction: one pixel per dot.
//
// The preview follows every control as it moves, worked out on a
// screen-sized copy; once a control rests for a moment the full-size picture
// is made off the window's thread, with its progress shown, replaces the
// preview inside the crop, and gives the estimated engraving time shown
// beside the preview. Opening a large photo also happens off the window's
// thread (a JPEG in gray through libjpeg-turbo, scaled in the decoder when it
// is larger than the window works on). The choices are remembered in
// History.ini.

#include <QDialog>
#include <QImage>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/operator_prompts.h"
#include "shell/picture_size.h"
#include "picture/prepare.h"
#include "picture/prepare_settings.h"
#include "tones/motion_correction.h"
#include "tones/tone_settings.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;

namespace melotir {

class PreparePreview;
class ToneHistogram;

class TPrepareForm final : public QDialog {
    Q_OBJECT
public:
    // Loads a picture file into the main window as "&Открыть..." does
    // (history, caption, proposed size); false when it did not. The picture
    // comes with its plate's size, which takes the proposed size's place.
    using OpenPicture = std::function<bool(const std::string& path, std::optional<SizeMm> plate)>;
    // Whether the main window may open a picture now (not while a job is
    // being sent).
    using CanOpenPicture = std::function<bool()>;

    TPrepareForm(OperatorPrompts& prompts, std::string programFolder, OpenPicture openPicture,
                 CanOpenPicture canOpenPicture, QWidget* parent = nullptr);
    ~TPrepareForm() override;

    // Shows the window; the first time, after reading the reference grays
    // and the remembered choices.
    void PrepareExecute();

    // A photo is being opened, the full-size picture made, or a save waits for it.
    bool busy() const;
    const PrepareSettings& settings() const { return choices_.settings; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Photo;

    void buildWidgets();
    void connectWidgets();
    void showChoices();

    // Handlers.
    void OpenButtonClick();
    void SaveButtonClick();
    void SaveOpenButtonClick();
    void ResetButtonClick();
    void WholeFrameButtonClick();
    void RotateChange();
    void ToneChange(bool live);
    void PlateChange();
    void CropChosen(const QRect& frameCrop);

    // The work.
    bool readGrays();
    void startOpening(const std::string& path);
    void photoOpened(int generation, std::shared_ptr<const Photo> photo, const std::string& path,
                     const std::string& reason);
    void settingsChanged(bool live);
    void startPreview();
    void previewDone(int generation, std::shared_ptr<const PreparedPicture> result,
                     std::shared_ptr<const PreparedPicture> inCrop, PrepareSettings used);
    void scheduleFull();
    void startFull();
    void fullProgress(int generation, int percent);
    void fullDone(int generation, std::shared_ptr<const PreparedPicture> result, PrepareSettings used,
                  const std::string& reason, double seconds);
    void save(bool thenOpen);
    void writeResult();
    void rememberChoices();

    // What the settings come to for the open photo.
    PrepareSettings effectiveSettings() const;
    PixelSize frameSize() const;            // the turned photo, uncropped
    PixelSize cropInFrame(QRect* rect = nullptr) const;  // the crop as the operator sees it
    PixelSize plateGrid() const;            // the result: the plate's grid under the correction
    void showCrop();
    // The crop in the plate's shape, from the one the operator chose last
    // (same centre in the photo, same area), kept inside the frame.
    void fitCropToPlate();
    void updateInfo();
    void updateButtons();
    void showHistogramOfPreview();

    OperatorPrompts& prompts_;
    std::string programFolder_;
    OpenPicture openPicture_;
    CanOpenPicture canOpenPicture_;
    bool started_ = false;
    bool graysRead_ = false;
    GrayPalette palette_{};
    ToneLevels levels_{};
    QList<QRgb> colours_;
    PrepareChoices choices_;
    MotionCorrection correction_;           // the selected machine's, read at each showing
    std::optional<DeviceToneTable> tones_;  // for the estimate
    std::optional<PixelRect> chosenCrop_;   // the crop the operator chose, in the photo's pixels

    std::shared_ptr<const Photo> photo_;
    std::string photoPath_;
    QImage previewPicture_;
    std::shared_ptr<const PreparedPicture> preview_;
    PrepareSettings previewSettings_;
    std::shared_ptr<const PreparedPicture> result_;
    PrepareSettings resultSettings_;
    std::shared_ptr<const PreparedPicture> cropPreview_;

    QThreadPool pool_;
    std::string lastEstimate_;
    std::shared_ptr<std::atomic<int>> openGeneration_, previewGeneration_, fullGeneration_;
    bool opening_ = false;
    bool previewRunning_ = false;
    bool previewAgain_ = false;
    bool fullRunning_ = false;
    QTimer fullTimer_;
    struct PendingSave {
        std::string path;
        bool thenOpen;
    };
    std::optional<PendingSave> pendingSave_;

    // Controls, by their object names.
    PreparePreview* Preview = nullptr;
    QPushButton* OpenButton = nullptr;
    QLabel* PhotoLabel = nullptr;
    QComboBox* RotateBox = nullptr;
    QCheckBox* MirrorCheck = nullptr;
    QSpinBox* PlateWidthEdit = nullptr;
    QSpinBox* PlateHeightEdit = nullptr;
    QPushButton* WholeFrameButton = nullptr;
    QCheckBox* AutoLevelsCheck = nullptr;
    QSlider* BlackSlider = nullptr;
    QSpinBox* BlackSpin = nullptr;
    QSlider* WhiteSlider = nullptr;
    QSpinBox* WhiteSpin = nullptr;
    QSlider* BrightnessSlider = nullptr;
    QSpinBox* BrightnessSpin = nullptr;
    QSlider* ContrastSlider = nullptr;
    QSpinBox* ContrastSpin = nullptr;
    QSlider* GammaSlider = nullptr;
    QDoubleSpinBox* GammaSpin = nullptr;
    QCheckBox* InvertCheck = nullptr;
    QSlider* SharpenSlider = nullptr;
    QDoubleSpinBox* SharpenSpin = nullptr;
    QDoubleSpinBox* SharpenRadiusSpin = nullptr;
    QComboBox* FadeBox = nullptr;
    QSpinBox* FeatherSpin = nullptr;
    QComboBox* DitherBox = nullptr;
    QLabel* InfoLabel = nullptr;
    QLabel* CropHint = nullptr;
    QLabel* EstimateLabel = nullptr;
    ToneHistogram* Histogram = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* ResetButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* SaveOpenButton = nullptr;
    QPushButton* CloseButton = nullptr;
};

}  // namespace melotir
