// The UI thread's longest stall (goal: none over 16 ms) while
//  1. the 5,000-proxy profile is updated (updateProfile: download from the dev backend, rewrite,
//     hand-over to the stand-in core, a real shared library on the core's fixed ports), at real time;
//  2. a backend answer of 3 MiB, enciphered, is received and decoded (apiGet against the dev backend);
//  3. the plans page refreshes (refreshPlansPage with the fetch), the page shown in a window, on the
//     store tests' world (dev backend with the store fixture, its scaled clock).
// The 1,000-node latency test is bench/node_latency. Both measures are those of node_latency
// (bench/common/StallMeter.h): the longest gap of a 1 ms timer, and the longest processor time of
// one event.
// Run inside the latency lab (the fixed ports then meet no other test), offscreen:
//   ./build/kivo-latencylab -- ./build/bench/ui_stalls/bench_ui_stalls [repeats] [measure]
// where the measure, when given, is the one to run: profileUpdate, largeAnswer or plansPageRefresh.
#include "../common/BenchEnv.h"
#include "../common/StallMeter.h"
#include "CoreTestKit.h"
#include "StoreTestKit.h"
#include "base/Clock.h"
#include "base/Crypto.h"
#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
#include "data/InstallSettings.h"
#include "engine/CoreLibrary.h"
#include "engine/CoreService.h"
#include "engine/SystemProxyCapture.h"
#include "engine/Profile.h"
#include "store/PlansPageController.h"
#include "store/StoreSetup.h"
#include "support/DevBackend.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QTest>
#include <cstdio>
#include <cstdlib>

using namespace kivo;
using namespace kivo::test;
using BenchApplication = kivo::bench::EventTimingApplication<QApplication>;
using kivo::bench::CoreTime;
using kivo::bench::StallMeter;

namespace {
int g_repeats = 5;

// Runs `work` `g_repeats` times under the meters; prints the worst of all. Where the core's exports
// ran on the UI thread, also the figures without them and the exports' own times.
void measure(const char* what, const std::function<QCoro::Task<>()>& work) {
    double longest = 0, longestOwn = 0, p99 = 0;
    QElapsedTimer run;
    run.start();
    BenchApplication::self()->longestEventCpu = 0;
    BenchApplication::self()->longestOwnEventCpu = 0;
    CoreTime::byExport.clear();
    const qint64 coreBefore = CoreTime::cpuMicros;
    for (int i = 0; i < g_repeats; ++i) {
        StallMeter meter;
        meter.start();
        BenchApplication::self()->measuring = true;
        runTask(work, std::chrono::seconds(120));
        BenchApplication::self()->measuring = false;
        meter.stop();
        longest = std::max(longest, meter.longestMs());
        longestOwn = std::max(longestOwn, meter.longestOwnMs());
        p99 = std::max(p99, meter.percentileMs(99));
    }
    std::printf("%s, %d times in %.1f s: longest stall %.2f ms, 99th percentile %.2f ms, longest processor "
                "time of one event %.2f ms (goal: never over 16 ms)\n",
                what, g_repeats, double(run.elapsed()) / 1000.0, longest, p99,
                double(BenchApplication::self()->longestEventCpu) / 1000.0);
    if (CoreTime::cpuMicros > coreBefore)
        std::printf(
            "  without the core's exports (the core library's own time): longest stall %.2f ms, longest "
            "processor time of one event %.2f ms\n  the core's exports on the UI thread: %s\n",
            longestOwn, double(BenchApplication::self()->longestOwnEventCpu) / 1000.0,
            CoreTime::summary().empty() ? "none of 1 ms or more" : CoreTime::summary().c_str());
    std::fflush(stdout);
}

// The UI thread's time inside each core export goes to CoreTime; exports run on workers do not
// hold the UI thread up and are left out.
void watchCoreExports() {
    CoreLibrary::setExportWatcher([](const char* name, bool returned) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) return;
        static qint64 cpuAt = 0, wallAt = 0;
        if (!returned) {
            cpuAt = kivo::bench::threadCpuMicros();
            wallAt = kivo::bench::wallMicros();
            return;
        }
        CoreTime::add(name, kivo::bench::threadCpuMicros() - cpuAt, kivo::bench::wallMicros() - wallAt);
    });
}
} // namespace

class UiStallBench : public QObject {
    Q_OBJECT

    // The dev backend with the demo data and an API client over it, for the measures that talk to
    // it: started by the first of them, its scripts dropped before each measure.
    InstallSettings settings_;
    std::unique_ptr<DevBackend> backend_;
    std::unique_ptr<ApiClient> client_;

