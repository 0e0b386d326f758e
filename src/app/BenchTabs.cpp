#include "app/BenchTabs.h"
#include "app/ClientRoot.h"

#include "base/Clock.h"
#include "base/Spawn.h"
#include "data/RecordControllers.h"
#include "screens/nodes/NodesPageController.h"
#include "shell/FrameMarks.h"
#include "shell/MainFrameController.h"
#include "shell/Router.h"
#include "shell/Startup.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

namespace kivo {
namespace {

using std::chrono::milliseconds;

qint64 threadCpuMicros() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

void mark(const char* name, double value) {
    std::printf("frame %s %.1f\n", name, value);
    std::fflush(stdout);
}

// The UI thread's longest stall: the longest gap between ticks of a 1 ms timer, and the thread's
// own processor time inside that gap (the rest is other processes having the core, on a shared
// machine).
class StallTicker : public QObject {
public:
    StallTicker() {
        ticker_.setTimerType(Qt::PreciseTimer);
        connect(&ticker_, &QTimer::timeout, this, [this] {
            const qint64 gap = since_.nsecsElapsed() / 1000;
            const qint64 cpu = threadCpuMicros();
            longest_ = std::max(longest_, gap);
            longestOwn_ = std::max(longestOwn_, cpu - cpuAtTick_);
            cpuAtTick_ = cpu;
            since_.restart();
        });
    }
    void begin() {
        longest_ = longestOwn_ = 0;
        cpuAtTick_ = threadCpuMicros();
        since_.start();
        ticker_.start(1);
    }
    // Prints "frame stall-<name> <ms>" (the longest gap) and "frame stall-own-<name> <ms>" (the
    // thread's longest processor time between two ticks).
    void end(const char* name) {
        ticker_.stop();
        mark(qPrintable(QStringLiteral("stall-%1").arg(QLatin1String(name))), double(longest_) / 1000.0);
        mark(qPrintable(QStringLiteral("stall-own-%1").arg(QLatin1String(name))), double(longestOwn_) / 1000.0);
    }

private:
    QTimer ticker_;
    QElapsedTimer since_;
    qint64 longest_ = 0, longestOwn_ = 0, cpuAtTick_ = 0;
};

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    const auto children = root->childItems();
    for (QQuickItem* child : children)
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

// Milliseconds from `action`'s start to the first frame drawn after `shown` first holds (checked
// before each frame's sync); -1 when it did not within `limit`.
QCoro::Task<double> untilShown(QQuickWindow* window, std::function<bool()> shown,
                               std::function<QCoro::Task<>()> action, milliseconds limit) {
    QPointer<QQuickWindow> w(window);
    QElapsedTimer t;
    // Swapped on the render thread where there is one.
    auto armedAt = std::make_shared<std::atomic<qint64>>(-1);
    auto drawnAt = std::make_shared<std::atomic<qint64>>(-1);
    auto clock = std::make_shared<QElapsedTimer>();
    const auto check = QObject::connect(w, &QQuickWindow::afterAnimating, w, [=] {
        if (*armedAt < 0 && shown()) *armedAt = clock->nsecsElapsed();
    });
    const auto swapped = QObject::connect(
        w, &QQuickWindow::frameSwapped, w,
        [=] {
            if (*armedAt >= 0 && *drawnAt < 0) *drawnAt = clock->nsecsElapsed();
        },
        Qt::DirectConnection);
    t.start();
    clock->start();
    co_await action();
    while (w && *drawnAt < 0 && t.elapsed() < limit.count())
        co_await Clock::sleepFor(milliseconds(2));
    if (w) {
        QObject::disconnect(check);
        QObject::disconnect(swapped);
    }
    co_return *drawnAt < 0 ? -1.0 : double(drawnAt->load()) / 1e6;
}

QCoro::Task<> scrollThrough(QPointer<QQuickItem> list) {
    // Down to the end and back, 40 px a frame, as a fast wheel would.
    if (!list) co_return;
    const qreal end = std::max<qreal>(0, list->property("contentHeight").toReal() - list->height());
    for (int pass = 0; pass < 2 && list; ++pass) {
        for (qreal y = 0; y <= end && list; y += 40) {
            list->setProperty("contentY", pass == 0 ? y : end - y);
            co_await Clock::sleepFor(milliseconds(16));
        }
    }
    if (list) list->setProperty("contentY", 0);
}

QCoro::Task<> runTabs(QPointer<QQuickWindow> window, const AppParts* parts, const ClientRoot* root) {
    MainFrameController* frame = nullptr;
    for (int i = 0; i < 300 && !(frame = parts->frame.frame()); ++i)
        co_await Clock::sleepFor(milliseconds(100));
    if (!frame || !window) co_return;
    QPointer<MainFrameController> guard(frame);
    // A person's first tap comes some time after the home tab shows.
    co_await Clock::sleepFor(milliseconds(2000));
    if (!guard || !window) co_return;
    StallTicker stalls;

    // The nodes tab's first open: to the first frame with its page in view and its groups built.
    QPointer<ServerController> servers = parts->controllers.server;
    stalls.begin();
    const double open = co_await untilShown(
        window,
        [w = window] {
            QQuickItem* slot = w ? findItem(w->contentItem(), QStringLiteral("tabPage1")) : nullptr;
            QQuickItem* list = w ? findItem(w->contentItem(), QStringLiteral("groupList")) : nullptr;
            return slot && list && list->isVisible() && findItem(list, QStringLiteral("groupPanel0")) &&
                   slot->mapToScene(QPointF(0, 0)).x() < w->width();
        },
        [guard] { return guard->switchTab(1); }, milliseconds(10000));
    co_await Clock::sleepFor(milliseconds(500));
    stalls.end("tab1");
    mark("nodes-open", open);
    if (!guard || !window) co_return;

    // Scrolling the 50 group panels down and back.
    QPointer<QQuickItem> list = findItem(window->contentItem(), QStringLiteral("groupList"));
    stalls.begin();
    co_await scrollThrough(list);
    stalls.end("nodes-scroll");

    // The latency test, its latencies arriving; pressed again while the page refuses it.
    stalls.begin();
    for (int i = 0; i < 600 && servers && !servers->latencyTestRunning(); ++i) {
        if (auto* nodes = root->currentNodesPage()) nodes->onPingAllPressed();
        co_await Clock::sleepFor(milliseconds(100));
    }
    while (servers && servers->latencyTestRunning())
        co_await Clock::sleepFor(milliseconds(100));
    stalls.end("nodes-latency");
    mark("latency-tested", msSinceExec());

    // The other tabs' first switches, then home again.
    for (int tab : {2, 3, 0}) {
        if (!guard) co_return;
        stalls.begin();
        co_await guard->switchTab(tab);
        co_await Clock::sleepFor(milliseconds(500));
        stalls.end(qPrintable(QStringLiteral("tab%1").arg(tab)));
    }
    mark("tabs-done", msSinceExec());
}

} // namespace

void installBenchTabs(AppStartup& startup, const ClientRoot& root) {
    if (!qEnvironmentVariableIsSet("KIVO_BENCH_TABS")) return;
    auto started = std::make_shared<bool>(false);
    QObject::connect(&startup.services().router, &Router::currentChanged, &startup,
                     [&startup, &root, started] {
        if (*started || startup.services().router.current() != QLatin1String("/fullapp")) return;
        *started = true;
        if (const AppParts* parts = startup.parts())
            spawn(runTabs(startup.window(), parts, &root), QStringLiteral("bench tabs"));
    });
}

} // namespace kivo
