#pragma once
// The window's TaskRunner: tasks run as queued calls in Qt's event loop, in
// the order posted, and timers are QTimers whose intervals are the clock's
// milliseconds in real time (a test's faster clock makes them shorter).

#include <QObject>

#include "common/clock.h"
#include "common/task_runner.h"

namespace melotir {

class QtTaskRunner final : public TaskRunner {
public:
    // Tasks and timers belong to `context`: they run on its thread and
    // none runs once it is gone.
    QtTaskRunner(QObject* context, const Clock& clock);
    void post(std::function<void()> task) override;
    std::unique_ptr<Timer> makeTimer(std::function<void()> onTimeout) override;

private:
    QObject* context_;
    const Clock& clock_;
};

}  // namespace melotir