    bool startBackend() {
        if (client_) return true;
        const QString settingsPath = buildDir() + QStringLiteral("/kivovpn-settings.json");
        if (!loadInstallSettingsFile(settingsPath, settings_)) return false;
        backend_ = std::make_unique<DevBackend>(settingsPath,
                                                sourceDir() + QStringLiteral("/devbackend/demo-data.json"));
        if (!backend_->isRunning()) return false;
        settings_.apiBaseUrl = backend_->url(QStringLiteral("/default/kivoapi"));
        settings_.testHttpProxy.clear();
        client_ = std::make_unique<ApiClient>(settings_);
        return true;
    }

private slots:
    void init() {
        if (backend_) backend_->reset();
    }

    void cleanupTestCase() {
        client_.reset();
        backend_.reset();
    }

    void profileUpdate() {
        Clock::setTimeScale(1.0);
        QVERIFY(startBackend());
        DevBackend& backend = *backend_;
        ApiClient& client = *client_;
        CoreControl control(CoreLibrary::libraryPath());
        TestDataDir data;
        useFakeWindowsCommands(data.file(QStringLiteral("fakewin.log")));
        control.reset();
        std::unique_ptr<CoreService> core;
        runTask([&]() -> QCoro::Task<> {
            core.reset(co_await CoreService::createCoreService(&client,
                                                               std::make_unique<WindowsSystemProxySwitch>()));
        });
        QVERIFY(core);
        QTRY_VERIFY_WITH_TIMEOUT(core->isSynced(), 30000);
        const QString url =
            backend.url(QStringLiteral("/api/v1/client/subscribe?token=sub-demo-0001&profile=large")) +
            QLatin1String(kSubscribeFlag);
        bool ok = true;
        measure("update of the 5,000-proxy profile", [&]() -> QCoro::Task<> {
            ok = co_await updateProfile(*core, QString::fromLatin1(kProfileName), url) && ok;
        });
        QVERIFY(ok);
        core.reset();
        control.reset();
    }

    void largeAnswer() {
        Clock::setTimeScale(1.0);
        QVERIFY(startBackend());
        DevBackend& backend = *backend_;
        ApiClient& client = *client_;
        const InstallSettings& settings = settings_;
        // Many small members: the costly kind of JSON to parse.
        Json servers = Json::array();
        while (servers.size() < 40000)
            servers.push_back(
                {{"id", servers.size()}, {"name", "node"}, {"host", "10.0.0.1"}, {"rate", "1.0"}});
        const QString cipher =
            aesEncrypt(QString::fromStdString(Json{{"data", servers}}.dump()), settings.secrets.payloadKey);
        backend.script(
            {{"path", "/api/v1/user/server/fetch"}, {"rawBody", cipher.toStdString()}, {"times", 1000}});
        bool ok = true;
        measure("a 3 MiB enciphered answer", [&]() -> QCoro::Task<> {
            const Json answer =
                co_await apiGet(client, settings.apiBaseUrl + QStringLiteral("/api/v1/user/server/fetch"));
            ok = ok && answer["data"].size() == servers.size();
        });
        QVERIFY(ok);
    }

    void plansPageRefresh() {
        StoreWorld world;
        world.initTestCase();
        world.init();
        runTask([&]() -> QCoro::Task<> {
            co_await world.controllers.subscribe->loadSubscription(true);
            co_await world.controllers.user->loadUserInfo(true);
        });
        QPointer<PlansPageController> page =
            registry().put(new PlansPageController(PlansPageController::Targets::from(world.parts())));
        QVERIFY(StoreWorld::waitFor([&] { return !page->isFirstLoad(); }));
        const QmlWindow window =
            world.loadQml(QStringLiteral(R"(PlansPage { objectName: "page"; anchors.fill: parent
                             controller: PageControllers.forTab(PageControllers.Plans, null) })"));
        QVERIFY2(window.window, qPrintable(window.error));
        QTest::qWait(200);
        measure("plans page refresh, page shown", [&]() -> QCoro::Task<> {
            co_await page->refreshPlansPage(true, true);
            // The cards are laid out again on the next frames.
            co_await Clock::sleepFor(std::chrono::seconds(10));
        });
        world.cleanup();
        world.cleanupTestCase();
    }
};

int main(int argc, char** argv) {
    kivo::bench::setTestEnvironment();
    BenchApplication app(argc, argv);
    watchCoreExports();
    if (argc > 1) g_repeats = std::max(1, atoi(argv[1]));
    UiStallBench bench;
    return kivo::bench::runInLab(bench, argv[0], argc > 2 ? argv[2] : nullptr);
}

#include "bench_ui_stalls.moc"
