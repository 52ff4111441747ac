#include "core/platform/StopToken.h"

#include <pthread.h>

#include "core/platform/Cancellation.h"

namespace platform {

void StopToken::requestStop() {
    stopped_ = true;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (interrupt_) interrupt_();
}

bool StopToken::stopRequested() const { return stopped_ || cancellation::requested(); }

void StopToken::throwIfStopped() const {
    if (stopRequested()) throw Stopped{};
}

StopToken::InterruptibleCall::InterruptibleCall(StopToken* token, std::function<void()> interrupt)
    : token_(token) {
    if (!token_) return;
    const std::lock_guard<std::mutex> lock(token_->mutex_);
    if (token_->stopRequested()) {
        token_ = nullptr;
        throw Stopped{};
    }
    token_->interrupt_ = std::move(interrupt);
}

StopToken::InterruptibleCall::~InterruptibleCall() {
    if (!token_) return;
    const std::lock_guard<std::mutex> lock(token_->mutex_);
    token_->interrupt_ = nullptr;
}

void optOutOfThreadCancellation() {
    // Off before asynchronous: an enabled thread of that kind could be ended
    // anywhere. glibc skips its bookkeeping for a thread already asynchronous.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
}

}  // namespace platform
