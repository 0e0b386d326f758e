// The geo database update against the dev backend: what reaches the core's home folder after a good
// download, after every kind of failed one, and after the promotion at the home start.
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "data/AppController.h"
#include "data/ControllerRegistry.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "engine/GeoDatabase.h"
#include "support/DevBackend.h"
#include "support/TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <fstream>
#include <memory>

using namespace kivo;
using namespace std::chrono_literals;
using test::DevBackend;

namespace {

// The update and the promotion over the app controller a case configured (useConfig).
QCoro::Task<> updateGeoIpDatabase() {
    // The controller is looked up at each call, so whatever configuration the case set through
    // useConfig just before is what the update sees.
    co_await kivo::updateGeoIpDatabase(registry().find<AppController>());
}
QCoro::Task<> promoteVerifiedGeoIpDatabase() {
    // Same lookup for the promotion, so it judges the waiting file against the configuration the
    // case set.
    co_await kivo::promoteVerifiedGeoIpDatabase(registry().find<AppController>());
}

// Init writes kOld as Country.mmdb before every case, and kStale serves as an earlier download
// left in Country_latest.mmdb. Neither equals the served bytes, so each comparison shows which
// content ended up in which file.
const QByteArray kOld = "KIVO country database of the installation\n";
const QByteArray kStale = "KIVO country database of an earlier download\n";
// The backend route of the database. It serves as the download address, as the filter when
// counting requests, and as the path that scripted answers are attached to.
const QString kRoute = QStringLiteral("/geo/Country.mmdb");

// Lower-case hex of the SHA-256 digest. The "upper-case sum" row depends on this being lower case
// to build a different text for the same digest.
QString sumOf(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failing QVERIFY here only returns from this helper, but QTest still records the failure
    // against the running case.
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The content, or "<missing>".
QByteArray readFile(const QString& path) {
    QFile f(path);
    // Gives the same "<missing>" text that the update and promote rows use for an absent file, so
    // expected values compare directly with what is read.
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

// The app configuration's database fields; a row names only the one missing.
struct GeoConfig {
    // Every field defaults to true, so a designated initializer that sets one field to false
    // describes a configuration lacking only that field.
    bool hasConfig = true;
    bool hasUrl = true;
    bool hasSum = true;
};
} // namespace

// Needed so GeoConfig can serve as a QTest column type for addColumn and QFETCH.
Q_DECLARE_METATYPE(GeoConfig)

class TestGeoDatabase : public QObject {
    Q_OBJECT
    std::unique_ptr<DevBackend> backend;
    // Created afresh in init and dropped in cleanup, so no file from one case reaches the next.
    std::unique_ptr<test::TestDataDir> dataDir;
    // Filled once in initTestCase from the backend's demo data.
    QByteArray served; // what the backend serves for the database

    // Country.mmdb is the database in use. Country_latest.mmdb is the downloaded one waiting to be
    // promoted.
    QString home() const { return QDir(appDataDir()).filePath(QStringLiteral("clash")); }
    QString current() const { return QDir(home()).filePath(QStringLiteral("Country.mmdb")); }
    QString latest() const { return QDir(home()).filePath(QStringLiteral("Country_latest.mmdb")); }
    QStringList homeFiles() const {
        // Hidden files are included so that a leftover dot-named temporary file would show up.
        // Sorting by name fixes the order of the expected lists.
        return QDir(home()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A std::nullopt for either field gives a configuration lacking that field, which the
    // incomplete-configuration cases use.
    AppConfig config(std::optional<QString> url, std::optional<QString> sum) const {
        AppConfig c;
        c.country_mmdb_url = std::move(url);
        c.country_mmdb_sha256 = std::move(sum);
        return c;
    }
    // The backend's address plus the sum of the served bytes, so a download against it passes
    // verification. It needs the backend from initTestCase.
    AppConfig goodConfig() const { return config(backend->url(kRoute), sumOf(served)); }

    void useConfig(std::optional<AppConfig> c) {
        auto* app = registry().find<AppController>();
        // Reuses the registered controller when there is one and registers a new one otherwise.
        // Since cleanup clears the registry, each case's first call registers a new one. Passing
        // std::nullopt leaves it without configuration.
        if (!app) app = registry().put(new AppController);
        app->setAppConfig(std::move(c));
    }

    int databaseRequests() {
        int n = 0;
        for (const auto& entry : backend->requestLog())
            if (entry.value("path", "") == kRoute.toStdString()) ++n;
        return n;
    }

    // Empty until something writes the update time. The cases use it to tell whether an update
    // stored a download.
    std::optional<qint64> stamp() { return prefInt(QString::fromLatin1(pref::IP_DB_UPDATE_TIME)); }

private slots:
    void initTestCase() {
        const QString data = test::sourceDir() + QStringLiteral("/devbackend/demo-data.json");
        // One backend serves all cases, started from the settings in the build folder and the demo
        // data.
        backend =
            std::make_unique<DevBackend>(test::buildDir() + QStringLiteral("/kivovpn-settings.json"), data);
        QVERIFY(backend->isRunning());
        std::ifstream in(data.toStdString());
        const auto demo = nlohmann::ordered_json::parse(in);
        // The served bytes are read from the same demo data the backend uses, so expected contents
        // and sums agree with what it sends.
        served = QByteArray::fromStdString(demo["files"][kRoute.toStdString()].get<std::string>());
        QVERIFY(!served.isEmpty());
    }

    void init() {
        // Each case starts with no scripts and an empty request log, a fresh data folder, the home
        // folder created, and kOld installed as Country.mmdb. No Country_latest.mmdb exists yet.
        backend->reset();
        dataDir = std::make_unique<test::TestDataDir>();
        QVERIFY(QDir().mkpath(home()));
        writeFile(current(), kOld);
        // Open the store now, so the stamp written without waiting is in memory when the update ends.
        test::runTask([]() -> QCoro::Task<> { co_await getPreferenceStore(); });
    }

    void cleanup() {
        // Undoes a time scale a row may have set, and lets go of any request a hang script still
        // holds so it cannot block later cases. Clearing the registry drops the controller and its
        // configuration.
        Clock::setTimeScale(1.0);
        backend->releaseHanging();
        registry().clear();
        dataDir.reset();
    }

    // Stops the backend after the last case.
    void cleanupTestCase() { backend.reset(); }

    void downloadPutsAVerifiedFileInPlace_data() {
        QTest::addColumn<bool>("withSum");
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("with sum, no target yet") << true << false;
        QTest::newRow("with sum, replaces the target") << true << true;
        // Without a sum the download is accepted unverified, and it still lands in the target.
        QTest::newRow("no sum given") << false << true;
    }
    void downloadPutsAVerifiedFileInPlace() {
        QFETCH(bool, withSum);
        QFETCH(bool, targetExists);
        // An existing target is written first, so the "replaces" rows show that a download
        // overwrites it.
        if (targetExists) writeFile(latest(), kStale);
        // The success line must appear: QTest fails the case when an ignored message is never
        // received.
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression(QStringLiteral("^文件下载成功.*Country_latest\\.mmdb$")));
        // runTask drives the coroutine to its end. CO_VERIFY is the coroutine-side check.
        test::runTask([&]() -> QCoro::Task<> {
            const bool ok = co_await downloadGeoIpDatabase(
                backend->url(kRoute), latest(), withSum ? std::optional(sumOf(served)) : std::nullopt);
            CO_VERIFY(ok);
        });
        // The target holds exactly the served bytes, and the database in use is never written by a
        // download.
        QCOMPARE(readFile(latest()), served);
        QCOMPARE(readFile(current()), kOld);
        // The temporary file was moved in, not left beside it.
        QCOMPARE(homeFiles(), (QStringList{"Country.mmdb", "Country_latest.mmdb"}));
        const auto log = backend->requestLog();
        // Exactly one request reached the backend, and it must carry User-Agent KivoVPN. Each
        // header is logged as a [name, value] pair, and the whole list is printed when the check
        // fails.
        QCOMPARE(int(log.size()), 1);
        bool agent = false;
        for (const auto& h : log[0]["headers"])
            if (h[0] == "User-Agent" && h[1] == "KivoVPN") agent = true;
        QVERIFY2(agent, log[0]["headers"].dump().c_str());
    }

    // Each failure gives false with a log line and leaves the existing target and Country.mmdb as
    // they were, with no temporary file behind.
    void downloadFailureLeavesFilesAlone_data() {
        // The backend's address is known only once it runs, so an empty url is filled in at run
        // time.
        QTest::addColumn<QString>("url"); // empty: the backend's database route
        // The backend's JSON answer script, with placeholders replaced at run time. Empty means
        // the backend's default answer.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("sum");
        // When set, the clock runs at 0.001, so the 15 s answer limit passes in about 15 ms of
        // real time.
        QTest::addColumn<bool>("scaleTime");
        // Expected requests on the database route. It is 0 for rows rejected before any
        // connection.
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("logLine");

        // A well-formed sum for rows that fail before any bytes arrive, so the sum plays no part
        // in their outcome.
        const QString good = sumOf(kOld + "x");
        // The whole body arrives, but its digest differs from the given sum.
        QTest::newRow("sum does not match") << QString() << QString() << sumOf("something else") << false << 1
                                            << "^Error during file download: SHA-256 of .* expected";
        // The same digest in upper-case hex is treated as a different sum, so the text of the sum
        // is compared exactly.
        QTest::newRow("upper-case sum is another text")
            << QString() << QString() << QStringLiteral("<served-upper>") << false << 1
            << "^Error during file download: SHA-256 of .* expected";
        // The backend sends the right body cut short, so only the short body fails against the
        // correct sum.
        QTest::newRow("cut-off body")
            << QString() << QStringLiteral(R"({"rawBody": "<served>", "truncateAfter": 7})")
            << QStringLiteral("<served-sum>") << false << 1
            << "^Error during file download: Connection closed";
        QTest::newRow("status 404") << QString()
                                    << QStringLiteral(R"({"status": 404, "rawBody": "not found"})")
                                    << QStringLiteral("<served-sum>") << false << 1
                                    << "^Error during file download: HTTP status 404";
        // The right bytes and the right sum still fail: a status of 500 alone decides the outcome.
        QTest::newRow("status 500 with the right bytes")
            << QString() << QStringLiteral(R"({"status": 500, "rawBody": "<served>"})")
            << QStringLiteral("<served-sum>") << false << 1 << "^Error during file download: HTTP status 500";
        // The backend never answers. Together with the scaled clock, the 15 s limit ends the
        // download.
        QTest::newRow("no answer (time-out)")
            << QString() << QStringLiteral(R"({"hang": true})") << QStringLiteral("<served-sum>") << true << 1
            << "^Error during file download: no answer within 15 s";
        // Nothing listens on loopback port 1, so the connection is refused and no request reaches
        // the backend.
        QTest::newRow("nobody listening")
            << QStringLiteral("http://127.0.0.1:1/geo/Country.mmdb") << QString() << good << false << 0
            << "^Error during file download: Connection refused";
        // The file, ftp, unparsable and blank addresses all fail before any connection, with the
        // same message.
        QTest::newRow("file URL") << QStringLiteral("file:///etc/hostname") << QString() << good << false << 0
                                  << "^Error: not an http\\(s\\) download address";
        QTest::newRow("ftp URL") << QStringLiteral("ftp://127.0.0.1/Country.mmdb") << QString() << good
                                 << false << 0 << "^Error: not an http\\(s\\) download address";
        QTest::newRow("not a URL") << QStringLiteral("http://exa mple.com/%zz") << QString() << good << false
                                   << 0 << "^Error: not an http\\(s\\) download address";
        QTest::newRow("empty URL") << QString(" ") << QString() << good << false << 0
                                   << "^Error: not an http\\(s\\) download address";
    }
    void downloadFailureLeavesFilesAlone() {
        QFETCH(QString, url);
        QFETCH(QString, script);
        QFETCH(QString, sum);
        QFETCH(bool, scaleTime);
        QFETCH(int, requests);
        QFETCH(QString, logLine);
        // An empty url means the backend route.
        if (url.isEmpty()) url = backend->url(kRoute);
        // Replaces the placeholders with the served sum, in lower or upper case.
        sum.replace(QStringLiteral("<served-sum>"), sumOf(served));
        sum.replace(QStringLiteral("<served-upper>"), sumOf(served).toUpper());
        // The scripted answer is bound to the database route, and a "<served>" body becomes the
        // served bytes before the backend gets it.
        if (!script.isEmpty()) {
            auto s = nlohmann::ordered_json::parse(script.toStdString());
            s["path"] = kRoute.toStdString();
            if (s.value("rawBody", "") == "<served>") s["rawBody"] = served.toStdString();
            backend->script(s);
        }
        // The time scale is set before the download starts, so its time-out is counted on the fast
        // clock.
        if (scaleTime) Clock::setTimeScale(0.001);
        // A waiting file is in place, so the checks below show that a failed download leaves it as
        // it was.
        writeFile(latest(), kStale);

        // The failure must be logged at critical level with the row's text.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(logLine));
        test::runTask([&]() -> QCoro::Task<> {
            const bool ok = co_await downloadGeoIpDatabase(url, latest(), sum);
            CO_VERIFY(!ok);
        });
        QCOMPARE(readFile(latest()), kStale);
        QCOMPARE(readFile(current()), kOld);
        // Only the two database files remain, so no temporary file is left after a failure.
        QCOMPARE(homeFiles(), (QStringList{"Country.mmdb", "Country_latest.mmdb"}));
        QCOMPARE(databaseRequests(), requests);
    }

    void update_data() {
        // In the byte columns "<missing>" means no file and "<served>" means the served bytes.
        QTest::addColumn<QByteArray>("currentBefore"); // "<missing>": no file
        QTest::addColumn<QByteArray>("latestBefore");
        QTest::addColumn<QString>("sum"); // "<served>": the served file's
        QTest::addColumn<int>("requests");
        QTest::addColumn<QByteArray>("latestAfter");
        QTest::addColumn<bool>("stamped");
        QTest::addColumn<QString>("logLine"); // critical line expected, or empty

        const QByteArray none = "<missing>";
        QTest::newRow("newer database")
            << kOld << none << "<served>" << 1 << QByteArray("<served>") << true << QString();
        QTest::newRow("stale waiting file is replaced")
            << kOld << kStale << "<served>" << 1 << QByteArray("<served>") << true << QString();
        // When Country.mmdb or the waiting file already has the configured sum, nothing is fetched
        // and nothing is stamped.
        QTest::newRow("Country.mmdb already current")
            << QByteArray("<served>") << none << "<served>" << 0 << none << false << QString();
        QTest::newRow("verified file already waiting") << kOld << QByteArray("<served>") << "<served>" << 0
                                                       << QByteArray("<served>") << false << QString();
        // A download whose sum does not match leaves no waiting file and no stamp.
        QTest::newRow("sum does not match") << kOld << none << sumOf("another database") << 1 << none << false
                                            << "^Error during file download: SHA-256";
        // Without Country.mmdb the update stops with an error before any request.
        QTest::newRow("no Country.mmdb") << none << none << "<served>" << 0 << none << false
                                         << "^Error: geo database update: cannot read .*Country\\.mmdb";
    }
    void update() {
        QFETCH(QByteArray, currentBefore);
        QFETCH(QByteArray, latestBefore);
        QFETCH(QString, sum);
        QFETCH(int, requests);
        QFETCH(QByteArray, latestAfter);
        QFETCH(bool, stamped);
        QFETCH(QString, logLine);
        // Turns "<served>" into the served bytes and leaves any other value, "<missing>" included,
        // as it is.
        auto content = [&](const QByteArray& b) { return b == "<served>" ? served : b; };
        if (currentBefore == "<missing>")
            QFile::remove(current());
        else
            writeFile(current(), content(currentBefore));
        if (latestBefore != "<missing>") writeFile(latest(), content(latestBefore));
        // A sum of "<served>" configures the served bytes' sum. Any other text is configured as
        // given.
        useConfig(config(backend->url(kRoute), sum == "<served>" ? sumOf(served) : sum));
        if (!logLine.isEmpty()) QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(logLine));

        // Taken before the update, so a stamp it writes must fall between this time and the time
        // after it.
        const qint64 before = Clock::nowMs();
        test::runTask([]() -> QCoro::Task<> { co_await updateGeoIpDatabase(); });
        QCOMPARE(databaseRequests(), requests);
        // A latestAfter of "<missing>" matches readFile's text for an absent file.
        QCOMPARE(readFile(latest()), content(latestAfter));
        // The database in use is never touched by the update.
        QCOMPARE(readFile(current()), currentBefore == "<missing>" ? currentBefore : content(currentBefore));
        QCOMPARE(stamp().has_value(), stamped);
        // For example, with before = 1000 and the read after at 1040, the stamp must lie in [1000,
        // 1040].
        if (stamped) QVERIFY(*stamp() >= before && *stamp() <= Clock::nowMs());
    }

    // Without a database address and sum nothing is fetched or promoted, even with a verified file.
    void incompleteConfigDoesNothing_data() {
        // Each row's configuration and the end of the expected skip message.
        QTest::addColumn<GeoConfig>("given");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("no app configuration") << GeoConfig{.hasConfig = false} << "no app configuration$";
        QTest::newRow("no country_mmdb_sha256")
            << GeoConfig{.hasSum = false} << "has no country_mmdb_sha256$";
        QTest::newRow("no country_mmdb_url") << GeoConfig{.hasUrl = false} << "has no country_mmdb_url$";
    }
    void incompleteConfigDoesNothing() {
        QFETCH(GeoConfig, given);
        QFETCH(QString, logLine);
        const auto [hasConfig, hasUrl, hasSum] = given;
        // A verified file is waiting, so a promotion that ran would have something to take.
        writeFile(latest(), served);
        if (hasConfig)
            useConfig(config(hasUrl ? std::optional(backend->url(kRoute)) : std::nullopt,
                             hasSum ? std::optional(sumOf(served)) : std::nullopt));
        else
            useConfig(std::nullopt);
        // The info line must name the missing part at its end, since each logLine ends with $.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^geo database update skipped: .*" + logLine));
        // Both the update and the promotion run, so the checks below cover both skips.
        test::runTask([]() -> QCoro::Task<> {
            co_await updateGeoIpDatabase();
            co_await promoteVerifiedGeoIpDatabase();
        });
        QCOMPARE(databaseRequests(), 0);
        QCOMPARE(readFile(current()), kOld);
        QCOMPARE(readFile(latest()), served);
        // No request, no file moved and no stamp.
        QVERIFY(!stamp());
    }

    void promote_data() {
        QTest::addColumn<QByteArray>("currentBefore");
        QTest::addColumn<QByteArray>("latestBefore");
        QTest::addColumn<QByteArray>("currentAfter");
        // The promotion moves only a waiting file whose sum is the configured one, and it never
        // creates a Country.mmdb that is absent.
        QTest::newRow("verified file replaces the old one") << kOld << served << served;
        QTest::newRow("file with another sum stays waiting") << kOld << kStale << kOld;
        QTest::newRow("nothing waiting") << kOld << QByteArray("<missing>") << kOld;
        QTest::newRow("already in place") << served << served << served;
        QTest::newRow("no Country.mmdb") << QByteArray("<missing>") << served << QByteArray("<missing>");
    }
    void promote() {
        QFETCH(QByteArray, currentBefore);
        QFETCH(QByteArray, latestBefore);
        QFETCH(QByteArray, currentAfter);
        if (currentBefore == "<missing>")
            QFile::remove(current());
        else
            writeFile(current(), currentBefore);
        if (latestBefore != "<missing>") writeFile(latest(), latestBefore);
        // The configured sum is that of the served bytes, so only a waiting file holding them
        // qualifies.
        useConfig(goodConfig());
        test::runTask([]() -> QCoro::Task<> { co_await promoteVerifiedGeoIpDatabase(); });
        QCOMPARE(readFile(current()), currentAfter);
        // The waiting file stays, so later runs find the sums equal.
        QCOMPARE(readFile(latest()), latestBefore);
        QCOMPARE(databaseRequests(), 0);
        // No copy left half-way beside them.
        QCOMPARE(homeFiles().size(), int(currentAfter != "<missing>") + int(latestBefore != "<missing>"));
    }

    // One start downloads, the home start promotes; the next start finds nothing to do.
    void downloadThenPromoteThenNothing() {
        useConfig(goodConfig());
        test::runTask([]() -> QCoro::Task<> {
            co_await updateGeoIpDatabase();
            co_await promoteVerifiedGeoIpDatabase();
        });
        QCOMPARE(readFile(current()), served);
        QCOMPARE(readFile(latest()), served);
        // The first update fetched once and the promotion put the bytes in place.
        QCOMPARE(databaseRequests(), 1);
        test::runTask([]() -> QCoro::Task<> { co_await updateGeoIpDatabase(); });
        // The second update finds the configured sum already in place, so the count stays at 1.
        QCOMPARE(databaseRequests(), 1);
    }

    // The home start's promotion while the download still waits for its answer leaves everything
    // alone; the download then completes and a later promotion takes it.
    void promotionDuringDownload() {
        useConfig(goodConfig());
        // A waiting file with another sum, which the promotion during the download must leave
        // alone.
        writeFile(latest(), kStale);
        // The first database request is held without an answer until releaseHanging. The limit of
        // 1 leaves any later request unscripted.
        backend->script({{"path", kRoute.toStdString()}, {"hang", true}, {"times", 1}});
        // Captures this for databaseRequests and backend.
        test::runTask([this]() -> QCoro::Task<> {
            bool finished = false;
            // A named lambda: the coroutine reads its captures through it.
            auto body = [&]() -> QCoro::Task<> {
                co_await updateGeoIpDatabase();
                finished = true;
            };
            // A QCoro task runs from the call until it first suspends, so the download is already
            // on its way when the loop below starts.
            auto download = body();
            // Until the backend has the request, the download cannot have written anything.
            for (int i = 0; i < 500 && databaseRequests() == 0; ++i)
                co_await Clock::sleepFor(10ms);
            // Polling stops after at most 500 sleeps of 10 ms, about 5 s at the normal time scale.
            // Exactly one request must have arrived by then.
            CO_COMPARE(databaseRequests(), 1);
            // Promoting while the answer is pending must leave both files as they were.
            co_await promoteVerifiedGeoIpDatabase();
            CO_COMPARE(readFile(current()), kOld);
            CO_COMPARE(readFile(latest()), kStale);
            CO_VERIFY(!finished);
            // The backend now answers, so the awaited download can finish and write the served
            // bytes.
            backend->releaseHanging();
            co_await std::move(download);
            CO_VERIFY(finished);
            CO_COMPARE(readFile(latest()), served);
            co_await promoteVerifiedGeoIpDatabase();
            CO_COMPARE(readFile(current()), served);
        });
        // The finished download wrote the update stamp.
        QVERIFY(stamp());
    }
};

// Runs the cases under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestGeoDatabase)
#include "test_geo_database.moc"
