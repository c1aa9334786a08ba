/*
 * Creates the main window's controls and leaves pointers to them in MainFormWidgets. Commands are
 * made first as QActions, and the menus and the tool bar then place these same objects, so hiding
 * or disabling one command affects both its menu entry and its button. Qt's parent objects own the
 * controls; the raw pointers here are valid only as long as the window lives. The two drawn status
 * panels hold no text of their own and call a painter function whenever they are repainted.
 */
#include "ui/main_form_widgets.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeySequence>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>

#include "shell/send_texts.h"
#include "shell/status_texts.h"
#include "ui/icons.h"

namespace melotir {

namespace {

// Keeps a control's tool tip from showing.
class NoToolTip final : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true ends the event here, before the watched control sees it. Every other event
    // returns false and goes on as usual.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::ToolTip; }
};

}  // namespace

QString PicTypeCaption(bool portraitChosen) {
    return portraitChosen ? QStringLiteral("Изменить тип изображения на \"Текст\" ")
                         : QStringLiteral("Изменить тип изображения на \"Портрет\" ");
}

// An empty frame asks for little more room than its border, so the width is fixed and a minimum
// height set; otherwise a layout could shrink the panel to almost nothing.
DrawnPanel::DrawnPanel(int width, QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setFixedWidth(width);
    setMinimumHeight(20);
}

// The base class draws the border first, and the callback then gets the rectangle inside it. The
// QPainter is created only after the base class has finished, since a widget can have just one
// active painter at a time. Without a callback the panel shows its bare frame.
void DrawnPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (!painter_) return;
    QPainter painter(this);
    painter.setFont(font());
    painter_(painter, contentsRect());
}

// buildActions has to stay first: the menus and the tool bar insert the pointers it sets, which
// are null before it. Call this once per window, as a second call would create a second set of
// controls and redirect the pointers to it.
void MainFormWidgets::buildWidgets(QMainWindow& form) {
    buildActions(form);
    buildMenus(form);
    buildToolBar(form);
    buildPictureArea(form);
    buildStatusBar(form);
}

