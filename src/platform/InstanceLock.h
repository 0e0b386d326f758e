#pragma once

#include <QString>
#include <memory>

namespace kivo {

// An exclusive, non-blocking lock over a whole file, held until release() or destruction. Another
// process (or another open of the same file in this one) cannot take it meanwhile. The operating
// system drops it when the process ends, however it ends.
class InstanceLock {
public:
    // Creates the file (and missing parent folders) when needed, opens it for writing and locks it.
    // None when the file cannot be opened or someone else holds the lock; `error` then says why.
    static std::unique_ptr<InstanceLock> acquire(const QString& path, QString* error = nullptr);

    ~InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    QString path() const { return path_; }
    bool isHeld() const { return held_ != nullptr; }
    void release() { held_.reset(); }

private:
    // `held` unlocks and closes the file when it goes.
    InstanceLock(QString path, std::shared_ptr<void> held)
        : path_(std::move(path))
        , held_(std::move(held)) {}
    QString path_;
    std::shared_ptr<void> held_;
};

} // namespace kivo
