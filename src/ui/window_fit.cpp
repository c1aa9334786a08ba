#include "ui/window_fit.h"

#include <QApplication>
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

}  // namespace

void FixSizeToContentsAndTitle(QWidget* window) {
    if (QLayout* layout = window->layout()) layout->setSizeConstraint(QLayout::SetDefaultConstraint);
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(window->windowTitle());
    const QSize hint = window->sizeHint();
    window->setFixedSize(std::max(hint.width(), titleWidth + kTitleBarButtonsRoom), hint.height());
}

void ShowFocusFromTheStart(QWidget* window) { window->installEventFilter(new FocusShownOnShow(window)); }

}  // namespace melotir
