/*
 * Runs tasks and timers on Qt's event loop for code that knows just the TaskRunner and Timer
 * interfaces. Both hang on one context object, and timer intervals pass through the clock before
 * they reach Qt. The clock is held by reference, so it must outlive the runner and its timers.
 */
#include "ui/qt_task_runner.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace melotir {
namespace {

class QtTimer final : public Timer {
public:
    QtTimer(QObject* context, const Clock& clock, std::function<void()> onTimeout)
        : timer_(new QTimer(context)), clock_(clock) {
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(onTimeout));
    }
    // The context is the QTimer's parent and may have deleted it already; the QPointer is then
    // null and the delete does nothing.
    ~QtTimer() override { delete timer_.data(); }
    void start(std::int64_t intervalMs) override {
        if (!timer_) return;
        // QTimer takes an int, so a longer wait is cut to 2147483647 ms, about 24.8 days, and a
        // negative one becomes 0.
        const std::int64_t real = std::clamp<std::int64_t>(clock_.realMs(intervalMs), 0,
                                                           std::numeric_limits<int>::max());
        timer_->start(static_cast<int>(real));
    }
    void stop() override {
        if (timer_) timer_->stop();
    }
    bool active() const override { return timer_ && timer_->isActive(); }

private:
    QPointer<QTimer> timer_;
    const Clock& clock_;
};

}  // namespace

QtTaskRunner::QtTaskRunner(QObject* context, const Clock& clock) : context_(context), clock_(clock) {}

void QtTaskRunner::post(std::function<void()> task) {
    // Queued even when called on the context's own thread, so the task does not run inside post().
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

std::unique_ptr<Timer> QtTaskRunner::makeTimer(std::function<void()> onTimeout) {
    return std::make_unique<QtTimer>(context_, clock_, std::move(onTimeout));
}

}  // namespace melotir
