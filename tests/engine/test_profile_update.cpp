// The profile update end to end: the dev backend (a real process) serves the subscription, the stand-in
// core (a real shared library) checks the file and takes it through its controller on 30027.

#include "CoreTestKit.h"
#include "base/Clock.h"
#include "base/Crypto.h"
#include "base/ShellServices.h"
#include "data/ApiClient.h"
#include "data/ApiEndpoint.h"
#include "data/ControllerRegistry.h"
#include "data/InstallSettings.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "data/SessionState.h"
#include "engine/CoreLibrary.h"
#include "engine/CoreService.h"
#include "engine/SystemProxyCapture.h"
#include "engine/Ports.h"
#include "engine/Profile.h"
#include "engine/ProfileRewrite.h"
#include "support/DevBackend.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <yaml-cpp/yaml.h>

using namespace kivo;
using namespace kivo::test;

namespace {

const char* kContentPath = "/api/v1/custom/getSubscribeContent";
const char* kDirectPath = "/api/v1/client/subscribe";

QString apiFixture(const QString& name) {
    return sourceDir() + QStringLiteral("/tests/data/fixtures/api/") + name;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray fixtureProfile(const QString& name) {
    return readAll(sourceDir() + QStringLiteral("/devbackend/profiles/%1.yaml").arg(name));
}

// The messages the user was shown, in order.
struct ShownMessages final : MessageSink {
    QStringList texts;
    QList<QColor> colors;
    ShownMessages() { installMessageSink(this); }
    ~ShownMessages() override { uninstallMessageSink(this); }
    void showMessage(const QString& text, const QColor& color) override {
        texts << text;
        colors << color;
    }
};


} // namespace

class ProfileUpdateTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<DevBackend> backend_;
    std::unique_ptr<TestDataDir> data_;
    std::unique_ptr<CoreControl> control_;
    std::unique_ptr<ApiClient> client_; // the program's one, as the start-up hands it to the service
    std::unique_ptr<CoreService> service_;
    InstallSettings settings_;
    int rediscoveries_ = 0;
    int postsBeforeRediscovery_ = -1;

    QString home(const QString& name = {}) const {
        const QString dir = data_->file(QStringLiteral("clash"));
        return name.isEmpty() ? dir : QDir(dir).filePath(name);
    }
    QString profile() const { return home(QStringLiteral("kivovpn.yaml")); }

    QString subscribeUrl(const QString& fixture = QStringLiteral("small")) const {
        return backend_->url(
                   QStringLiteral("%1?token=sub-p&profile=%2").arg(QLatin1String(kDirectPath), fixture)) +
               QLatin1String(kSubscribeFlag);
    }

    // The requests that reached the backend, by route.
    Json requests(const char* path) {
        Json some = Json::array();
        for (const auto& e : backend_->requestLog())
            if (e["path"].get<std::string>().find(path) != std::string::npos) some.push_back(e);
        return some;
    }
    int count(const char* path) { return int(requests(path).size()); }

    bool update(const QString& url) {
        bool result = false;
        runTask([&]() -> QCoro::Task<> {
            result = co_await updateProfile(*service_, QString::fromLatin1(kProfileName), url);
        });
        return result;
    }

    // Whether the core's proxies (as last read back) name this proxy or group.
    bool coreKnows(const std::string& name) const {
        const Json& all = service_->proxies();
        const auto it = all.find("proxies");
        return it != all.end() && it->contains(name);
    }
    int coreProxyCount() const {
        const Json& all = service_->proxies();
        const auto it = all.find("proxies");
        return it == all.end() ? 0 : int(it->size());
    }

    QString storedYaml() { return prefString(QString::fromLatin1(pref::yaml)).value_or(QString()); }

    void scriptContent(const Json& body, int status = 200) {
        backend_->script({{"path", kContentPath}, {"status", status}, {"body", body}});
    }

