/*
 * Checks the controller registry's lifecycle as seen through its hooks. Each case starts from an
 * emptied registry and event list. `PageController` appends "start n" or "close n" to `g_events`
 * from its hooks, so a case can compare the exact order of hook calls. The cases cover direct
 * put/find/remove, lazy creation by a factory, and asynchronous registration.
 */
#include "base/Clock.h"
#include "data/Controller.h"
#include "data/ControllerRegistry.h"
#include "support/TestEnv.h"

#include <QTest>

using namespace kivo;
using kivo::test::runTask;

namespace {
// Shared event log filled by the `PageController` hooks, in call order; `init` clears it before
// every case.
QStringList g_events;

class PageController : public Controller {
    Q_OBJECT
public:
    explicit PageController(int n) : n(n) {}
    void onStart() override { g_events << QString("start %1").arg(n); }
    void onClose() override { g_events << QString("close %1").arg(n); }
    int n;
};

// A plain `QObject` rather than a `Controller`, registered through `putAsync`.
class ServiceObject : public QObject {
    Q_OBJECT
};
} // namespace

class ControllerRegistryTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each case: `registry()` is shared across cases, so entries left by an earlier
    // case would change `find` and the hook log.
    void init() {
        registry().clear();
        g_events.clear();
    }

    void putFindRemove() {
        auto* page = registry().put(new PageController(1));
        QCOMPARE(g_events, QStringList{"start 1"});
        QCOMPARE(registry().find<PageController>(), page);
        // The `QPointer` turns null once the object is deleted, which lets the case observe a
        // deletion that happens after `remove` returns.
        QPointer<PageController> watch(page);
        QVERIFY(registry().remove<PageController>());
        QCOMPARE(g_events, (QStringList{"start 1", "close 1"}));
        QVERIFY(!registry().find<PageController>());
        // A second remove of the same type must report false.
        QVERIFY(!registry().remove<PageController>());
        // Polls, because deletion comes after `remove` and the close hook, not inside the call.
        QTRY_VERIFY(!watch); // deleted after the close hook
    }

    void lazyIsCreatedOnFirstLookupAndAgainAfterRemoval() {
        int made = 0;
        // `made` counts factory calls and numbers each instance, so the first lookup yields n = 1
        // and the lookup after removal yields n = 2.
        registry().lazyPut<PageController>([&] { return new PageController(++made); });
        QCOMPARE(made, 0);
        QVERIFY(registry().isRegistered<PageController>());
        auto* first = registry().find<PageController>();
        QCOMPARE(registry().find<PageController>(), first);
        QCOMPARE(made, 1);
        registry().remove<PageController>();
        auto* second = registry().find<PageController>();
        QVERIFY(second);
        QCOMPARE(second->n, 2);
        QCOMPARE(g_events, (QStringList{"start 1", "close 1", "start 2"}));
    }

    void asyncPutCompletesWithItsFactory() {
        runTask([&]() -> QCoro::Task<> {
            auto factory = []() -> QCoro::Task<ServiceObject*> {
                co_await Clock::sleepFor(std::chrono::milliseconds(20));
                co_return new ServiceObject;
            };
            auto pending = registry().putAsync<ServiceObject>(factory);
            // The factory sleeps 20 ms first, so right after `putAsync` returns the type must
            // still be unfindable.
            CO_VERIFY(!registry().find<ServiceObject>()); // not before its factory finished
            ServiceObject* made = co_await std::move(pending);
            CO_COMPARE(registry().find<ServiceObject>(), made);
        });
    }
};

QTEST_GUILESS_MAIN(ControllerRegistryTest)
#include "test_controller_registry.moc"
