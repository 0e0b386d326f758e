/*
 * Loads the core library and drives it through its test-control export, which takes and returns
 * JSON text. The other helpers are free functions with no shared state. They put the fake Windows
 * commands first on PATH and read back their JSON-lines log, encode text arguments as the core
 * receives them, probe loopback ports, and write test files.
 */
#include "CoreTestKit.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTest>

namespace kivo::test {

// Any load or lookup failure ends the whole process with qFatal, so no test ever runs against a
// core without controls.
CoreControl::CoreControl(const QString& libraryPath)
    : library_(libraryPath) {
    if (!library_.load()) qFatal("cannot load the core: %s", qPrintable(library_.errorString()));
    control_ = reinterpret_cast<const char* (*)(const char*)>(library_.resolve("kivotest_control"));
    if (!control_) qFatal("the core has no test controls");
}

Json CoreControl::send(const Json& command) {
    const std::string text = command.dump();
    // Json::parse throws if the export answers with text that is not JSON. A refusal only warns,
    // and the answer still goes back so the caller can inspect it.
    Json answer = Json::parse(control_(text.c_str()));
    if (!answer.value("ok", false))
        qWarning("core control refused %s: %s", text.c_str(), answer.dump().c_str());
    return answer;
}

Json CoreControl::calls(const std::string& fn) {
    // Each call fetches the whole log again and filters it here; an empty name returns every call.
    Json all = send({{"op", "log"}})["calls"];
    if (fn.empty()) return all;
    Json some = Json::array();
    for (const auto& c : all)
        if (c["fn"] == fn) some.push_back(c);
    return some;
}

void useFakeWindowsCommands(const QString& logPath) {
    const QString bin = QDir(buildDir()).filePath(QStringLiteral("fakewin/bin"));
    QByteArray path = qgetenv("PATH");
    // Prepends only when the folder is not already first, so calling this once per test does not
    // keep growing PATH.
    if (!path.startsWith(bin.toUtf8() + ':')) qputenv("PATH", bin.toUtf8() + ':' + path);
    qputenv("KIVO_FAKEWIN_LOG", logPath.toUtf8());
}

Json readFakeWindowsLog(const QString& logPath) {
    Json lines = Json::array();
    QFile f(logPath);
    // A log that does not exist yet, because no fake command ran, reads as an empty array.
    if (!f.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) lines.push_back(Json::parse(line.toStdString()));
    return lines;
}

std::string argumentHex(const QString& text) {
    // For example, "ab" gives the bytes 61 62 00, so the result is "616200".
    return (text.toUtf8() + QByteArray(1, '\0')).toHex().toStdString();
}

bool portBindable(int port, std::chrono::milliseconds wait) {
    auto bindable = [port] {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, quint16(port));
    };
    // The first try runs at once, so a zero wait never enters qWaitFor; otherwise it polls until
    // the port binds or `wait` runs out. Each probe's listener closes when the lambda returns.
    return bindable() || QTest::qWaitFor(bindable, int(wait.count()));
}

QStringList keysOf(const Json& object) {
    QStringList keys;
    for (const auto& [k, v] : object.items())
        keys << QString::fromStdString(k);
    return keys;
}

QString writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write counts as a failure just as a failed open does.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace kivo::test
