/*
 * Runs the dev backend executable as a child process, learns its bound ports from its first stdout
 * lines, and talks to it over loopback HTTP. call sends one GET or POST; control turns any non-200
 * answer into a warning and a null result; the script, data, log, reset and release wrappers each
 * send one control request.
 */
#include "support/DevBackend.h"

#include "support/TestEnv.h"

#include <QTest>
#include <httplib.h>

namespace kivo::test {

DevBackend::DevBackend(const QString& settingsPath, const QString& dataPath, int port, TimeServer timeServer) {
    const QString program = buildDir() + QStringLiteral("/kivo-devbackend");
    // Backend stderr passes to the test output; stdout stays readable for the port lines.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{"--settings", settingsPath, "--data", dataPath, "--port", QString::number(port),
                     "--exit-with-stdin"};
    if (timeServer == TimeServer::On) args << "--ntp-port" << "0";
    process_.start(program, args);
    if (!process_.waitForStarted(10000)) {
        qWarning() << "dev backend did not start:" << program << process_.errorString();
        return;
    }
    // Returns an empty string after any 10 s wait that brings no data.
    const auto nextLine = [this]() -> QString {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(10000)) return {};
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    };
    // The first line names the port it bound, the next one its time server's.
    const QString line = nextLine();
    if (!line.startsWith(QLatin1String("listening 127.0.0.1:"))) {
        qWarning() << "unexpected first line of the dev backend:" << line;
        return;
    }
    if (timeServer == TimeServer::On) {
        const QString time = nextLine();
        if (!time.startsWith(QLatin1String("time server 127.0.0.1:"))) {
            qWarning() << "the dev backend named no time server:" << time;
            return;
        }
        ntpPort_ = time.section(u':', -1).toInt();
    }
    // port_ is set last, so any early return above, a missing time server line included, leaves
    // isRunning() false.
    port_ = line.section(u':', -1).toInt();
}

DevBackend::~DevBackend() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        // Asks the process to stop and kills it only after 5 s without an exit.
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

QString DevBackend::hostPort() const {
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

QString DevBackend::url(const QString& path) const {
    return QStringLiteral("http://") + hostPort() + path;
}

DevBackend::Answer DevBackend::call(const char* method, const std::string& path, const std::string& body) {
    // A fresh client per call with a 10 s read timeout; any method but GET is sent as a JSON POST.
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    httplib::Result r = std::string(method) == "GET" ? client.Get(path.c_str())
                                                     : client.Post(path.c_str(), body, "application/json");
    // No response gives status 0 and a null body; an unparsable body becomes a discarded value
    // rather than an exception.
    if (!r) return {};
    return {r->status, Json::parse(r->body, nullptr, false)};
}

DevBackend::Json DevBackend::control(const char* method, const std::string& path, const std::string& body) {
    Answer answer = call(method, path, body);
    // A failed control call only warns, so requestLog() then gives null JSON.
    if (answer.status != 200) {
        qWarning() << "dev backend control call failed:" << path.c_str();
        return Json();
    }
    return std::move(answer.body);
}

void DevBackend::script(const Json& script) {
    control("POST", "/_control/script", script.dump());
}
void DevBackend::setData(const std::string& pointer, const Json& value) {
    control("POST", "/_control/data", Json{{"pointer", pointer}, {"value", value}}.dump());
}
DevBackend::Json DevBackend::requestLog() {
    return control("GET", "/_control/log");
}
void DevBackend::reset() {
    control("POST", "/_control/reset");
}
void DevBackend::releaseHanging() {
    control("POST", "/_control/release");
}

} // namespace kivo::test
