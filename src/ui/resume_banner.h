#pragma once
// The banner over the picture area that tells of an interrupted job: its
// headline (the red "Продолжение прерванной гравировки!" label), what the job
// is and how far it got, and while its resume is announced the seconds left
// with buttons to start it now or later. It wraps its lines to the area's
// width, so a long text is never cut.

#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;

namespace melotir {

class ResumeBanner final : public QFrame {
public:
    // `headline` is the window's LabelRestart: the banner takes it in and
    // shows itself whenever the headline is shown.
    ResumeBanner(QWidget* area, QLabel* headline);

    // What the job is, under the headline; empty for none.
    void setDetails(const QString& text);
    // The announced resume: seconds left and the two buttons; negative hides them.
    void setCountdown(int secondsLeft);
    void onStartNow(std::function<void()> action) { startNow_ = std::move(action); }
    void onLater(std::function<void()> action) { laterAction_ = std::move(action); }
    // Fits the banner to its lines again, after the headline's text changed.
    void fit() { place(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* area_;
    QLabel* headline_;
    QLabel* details_;
    QWidget* countdownRow_;
    QLabel* countdown_;
    QPushButton* now_;
    QPushButton* laterButton_;
    std::function<void()> startNow_;
    std::function<void()> laterAction_;
};

}  // namespace melotir
