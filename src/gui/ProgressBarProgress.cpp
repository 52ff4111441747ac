#include "gui/ProgressBarProgress.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProgressBar>
#include <QThread>
#include <algorithm>
#include <climits>
#include <cmath>

#include "core/platform/StopToken.h"
#include "gui/EventPump.h"
#include "gui/TransferWindowTexts.h"

namespace gui {

namespace {

int clamped(double value) {
    return static_cast<int>(
        std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

constexpr std::chrono::milliseconds kShowEvery{33};

// " · about 40 s left", rounded up so that it never promises too little.

}  // namespace

QLocale numberLocale() {
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                           : locale;
}

ProgressBarProgress::ProgressBarProgress(QProgressBar* bar,
                                         std::shared_ptr<platform::StopToken> stop, Clock now)
    : bar_(bar),
      stop_(std::move(stop)),
      now_(now ? std::move(now) : Clock([] { return std::chrono::steady_clock::now(); })) {}

template <class Change>
void ProgressBarProgress::apply(Change change) {
    QProgressBar* bar = bar_.data();
    if (!bar) return;
    if (QThread::currentThread() == bar->thread()) {
        change(bar);
        return;
    }
    // A stopped run may have outlived its window: it shows nothing more.
    if (stop_ && stop_->stopRequested()) return;
    QMetaObject::invokeMethod(
        bar, [bar, change] { change(bar); }, Qt::QueuedConnection);
}

void ProgressBarProgress::setMaximum(double value) {
    // The run starts with its first range, not while questions before it
    // are open.
    if (!started_) started_ = now_();
    maximum_ = value;
    apply([v = clamped(value)](QProgressBar* bar) { bar->setMaximum(v); });
}

void ProgressBarProgress::setMinimum(double value) {
    apply([v = clamped(value)](QProgressBar* bar) { bar->setMinimum(v); });
}

void ProgressBarProgress::startFile(qint64 number, qint64 count, qint64 bytes, qint64 bytesBefore,
                                    qint64 totalBytes) {
    note_.clear();  // a note is about the file before
    fileNumber_ = number;
    fileCount_ = count;
    fileBytes_ = bytes;
    bytesBefore_ = bytesBefore;
    totalBytes_ = totalBytes;
}

QString ProgressBarProgress::textAt(double value) const {
    if (value <= 0) return {};  // before and after a run
    const QLocale locale = numberLocale();
    const double maximum = std::max(1.0, maximum_.load());
    const double part = std::min(1.0, value / maximum);
    QString text;
    double done = 0;  // of the whole run, 0 to 1
    if (fileNumber_ > 0) {
        text =
            gui::text::progress::Of.arg(locale.toString(fileNumber_), locale.toString(fileCount_));
        const double bytesDone = static_cast<double>(fileBytes_) * part;
        if (fileBytes_ >= kLargeFile)
            text += gui::text::progress::BytesOf.arg(
                locale.formattedDataSize(static_cast<qint64>(bytesDone), 1),
                locale.formattedDataSize(fileBytes_, 1));
        if (totalBytes_ > 0) done = (static_cast<double>(bytesBefore_) + bytesDone) / totalBytes_;
    } else {
        text = gui::text::progress::Of.arg(locale.toString(static_cast<qint64>(value)),
                                           locale.toString(static_cast<qint64>(maximum)));
        done = part;
    }
    const auto elapsed = now_() - started_.value_or(now_());
    if (elapsed >= kTimeLeftAfter && done > 0 && done < 1) {
        const double seconds = std::chrono::duration<double>(elapsed).count();
        text +=
            gui::text::progress::TimeLeft.arg(platform::roughTimeLeft(seconds * (1 - done) / done));
    }
    if (!note_.isEmpty()) text += gui::text::progress::Note.arg(note_);
    return text;
}

void ProgressBarProgress::note(const QString& text) {
    note_ = text;
    // Between files the bar is at rest: the note stands alone.
    apply([shown = lastValue_ > 0 ? textAt(lastValue_) : note_](QProgressBar* bar) {
        bar->setFormat(shown);
    });
}

void ProgressBarProgress::setValue(double value) {
    lastValue_ = value;
    const bool onBarThread = bar_ && QThread::currentThread() == bar_->thread();
    if (!onBarThread) {
        // Every value would flood the window with events: show a few dozen a
        // second, and always the ends of the run.
        const auto now = std::chrono::steady_clock::now();
        const bool end = value <= 0 || value >= maximum_;
        if (!end && now - lastShown_ < kShowEvery) return;
        lastShown_ = now;
    }
    apply([v = clamped(value), text = textAt(value)](QProgressBar* bar) {
        bar->setValue(v);
        bar->setFormat(text);
    });
}

void ProgressBarProgress::yield() {
    if (stop_) stop_->throwIfStopped();
    yieldToEvents();
}

}  // namespace gui
