// The no-internet page's exit in a real process: exit code 0 at once, the core service not stopped,
// so the capture an earlier run left stays as it is (only the tray's quit clears it).
#include "platform/SystemProxy.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
using kivo::test::TestDataDir;

namespace {
// The fixture's keys are in lower case (proxyserver beside ProxyServer), so the settings key is
// lowercased the same way for writing and for reading back.
const std::string kSettingsKey = QString::fromLatin1(kivo::kInternetSettingsKey).toLower().toStdString();
// This is the proxy value the client itself sets, so finding it unchanged after the exit shows the
// capture was left in place.
const std::string kOurServer = "http=127.0.0.1:7889;https=127.0.0.1:7889";

Json regEntry(const char* name, Json data) {
    // A number becomes REG_DWORD and anything else REG_SZ, so regEntry("ProxyEnable", 1) gives
    // type REG_DWORD with data 1.
    return Json{{"name", name}, {"type", data.is_number() ? "REG_DWORD" : "REG_SZ"}, {"data", std::move(data)}};
}
void writeJson(const QString& path, const Json& j) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(j.dump()));
}
Json readJson(const QString& path) {
    QFile f(path);
    // A missing file gives a null Json, and parse runs with exceptions off, so malformed text does
    // not throw.
    if (!f.open(QIODevice::ReadOnly)) return Json();
    return Json::parse(f.readAll().toStdString(), nullptr, false);
}
} // namespace

class NoInternetExitTest : public QObject {
    Q_OBJECT
private slots:
    void exitLeavesTheCaptureAlone() {
        TestDataDir dir;
        const QString registry = dir.file("registry.json");
        writeJson(registry, Json{{kSettingsKey,
                                  {{"proxyserver", regEntry("ProxyServer", kOurServer)},
                                   {"proxyenable", regEntry("ProxyEnable", 1)},
                                   {"proxyoverride", regEntry("ProxyOverride", "<local>")}}}});
        // This preference must also survive the exit; the last check reads it back.
        writeJson(dir.file("preferences.json"), Json{{"system_proxy", true}});

        QProcess client;
        auto env = QProcessEnvironment::systemEnvironment();
        // The data directory and the registry file both point the child at this temporary
        // directory.
        env.insert("KIVOVPN_DATA_DIR", dir.path());
        env.insert("KIVO_FAKEWIN_REGISTRY", registry);
        kivo::test::useHarnessDisplay(env);
        client.setProcessEnvironment(env);
        client.start(qEnvironmentVariable("KIVO_QUIT_HARNESS"), {"nointernet"});
        // The child must end on its own within 30 seconds, with a normal exit and code 0.
        QVERIFY(client.waitForFinished(30000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);

        // The defaults passed to value turn a missing entry into a failed comparison rather than
        // an exception.
        const Json after = readJson(registry)[kSettingsKey];
        QVERIFY2(after.value("proxyserver", Json::object()).value("data", "") == kOurServer, after.dump().c_str());
        QCOMPARE(after.value("proxyenable", Json::object()).value("data", 0), 1);
        QCOMPARE(readJson(dir.file("preferences.json")).value("system_proxy", false), true);
    }
};

QTEST_GUILESS_MAIN(NoInternetExitTest)
#include "test_no_internet_exit.moc"