    // The PUT /configs calls the stand-in core saw: [query, body].
    Json puts() { return control_->calls("PUT /configs"); }

private slots:
    void initTestCase() {
        QVERIFY(loadInstallSettingsFile(apiFixture(QStringLiteral("settings.json")), settings_));
        backend_ = std::make_unique<DevBackend>(
            apiFixture(QStringLiteral("settings.json")),
            sourceDir() + QStringLiteral("/tests/engine/fixtures/profile-backend.json"));
        QVERIFY(backend_->isRunning());
        settings_.apiBaseUrl = backend_->url(QStringLiteral("/default/kivoapi"));
        client_ = std::make_unique<ApiClient>(settings_);
        control_ = std::make_unique<CoreControl>(CoreLibrary::libraryPath());
        setProfileRediscovery([this]() -> QCoro::Task<> {
            ++rediscoveries_;
            postsBeforeRediscovery_ = count(kContentPath);
            co_return;
        });
        if (!portBindable(ports::kController, std::chrono::seconds(75)))
            QSKIP("port 30027 is in use on this machine");

        // One core service for all cases (each start and stop of the controller costs seconds).
        data_ = std::make_unique<TestDataDir>();
        useFakeWindowsCommands(data_->file(QStringLiteral("fakewin.log")));
        control_->reset();
        runTask([this]() -> QCoro::Task<> {
            service_.reset(co_await CoreService::createCoreService(
                client_.get(), std::make_unique<WindowsSystemProxySwitch>()));
        });
        QVERIFY(service_);
        QTRY_VERIFY(service_->isSynced());
        if (control_->state()["rest"] != Json(ports::kController))
            QSKIP("port 30027 was taken by another program");
    }

    void init() {
        backend_->reset();
        sessionState().setSignedOut(true);
        rediscoveries_ = 0;
        postsBeforeRediscovery_ = -1;
        QFile::remove(profile());
        QFile::remove(profile() + QStringLiteral(".download"));
        runTask([]() -> QCoro::Task<> {
            co_await removePreference(QString::fromLatin1(pref::yaml));
            co_await removePreference(QString::fromLatin1(pref::OPTIMIZE_IPS));
            co_await setStringPreference(QString::fromLatin1(pref::token), QStringLiteral("P"));
            co_await setStringPreference(QString::fromLatin1(pref::auth_data), QStringLiteral("PA"));
        });
        for (const char* fn : {"PUT /configs", "isConfigValid"})
            control_->send({{"op", "script"}, {"fn", fn}, {"clear", true}});
        control_->send({{"op", "clearLog"}});
    }

    void cleanup() { backend_->releaseHanging(); }

    void cleanupTestCase() {
        service_.reset();
        registry().clear();
        if (control_) control_->reset();
        setProfileRediscovery({});
        backend_.reset();
        data_.reset();
    }

    // A good answer: one POST, no rediscovery, no direct download; the profile reaches the core as
    // downloaded, byte for byte.
    void validProfileTakesOnePost() {
        QVERIFY(update(subscribeUrl()));
        QCOMPARE(count(kContentPath), 1);
        QCOMPARE(count(kDirectPath), 0);
        QCOMPARE(count("/api/v1/hello"), 0);
        QCOMPARE(rediscoveries_, 0);
        const Json post = requests(kContentPath)[0];
        QCOMPARE(QString::fromStdString(post["call"]["body"]["subscribeUrl"]), subscribeUrl());
        QCOMPARE(readAll(profile()), fixtureProfile(QStringLiteral("small")));
        QCOMPARE(service_->profilePath(), profile());
        QCOMPARE(service_->profileName(), QStringLiteral("kivovpn.yaml"));
        QCOMPARE(storedYaml(), QStringLiteral("kivovpn.yaml"));
        QVERIFY(!QFile::exists(profile() + QStringLiteral(".download")));

        const Json put = puts();
        QCOMPARE(int(put.size()), 1);
        QCOMPARE_JSON(put[0]["args"][0], Json("force=false"));
        QCOMPARE_JSON(Json::parse(put[0]["args"][1].get<std::string>()),
                      Json({{"path", profile().toStdString()}}));
        // The core took the file and its state was read again: the profile's group is there.
        QCOMPARE_JSON(control_->state()["configPath"], Json(profile().toStdString()));
        QTRY_VERIFY(coreKnows("🚀 节点选择"));
    }

