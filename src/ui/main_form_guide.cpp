// The main window for an operator who is new to it: the empty picture area
// that says what to do first, tool buttons that say what they do, status
// tips that never hide the job's panels, the estimate of a job in the port
// dialog before it starts, and the operator's manual.

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <optional>
#include <vector>

#include "common/program_folder.h"
#include "engine/job_summary.h"
#include "picture/qt/picture_loader.h"
#include "ui/main_form.h"
#include "ui/resume_banner.h"
#include "ui/port_mode_dialog.h"
#include "ui/start_guide.h"
#include "ui/status_tips.h"

namespace melotir {

namespace {

// The names beside the first tool buttons' pictures, as long as the tool bar
// has room for them: in a narrow window the pictures alone keep the size
// fields on the bar instead of behind its overflow arrow.
class ToolButtonNames final : public QObject {
public:
    ToolButtonNames(QToolBar* bar, std::vector<QToolButton*> buttons)
        : QObject(bar), bar_(bar), buttons_(std::move(buttons)) {
        bar->installEventFilter(this);
        show(true);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) fit();
        return false;
    }

private:
    // The room the names take beside the pictures.
    int namesWidth() const {
        int width = 0;
        for (QToolButton* button : buttons_) {
            if (button->isVisible()) width += button->fontMetrics().horizontalAdvance(button->text()) + 8;
        }
        return width;
    }

    void fit() {
        const int needed = bar_->sizeHint().width();
        if (named_ && needed > bar_->width()) {
            show(false);
        } else if (!named_ && needed + namesWidth() + kSlack <= bar_->width()) {
            show(true);
        }
    }

    void show(bool named) {
        named_ = named;
        for (QToolButton* button : buttons_) {
            button->setToolButtonStyle(named ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        }
    }

    // Keeps a width near the edge from switching back and forth.
    static constexpr int kSlack = 16;
    QToolBar* bar_;
    std::vector<QToolButton*> buttons_;
    bool named_ = true;
};

// The prompts of a conversion made only for its estimate, before the
// operator has decided anything: it shows nothing. A picture in colours
// outside the grays is estimated as it would be engraved; the conversion
// that follows the choice asks the real question, and the box of any
// failure comes then too.
class EstimatePrompts final : public OperatorPrompts {
public:
    PromptAnswer message(const std::string&, const std::string&, PromptIcon, PromptButtons buttons) override {
        return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::Yes;
    }
    std::optional<std::string> chooseOpenFile(const FileChoice&) override { return std::nullopt; }
    std::optional<std::string> chooseSaveFile(const FileChoice&) override { return std::nullopt; }
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

}  // namespace

void T_FormMain::wireGuidance() {
    urlOpener_ = DesktopUrlOpener();
    connect(Manual, &QAction::triggered, this, [this] { openManual(); });

    // The commands a newcomer looks for first say what they are; the others
    // keep their pictures alone, and so does the pause button, whose picture
    // changes while a job runs.
    const std::pair<QAction*, const char*> named[] = {
        {PicOpen, "Открыть"},
        {Preview, "Предпросмотр"},
        {ConvertToCom, "Отправить"},
        {SaveSdFile, "На SD карту"},
    };
    std::vector<QToolButton*> buttons;
    for (const auto& [command, text] : named) {
        command->setIconText(QString::fromUtf8(text));
        if (auto* button = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(command))) {
            buttons.push_back(button);
        }
    }
    new ToolButtonNames(ToolBar1, std::move(buttons));

    statusTips_ = new StatusTips(*this, StatPanel3);
    statusTips_->watchToolBar(ToolBar1);
    for (QMenu* menu : {menuPicture, menuParameters, menuEngraving, menuHelp}) statusTips_->watchMenu(menu);

    StartGuide::Steps steps;
    steps.openPicture = [this] { chooseAndOpenPicture(); };
    steps.preparePhoto = [this] { openPhotoPreparation(); };
    steps.openSample = [this](const std::string& path) { OpenPictureFile(path); };
    steps.wanted = [this] { return !state_.pictureShown && !controller_->status().sending; };
    steps.usable = [this] { return PicOpen->isEnabled(); };
    startGuide_ = new StartGuide(Panel, resumeBanner_, programPath(programFolder_, "..\\Pictures"), std::move(steps));
}

void T_FormMain::wireAttachedWindows() {
    if (windows_.chooseCom) {
        windows_.chooseCom->setEstimator([this](std::uint8_t mode) { return JobEstimateText(mode); });
    }
}

QString T_FormMain::JobEstimateText(std::uint8_t mode) {
    if (state_.sessionState != kPictureLoaded) return {};
    const PixelSource picture = PixelSourceOfImage(imgBuffer_);
    readOptionChecks();
    ConvertedJob job;
    EstimatePrompts quiet;
    if (!ConvertPictureUnlogged(mode, conversionInputs(picture), job, quiet) || job.commandBuffer.empty()) {
        return {};
    }
    const std::size_t length =
        std::min(job.commandBuffer.size(), static_cast<std::size_t>(std::max(job.commandLength, 0)));
    const JobSummary summary =
        SummarizeJob({job.commandBuffer.data(), length}, job.grid, state_.toneSettings.deviceTones);
    return QString::fromStdString(EstimateText(summary.seconds));
}

void T_FormMain::openManual() {
    const std::string page = FindManual(programFolder_, executableFolder());
    if (page.empty()) {
        prompts_.error(ManualMissingText(ManualPathBeside(executableFolder())));
        return;
    }
    if (!urlOpener_ || !urlOpener_(QUrl::fromLocalFile(QString::fromStdString(page)))) {
        prompts_.error(ManualNotOpenedText(page));
    }
}

}  // namespace melotir
