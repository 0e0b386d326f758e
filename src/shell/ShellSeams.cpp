#include "shell/ShellSeams.h"

#include "shell/kit/Logging.h"

namespace kivo {

void setupTypography() {}
void startTrayMenu() { qCInfo(lcShell) << "tray menu is not built yet"; }
void registerLazyPageControllers() {}

} // namespace kivo

namespace kivo {
// Until the app-wide controllers land.
void constructAppControllers() {}
void registerAppControllers() {}
} // namespace kivo
