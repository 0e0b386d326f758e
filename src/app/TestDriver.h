#pragma once

namespace kivo {

class AppStartup;
class ControllerRegistry;

// The test build's driver: when KIVO_TEST_DRIVER names a socket path, the client listens there for
// one JSON command a line and answers one JSON line each, so an end-to-end test can press, type,
// read and photograph what a person sees, by objectName. KIVO_TEST_APPEARANCE ("dark" or "light")
// stands for the desktop's colour setting. Only the Debug build has it; nothing listens otherwise.
// Its "controller" command reads the controllers by the names QML has for them (`names`).
void installTestDriver(AppStartup& startup, ControllerRegistry& names);

} // namespace kivo