void MainFormWidgets::buildActions(QMainWindow& form) {
    // Takes the member pointer by reference, so the new action is stored straight into the struct.
    // The form becomes its parent and deletes it.
    auto make = [&form](QAction*& action, const char* name, const QString& caption,
                        const QString& hint, int image) {
        action = new QAction(caption, &form);
        action->setObjectName(QString::fromLatin1(name));
        // An action without a tool tip of its own offers its caption as one. This is why the SD
        // card button needs NoToolTip in buildToolBar, although its hint is empty here.
        if (!hint.isEmpty()) action->setToolTip(hint);
        // An image of -1 means no icon.
        if (image >= 0) action->setIcon(imageListIcon(image));
        // Menu entries show no hints as tool tips.
        action->setStatusTip(QString());
    };
    make(PicOpen, "PicOpen", QStringLiteral("&Открыть..."), QStringLiteral("Открыть..."), ImageOpen);
    PicOpen->setShortcut(QKeySequence::Open);
    make(PrepareImage, "PrepareImage", QStringLiteral("Подготовка изображения..."), {}, -1);
    // True matches the starting state of bPicType: the first item added to an empty combo box
    // becomes the current one, and that is "Портрет".
    make(PicType, "PicType", PicTypeCaption(true), {}, -1);
    PicType->setVisible(false);
    make(Exit, "Exit", QStringLiteral("&Выход"), {}, -1);
    make(ToneControl, "ToneControl", QStringLiteral("Настройка тонов..."),
         QStringLiteral("Настройка тонов..."), ImageToneControl);
    make(ToneFromFile, "ToneFromFile", QStringLiteral("Ввод тонов из файла..."),
         QStringLiteral("Ввод тонов из файла..."), ImageToneFromFile);
    // The menu shows the entry's own, correctly spelt caption.
    make(MoveCorrect, "MoveCorrect", QStringLiteral("Коррекция перемещений..."), {}, -1);
    // Shown, unlike in the original design where it had no way in at all:
    // the window guards the log with its own password.
    make(Control, "Control", QStringLiteral("Контроль..."), {}, -1);
    make(ConvertToCom, "ConvertToCom", QStringLiteral("Преобразовать и отправить ..."),
         QStringLiteral("Преобразовать и отправить ..."), ImageConvert);
    make(Abaud, "Abaud", QStringLiteral("О Про&грамме"), {}, -1);
    make(SendPause, "SendPause", QStringLiteral("Остоновить"), QStringLiteral("Остоновить"),
         ImagePause);
    make(SendBreak, "SendBreak", QStringLiteral("Прекратить"), QStringLiteral("Прекратить"),
         ImageBreak);
    make(ExpPwDlg, "ExpPwDlg", QStringLiteral("Внешнее питание..."), {}, -1);
    make(WatchDlg, "WatchDlg", QStringLiteral("Наблюдение по сети..."), {}, -1);
    make(SaveSdFile, "SaveSdFile", QStringLiteral("Сохранить в файл для  SD карты контроллера"), {},
         ImageSdFolder);
    SaveSdFile->setShortcut(QKeySequence::Save);
    make(Preview, "Preview", QStringLiteral("Предпросмотр..."), QStringLiteral("Предпросмотр..."), -1);
    // Pause and stop are in no menu, so hiding the actions takes their buttons off the tool bar
    // and leaves no other way to them.
    SendPause->setVisible(false);
    SendBreak->setVisible(false);
    make(ResumeJob, "ResumeJob", QString::fromUtf8(kResumeCommandCaption), {}, -1);
    ResumeJob->setVisible(false);
    make(Manual, "Manual", QStringLiteral("Руководство оператора"), {}, -1);
    Manual->setShortcut(QKeySequence(Qt::Key_F1));

    // Options get neither icon nor hint and start unchecked. Qt toggles the mark on each click by
    // itself.
    auto check = [&form](QAction*& action, const char* name, const QString& caption) {
        action = new QAction(caption, &form);
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(true);
    };
    check(AutoStart, "AutoStart", QStringLiteral("Автостарт при включении питания"));
    check(AutoGravStart, "AutoGravStart", QStringLiteral("Автостарт гравировки"));
    check(CheckContur, "CheckContur", QStringLiteral("Проверить контур гравировки"));
    check(ReturnToStart, "ReturnToStart", QStringLiteral("Вернуться к началу"));
    check(PowerOffOn, "PowerOffOn", QStringLiteral("Отключение питания компьютера"));
}

void MainFormWidgets::buildMenus(QMainWindow& form) {
    QMenuBar* bar = form.menuBar();
    menuPicture = bar->addMenu(QStringLiteral("&Изображение"));
    menuPicture->setObjectName(QStringLiteral("menuPicture"));
    menuPicture->addAction(PicOpen);
    menuPicture->addAction(PrepareImage);
    menuPicture->addAction(PicType);
    menuPicture->addSeparator();
    menuPicture->addAction(Exit);
    // This separator is kept in a member, unlike the one above "Выход", so that it can be shown
    // and hidden along with the history entries below it.
    N1 = menuPicture->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    N1->setVisible(false);
    // All history entries are created now and stay hidden, so their place in the menu is fixed.
    // The first pass, d = 0, gives the caption "1." and the name "N11"; d = 1 gives "2." and
    // "N21".
    for (int d = 0; d < kHistorySize; ++d) {
        auto* item = new QAction(QString::number(d + 1) + QStringLiteral("."), &form);
        // The last "1" is added after arg(). Inside the pattern it would make "%11", which Qt
        // reads as place marker 11, and the name would come out as "N1" instead of "N11".
        item->setObjectName(QStringLiteral("N%1").arg(d + 1) + QStringLiteral("1"));
        item->setVisible(false);
        menuPicture->addAction(item);
        historyItems[static_cast<std::size_t>(d)] = item;
    }

    menuParameters = bar->addMenu(QStringLiteral("&Параметры"));
    menuParameters->setObjectName(QStringLiteral("menuParameters"));
    menuParameters->addAction(AutoStart);
    menuParameters->addAction(ToneControl);
    menuParameters->addAction(ToneFromFile);
    menuParameters->addAction(ExpPwDlg);
    menuParameters->addAction(WatchDlg);
    menuParameters->addAction(AutoGravStart);
    menuParameters->addAction(CheckContur);
    menuParameters->addAction(ReturnToStart);
    menuParameters->addAction(MoveCorrect);
    menuParameters->addAction(Control);

    menuEngraving = bar->addMenu(QStringLiteral("&Гравировка"));
    menuEngraving->setObjectName(QStringLiteral("menuEngraving"));
    menuEngraving->addAction(Preview);
    menuEngraving->addAction(ConvertToCom);
    menuEngraving->addAction(ResumeJob);
    menuEngraving->addAction(SaveSdFile);
    menuEngraving->addAction(PowerOffOn);

    menuHelp = bar->addMenu(QStringLiteral("&Справка"));
    menuHelp->setObjectName(QStringLiteral("menuHelp"));
    menuHelp->addAction(Manual);

    // Put on the bar itself and not in a menu, so one click triggers the command.
    bar->addAction(Abaud);
}

