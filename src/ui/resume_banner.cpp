/*
 * Lays a frame over the picture area and keeps its visibility and size in step with two watched
 * widgets. The headline is moved into the frame, and an event filter on it shows or hides the
 * whole banner; a filter on the area refits the banner when the area is resized. Changes to the
 * details or the countdown alter the height, so they end in place(), which does all the sizing.
 */
#include "ui/resume_banner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace melotir {

ResumeBanner::ResumeBanner(QWidget* area, QLabel* headline) : QFrame(area), area_(area), headline_(headline) {
    setObjectName(QStringLiteral("ResumeBanner"));
    setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    headline_->setParent(this);
    headline_->setWordWrap(true);
    layout->addWidget(headline_);
    details_ = new QLabel(this);
    details_->setObjectName(QStringLiteral("ResumeDetails"));
    details_->setWordWrap(true);
    // Keeps signs such as < in a job's text as they are instead of reading them as markup.
    details_->setTextFormat(Qt::PlainText);
    QFont detailsFont = details_->font();
    detailsFont.setPointSizeF(detailsFont.pointSizeF() * 1.25);
    details_->setFont(detailsFont);
    details_->hide();
    layout->addWidget(details_);
    // The countdown and its buttons sit in one widget, so a single hide() or show() covers the
    // row.
    countdownRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(countdownRow_);
    row->setContentsMargins(0, 0, 0, 0);
    countdown_ = new QLabel(countdownRow_);
    countdown_->setObjectName(QStringLiteral("ResumeCountdown"));
    now_ = new QPushButton(QStringLiteral("Начать сейчас"), countdownRow_);
    now_->setObjectName(QStringLiteral("ResumeNowButton"));
    laterButton_ = new QPushButton(QStringLiteral("Позже"), countdownRow_);
    laterButton_->setObjectName(QStringLiteral("ResumeLaterButton"));
    laterButton_->setToolTip(QStringLiteral("Продолжить её можно будет командой «Гравировка» → «Продолжить "
                                             "прерванную гравировку»"));
    row->addWidget(countdown_);
    row->addWidget(now_);
    row->addWidget(laterButton_);
    row->addStretch(1);
    countdownRow_->hide();
    layout->addWidget(countdownRow_);
    connect(now_, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a click before an action is set does nothing.
        if (startNow_) startNow_();
    });
    connect(laterButton_, &QPushButton::clicked, this, [this] {
        if (laterAction_) laterAction_();
    });
    headline_->installEventFilter(this);
    area_->installEventFilter(this);
    setVisible(!headline_->isHidden());
    place();
}

void ResumeBanner::setDetails(const QString& text) {
    details_->setText(text);
    details_->setVisible(!text.isEmpty());
    place();
}

void ResumeBanner::setCountdown(int secondsLeft) {
    // Zero still counts as announced: the row stays up with 0 seconds until a negative value hides
    // it.
    if (secondsLeft < 0) {
        countdownRow_->hide();
    } else {
        countdown_->setText(QStringLiteral("Продолжение через %1 с").arg(secondsLeft));
        countdownRow_->show();
    }
    place();
}

bool ResumeBanner::eventFilter(QObject* watched, QEvent* event) {
    // The ToParent events come even while the banner itself is hidden, when a plain Show would not
    // reach the headline. For the same reason isHidden() is asked: isVisible() is false under a
    // hidden banner, which could then never return.
    if (watched == headline_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
        setVisible(!headline_->isHidden());
        place();
    } else if (watched == area_ && event->type() == QEvent::Resize) {
        place();
    }
    // The event is watched, not consumed, so the headline and the area still handle it themselves.
    return QFrame::eventFilter(watched, event);
}

void ResumeBanner::place() {
    // As wide as the picture area leaves, as tall as its wrapped lines need.
    const int width = std::max(200, area_->width() - 32);
    setFixedWidth(width);
    // Makes the layout take in changed texts and hidden rows before it is asked for the height at
    // this width.
    if (layout()) layout()->activate();
    setFixedHeight(std::max(1, layout() ? layout()->heightForWidth(width) : sizeHint().height()));
    move(16, 16);
    raise();
}

}  // namespace melotir
