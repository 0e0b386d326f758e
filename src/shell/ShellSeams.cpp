#include "shell/ShellSeams.h"

#include "base/Logging.h"

namespace kivo {

void registerLazyPageControllers() {}

} // namespace kivo
