/*
 * Builds a real home page for screen tests: a test data folder and preference store, the app
 * services with fonts, theme and translations, a QML engine, the controllers filled with demo
 * records, and the node service, optimizer, connection and home controller wired together, then a
 * window with the HomePage QML item inside it. The constructor keeps this order because each later
 * object takes pointers or references to earlier ones, and the destructor removes the page, window
 * and controllers before the engine and services. Tests then find items by name with item() and
 * object(), press them with click(), and capture the window with grab().
 */
#include "HomePageHost.h"

#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
#include "data/PreferenceStore.h"
#include "shell/QmlEngine.h"
#include "support/QmlDriver.h"

#include <QQmlComponent>
#include <QTest>

namespace kivo::test {

// Sizes are given in GB and turned into bytes with 1073741824 (2^30). For example, usedGB 10 is
// 10737418240 bytes: upload u is one fifth, 2147483648, and download d is the rest, 8589934592.
// The subscription's quota copies the user's quota, so the two always agree.
void fillDemoRecords(UserController& user, SubscribeController& subscribe, ServerController& servers,
                     NoticeController& notices, AppController& app, const HomeDemo& demo) {
    UserInfo info;
    info.email = QStringLiteral("demo@kivo.test");
    info.transfer_enable = demo.transferGB * 1073741824LL;
    user.publishUserInfo(info);
    if (demo.withSubscription) {
        SubscribeInfo sub;
        sub.u = demo.usedGB * 1073741824LL / 5;
        sub.d = demo.usedGB * 1073741824LL - sub.u;
        sub.transfer_enable = info.transfer_enable;
        sub.expired_at = 1798675200; // 2027-01-01
        sub.reset_day = 15;
        PlanInfo plan;
        plan.id = 1;
        plan.name = QStringLiteral("Monthly 100 GB");
        plan.reset_traffic_method = 1;
        sub.plan = plan;
        subscribe.publishSubscription(sub);
    }
    servers.setGroups(
        {{QStringLiteral("HK"), {QStringLiteral("Hong Kong 01"), QStringLiteral("Hong Kong 02 中转")}},
         {QStringLiteral("JP"), {QStringLiteral("Tokyo 01")}}});
    // "Hong Kong 02 中转" gets no ping, so the node list also shows a node without a measurement.
    servers.setNodePings({{QStringLiteral("Hong Kong 01"), 86}, {QStringLiteral("Tokyo 01"), 420}});
    std::vector<NoticeInfo> unread;
    // The first notice gets the maintenance title and every later one the Japan title. With
    // unreadNotices 0 the list is empty and the count is 0.
    for (int i = 0; i < demo.unreadNotices; ++i) {
        NoticeInfo n;
        n.id = i + 1;
        n.title = i == 0 ? QStringLiteral("Maintenance tonight 02:00 — HK nodes restart")
                         : QStringLiteral("New Japan nodes are online");
        unread.push_back(n);
    }
    // The same list is published both as the notices and as the unread ones, and the app's unread
    // count matches its length.
    notices.publishNotices(unread);
    notices.setUnreadNotices(unread);
    app.setUnreadNoticeCount(demo.unreadNotices);
}

namespace {

// The connection's asks of the pages, to the home's work: the tab switch, the quick refresh and the
// nodes page (the window has nothing to show here).
class WorkPages final : public ConnectionPages {
public:
    // Forwards every page request to the one HomeWork. showAndFocusWindow does nothing, because
    // the host has no main window to raise.
    explicit WorkPages(HomeWork& work)
        : work_(work) {}
    QCoro::Task<> switchTab(int tab) override { return work_.switchTab(tab); }
    QCoro::Task<> refreshHome(bool force) override { return work_.refreshHome(force); }
    void notifyNodesPage() override { work_.notifyNodesPage(); }
    void openNodesPanel(int panel) override { work_.openNodesPanel(panel); }
    void showAndFocusWindow() override {}

private:
    HomeWork& work_;
};

} // namespace

// An empty language skips the settings file and uses English. A settings file or language file
// that fails to load only logs a warning, and the page is still built.
HomePageHost::HomePageHost(qreal windowHeight, HomePageWork work, const QString& language, HomeDemo demo,
                           bool dark) {
    data = std::make_unique<TestDataDir>();
    // Runs the preference store's coroutine to completion in the fresh data folder before the
    // services are made.
    runTask([]() -> QCoro::Task<> { co_await getPreferenceStore(); });
    if (!language.isEmpty()) {
        QString error;
        if (!loadInstallSettingsFile(qEnvironmentVariable("KIVO_SETTINGS_FILE"), settings, &error))
            qWarning().noquote() << "settings:" << error;
    }
    services = std::make_unique<AppServices>(settings);
    // Static, so the fonts are loaded once per process and reused by every later host.
    static const QStringList fonts = loadAppFonts(appFontsDir());
    services->typography.setLoadedFamilies(fonts);
    services->typography.setup();
    if (dark) services->theme.applyThemeType(ThemeType::Dark);
    if (!language.isEmpty()) {
        services->translations.setPreferredLanguages(QStringList{language});
        bool loaded = false;
        runTask([&]() -> QCoro::Task<> {
            loaded = co_await services->translations.loadLanguageFile(findLanguage(language));
        });
        if (!loaded) qWarning() << "the language file did not load:" << language;
    } else {
        services->translations.setPreferredLanguages(QStringList{QStringLiteral("en")});
    }
    engine = std::make_unique<QQmlEngine>();
    prepareQmlEngine(*engine);
    exposeToQml(*engine, *services);

    app = std::make_unique<AppController>();
    user = std::make_unique<UserController>();
    subscribe = std::make_unique<SubscribeController>();
    servers = std::make_unique<ServerController>();
    notices = std::make_unique<NoticeController>();
    fillDemoRecords(*user, *subscribe, *servers, *notices, *app, demo);

    // The controller's page lives in the engine, so the controller finds the engine's link opening.
    QQmlComponent anchorComponent(engine.get());
    anchorComponent.setData("import QtQuick\nItem {}", QUrl());
    pageAnchor.reset(anchorComponent.create());
    flags = std::make_unique<HomeFlags>();
    // The connection asks the same work for the tabs and the nodes page.
    HomeWork& asked = work.work ? *work.work : idleWork;
    nodes = std::make_unique<NodeService>(
        NodeService::Targets{app.get(), servers.get(), subscribe.get(), nullptr, flags.get()});
    optimizer = std::make_unique<NodeOptimizer>(NodeOptimizer::Targets{app.get(), servers.get(), nodes.get(), nullptr},
                                                NodeOptimizer::Addresses{});
    connectionPages = std::make_unique<WorkPages>(asked);
    connection = std::make_unique<Connection>(
        Connection::Targets{flags.get(), app.get(), nullptr, servers.get(), user.get(), subscribe.get()}, *nodes,
        *optimizer, *connectionPages);
    homeServices = std::make_unique<HomeServicesKit>(user.get());
    // The backend's client a test made for the promotion's hosts, as the start-up's would be.
    ApiClient* api = registry().findExisting<ApiClient>();
    const HomeController::Services given = homeServices->over(asked);
    // Copies the home services as given and swaps in the test's resetOrders only when the test
    // provides one.
    HomeController::Services withOrders{given.work, given.invitations,
                                        work.resetOrders ? *work.resetOrders : given.resetOrders,
                                        given.supportChat};
    home = std::make_unique<HomeController>(pageAnchor.get(),
                                            HomeController::Targets{app.get(), nullptr, servers.get(),
                                                                    user.get(), subscribe.get(),
                                                                    notices.get(), api, &services->router},
                                            *flags, *connection, withOrders);
    // Fixed flags put the page in a finished, not-loading state with a set last-refresh time, so
    // screenshots do not depend on when they run.
    home->flags().setIsDataLoading(false);
    home->flags().setIsRefreshing(false);
    home->flags().setLastRefreshMs(1767225600000); // 2026-01-01
    if (demo.promotion) {
        home->flags().setPromotionConfig(Json::parse(R"({"enable": true,
            "en": {"float_icon": "http://127.0.0.1:9/none.png", "url": "http://127.0.0.1:9/promo?lang=en"},
            "zh": {"float_icon": "http://127.0.0.1:9/none.png", "url": "http://127.0.0.1:9/promo?lang=zh"}})"));
        home->flags().setPromotionHidden(false);
    }

    QQmlComponent windowComponent(engine.get());
    // A 400-wide window of the requested height, painted with the theme's background colour, gives
    // the page its size.
    windowComponent.setData(QStringLiteral("import QtQuick\nimport KivoVPN.Engine\nimport KivoVPN.Shell.Theme\nimport KivoVPN.Shell.Kit\nimport KivoVPN.Shell\nimport KivoVPN.Screens\nWindow { width: 400; height: %1; "
                                           "visible: true; color: AppTheme.theme.scaffoldBackgroundColor; "
                                           "DialogKeyGuard {} }")
                                .arg(windowHeight)
                                .toUtf8(),
                            QUrl());
    window.reset(qobject_cast<QQuickWindow*>(windowComponent.create()));
    // When creation fails the error is logged and the constructor stops, so item() and object()
    // then find nothing.
    if (!window) {
        qWarning().noquote() << windowComponent.errorString();
        return;
    }
    QQmlComponent pageComponent(engine.get());
    pageComponent.setData("import KivoVPN.Engine\nimport KivoVPN.Shell.Theme\nimport KivoVPN.Shell.Kit\nimport KivoVPN.Shell\nimport KivoVPN.Screens\nHomePage {}", QUrl());
    // The page receives the host's controllers and services as initial properties, so it never
    // makes its own.
    QObject* created = pageComponent.createWithInitialProperties(
        {{QStringLiteral("home"), QVariant::fromValue(home.get())},
         {QStringLiteral("app"), QVariant::fromValue(app.get())},
         {QStringLiteral("user"), QVariant::fromValue(user.get())},
         {QStringLiteral("subscribe"), QVariant::fromValue(subscribe.get())},
         {QStringLiteral("servers"), QVariant::fromValue(servers.get())},
         {QStringLiteral("notices"), QVariant::fromValue(notices.get())},
         {QStringLiteral("translations"), QVariant::fromValue(&services->translations)},
         {QStringLiteral("windowHeight"), windowHeight}});
    page = qobject_cast<QQuickItem*>(created);
    if (!page) {
        qWarning().noquote() << pageComponent.errorString();
        // A created object that is not a QQuickItem has no owner here, so it is deleted.
        delete created;
        return;
    }
    page->setParentItem(window->contentItem());
    page->setSize(window->size());
    if (!QTest::qWaitForWindowExposed(window.get())) qWarning() << "the window was not exposed";
}

// The page is a raw pointer holding the controllers as properties, so it is deleted first. The
// window and home controller go next, then the anchor and the engine, and the services exposed to
// that engine come last.
HomePageHost::~HomePageHost() {
    delete page;
    page = nullptr;
    window.reset();
    home.reset();
    homeServices.reset();
    pageAnchor.reset();
    engine.reset();
    services.reset();
}

// The search starts at the content item's parent, the window's root, so popups in the overlay are
// found as well as page items.
QQuickItem* HomePageHost::item(const char* name) const {
    if (!window) return nullptr;
    // The popups (dialogs, sheet, tour, menus) live in the window's overlay, also under the root.
    return QmlDriver::find(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                               : window->contentItem(),
                           QString::fromLatin1(name));
}

// Objects that are not items, found as children of the window, are the fallback.
QObject* HomePageHost::object(const char* name) const {
    if (QQuickItem* i = item(name)) return i;
    return window ? window->findChild<QObject*>(QString::fromLatin1(name)) : nullptr;
}

// Walks up through every ancestor: an item counts as shown only if it and each parent are visible,
// and a null item is never shown.
bool HomePageHost::shown(QQuickItem* item) {
    for (QQuickItem* i = item; i; i = i->parentItem())
        if (!i->isVisible()) return false;
    return item != nullptr;
}

void HomePageHost::click(QQuickItem* item) const {
    QmlDriver(window.get()).click(item);
}

// Waits 2.3 s, the 2 s bar animation plus some margin. It needs a window, because window is
// dereferenced without a check.
QImage HomePageHost::grab() {
    // The bars grow in 2 s.
    QTest::qWait(2300);
    return window->grabWindow();
}

} // namespace kivo::test
