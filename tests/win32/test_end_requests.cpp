#include "Check.h"
#include "platform/win32/EndRequests.h"

#include <atomic>
#include <windows.h>

using namespace kivo::win32;

namespace {

std::atomic<int> heard{0};
std::atomic<int> lastRequest{-1};

void record(EndRequest request, void* context) {
    lastRequest = static_cast<int>(request);
    heard += *static_cast<int*>(context);
}

} // namespace

TEST_CASE("each console event asks for its end") {
    CHECK(consoleEventRequest(CTRL_C_EVENT) == EndRequest::interrupt);
    CHECK(consoleEventRequest(CTRL_BREAK_EVENT) == EndRequest::interrupt);
    CHECK(consoleEventRequest(CTRL_CLOSE_EVENT) == EndRequest::consoleClose);
    CHECK(consoleEventRequest(CTRL_LOGOFF_EVENT) == EndRequest::sessionEnd);
    CHECK(consoleEventRequest(CTRL_SHUTDOWN_EVENT) == EndRequest::sessionEnd);
    CHECK(consoleEventRequest(99) == EndRequest::none);
    // Only the requests after which Windows ends the process make the handler wait.
    CHECK(!endsOnAnswer(EndRequest::interrupt));
    CHECK(endsOnAnswer(EndRequest::consoleClose));
    CHECK(endsOnAnswer(EndRequest::sessionEnd));
}

TEST_CASE("only a confirmed session end ends the program") {
    CHECK(windowMessageRequest(WM_ENDSESSION, TRUE) == EndRequest::sessionEnd);
    // The session goes on after all (another program refused), or it is only asked.
    CHECK(windowMessageRequest(WM_ENDSESSION, FALSE) == EndRequest::none);
    CHECK(windowMessageRequest(WM_QUERYENDSESSION, TRUE) == EndRequest::none);
    CHECK(windowMessageRequest(WM_CLOSE, 0) == EndRequest::none);
    MSG msg{};
    msg.message = WM_ENDSESSION;
    msg.wParam = TRUE;
    CHECK(nativeMessageRequest(&msg) == EndRequest::sessionEnd);
    CHECK(nativeMessageRequest(nullptr) == EndRequest::none);
}

TEST_CASE("a console interrupt reaches the handler, and it lets go when removed") {
    int one = 1;
    REQUIRE(ConsoleEndHandler::install(&record, &one, 5000).ok());
    heard = 0;
    // The process group of this program: the handler runs on a thread the system starts.
    if (GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
        for (int i = 0; i < 200 && heard == 0; ++i)
            Sleep(50);
        CHECK(heard == 1);
        CHECK(lastRequest == static_cast<int>(EndRequest::interrupt));
    }
    ConsoleEndHandler::finished();
    ConsoleEndHandler::uninstall();
    // Installing again works, with the new callback.
    int two = 2;
    REQUIRE(ConsoleEndHandler::install(&record, &two, 5000).ok());
    ConsoleEndHandler::uninstall();
}
