#include "shell/ShellSeams.h"

#include "base/Logging.h"

namespace kivo {

void startTrayMenu() { logInfo(lcShell()) << "tray menu is not built yet"; }
void registerLazyPageControllers() {}

} // namespace kivo
