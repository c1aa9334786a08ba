#pragma once
// The main window's status tips (why a command cannot be used) and its short
// notices, shown in the status bar's message area beside the panels.
//
// Qt shows a status tip as the status bar's temporary message, which hides
// every panel added to the bar: during a job the power, link and progress
// panels vanished while the pointer rested on a tool button. Qt also clears
// a tip only by the empty tip a widget sends when the pointer leaves it, and
// a widget whose tip has become empty meanwhile sends none, so a tip outlived
// the reason it gave ("идёт отправка задания" after the job had ended). And
// a menu says nothing at all about an entry that is disabled.
//
// Here a tip lives only while the pointer is on what gave it, follows the
// command's reason while it rests there, and takes the message panel's place
// (which shows how the last job ended) only for that long.

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QTimer;
class QToolBar;
class QWidget;

namespace melotir {

class StatusTips final : public QObject {
    Q_OBJECT
public:
    // Tips of `window` are shown in a label of its own, put into the status
    // bar in place of `messagePanel` while there is a tip or a notice.
    StatusTips(QMainWindow& window, QLabel* messagePanel);

    // The tool buttons of `bar`: a tip ends when the pointer leaves the
    // button or the button goes, and changes with its command's reason.
    void watchToolBar(QToolBar* bar);
    // The entries of `menu`: a disabled one gives its command's reason too.
    void watchMenu(QMenu* menu);

    // A notice that stays `ms` milliseconds (under any tip).
    void showNotice(const QString& text, int ms);

    // What the message area shows now: the tip, else the notice, else empty
    // (the message panel is shown then).
    QString tip() const { return tip_; }
    QString notice() const { return notice_; }
    QLabel* label() const { return label_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTip(const QString& text, QObject* source);
    void clearTipOf(const QObject* source);
    void showMenuEntryTip(QMenu* menu);
    void refresh();

    QLabel* label_ = nullptr;
    QLabel* messagePanel_ = nullptr;
    QTimer* noticeTimer_ = nullptr;
    QString tip_;
    QString notice_;
    // What gave the tip shown: a tool button, a menu, or nothing (any other
    // widget, whose own empty tip on leaving ends it).
    QPointer<QObject> source_;
    QPointer<QAction> sourceAction_;
};

}  // namespace melotir
