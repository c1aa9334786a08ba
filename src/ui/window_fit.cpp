#include "ui/window_fit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QWidget>

#include <algorithm>

namespace melotir {

namespace {
// Window managers draw titles in a bold face of about the application's size
// and put an icon and up to three buttons beside them.
constexpr int kTitleBarButtonsRoom = 140;

// Qt marks the focused control only once the focus has moved by keyboard in
// a window; a window opened with the focus on a button would show nothing.
class FocusShownOnShow final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            static_cast<QWidget*>(watched)->setAttribute(Qt::WA_KeyboardFocusChange);
        }
        return false;
    }
};

// How wide a window must be for its whole title and the title bar's buttons.
int titleBarWidth(const QWidget* window) {
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    return QFontMetrics(titleFont).horizontalAdvance(window->windowTitle()) + kTitleBarButtonsRoom;
}

}  // namespace

void FixSizeToContentsAndTitle(QWidget* window) {
    if (QLayout* layout = window->layout()) layout->setSizeConstraint(QLayout::SetDefaultConstraint);
    const QSize hint = window->sizeHint();
    window->setFixedSize(std::max(hint.width(), titleBarWidth(window)), hint.height());
}

void KeepRoomForTitle(QWidget* window) {
    auto* layout = qobject_cast<QVBoxLayout*>(window->layout());
    if (!layout) return;
    const QMargins margins = layout->contentsMargins();
    const int width = titleBarWidth(window) - margins.left() - margins.right();
    // A strut of no height: the layout is at least this wide.
    layout->addSpacerItem(new QSpacerItem(std::max(0, width), 0, QSizePolicy::Fixed, QSizePolicy::Fixed));
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ShowFocusFromTheStart(QWidget* window) { window->installEventFilter(new FocusShownOnShow(window)); }

}  // namespace melotir