    // Three failures: a rediscovery, three more POSTs, then the direct download with its header and
    // flag, which delivers the profile.
    void failuresEndInTheDirectDownload() {
        scriptContent({{"message", "服务器错误"}}, 500);
        QVERIFY(update(subscribeUrl()));
        QCOMPARE(rediscoveries_, 1);
        QCOMPARE(postsBeforeRediscovery_, 3);
        QCOMPARE(count(kContentPath), 6);
        const Json direct = requests(kDirectPath);
        QCOMPARE(int(direct.size()), 1);
        QCOMPARE_JSON(direct[0]["method"], Json("GET"));
        QCOMPARE_JSON(direct[0]["call"]["query"]["flag"], Json("kivovpnmeta"));
        QCOMPARE_JSON(direct[0]["call"]["query"]["token"], Json("sub-p"));
        bool agent = false;
        for (const auto& h : direct[0]["headers"])
            if (QString::fromStdString(h[0]).toLower() == QStringLiteral("user-agent"))
                agent = h[1] == Json(kDirectDownloadAgent);
        QVERIFY(agent);
        // The direct download is the last request.
        QCOMPARE(QString::fromStdString(backend_->requestLog().back()["path"]),
                 QString::fromLatin1(kDirectPath));
        QCOMPARE(readAll(profile()), fixtureProfile(QStringLiteral("small")));
    }

    // The client's own address discovery runs between the two series: its probes come after the
    // third POST and before the fourth.
    void realRediscoveryProbesBetweenTheSeries() {
        InstallSettings s = settings_;
        const Json list = {{"apis", Json::array({{{"api_address", settings_.apiBaseUrl.toStdString()},
                                                  {"api_key", ""},
                                                  {"api_key_secret", ""}}})}};
        s.secrets.addressList = aesEncrypt(QString::fromStdString(list.dump()), s.secrets.addressListKey);
        client_->setSettings(s);
        setProfileRediscovery({});
        scriptContent({{"message", "服务器错误"}}, 500);
        const bool result = update(subscribeUrl());
        client_->setSettings(settings_);
        client_->resetEndpoint();
        setProfileRediscovery([this]() -> QCoro::Task<> {
            ++rediscoveries_;
            postsBeforeRediscovery_ = count(kContentPath);
            co_return;
        });
        QVERIFY(result);
        QStringList order;
        for (const auto& e : backend_->requestLog()) {
            const QString path = QString::fromStdString(e["path"]);
            if (path.endsWith(QLatin1String(kContentPath)))
                order << QStringLiteral("post");
            else if (path.endsWith(QLatin1String("/api/v1/hello")))
                order << QStringLiteral("probe");
            else if (path == QLatin1String(kDirectPath))
                order << QStringLiteral("direct");
        }
        order.removeDuplicates(); // keeps the first of each in its place
        QCOMPARE(order, (QStringList{"post", "probe", "direct"}));
        QCOMPARE(count(kContentPath), 6);
        int postsBeforeProbe = 0;
        for (const auto& e : backend_->requestLog()) {
            const QString path = QString::fromStdString(e["path"]);
            if (path.endsWith(QLatin1String("/api/v1/hello"))) break;
            if (path.endsWith(QLatin1String(kContentPath))) ++postsBeforeProbe;
        }
        QCOMPARE(postsBeforeProbe, 3);
    }

    // Nothing usable anywhere: the previous profile stays and is applied again.
    void failedDownloadAppliesThePreviousProfile_data() {
        QTest::addColumn<int>("putStatus");
        QTest::addColumn<bool>("result");
        QTest::newRow("core takes it") << 0 << true;
        QTest::newRow("core refuses it") << 400 << false;
    }
    void failedDownloadAppliesThePreviousProfile() {
        QFETCH(int, putStatus);
        QFETCH(bool, result);
        const QByteArray previous = fixtureProfile(QStringLiteral("regions"));
        writeFile(profile(), previous);
        // A download left behind by an earlier run is no answer of this one.
        writeFile(profile() + QStringLiteral(".download"), fixtureProfile(QStringLiteral("rules")));
        scriptContent({{"message", "服务器错误"}}, 500);
        backend_->script({{"path", kDirectPath}, {"status", 502}, {"rawBody", "bad gateway"}});
        if (putStatus)
            control_->send({{"op", "script"}, {"fn", "PUT /configs"}, {"status", putStatus}, {"body", "{}"}});
        QCOMPARE(update(subscribeUrl()), result);
        QCOMPARE(count(kContentPath), 6);
        QCOMPARE(count(kDirectPath), 1);
        QCOMPARE(readAll(profile()), previous);
        QCOMPARE(int(puts().size()), 1);
    }

