/*
 * Holds process-wide start-up state in function-local statics created on first use: the page
 * controller factories handed to the registry later, the running AppServices pointer, and join
 * callbacks.
 */
#include "shell/ShellSeams.h"

#include "base/Logging.h"
#include "data/ControllerRegistry.h"

#include <QList>
#include <utility>
#include <vector>

namespace kivo {

namespace {
QList<std::pair<QByteArray, std::function<QObject*()>>>& lazyPageControllers() {
    static QList<std::pair<QByteArray, std::function<QObject*()>>> list;
    return list;
}

AppServices*& runningServices() {
    static AppServices* services = nullptr;
    return services;
}
} // namespace

void addLazyPageController(const QByteArray& className, std::function<QObject*()> factory) {
    lazyPageControllers().append({className, std::move(factory)});
}

// May run more than once; the list is kept, so each call hands every factory over again.
void registerLazyPageControllers() {
    for (const auto& [name, factory] : std::as_const(lazyPageControllers()))
        registry().lazyPutByName(name, factory);
}

AppServices* startupServices() {
    return runningServices();
}

void setStartupServices(AppServices* services) {
    // Stores the pointer without owning it; passing null clears it.
    runningServices() = services;
}

namespace {
std::vector<std::function<void()>>& startupJoins() {
    static std::vector<std::function<void()>> joins;
    return joins;
}
} // namespace

void addStartupJoin(std::function<void()> join) {
    startupJoins().push_back(std::move(join));
}

// Joins run in the order they were added; empty ones are skipped, and the list is never cleared.
void runStartupJoins() {
    for (const auto& join : startupJoins())
        if (join) join();
}

} // namespace kivo
