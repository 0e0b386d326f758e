#pragma once

#include <QByteArray>
#include <QLibrary>
#include <QString>
#include <QStringList>
#include <chrono>
#include <nlohmann/json.hpp>

// Json values compared through their text, so a failure prints both.
#define QCOMPARE_JSON(actual, expected)                                                                      \
    QCOMPARE(QString::fromStdString(kivo::test::Json(actual).dump()),                                        \
             QString::fromStdString(kivo::test::Json(expected).dump()))

namespace kivo::test {

using Json = nlohmann::ordered_json;

// The stand-in core's test controls, reached through its own export in the same loaded library
// the client uses (one library per process, so both see one core).
class CoreControl {
public:
    explicit CoreControl(const QString& libraryPath);
    Json send(const Json& command);
    void reset() { send({{"op", "reset"}}); }
    // Every recorded call of that export, oldest first.
    Json calls(const std::string& fn = {});
    Json state() { return send({{"op", "state"}}); }

private:
    QLibrary library_;
    const char* (*control_)(const char*) = nullptr;
};

// Puts the fake Windows commands first on PATH and points their call log at `logPath`.
void useFakeWindowsCommands(const QString& logPath);
// The fake commands' log lines, parsed.
Json readFakeWindowsLog(const QString& logPath);

// The bytes a text argument reaches the core with: its UTF-8 bytes and one NUL, as hex.
std::string argumentHex(const QString& text);

QStringList keysOf(const Json& object);

// Whether a listener can be opened on 127.0.0.1:port, waiting up to `wait` for lingering
// connections of other programs (TIME_WAIT) to clear.
bool portBindable(int port, std::chrono::milliseconds wait = std::chrono::seconds(0));

// Writes a file (a profile of a test), creating folders; returns its path.
QString writeFile(const QString& path, const QByteArray& content);

} // namespace kivo::test
