/*
 * Turns requests to quit into a single requested signal. On POSIX the constructor installs
 * handlers for SIGINT and SIGTERM that write the signal's number into a socket pair, and a
 * notifier on the read end brings it into the event loop, which calls deliver. On Windows the
 * win32 adapter watches and calls deliver. deliver emits at most once and gives back the previous
 * handlers. Only one object listens at a time, because the write end sits in a single process-wide
 * variable.
 */
#include "platform/TerminationRequests.h"

#include "base/Logging.h"

#ifdef Q_OS_WIN
#include "platform/Win32Facilities.h"
#else
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kivo {

#ifndef Q_OS_WIN

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
constexpr int kSignalCount = int(sizeof kSignals / sizeof kSignals[0]);

// The write end of the instance's socket pair; -1 while none listens.
volatile sig_atomic_t wakeFd = -1;

// All a handler may do: one byte with the signal's number into the socket (write() is
// async-signal-safe); the UI loop reads it.
void onSignal(int signal) {
    // errno is restored because the handler may interrupt code between a failing call and its
    // reading of errno.
    const int saved = errno;
    const char byte = char(signal);
    // The result is ignored: the socket is non-blocking, so a full buffer drops the byte rather
    // than blocking inside the handler.
    [[maybe_unused]] const ssize_t written = ::write(int(wakeFd), &byte, 1);
    errno = saved;
}

} // namespace

struct TerminationRequests::Native {
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    // The handlers in place before, kept per signal so giveBack can restore them.
    struct sigaction previous[kSignalCount] = {};
    bool taken[kSignalCount] = {};

    // Restores only the handlers that were actually replaced, and clears the flags so a second
    // call does nothing.
    void giveBack() {
        for (int i = 0; i < kSignalCount; ++i) {
            if (taken[i]) ::sigaction(kSignals[i], &previous[i], nullptr);
            taken[i] = false;
        }
    }
};

TerminationRequests::TerminationRequests(QObject* parent)
    : QObject(parent)
    , native_(std::make_unique<Native>()) {
    // A second object only logs a warning and stays not listening, so its destructor does nothing.
    if (wakeFd >= 0) {
        logWarning(lcApp()) << "终止信号已由另一个对象接管";
        return;
    }
    // SOCK_NONBLOCK also lets the read loop below stop at EAGAIN instead of waiting for more
    // bytes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, native_->fds) != 0) {
        logWarning(lcApp()) << "无法接管终止信号:" << strerror(errno);
        return;
    }
    // The write end is published before any handler is installed, so a handler never runs while
    // wakeFd is still -1.
    wakeFd = native_->fds[1];
    native_->notifier = std::make_unique<QSocketNotifier>(native_->fds[0], QSocketNotifier::Read);
    connect(native_->notifier.get(), &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        int last = 0;
        // Drains every pending byte, and only the last signal read decides the reason: SIGTERM
        // then SIGINT read together reports SIGINT.
        for (ssize_t n; (n = ::read(native_->fds[0], bytes, sizeof bytes)) > 0;)
            last = bytes[n - 1];
        if (last) deliver(last == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"));
    });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction before = {};
        ::sigaction(kSignals[i], nullptr, &before);
        // A signal the starter chose to ignore (a background job's SIGINT, nohup) stays ignored.
        if (before.sa_handler == SIG_IGN) continue;
        // taken is true only when the handler was actually installed, so giveBack restores nothing
        // it did not replace.
        native_->taken[i] = ::sigaction(kSignals[i], &action, &native_->previous[i]) == 0;
    }
    listening_ = true;
}

TerminationRequests::~TerminationRequests() {
    if (!listening_) return;
    // Handlers are given back first, so none can write to the socket after it is closed below.
    native_->giveBack();
    // The notifier goes before the descriptors close, so it never watches a closed descriptor.
    native_->notifier.reset();
    wakeFd = -1;
    ::close(native_->fds[0]);
    ::close(native_->fds[1]);
}

// On POSIX there is nothing to report once quitting has finished.
void TerminationRequests::quitFinished() {}

#else

struct TerminationRequests::Native {
    std::shared_ptr<void> watch;
    void giveBack() {}
};

TerminationRequests::TerminationRequests(QObject* parent)
    : QObject(parent)
    , native_(std::make_unique<Native>()) {
    native_->watch =
        win32adapter::watchTerminationRequests(this, [this](const QString& reason) { deliver(reason); });
    // The object is listening only when the adapter returned a watch.
    listening_ = native_->watch != nullptr;
}

TerminationRequests::~TerminationRequests() = default;

void TerminationRequests::quitFinished() {
    // Tells the adapter, through the same watch, that the quit has finished.
    win32adapter::terminationQuitFinished(native_->watch);
}

#endif

void TerminationRequests::deliver(const QString& reason) {
    // Only the first request is delivered; requested_ is never reset.
    if (requested_) return;
    requested_ = true;
    // From now on a second signal does what it did before this object took it.
    native_->giveBack();
    logInfo(lcApp()) << "收到退出请求:" << reason;
    emit requested(reason);
}

} // namespace kivo