    // A text that is not a profile, three times: no replacement, no rediscovery, no direct download;
    // the previous profile is applied again and the result is the core's answer.
    void brokenTextsNeverReplaceTheProfile_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("putStatus");
        QTest::addColumn<bool>("result");
        QTest::newRow("html, core takes the old one")
            << "<html><body>502 Bad Gateway</body></html>" << 0 << true;
        QTest::newRow("html, core refuses") << "<html><body>502 Bad Gateway</body></html>" << 400 << false;
        QTest::newRow("broken YAML") << "proxies: [a, b\n  rules: {" << 0 << true;
        QTest::newRow("a list") << "- a\n- b\n" << 0 << true;
        // A few hundred bytes whose aliases would write out as gigabytes.
        QString bomb = QStringLiteral("a0: &a0 [xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx]\n");
        for (int i = 1; i < 9; ++i)
            bomb += QStringLiteral("a%1: &a%1 [*a%2, *a%2, *a%2, *a%2, *a%2, *a%2, *a%2, *a%2, *a%2, *a%2]\n")
                        .arg(i)
                        .arg(i - 1);
        QTest::newRow("alias bomb") << bomb << 0 << true;
    }
    void brokenTextsNeverReplaceTheProfile() {
        QFETCH(QString, content);
        QFETCH(int, putStatus);
        QFETCH(bool, result);
        const QByteArray previous = fixtureProfile(QStringLiteral("small"));
        writeFile(profile(), previous);
        scriptContent({{"data", {{"subscribeContent", content.toStdString()}}}});
        if (putStatus)
            control_->send({{"op", "script"}, {"fn", "PUT /configs"}, {"status", putStatus}, {"body", "{}"}});
        QCOMPARE(update(subscribeUrl()), result);
        QCOMPARE(count(kContentPath), 3);
        QCOMPARE(rediscoveries_, 0);
        QCOMPARE(count(kDirectPath), 0);
        QCOMPARE(readAll(profile()), previous);
        QCOMPARE(int(puts().size()), 1);
        QCOMPARE(storedYaml(), QStringLiteral("kivovpn.yaml"));
    }

    // Empty answers count as failures; without a previous profile, broken ones do too, and the
    // direct download gets one.
    void emptyOrNoPreviousProfileGoesOn_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("previous");
        QTest::newRow("empty, previous profile") << "" << true;
        QTest::newRow("broken, no previous profile") << "<html></html>" << false;
    }
    void emptyOrNoPreviousProfileGoesOn() {
        QFETCH(QString, content);
        QFETCH(bool, previous);
        if (previous) writeFile(profile(), fixtureProfile(QStringLiteral("regions")));
        scriptContent({{"data", {{"subscribeContent", content.toStdString()}}}});
        QVERIFY(update(subscribeUrl()));
        QCOMPARE(rediscoveries_, 1);
        QCOMPARE(count(kContentPath), 6);
        QCOMPARE(count(kDirectPath), 1);
        QCOMPARE(readAll(profile()), fixtureProfile(QStringLiteral("small")));
    }

    // A profile past the size limit (32 MiB; here a smaller one so the fixtures pass it) is refused,
    // from the backend and from the direct download; the previous profile stays and is applied again.
    void oversizedProfilesAreRefused() {
        const QByteArray previous = "mode: rule\nproxies: []\n";
        writeFile(profile(), previous);
        setProfileSizeLimitForTests(600); // the small fixture has 665 bytes
        const bool result = update(subscribeUrl());
        setProfileSizeLimitForTests(0);
        QVERIFY(result);
        QCOMPARE(count(kContentPath), 6);
        QCOMPARE(rediscoveries_, 1);
        QCOMPARE(count(kDirectPath), 1);
        QCOMPARE(readAll(profile()), previous);
        QVERIFY(!QFile::exists(profile() + QStringLiteral(".download")));
    }

    // The clones of the optimized region's nodes reach the core, which reads them back.
    void clonesReachTheCore() {
        runTask([]() -> QCoro::Task<> {
            co_await setJsonPreference(QString::fromLatin1(pref::OPTIMIZE_IPS), Json{{"HK", "1.2.3.4"}});
        });
        QVERIFY(update(subscribeUrl(QStringLiteral("regions"))));
        const YAML::Node written = YAML::LoadFile(profile().toStdString());
        const std::string first = written["proxies"][0]["name"].Scalar();
        QVERIFY2(QString::fromStdString(first).endsWith(QStringLiteral("-HK-流媒体优化")), first.c_str());
        QCOMPARE(QString::fromStdString(written["proxies"][0]["server"].Scalar()), QStringLiteral("1.2.3.4"));
        QCOMPARE(int(written["proxies"].size()), 5);
        QTRY_VERIFY(coreKnows(first));
        // The quoted password is still a string for the core.
        QCOMPARE(QString::fromStdString(written["proxies"][2]["password"].Tag()), QStringLiteral("!"));
    }

    // Rule providers: RULE-SET rules and rules with an empty field are gone before the core gets it.
    void ruleSetsAreWrittenOutBeforeTheUpload() {
        QVERIFY(update(subscribeUrl(QStringLiteral("rules"))));
        const YAML::Node written = YAML::LoadFile(profile().toStdString());
        QStringList rules;
        for (const auto& r : written["rules"])
            rules << QString::fromStdString(r.Scalar());
        QCOMPARE(rules, (QStringList{"DOMAIN-SUFFIX,example.com,🚀 节点选择",
                                     "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", "MATCH,🚀 节点选择"}));
        QVERIFY(written["rule-providers"]["reject"].IsMap());
        QCOMPARE(int(puts().size()), 1);
    }

    // The large profile, cloned and rewritten, is taken by the core.
    void largeProfileIsTaken() {
        runTask([]() -> QCoro::Task<> {
            co_await setJsonPreference(QString::fromLatin1(pref::OPTIMIZE_IPS),
                                       Json{{"HK", "1.2.3.4"}, {"JP", "5.6.7.8"}});
        });
        QVERIFY(update(subscribeUrl(QStringLiteral("large"))));
        // 5,000 nodes, four clones, 50 groups and the core's own three entries. The wait only guards
        // against a hang: on a busy machine the rewrite of 5,000 nodes took over 5 s.
        QTRY_COMPARE_WITH_TIMEOUT(coreProxyCount(), 5000 + 4 + 50 + 3,
                                  int(hangGuard(std::chrono::seconds(60)).count()));
        const YAML::Node written = YAML::LoadFile(profile().toStdString());
        QVERIFY(QString::fromStdString(written["proxies"][0]["name"].Scalar())
                    .endsWith(QStringLiteral("-日本-JP-流媒体优化")));
    }

    // A second caller while an update runs gets that update's result; the backend sees one POST.
    void concurrentUpdatesShareOneRun() {
        backend_->script({{"path", kContentPath}, {"delayMs", 300}});
        bool first = false, second = false;
        runTask([&]() -> QCoro::Task<> {
            auto a = updateProfile(*service_, QString::fromLatin1(kProfileName), subscribeUrl());
            auto b = updateProfile(*service_, QString::fromLatin1(kProfileName), subscribeUrl());
            first = co_await std::move(a);
            second = co_await std::move(b);
        });
        QVERIFY(first);
        QVERIFY(second);
        QCOMPARE(count(kContentPath), 1);
        QCOMPARE(int(puts().size()), 1);
    }

    // Another subscription while an update runs: it waits for that update, then runs its own.
    void updatesOfOtherSubscriptionsRunInTurn() {
        backend_->script({{"path", kContentPath}, {"delayMs", 300}});
        bool first = false, second = false;
        runTask([&]() -> QCoro::Task<> {
            auto a = updateProfile(*service_, QString::fromLatin1(kProfileName), subscribeUrl());
            auto b = [&]() -> QCoro::Task<bool> {
                const bool result = co_await updateProfile(*service_, QString::fromLatin1(kProfileName),
                                                           subscribeUrl(QStringLiteral("rules")));
                co_return result;
            }();
            first = co_await std::move(a);
            second = co_await std::move(b);
        });
        QVERIFY(first);
        QVERIFY(second);
        // Check and upload of the first, then of the second: never two at once.
        QStringList order;
        for (const auto& c : control_->calls())
            if (c["fn"] == "isConfigValid" || c["fn"] == "PUT /configs")
                order << QString::fromStdString(c["fn"]);
        QCOMPARE(order, (QStringList{"isConfigValid", "PUT /configs", "isConfigValid", "PUT /configs"}));
        const Json posts = requests(kContentPath);
        QCOMPARE(int(posts.size()), 2);
        QCOMPARE(QString::fromStdString(posts[1]["call"]["body"]["subscribeUrl"]),
                 subscribeUrl(QStringLiteral("rules")));
        QCOMPARE(int(puts().size()), 2);
        QVERIFY(YAML::LoadFile(profile().toStdString())["rule-providers"].IsMap());
    }

    // A direct download that never answers ends at its receive time-out (15 s, here scaled down).
    void hangingDirectDownloadTimesOut() {
        const QByteArray previous = fixtureProfile(QStringLiteral("regions"));
        writeFile(profile(), previous);
        scriptContent({{"message", "服务器错误"}}, 500);
        backend_->script({{"path", kDirectPath}, {"hang", true}});
        Clock::setTimeScale(0.001);
        const bool result = update(subscribeUrl());
        Clock::setTimeScale(1.0);
        QVERIFY(result);
        QCOMPARE(count(kDirectPath), 1);
        QCOMPARE(readAll(profile()), previous);
    }

    // The direct download only fetches web addresses: a file URL never reads a local file.
    void directDownloadTakesOnlyWebAddresses() {
        const QString local =
            writeFile(data_->file(QStringLiteral("local.yaml")), fixtureProfile(QStringLiteral("small")));
        scriptContent({{"message", "服务器错误"}}, 500);
        QVERIFY(!update(QUrl::fromLocalFile(local).toString() + QStringLiteral("?token=sub-p") +
                        QLatin1String(kSubscribeFlag)));
        QCOMPARE(count(kContentPath), 6);
        QVERIFY(!QFile::exists(profile()));
    }

    void applyAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("result");
        QTest::newRow("204") << 0 << true;
        QTest::newRow("400") << 400 << false;
    }
    void applyAnswers() {
        QFETCH(int, status);
        QFETCH(bool, result);
        writeFile(profile(), fixtureProfile(QStringLiteral("small")));
        if (status)
            control_->send({{"op", "script"}, {"fn", "PUT /configs"}, {"status", status}, {"body", "{}"}});
        QCOMPARE(storedYaml(), QString());
        bool applied = !result;
        runTask([&]() -> QCoro::Task<> { applied = co_await applyProfile(*service_, profile()); });
        QCOMPARE(applied, result);
        // The name is recorded whatever the core answered.
        QCOMPARE(storedYaml(), QStringLiteral("kivovpn.yaml"));
        QCOMPARE(service_->profileName(), QStringLiteral("kivovpn.yaml"));
        const Json put = puts();
        QCOMPARE(int(put.size()), 1);
        QCOMPARE_JSON(put[0]["args"][0], Json("force=false"));
        QCOMPARE_JSON(Json::parse(put[0]["args"][1].get<std::string>()),
                      Json({{"path", profile().toStdString()}}));
        QVERIFY(QFile::exists(profile()));
    }

    // A profile that reads as YAML but that the core refuses (a port out of range): the core keeps
    // the profile it runs, and the user hears of it once, not at every update that brings it again.
    void coreRefusalIsToldOnce() {
        QVERIFY(update(subscribeUrl()));
        QTRY_VERIFY(coreKnows("🇯🇵 日本 JP-01"));
        const std::string refused = "mixed-port: 70000\nproxies:\n  - {name: R-01, type: trojan, "
                                    "server: r1.nodes.kivo.test, port: 8443, password: p}\n";
        scriptContent({{"data", {{"subscribeContent", refused}}}});
        ShownMessages shown;
        QVERIFY(!update(subscribeUrl()));
        QVERIFY(!QFile::exists(profile()));
        QCOMPARE(shown.texts, QStringList{QStringLiteral("profile_refused")});
        QCOMPARE(shown.colors.value(0), QColor::fromRgba(kMessageRed));
        QCOMPARE(int(puts().size()), 1); // only the good one reached the controller
        runTask([&]() -> QCoro::Task<> { co_await service_->refreshCoreState(); });
        QVERIFY(coreKnows("🇯🇵 日本 JP-01"));
        QVERIFY(!coreKnows("R-01"));

        QVERIFY(!update(subscribeUrl()));
        QCOMPARE(shown.texts.size(), 1);

        // A good profile in between: the next refusal is news again.
        backend_->reset();
        QVERIFY(update(subscribeUrl()));
        scriptContent({{"data", {{"subscribeContent", refused}}}});
        QVERIFY(!update(subscribeUrl()));
        QCOMPARE(shown.texts.size(), 2);
    }

    void invalidProfileIsDeleted() {
        writeFile(profile(), fixtureProfile(QStringLiteral("small")));
        control_->send({{"op", "script"}, {"fn", "isConfigValid"}, {"result", 1}});
        bool applied = true;
        runTask([&]() -> QCoro::Task<> { applied = co_await applyProfile(*service_, profile()); });
        QVERIFY(!applied);
        QVERIFY(!QFile::exists(profile()));
        QCOMPARE(int(puts().size()), 0);
        QCOMPARE(storedYaml(), QString());
        // Nothing to apply: false, no call.
        runTask([&]() -> QCoro::Task<> { applied = co_await applyProfile(*service_, profile()); });
        QVERIFY(!applied);
    }

    // The controller is not listening: the error reaches the caller, and the core state is read again.
    // The core's check of a profile and its read of the proxies take long on a large profile: they
    // run on workers, and the UI thread serves its events meanwhile.
    void longCoreCallsLeaveTheUiThreadFree() {
        static std::mutex mutex;
        static std::map<std::string, std::set<bool>> onUiThread; // export -> where it ran
        {
            const std::lock_guard lock(mutex);
            onUiThread.clear();
        }
        CoreLibrary::setExportWatcher([](const char* name, bool returned) {
            if (returned) return;
            const std::lock_guard lock(mutex);
            onUiThread[name].insert(QThread::currentThread() == QCoreApplication::instance()->thread());
        });
        writeFile(profile(), fixtureProfile(QStringLiteral("small")));
        bool applied = false;
        runTask([&]() -> QCoro::Task<> {
            applied = co_await applyProfile(*service_, profile());
            co_await service_->refreshCoreState();
        });
        CoreLibrary::setExportWatcher(nullptr);
        QVERIFY(applied);
        QVERIFY(service_->proxies()["proxies"].contains("DIRECT"));
        const std::lock_guard lock(mutex);
        for (const char* fn : {"isConfigValid", "getProxies"})
            QVERIFY2(onUiThread[fn] == std::set<bool>{false}, fn);
        // The short ones stay where they were called.
        QVERIFY(onUiThread["getConfigs"] == std::set<bool>{true});
    }

    // (Last: it stops the controller.)
    void unreachableControllerFailsTheCaller() {
        writeFile(profile(), fixtureProfile(QStringLiteral("small")));
        control_->reset(); // stops the controller
        QVERIFY(control_->state()["rest"] != Json(ports::kController));
        std::optional<ApiError> error;
        runTask([&]() -> QCoro::Task<> {
            error = co_await failure(updateProfile(*service_, QString::fromLatin1(kProfileName), QString()));
        });
        QVERIFY(error);
        QVERIFY(!error->hasResponse());
        QVERIFY(!control_->calls("getConfigs").empty());
        // The proxies are read on a worker, after the caller has its answer.
        QTRY_VERIFY(!control_->calls("getProxies").empty());
        QCOMPARE(storedYaml(), QString());
    }
};

QTEST_GUILESS_MAIN(ProfileUpdateTest)
#include "test_profile_update.moc"
