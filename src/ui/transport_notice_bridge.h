#pragma once
// Carries the transport thread's notices to the main window's thread. The
// thread posts; each notice becomes a queued event, handled on the window's
// thread in the order posted. Nothing here touches a widget from the
// transport thread.

#include <QEvent>
#include <QObject>

#include <atomic>
#include <functional>

#include "link/transport_notices.h"

namespace melotir {

class TransportNoticeBridge final : public QObject, public TransportNoticeSink {
public:
    using Handler = std::function<void(const TransportNotice&)>;

    explicit TransportNoticeBridge(Handler handler, QObject* parent = nullptr);

    // Any thread.
    void postNotice(const TransportNotice& notice) override;

    // Notices still queued when the job has ended belong to a thread that is
    // gone: they are dropped from now on.
    void detach() { detached_.store(true); }

protected:
    void customEvent(QEvent* event) override;

private:
    Handler handler_;
    std::atomic<bool> detached_{false};
};

// The event type of a queued notice.
QEvent::Type TransportNoticeEventType();

// One queued notice.
class TransportNoticeEvent final : public QEvent {
public:
    explicit TransportNoticeEvent(const TransportNotice& notice)
        : QEvent(TransportNoticeEventType()), notice(notice) {}
    TransportNotice notice;
};

}  // namespace melotir
