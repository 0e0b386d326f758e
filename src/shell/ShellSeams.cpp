#include "shell/ShellSeams.h"

#include "base/Logging.h"

#include <vector>

namespace kivo {

void registerLazyPageControllers() {}

namespace {
std::vector<std::function<void()>>& startupJoins() {
    static std::vector<std::function<void()>> joins;
    return joins;
}
} // namespace

void addStartupJoin(std::function<void()> join) {
    startupJoins().push_back(std::move(join));
}

void runStartupJoins() {
    for (const auto& join : startupJoins())
        if (join) join();
}

} // namespace kivo
