#pragma once
// The controls of the main window, built apart from what they do: the
// commands with their captions, hints and pictures, the three menus with the
// history entries, the tool bar with the picture type and the size fields,
// the picture area and the status bar panels. Every control carries its name
// in the window design as its object name, which is how tests find it.
// Nothing here is connected to a handler: T_FormMain does that.
//
// A new control goes here (a field, its construction in the matching build
// step, an object name); what it does goes into the window.

#include <QFrame>
#include <QString>

#include <array>
#include <functional>

#include "shell/main_state.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPainter;
class QToolBar;
class QWidget;

namespace melotir {

// The caption of "PicType", which offers the other picture type: "Текст"
// while a portrait is chosen, else "Портрет".
QString PicTypeCaption(bool portraitChosen);

// A status bar panel whose content the window draws.
class DrawnPanel final : public QFrame {
public:
    using Painter = std::function<void(QPainter&, const QRect&)>;
    DrawnPanel(int width, QWidget* parent);
    void setPainter(Painter painter) { painter_ = std::move(painter); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Painter painter_;
};

struct MainFormWidgets {
    // Creates every control of `form` as the design shows it at start-up:
    // pause, stop, the picture type command and the history hidden, the size
    // fields at 0, proportions checked, the restart label hidden.
    void buildWidgets(QMainWindow& form);

    // Commands.
    QAction* PicOpen = nullptr;
    QAction* PrepareImage = nullptr;
    QAction* PicType = nullptr;
    QAction* Exit = nullptr;
    QAction* ToneControl = nullptr;
    QAction* ToneFromFile = nullptr;
    QAction* MoveCorrect = nullptr;
    QAction* Control = nullptr;
    QAction* ConvertToCom = nullptr;
    QAction* Abaud = nullptr;
    QAction* SendPause = nullptr;
    QAction* SendBreak = nullptr;
    QAction* ExpPwDlg = nullptr;
    QAction* WatchDlg = nullptr;  // "Наблюдение по сети...": the status page and MQTT
    QAction* SaveSdFile = nullptr;
    QAction* Preview = nullptr;
    QAction* ResumeJob = nullptr;  // resumes a job that an interruption left behind
    QAction* Manual = nullptr;     // the operator's manual
    // Options, checkable.
    QAction* AutoStart = nullptr;
    QAction* AutoGravStart = nullptr;
    QAction* CheckContur = nullptr;
    QAction* ReturnToStart = nullptr;
    QAction* PowerOffOn = nullptr;
    // The separator above the history, and the history entries N11..N91.
    QAction* N1 = nullptr;
    std::array<QAction*, kHistorySize> historyItems{};
    // Menus.
    QMenu* menuPicture = nullptr;
    QMenu* menuParameters = nullptr;
    QMenu* menuEngraving = nullptr;
    QMenu* menuHelp = nullptr;
    // Tool bar: the picture type, and the size group.
    QToolBar* ToolBar1 = nullptr;
    QComboBox* bPicType = nullptr;
    QAction* bPicTypeGroup = nullptr;
    QWidget* ToolBar2 = nullptr;
    QLineEdit* HEdit = nullptr;
    QLineEdit* WEdit = nullptr;
    QCheckBox* CheckHW = nullptr;
    // The picture area.
    QWidget* Panel = nullptr;
    QLabel* ImgView = nullptr;
    QLabel* LabelRestart = nullptr;
    // The status bar: power text, link, progress.
    QLabel* StatPanel0 = nullptr;
    DrawnPanel* StatPanel1 = nullptr;
    DrawnPanel* StatPanel2 = nullptr;
    QLabel* StatPanel3 = nullptr;  // the link being reopened, how the last job ended

private:
    void buildActions(QMainWindow& form);
    void buildMenus(QMainWindow& form);
    void buildToolBar(QMainWindow& form);
    void buildPictureArea(QMainWindow& form);
    void buildStatusBar(QMainWindow& form);
};

}  // namespace melotir
