/*
 * Starts a task that nobody awaits by wrapping it in a coroutine that catches what it throws. A
 * std::exception is logged with its text redacted and is also reported; anything else is only
 * logged.
 */
#include "base/Spawn.h"

#include "base/Logging.h"
#include "base/ShellServices.h"

#include <exception>

namespace kivo {
namespace {
QCoro::Task<> guarded(QCoro::Task<> task, QString what) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        logError(lcApp()) << "后台任务失败:" << what << redactText(message);
        reportError(message, what);
    } catch (...) {
        logError(lcApp()) << "后台任务失败:" << what;
    }
}
} // namespace

void spawn(QCoro::Task<> task, QString what) { guarded(std::move(task), std::move(what)); }

} // namespace kivo
