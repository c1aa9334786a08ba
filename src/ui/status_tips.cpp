#include "ui/status_tips.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace melotir {

namespace {

// Set on a watched menu: where the pointer was last seen in it.
constexpr char kMenuPointProperty[] = "melotirStatusTipPoint";

}  // namespace

StatusTips::StatusTips(QMainWindow& window, QLabel* messagePanel) : QObject(&window), messagePanel_(messagePanel) {
    QStatusBar* bar = window.statusBar();
    label_ = new QLabel(bar);
    label_->setObjectName(QStringLiteral("StatPanelTip"));
    label_->setTextFormat(Qt::PlainText);
    label_->hide();
    bar->addWidget(label_, 1);
    noticeTimer_ = new QTimer(this);
    noticeTimer_->setSingleShot(true);
    connect(noticeTimer_, &QTimer::timeout, this, [this] {
        notice_.clear();
        refresh();
    });
    // Every tip reaches the window last, where Qt would put it on the status
    // bar: it stops here.
    window.installEventFilter(this);
}

void StatusTips::watchToolBar(QToolBar* bar) {
    for (QAction* action : bar->actions()) {
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
        if (!button) continue;
        button->installEventFilter(this);
        connect(action, &QAction::changed, this, [this, button, action] {
            if (source_ != button) return;
            // The pointer still rests on the button: the tip says what holds now.
            if (!action->isVisible()) {
                clearTipOf(button);
            } else {
                setTip(action->statusTip(), button);
            }
        });
    }
}

void StatusTips::watchMenu(QMenu* menu) {
    menu->installEventFilter(this);
    connect(menu, &QMenu::aboutToHide, this, [this, menu] { clearTipOf(menu); });
}

void StatusTips::showNotice(const QString& text, int ms) {
    notice_ = text;
    noticeTimer_->start(ms);
    refresh();
}

bool StatusTips::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (auto* menu = qobject_cast<QMenu*>(watched)) {
        if (type == QEvent::MouseMove) {
            menu->setProperty(kMenuPointProperty, static_cast<QMouseEvent*>(event)->position().toPoint());
            // After the menu has handled the move: it sends an empty tip of
            // its own for an entry it does not make current.
            QTimer::singleShot(0, menu, [this, menu] { showMenuEntryTip(menu); });
        } else if (type == QEvent::Leave || type == QEvent::Hide) {
            clearTipOf(menu);
        }
        return false;
    }
    if (qobject_cast<QToolButton*>(watched)) {
        if (type == QEvent::StatusTip) {
            source_ = watched;
            sourceAction_ = static_cast<QToolButton*>(watched)->defaultAction();
        } else if (type == QEvent::Leave || type == QEvent::Hide || type == QEvent::HideToParent) {
            clearTipOf(watched);
        }
        return false;
    }
    if (type == QEvent::StatusTip) {
        const QString text = static_cast<QStatusTipEvent*>(event)->tip();
        // A tool button has named itself on the way (above); anything else is
        // ended by its own empty tip.
        if (text.isEmpty()) {
            source_.clear();
            sourceAction_.clear();
            tip_.clear();
            refresh();
        } else {
            tip_ = text;
            refresh();
        }
        return true;
    }
    return false;
}

void StatusTips::setTip(const QString& text, QObject* source) {
    tip_ = text;
    source_ = text.isEmpty() ? nullptr : source;
    refresh();
}

void StatusTips::clearTipOf(const QObject* source) {
    if (source_ != source) return;
    source_.clear();
    sourceAction_.clear();
    tip_.clear();
    refresh();
}

void StatusTips::showMenuEntryTip(QMenu* menu) {
    if (!menu->isVisible()) return;
    QAction* entry = menu->actionAt(menu->property(kMenuPointProperty).toPoint());
    if (entry && !entry->isSeparator() && entry->isVisible() && !entry->isEnabled() &&
        !entry->statusTip().isEmpty()) {
        sourceAction_ = entry;
        setTip(entry->statusTip(), menu);
    } else if (source_ == menu && sourceAction_ != entry) {
        clearTipOf(menu);
    }
}

void StatusTips::refresh() {
    const QString shown = tip_.isEmpty() ? notice_ : tip_;
    label_->setText(shown);
    label_->setVisible(!shown.isEmpty());
    if (messagePanel_) messagePanel_->setVisible(shown.isEmpty());
}

}  // namespace melotir
