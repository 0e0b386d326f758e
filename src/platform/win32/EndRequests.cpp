/*
 * Maps Windows' end signals (console control events and WM_ENDSESSION) to EndRequest values and
 * runs one process-wide console control handler. install stores the callback, its context and the
 * wait limit in atomics and registers onConsoleEvent once. On the system's thread the handler
 * notifies; for a request that ends the process on its answer, it then blocks on a manual-reset
 * event until finished() or uninstall() sets it, or the limit passes. install resets that event so
 * a new run waits again.
 */
#include "platform/win32/EndRequests.h"

#include <atomic>
#include <windows.h>

namespace kivo::win32 {

EndRequest consoleEventRequest(std::uint32_t ctrlType) {
    switch (ctrlType) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return EndRequest::interrupt;
    case CTRL_CLOSE_EVENT:
        return EndRequest::consoleClose;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        return EndRequest::sessionEnd;
    default:
        return EndRequest::none;
    }
}

EndRequest windowMessageRequest(std::uint32_t message, std::uintptr_t wParam) {
    // A zero wParam means the session end was called off, so only a nonzero one counts.
    return message == WM_ENDSESSION && wParam ? EndRequest::sessionEnd : EndRequest::none;
}

EndRequest nativeMessageRequest(const void* msg) {
    if (!msg) return EndRequest::none;
    const MSG* m = static_cast<const MSG*>(msg);
    return windowMessageRequest(m->message, m->wParam);
}

bool endsOnAnswer(EndRequest request) {
    return request == EndRequest::consoleClose || request == EndRequest::sessionEnd;
}

namespace {

// Atomics, because onConsoleEvent reads these on a thread the system starts while install and
// uninstall run on another.
std::atomic<ConsoleEndHandler::Notify> notifyFn{nullptr};
std::atomic<void*> notifyContext{nullptr};
std::atomic<DWORD> waitLimit{0};
// Manual-reset: once the quit is done, every later handler returns at once too.
HANDLE finishedEvent = nullptr;

BOOL WINAPI onConsoleEvent(DWORD ctrlType) {
    const EndRequest request = consoleEventRequest(ctrlType);
    const ConsoleEndHandler::Notify notify = notifyFn.load();
    // Returning FALSE passes the event on to the next handler in the chain.
    if (request == EndRequest::none || !notify) return FALSE;
    notify(request, notifyContext.load());
    // Holding the answer keeps Windows from ending the process before the program's quit has run;
    // with waitMs 4000, a close waits at most 4 s.
    if (endsOnAnswer(request) && finishedEvent) WaitForSingleObject(finishedEvent, waitLimit.load());
    return TRUE;
}

} // namespace

Status ConsoleEndHandler::install(Notify notify, void* context, std::uint32_t waitMs) {
    if (!finishedEvent) {
        finishedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!finishedEvent) return Status{GetLastError()};
    }
    ResetEvent(finishedEvent);
    notifyContext = context;
    waitLimit = waitMs;
    // Only the first install registers the handler; a later one only swaps the callback, so the
    // handler is never added twice.
    const bool first = notifyFn.exchange(notify) == nullptr;
    if (first && !SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
        // Rolled back so that a later install tries to register again.
        notifyFn = nullptr;
        return Status{GetLastError()};
    }
    return Status{};
}

void ConsoleEndHandler::uninstall() {
    if (notifyFn.exchange(nullptr)) SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    // Releases any handler still waiting, since nothing would call finished() afterwards.
    finished();
}

void ConsoleEndHandler::finished() {
    if (finishedEvent) SetEvent(finishedEvent);
}

} // namespace kivo::win32