void MainFormWidgets::buildToolBar(QMainWindow& form) {
    ToolBar1 = form.addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(16, 16));
    // Right clicks stop at the tool bar. Otherwise they could reach the main window, whose
    // standard context menu lets the operator hide the tool bar.
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);

    ToolBar1->addAction(PicOpen);
    ToolBar1->addSeparator();
    bPicType = new QComboBox(ToolBar1);
    bPicType->setObjectName(QStringLiteral("bPicType"));
    bPicType->addItem(QStringLiteral("Портрет"));
    bPicType->addItem(QStringLiteral("Текст"));
    // The visibility of a widget in a tool bar is governed by the action that addWidget returns.
    // Show or hide the picture type through bPicTypeGroup; calling setVisible on bPicType itself
    // does not work reliably.
    bPicTypeGroup = ToolBar1->addWidget(bPicType);
    bPicTypeGroup->setObjectName(QStringLiteral("bPicTypeGroup"));
    bPicTypeGroup->setVisible(false);
    ToolBar1->addSeparator();
    ToolBar1->addAction(ToneControl);
    ToolBar1->addAction(ToneFromFile);
    ToolBar1->addSeparator();
    ToolBar1->addAction(Preview);
    ToolBar1->addAction(ConvertToCom);
    ToolBar1->addSeparator();
    ToolBar1->addAction(SaveSdFile);
    // The SD card button has no hint; Qt would show its caption instead.
    if (QWidget* sdButton = ToolBar1->widgetForAction(SaveSdFile)) {
        sdButton->setObjectName(QStringLiteral("bSaveSdFile"));
        // The filter is a child of the button and is deleted with it. It watches this button only,
        // so the other buttons keep their tool tips.
        sdButton->installEventFilter(new NoToolTip(sdButton));
    }
    ToolBar1->addSeparator();

    // Not a tool bar but a plain widget with a row layout. It enters ToolBar1 as a single item, so
    // the size fields, their labels and the check box can be handled as one group.
    ToolBar2 = new QWidget(ToolBar1);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    auto* sizes = new QHBoxLayout(ToolBar2);
    sizes->setContentsMargins(0, 0, 0, 0);
    sizes->setSpacing(2);
    auto* heightLabel = new QLabel(QStringLiteral("  Высота:"), ToolBar2);
    HEdit = new QLineEdit(QStringLiteral("0"), ToolBar2);
    HEdit->setObjectName(QStringLiteral("HEdit"));
    auto* widthLabel = new QLabel(QStringLiteral("  Ширина:"), ToolBar2);
    WEdit = new QLineEdit(QStringLiteral("0"), ToolBar2);
    WEdit->setObjectName(QStringLiteral("WEdit"));
    // Room for five digits in the field's own font, plus 12 pixels for frame and margins: digits 7
    // pixels wide give 5 * 7 + 12 = 47. This sets the visible width, not the length that can be
    // typed.
    for (QLineEdit* field : {HEdit, WEdit}) {
        field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
    }
    auto* separator = new QFrame(ToolBar2);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    CheckHW = new QCheckBox(QStringLiteral("Пропорц."), ToolBar2);
    CheckHW->setObjectName(QStringLiteral("CheckHW"));
    CheckHW->setChecked(true);
    sizes->addWidget(heightLabel);
    sizes->addWidget(HEdit);
    sizes->addWidget(widthLabel);
    sizes->addWidget(WEdit);
    sizes->addSpacing(4);
    sizes->addWidget(separator);
    sizes->addSpacing(4);
    sizes->addWidget(CheckHW);
    // The group keeps its natural width: the fields sit beside their labels.
    ToolBar2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    ToolBar1->addWidget(ToolBar2);

    ToolBar1->addSeparator();
    ToolBar1->addAction(SendPause);
    ToolBar1->addAction(SendBreak);
}

