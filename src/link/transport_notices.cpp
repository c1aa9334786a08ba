#include "link/transport_notices.h"

namespace melotir {

void NoticeQueue::postNotice(const TransportNotice& notice) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(notice);
    }
    arrived_.notify_all();
}

std::optional<TransportNotice> NoticeQueue::waitNext(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, timeout, [this] { return !pending_.empty(); })) return std::nullopt;
    TransportNotice notice = pending_.front();
    pending_.pop_front();
    return notice;
}

}  // namespace melotir
