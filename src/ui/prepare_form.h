#pragma once
// The window "Подготовка изображения": a customer's photo made into a
// picture in the sixteen engraving grays. The operator opens a photo, marks
// the crop on the preview, turns and mirrors it, sets its tones and the
// dither, and saves the result as an 8-bit bitmap, or saves it and opens it
// in the main window.
//
// The preview follows every slider as it moves, worked out on a
// screen-sized copy; when the slider is let go the full-size picture is made
// off the window's thread, with its progress shown, and replaces the preview
// inside the crop. Opening a large photo also happens off the window's
// thread. The choices are remembered in History.ini.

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
    // (history, caption, proposed size); false when it did not. A picture
    // cropped in the shape of a plate comes with that plate's size, which
    // then takes the proposed size's place.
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
    void SizingChange();
    void TypedSizeChange(bool widthEdited);
    void CropChosen(const QRect& frameCrop);

    // The work.
    bool readGrays();
    void startOpening(const std::string& path);
    void photoOpened(int generation, std::shared_ptr<const Photo> photo, const std::string& path,
                     const std::string& reason);
    void settingsChanged(bool live);
    void startPreview();
    void previewDone(int generation, std::shared_ptr<const PreparedPicture> result, PrepareSettings used);
    void scheduleFull();
    void startFull();
    void fullProgress(int generation, int percent);
    void fullDone(int generation, std::shared_ptr<const PreparedPicture> result, PrepareSettings used,
                  const std::string& reason);
    void save(bool thenOpen);
    void writeResult();
    void rememberChoices();

    // What the settings come to for the open photo.
    PrepareSettings effectiveSettings() const;
    PixelSize frameSize() const;            // the turned photo, uncropped
    PixelSize cropInFrame(QRect* rect = nullptr) const;  // the crop as the operator sees it
    void showCrop();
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

    std::shared_ptr<const Photo> photo_;
    std::string photoPath_;
    QImage previewPicture_;
    std::shared_ptr<const PreparedPicture> preview_;
    PrepareSettings previewSettings_;
    std::shared_ptr<const PreparedPicture> result_;
    PrepareSettings resultSettings_;

    QThreadPool pool_;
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
    QCheckBox* PlateShapeCheck = nullptr;
    QPushButton* WholeFrameButton = nullptr;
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
    QComboBox* DitherBox = nullptr;
    QComboBox* SizingBox = nullptr;
    QSpinBox* ResultWidthEdit = nullptr;
    QSpinBox* ResultHeightEdit = nullptr;
    QLabel* InfoLabel = nullptr;
    ToneHistogram* Histogram = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* ResetButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* SaveOpenButton = nullptr;
    QPushButton* CloseButton = nullptr;
};

}  // namespace melotir