// Panel has no layout, so its children stay where they are put and must be moved and resized by
// hand. LabelRestart is created after ImgView and therefore lies above the picture; swapping the
// two would let the picture cover the warning.
void MainFormWidgets::buildPictureArea(QMainWindow& form) {
    Panel = new QWidget(&form);
    Panel->setObjectName(QStringLiteral("Panel"));
    ImgView = new QLabel(Panel);
    ImgView->setObjectName(QStringLiteral("ImgView"));
    // Zero size, so nothing is seen until the label is resized.
    ImgView->setGeometry(1, 1, 0, 0);
    // A pixmap is drawn at its own size, so the label must be made as large as the picture or part
    // of it is cut off.
    ImgView->setScaledContents(false);
    LabelRestart = new QLabel(QStringLiteral("Продолжение прерванной гравировки!"), Panel);
    LabelRestart->setObjectName(QStringLiteral("LabelRestart"));
    QFont restartFont = LabelRestart->font();
    restartFont.setPixelSize(28);
    restartFont.setBold(true);
    restartFont.setItalic(true);
    LabelRestart->setFont(restartFont);
    LabelRestart->setStyleSheet(QStringLiteral("color: red;"));
    // Must follow the font settings: the size is taken from the current font, and measuring
    // earlier would cut the text off.
    LabelRestart->adjustSize();
    LabelRestart->move(16, 16);
    LabelRestart->hide();
    form.setCentralWidget(Panel);
}

// Panels are laid out from left to right in the order they are added. Panel 0 takes the larger of
// 170 pixels and its measured text with frame and 8 spare pixels: a text of 180 with a frame of 1
// gives 180 + 2 + 8 = 190, while one of 120 gives 130 and the width stays 170.
void MainFormWidgets::buildStatusBar(QMainWindow& form) {
    QStatusBar* bar = form.statusBar();
    bar->setObjectName(QStringLiteral("StatBar"));
    bar->setSizeGripEnabled(true);
    StatPanel0 = new QLabel(QString::fromStdString(PowerUnknownText()), bar);
    StatPanel0->setObjectName(QStringLiteral("StatPanel0"));
    // Plain text keeps Qt from interpreting a text that looks like markup.
    StatPanel0->setTextFormat(Qt::PlainText);
    StatPanel0->setFrameShape(QFrame::StyledPanel);
    StatPanel0->setFrameShadow(QFrame::Sunken);
    // The countdown text is the longest panel 0 shows; where the platform's
    // font is wider than the designed 170 pixels, the panel grows to hold it.
    StatPanel0->setFixedWidth(std::max(
        170, StatPanel0->fontMetrics().horizontalAdvance(
                 QString::fromStdString(PowerOffText(23 * 3600000))) +
                 2 * StatPanel0->frameWidth() + 8));
    // Both drawn panels show an empty frame until setPainter gives them something to draw.
    StatPanel1 = new DrawnPanel(150, bar);
    StatPanel1->setObjectName(QStringLiteral("StatPanel1"));
    StatPanel2 = new DrawnPanel(200, bar);
    StatPanel2->setObjectName(QStringLiteral("StatPanel2"));
    bar->addWidget(StatPanel0);
    bar->addWidget(StatPanel1);
    bar->addWidget(StatPanel2);
    StatPanel3 = new QLabel(bar);
    StatPanel3->setObjectName(QStringLiteral("StatPanel3"));
    StatPanel3->setTextFormat(Qt::PlainText);
    // The stretch of 1 gives this panel the width the other three leave over, so a change of its
    // text does not shift them.
    bar->addWidget(StatPanel3, 1);
}

}  // namespace melotir
