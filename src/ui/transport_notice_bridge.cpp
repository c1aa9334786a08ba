/*
 * Posts each notice to the bridge object itself as a custom event, and hands it to the handler
 * when the event loop of the bridge's thread delivers it.
 */
#include "ui/transport_notice_bridge.h"

#include <QCoreApplication>

namespace melotir {

QEvent::Type TransportNoticeEventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

TransportNoticeBridge::TransportNoticeBridge(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {}

void TransportNoticeBridge::postNotice(const TransportNotice& notice) {
    if (detached_.load()) return;
    // postEvent is thread-safe and keeps the order of events of one priority.
    QCoreApplication::postEvent(this, new TransportNoticeEvent(notice));
}

void TransportNoticeBridge::customEvent(QEvent* event) {
    if (event->type() != TransportNoticeEventType()) return;
    // Tested again because detach() may come after the post: an event already queued still arrives
    // here and is dropped.
    if (detached_.load() || !handler_) return;
    handler_(static_cast<TransportNoticeEvent*>(event)->notice);
}

}  // namespace melotir
