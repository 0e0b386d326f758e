#pragma once

#include "platform/Facility.h"

#include <QString>
#include <QStringList>

namespace kivo {

// Opens a file (the downloaded installer) as a double click would: Windows through the shell
// (ShellExecuteW with the verb "open", a normal window). Elsewhere the stand-in below.
class ShellOpen : public Facility<ShellOpen> {
public:
    // The shell's answer as an integer: above 32 when the file was opened, else the shell's error
    // code (2: no such file, 5: access denied, 31: no program for the file's type).
    virtual qintptr shellExecuteOpen(const QString& path) = 0;
    static std::unique_ptr<ShellOpen> createDefault();

    static constexpr qintptr kLastErrorCode = 32;
    static bool succeeded(qintptr handle) { return handle > kLastErrorCode; }
};

// Opens nothing: records each path and answers a chosen handle (42 unless told). The default where
// there is no Windows shell; with KIVO_SHELL_OPEN_LOG set, each path is also appended as a line to
// that file, so a test can see what a client process of its own opened.
class RecordingShellOpen final : public ShellOpen {
public:
    explicit RecordingShellOpen(qintptr handle = 42, QString logFile = {})
        : handle_(handle)
        , logFile_(std::move(logFile)) {}
    qintptr shellExecuteOpen(const QString& path) override;
    void setHandle(qintptr handle) { handle_ = handle; }

    QStringList opened;

private:
    qintptr handle_;
    QString logFile_;
};

} // namespace kivo
