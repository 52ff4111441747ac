#include "core/platform/StopToken.h"

#include <pthread.h>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// Every live token but the program's, for the program's stop to reach them.
// Never destroyed: a worker left behind may end its token after main.
struct LiveTokens {
    std::mutex mutex;
    std::vector<StopToken*> tokens;
};

LiveTokens& liveTokens() {
    static auto* live = new LiveTokens;
    return *live;
}

}  // namespace

StopToken::StopToken() {
    LiveTokens& live = liveTokens();
    const std::lock_guard<std::mutex> lock(live.mutex);
    live.tokens.push_back(this);
    // The program's stop sets its flag before it walks the list: a token
    // added after that walk sees the flag here.
    if (program().stopRequested()) stopped_ = true;
}

StopToken::~StopToken() {
    if (this == &program()) return;
    LiveTokens& live = liveTokens();
    const std::lock_guard<std::mutex> lock(live.mutex);
    live.tokens.erase(std::find(live.tokens.begin(), live.tokens.end(), this));
}

StopToken& StopToken::program() {
    static auto* token = new StopToken(ProgramTag{});
    return *token;
}

void StopToken::resumeProgram() { program().stopped_ = false; }

void StopToken::stopThis() {
    stopped_ = true;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (interrupt_) interrupt_();
}

void StopToken::requestStop() {
    stopThis();
    if (this != &program()) return;
    LiveTokens& live = liveTokens();
    const std::lock_guard<std::mutex> lock(live.mutex);
    for (StopToken* token : live.tokens) token->stopThis();
}

bool StopToken::stopRequested() const { return stopped_; }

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
