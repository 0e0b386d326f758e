#pragma once

// The store's world for tests: the dev backend with the store fixture (its users, orders and
// payment methods put back before every test), the shell's services, the seven app-wide
// controllers and the scheduler registered as at start-up (the app configuration offering custom
// plans), the support chat, the app-wide flags, the
// store's parts over all of them, a navigator whose routes are recorded, recorded messages, a
// translator for the money unit and a scaled clock.

#include "base/ShellServices.h"
#include "data/ApiClient.h"
#include "data/AppController.h"
#include "data/HomeFlags.h"
#include "data/InstallSettings.h"
#include "data/RecordControllers.h"
#include "data/RefreshScheduler.h"
#include "shell/AppServices.h"
#include "shell/kit/SupportChat.h"
#include "store/NoticesSetup.h"
#include "store/StoreParts.h"
#include "store/StoreSetup.h"
#include "support/DevBackend.h"
#include "support/KeptNodesSteps.h"
#include "support/TestEnv.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>

namespace kivo::test {

// The scheduler's steps in the store's tests: no profile to fetch, the server controller's node maps
// handed back as they are, and the plans page's refresh through the store's page factory, as the
// composition root hands it in (the world makes no notices page).
class StoreRefreshSteps final : public KeptNodesSteps {
public:
    const StorePages* plans = nullptr; // the world's, during a case
    QCoro::Task<> refreshPlansPage(bool fetch) override {
        if (plans) co_await plans->refreshPlansPage(fetch);
    }
    QCoro::Task<> refreshNoticesPage(bool) override { co_return; }
};

using Json = nlohmann::ordered_json;

// JSON compared as its text, so a failure shows both.
inline QString js(const Json& j) {
    return QString::fromStdString(j.dump());
}

struct Shown {
    QString text;
    bool green = false;
};

class RecordingMessages final : public MessageSink {
public:
    void showMessage(const QString& text, const QColor& color) override;
    QList<Shown> shown;
    QStringList texts() const;
    // The texts shown since index `from`.
    QStringList textsSince(qsizetype from) const;
};

// Every key stands for itself, except the money unit.
class MoneyTranslator final : public Translator {
public:
    QString translate(const QString& key) const override {
        return key == QLatin1String("money_unit") ? QStringLiteral("¥") : key;
    }
};

// The root's navigator: records what the router asks of it.
class FakeNavigator : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void pushPage(const QVariant& name, const QVariant&) {
        calls << QStringLiteral("push ") + name.toString();
    }
    Q_INVOKABLE void replacePage(const QVariant& name, const QVariant&) {
        calls << QStringLiteral("replace ") + name.toString();
    }
    Q_INVOKABLE void replaceAllPages(const QVariant& name, const QVariant&) {
        calls << QStringLiteral("replaceAll ") + name.toString();
    }
    Q_INVOKABLE void popPages(const QVariant& count) { calls << QStringLiteral("pop %1").arg(count.toInt()); }
    QStringList calls;
};

// QML of the app's module in a 400 x 800 window, on an engine prepared as at start-up with the
// world's services: `body` is the window's content. The window goes before its engine.
struct QmlWindow {
    // The store's and the notices' parts of the page factory over the world's parts, joined as the
    // engine's PageControllers.
    std::unique_ptr<StorePages> storePages;
    std::unique_ptr<NoticesPages> noticesPages;
    std::unique_ptr<PageControllerChain> pages;
    std::unique_ptr<class QQmlEngine> engine;
    std::unique_ptr<QObject> window;
    QString error;
    // The item named "page" (a page loaded with that objectName), else none.
    class QQuickItem* page() const;
};

class StoreWorld {
public:
    static constexpr double kTimeScale = 0.02; // 1 s is 20 ms
    // The backend calls' time-outs, scaled with the clock like every wait: long enough that a
    // loaded machine's slow answer is not a failure (6 s at the usual scale).
    static constexpr std::chrono::milliseconds kApiTimeout{300'000};

    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // The requests that reached a route of that path (method, path, query, body), oldest first.
    Json calls(const std::string& path);
    int count(const std::string& path) { return int(calls(path).size()); }
    void script(const Json& script) { backend->script(script); }
    // /_control/order.
    void changeOrder(const Json& change);
    // /_control/data: one value of the backend's data.
    void setData(const std::string& pointer, const Json& value);
    // Mails the backend was asked to send since the test began.
    int mailsSent();

    // Waits (on the event loop) until `done` holds, at most `timeout` of real time.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000);
    // Loads `body` (e.g. `PurchasePage { objectName: "page"; anchors.fill: parent }`) in a shown
    // window; `shown` false leaves it hidden.
    QmlWindow loadQml(const QString& body, bool shown = true);
    // The router's stack, as names.
    QStringList stack() const;
    Router& router() const { return services->router; }
    // The store's parts over this world's objects (valid between init and cleanup).
    StoreParts parts();
    // An item under `root` by its objectName, through the visual tree (delegates included); only
    // visible ones count.
    static class QQuickItem* findItem(class QQuickItem* root, const QString& name);

    std::unique_ptr<DevBackend> backend;
    InstallSettings settings;
    // The program's one API client, on the test backend.
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<TestDataDir> data;
    // The shell's services as the start-up makes them; messages and keys still reach the
    // recorders below.
    std::unique_ptr<AppServices> services;
    std::unique_ptr<FakeNavigator> navigator;
    RecordingMessages messages;
    MoneyTranslator translator;
    AppControllers controllers;
    StoreRefreshSteps refreshSteps;              // the scheduler's
    class RefreshScheduler* scheduler = nullptr; // registered
    // The store's page factory over the parts, its controllers held in the registry.
    std::unique_ptr<StorePages> storePages;
    std::unique_ptr<SupportChat> supportChat;
    std::unique_ptr<HomeFlags> homeFlags;
    HomeFlags* home = nullptr; // homeFlags, the app-wide flags of the parts
    Json fixture;
};

} // namespace kivo::test
