#pragma once

#include "platform/win32/Win32Result.h"

#include <cstdint>

namespace kivo::win32 {

// What Windows asks of the program when it wants it to end.
enum class EndRequest {
    none,
    interrupt,    // Ctrl+C or Ctrl+Break in the console
    consoleClose, // the console window is closed
    sessionEnd,   // the user logs off or the system shuts down
};

// The request of a console control event (CTRL_C_EVENT ... CTRL_SHUTDOWN_EVENT).
EndRequest consoleEventRequest(std::uint32_t ctrlType);
// The request of a top-level window's message: WM_ENDSESSION with wParam TRUE ends the session,
// and the process with it, as soon as the message has been answered. WM_QUERYENDSESSION only asks
// (another program may still refuse the end), so it ends nothing.
EndRequest windowMessageRequest(std::uint32_t message, std::uintptr_t wParam);
// The same for a native event's MSG (as a native event filter is given it).
EndRequest nativeMessageRequest(const void* msg);
// Whether Windows ends the process as soon as the request has been answered.
bool endsOnAnswer(EndRequest request);

// The process's console control handler. `notify` runs on the thread the system starts for the
// event; for a request that ends the process on its answer the handler then waits until
// finished() is called or `waitMs` have passed (the system allows about 5 s for a close).
class ConsoleEndHandler {
public:
    using Notify = void (*)(EndRequest request, void* context);
    // One for the process; installing again replaces the callback.
    static Status install(Notify notify, void* context, std::uint32_t waitMs);
    static void uninstall();
    // The program's quit is done: a waiting handler returns.
    static void finished();
};

} // namespace kivo::win32
