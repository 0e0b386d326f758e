/*
 * Chooses ports by netstat output; each isPortFree call runs netstat anew, so pickFreePort runs it
 * up to six times.
 */
#include "engine/Ports.h"

#include "base/Logging.h"
#include "platform/CommandRunner.h"

namespace kivo {

QCoro::Task<bool> isPortFree(int port) {
    try {
        const auto result = co_await runCommand(QStringLiteral("netstat"), {QStringLiteral("-aon")});
        const QByteArray needle = ':' + QByteArray::number(port);
        co_return !result.standardOutput.contains(needle);
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "Error checking port availability: " << e.what();
        // A failed check counts as free, so the start is never held up here.
        co_return true;
    }
}

QCoro::Task<int> pickFreePort(int wanted, int base) {
    if (co_await isPortFree(wanted)) co_return wanted;
    for (int i = 0; i < ports::kAlternates; ++i)
        if (co_await isPortFree(base + i)) co_return base + i;
    co_return wanted;
}

} // namespace kivo
