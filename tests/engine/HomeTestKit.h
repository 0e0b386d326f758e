#pragma once

// A home controller's world for tests: the stand-in core started as the client starts it (on the
// fixed ports, so these tests take the core_ports lock), the fake Windows commands on one fake
// registry, a scaled clock, recorded messages and the hooks of the neighbours recorded.

#include "CoreTestKit.h"
#include "ProxySwitchKit.h"
#include "base/ShellServices.h"
#include "data/AppController.h"
#include "data/HomeFlags.h"
#include "data/RecordControllers.h"
#include "engine/Connection.h"
#include "engine/CoreService.h"
#include "support/TestEnv.h"

#include <QColor>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace kivo::test {

struct ShownMessage {
    QString key; // no translator is installed: a key stands for itself
    bool green = false;
    int regRunsBefore = 0; // `reg` runs in the fake log when the message was shown
};

class RecordingMessages final : public MessageSink {
public:
    explicit RecordingMessages(QString fakeLog)
        : fakeLog_(std::move(fakeLog)) {}
    void showMessage(const QString& text, const QColor& color) override;
    QList<ShownMessage> shown;
    QStringList keys() const;

private:
    QString fakeLog_;
};

// What the connection's neighbours were asked.
struct HookLog {
    QList<int> tabs;
    QList<bool> loadNodes;
    int maintenanceChecks = 0;
    bool maintenanceAnswer = true;
    bool optimizing = false;
    QList<bool> refreshHome;
    int nodesNotified = 0;
    QList<int> panels;
    int windowShown = 0;
    // Messages shown when each tab switch came.
    QList<int> messagesAtTab;
    std::function<int()> messageCount;
    // Runs inside the forced node load (to look at the flags meanwhile).
    std::function<void()> duringLoadNodes;
    // Awaited inside the node check, before it answers (to start other work meanwhile).
    std::function<QCoro::Task<>()> duringMaintenance;
};

// The connection's neighbours, recorded in a log: the node work and the pages.
class RecordingNeighbours final : public ConnectionNodes, public ConnectionPages {
public:
    explicit RecordingNeighbours(HookLog& log)
        : log_(log) {}
    QCoro::Task<> loadNodes(bool force) override;
    QCoro::Task<bool> checkNodeMaintenance() override;
    bool nodeOptimizationRunning() const override { return log_.optimizing; }
    QCoro::Task<> switchTab(int tab) override;
    QCoro::Task<> refreshHome(bool force) override;
    void notifyNodesPage() override { ++log_.nodesNotified; }
    void openNodesPanel(int panel) override { log_.panels << panel; }
    void showAndFocusWindow() override { ++log_.windowShown; }

    // Runs at each quick home refresh, after it is logged (a test's own record of it).
    std::function<void(bool force)> onRefreshHome;

private:
    HookLog& log_;
};

// The stand-in core as the client starts it (on the fixed ports: the core_ports lock), the fake
// Windows commands on one fake registry holding the user's own proxy setting, and the core's
// system-proxy switch, in a data folder the test made. What a connection needs below it.
class CoreWorld {
public:
    // Once per test binary.
    void initTestCase();
    // Per test, in `data` (its store open): the profile lists nodes a and b in the select group
    // Proxy; the core is synced when this returns.
    void init(TestDataDir& data);
    void cleanup();

    // The core reports these ports from now on (not the ones the client chose).
    void coreReportsPorts(int http, int socks, int mixed);
    // A registry value as `reg query` shows it; none when missing.
    std::optional<QString> regValue(const QString& name);
    void regSet(const QString& name, const QString& type, const QString& data);
    // The user's own proxy setting, in place before every test: a company proxy, switched off.
    static inline const QString kUserServer = QStringLiteral("http=10.1.1.1:3128");
    // The Windows proxy is the user's own again (the connect's change undone).
    bool userSettingBack();
    Json fakeLog(const char* cmd = nullptr);
    void clearLogs();
    // The core's calls of these exports in order: the name, for changeConfigField with its text;
    // consecutive calls of an export in `fold` count once.
    QStringList coreCalls(const QStringList& exports, const QStringList& fold = {});

    std::unique_ptr<CoreControl> control;
    std::unique_ptr<CoreService> core;
    StepProxySwitch* proxySwitch = nullptr; // the core's
    int trayRebuilds = 0;
    QString logPath;
    QString registryPath;
};

class HomeWorld : public CoreWorld {
public:
    // Once per test binary: also the clock at 1/1000.
    void initTestCase();
    // Per test: a fresh data folder, registry and core; ServerController groups the profile's
    // nodes as HK = [a, b], (0, 0) selected.
    void init();
    void cleanup();

    Connection::Targets targets(HomeFlags* flags);
    // A connection over these controllers and the core, its neighbours recorded in hookLog.
    std::unique_ptr<Connection> connection(HomeFlags* flags);

    // The core's and the fake commands' logs, and the messages shown.
    void clearLogs();

    std::unique_ptr<TestDataDir> data;
    std::unique_ptr<AppController> app;
    std::unique_ptr<ServerController> servers;
    std::unique_ptr<UserController> user;
    std::unique_ptr<SubscribeController> subscribe;
    std::unique_ptr<NoticeController> notices;
    std::unique_ptr<RecordingMessages> messages;
    HookLog hookLog;
    RecordingNeighbours neighbours{hookLog};
};

} // namespace kivo::test
