#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace kivo {

// Starts a task that nobody awaits ("started, not awaited"). An exception escaping it is logged
// with `what`, never lost and never fatal.
void spawn(QCoro::Task<> task, QString what);

template <typename T> void spawn(QCoro::Task<T> task, QString what) {
    spawn([](QCoro::Task<T> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(task)), std::move(what));
}

} // namespace kivo
