// The home page loaded alone (offscreen) over controllers of its own: the short and tall layouts,
// the connect card's phases, the selection correction, the node card's presses, the manual
// refreshes, the header's invite button, the pickers' menus, the dialogs and the reset sheet, the
// promotion's link and its drop on the removal target, the home tour and the ticker. The way from
// the bell to the root's notification page is the app's (tests/app/test_home_notices_route.cpp).

#include "HomePageHost.h"
#include "base/Clock.h"
#include "base/ShellServices.h"
#include "data/ApiClient.h"
#include "data/ControllerRegistry.h"
#include "data/PreferenceStore.h"
#include "data/RefreshScheduler.h"
#include "platform/UrlLauncher.h"
#include "screens/home/HomeCardStates.h"
#include "shell/Router.h"
#include "shell/ShellSeams.h"
#include "support/DevBackend.h"
#include "support/KeptNodesSteps.h"

#include <QQmlProperty>
#include <QTest>

using namespace kivo;
using namespace kivo::test;

namespace {

struct Shown {
    QString text;
    bool green = false;
};

class Recorder final : public MessageSink {
public:
    void showMessage(const QString& text, const QColor& color) override {
        shown.append({text, color.rgba() == kMessageGreen});
    }
    QStringList texts() const {
        QStringList out;
        for (const auto& m : shown)
            out << m.text;
        return out;
    }
    QList<Shown> shown;
};

struct Calls {
    QList<QPair<bool, bool>> refreshAll;
    QList<int> tabs;
    QList<int> panels;
    int nodesNotified = 0;
    QStringList resetOrders;
    int inviteCodes = 0;
    bool inviteAnswer = true;
    int shareSheets = 0;
};

// The refreshes, the tab switches and the nodes page recorded; the rest idle.
class RecordingHomeWork final : public IdleHomeWork {
public:
    explicit RecordingHomeWork(Calls& calls)
        : calls_(calls) {}
    QCoro::Task<> refreshAll(bool bypassCache, bool forceAll) override {
        calls_.refreshAll << qMakePair(bypassCache, forceAll);
        co_return;
    }
    QCoro::Task<> switchTab(int tab) override {
        calls_.tabs << tab;
        co_return;
    }
    void openNodesPanel(int panel) override { calls_.panels << panel; }
    void notifyNodesPage() override { ++calls_.nodesNotified; }

private:
    Calls& calls_;
};

// The reset order recorded with its coupon text (there is no backend here).
class RecordingResetOrders final : public TrafficResetOrders {
public:
    explicit RecordingResetOrders(Calls& calls)
        : TrafficResetOrders({})
        , calls_(calls) {}
    QCoro::Task<> order(QString couponText, std::function<bool()>, std::function<void()>) override {
        calls_.resetOrders << couponText;
        co_return;
    }

private:
    Calls& calls_;
};

QString text(QQuickItem* item) {
    return item ? item->property("text").toString() : QStringLiteral("<none>");
}

} // namespace

class TestHomePage : public QObject {
    Q_OBJECT

    Calls calls_;
    RecordingHomeWork work_{calls_};
    RecordingResetOrders resetOrders_{calls_};
    Recorder messages_;
    std::unique_ptr<HomePageHost> host_;

    HomePageHost& open(qreal height = 800, const QString& language = {}, HomeDemo demo = {}) {
        host_.reset();
        host_ = std::make_unique<HomePageHost>(height, HomePageWork{&work_, &resetOrders_}, language, demo);
        // The client's invitations over the host's user: each run of the code's fetch counts, and the
        // code is there as the run starts or not, as the test says; the share sheet's builds count.
        Invitations& invitations = host_->homeServices->invitations;
        connect(&invitations, &Invitations::runFinished, this, [this] { ++calls_.inviteCodes; });
        connect(&invitations, &Invitations::sheetChanged, this, [this] { ++calls_.shareSheets; });
        connect(host_->flags.get(), &HomeFlags::inviteLoadingChanged, this, [this] {
            if (!host_->flags->inviteLoading()) return;
            host_->user->setInviteCode(calls_.inviteAnswer ? std::optional<QString>(QStringLiteral("INV-1"))
                                                           : std::nullopt);
        });
        installMessageSink(&messages_);
        return *host_;
    }
    QObject* popup(const char* name) const {
        return host_->page->findChild<QObject*>(QString::fromLatin1(name));
    }
    bool popupOpen(const char* name) const {
        QObject* p = popup(name);
        return p && p->property("opened").toBool();
    }

private slots:
    void init() {
        calls_ = Calls{};
        messages_.shown.clear();
    }
    void cleanup() {
        Clock::setFixedNowMs(std::nullopt);
        uninstallMessageSink(&messages_);
        host_.reset();
    }

    // The tall layout from a window height of 800: the ticker, the bars and the buttons row.
    void layouts_data() {
        QTest::addColumn<qreal>("height");
        QTest::newRow("760") << 760.0;
        QTest::newRow("800") << 800.0;
    }
    void layouts() {
        QFETCH(qreal, height);
        HomePageHost& h = open(height);
        QVERIFY(h.ok());
        const bool tall = height >= 800;
        for (const char* name : {"noticeTicker", "remainingBar", "resetBar", "subscriptionButtons"})
            QVERIFY2(HomePageHost::shown(h.item(name)) == tall, name);
        QVERIFY(HomePageHost::shown(h.item("remainingText")));
        QCOMPARE(text(h.item("remainingText")), QStringLiteral("75.00/100.00 GB"));
        QCOMPARE(text(h.item("resetText")), QStringLiteral("15 days"));
        // The connect card takes the rest of the height, 80 kept free below it above the column's
        // bottom padding of 10.
        QQuickItem* card = h.item("connectCard");
        const qreal bottom = card->mapToScene(QPointF(0, card->height())).y();
        QVERIFY2(qAbs(bottom - (height - 90)) <= 1, qPrintable(QString::number(bottom)));
        // The skeleton until the start has restored modes and caches.
        h.home->flags().setIsDataLoading(true);
        QVERIFY(HomePageHost::shown(h.item("pageLoadingSkeleton")));
        QVERIFY(!HomePageHost::shown(h.item("connectCard")));
    }

    void connectCardFollowsThePhases() {
        HomePageHost& h = open();
        QQuickItem* title = h.item("connectTitle");
        QQuickItem* subtitle = h.item("connectSubtitle");
        QQuickItem* button = h.item("connectButton");
        QCOMPARE(text(title), QStringLiteral("disconnected"));
        QCOMPARE(text(subtitle), QStringLiteral("tap_to_connect"));
        h.home->flags().setIsStarting(true);
        h.home->flags().setIsSwitching(true);
        QCOMPARE(text(title), QStringLiteral("init_ing"));
        QCOMPARE(text(subtitle), QString());
        h.home->flags().setIsStarting(false);
        h.home->flags().setIsSwitching(false);
        h.home->flags().setIsCheckingServers(true);
        QCOMPARE(text(title), QStringLiteral("testing_ling"));
        QCOMPARE(text(subtitle), QStringLiteral("tap_to_connect"));
        h.home->flags().setIsCheckingServers(false);
        h.app->setConnected(true);
        h.app->setConnectedSeconds(59);
        QCOMPARE(text(title), QStringLiteral("connected"));
        QCOMPARE(text(subtitle), QStringLiteral("00:00:59"));
        QCOMPARE(button->property("primaryColor").value<QColor>(), QColor(0xFF4CAF50));
        h.home->flags().setIsSwitching(true);
        h.home->flags().setSwitchingOn(false);
        QCOMPARE(text(title), QStringLiteral("disconnecting"));
        QVERIFY(button->property("primaryColor").value<QColor>() != QColor(0xFF4CAF50));
        QVERIFY(HomePageHost::shown(h.item("connectBusyIcon")));
        QVERIFY(!HomePageHost::shown(h.item("connectStateIcon")));
    }

    // The node card corrects a selection outside the groups in C++, and shows the node there.
    void selectionIsCorrected() {
        HomePageHost& h = open();
        h.app->setSelectedGroupIndex(5);
        QTRY_COMPARE(h.app->selectedGroupIndex(), 0);
        QCOMPARE(text(h.item("selectedNodeName")), QStringLiteral("Hong Kong 01"));
        // A caller that sets the group and then the node is never corrected half-way.
        h.app->setSelectedGroupIndex(1);
        h.app->setSelectedNodeIndex(0);
        QTest::qWait(20);
        QCOMPARE(h.app->selectedGroupIndex(), 1);
        QCOMPARE(text(h.item("selectedNodeName")), QStringLiteral("Tokyo 01"));
        // A node past the group's end.
        h.app->setSelectedNodeIndex(4);
        QTRY_COMPARE(h.app->selectedNodeIndex(), 0);
        // New groups with fewer entries correct it too.
        h.app->setSelectedGroupIndex(1);
        h.servers->setGroups({{QStringLiteral("SG"), {QStringLiteral("Singapore 01")}}});
        QTRY_COMPARE(h.app->selectedGroupIndex(), 0);
        QCOMPARE(text(h.item("selectedNodeName")), QStringLiteral("Singapore 01"));
        // No groups: "--", nothing written.
        h.servers->setGroups({});
        h.app->setSelectedGroupIndex(3);
        QTest::qWait(20);
        QCOMPARE(h.app->selectedGroupIndex(), 3);
        QCOMPARE(text(h.item("selectedNodeName")), QStringLiteral("--"));
    }

    void nodeCardBadgeAndChip() {
        HomePageHost& h = open();
        QQuickItem* chip = h.item("latencyChip");
        QCOMPARE(text(h.item("latencyChipText")), QStringLiteral("86ms"));
        QCOMPARE(chip->property("color").value<QColor>(), QColor(0xFF008000));
        QCOMPARE(text(h.item("nodeKindBadgeText")), QStringLiteral("standard_node"));
        // One node's latency changes the chip; a node without one shows none.
        h.servers->setNodePing(QStringLiteral("Hong Kong 01"), 1001);
        QTRY_COMPARE(text(h.item("latencyChipText")), QStringLiteral("under_maintenance"));
        QCOMPARE(chip->property("color").value<QColor>(), QColor(0xFF9E9E9E));
        h.servers->setNodePing(QStringLiteral("Hong Kong 01"), std::nullopt);
        QTRY_VERIFY(!HomePageHost::shown(chip));
        // The transit node: its badge.
        h.app->setSelectedNodeIndex(1);
        QCOMPARE(text(h.item("nodeKindBadgeText")), QStringLiteral("transit_node"));
    }

    void nodeCardPresses() {
        HomePageHost& h = open();
        // The card: refused while a switch, a node test or the start phase runs.
        h.home->flags().setIsSwitching(true);
        h.click(h.item("selectedNodeButton"));
        h.home->flags().setIsSwitching(false);
        h.home->flags().setIsStarting(true);
        h.click(h.item("selectedNodeButton"));
        h.home->flags().setIsStarting(false);
        QCOMPARE(messages_.texts(), (QStringList{"refuse_reason_connecting", "refuse_reason_loading"}));
        QVERIFY(calls_.tabs.isEmpty());
        h.click(h.item("selectedNodeButton"));
        QTRY_COMPARE(calls_.tabs, QList<int>{1});
    }

    // The pointer box opens the selected group's panel on the nodes tab; group 0 opens panel 1.
    void pointerBoxOpensThePanel_data() {
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("panel");
        QTest::newRow("group 0") << 0 << 1;
        QTest::newRow("group 3") << 3 << 3;
    }
    void pointerBoxOpensThePanel() {
        QFETCH(int, group);
        QFETCH(int, panel);
        HomePageHost& h = open();
        h.servers->setGroups({{QStringLiteral("HK"), {QStringLiteral("a")}},
                              {QStringLiteral("JP"), {QStringLiteral("b")}},
                              {QStringLiteral("US"), {QStringLiteral("c")}},
                              {QStringLiteral("SG"), {QStringLiteral("d")}}});
        h.app->setSelectedGroupIndex(group);
        h.click(h.item("nodePointerBox"));
        QTRY_COMPARE(calls_.panels, QList<int>{panel});
        QCOMPARE(calls_.tabs, QList<int>{1});
        QCOMPARE(calls_.nodesNotified, 1);
        QVERIFY(messages_.shown.isEmpty());
    }

    // A refresh at least 60 s after the last one; the refresh button does nothing while one runs.
    void manualRefresh_data() {
        QTest::addColumn<int>("msSince");
        QTest::addColumn<bool>("refreshes");
        QTest::newRow("30 s") << 30000 << false;
        QTest::newRow("59.9 s") << 59900 << false;
        QTest::newRow("60 s") << 60000 << true;
        QTest::newRow("61 s") << 61000 << true;
    }
    void manualRefresh() {
        QFETCH(int, msSince);
        QFETCH(bool, refreshes);
        HomePageHost& h = open();
        const qint64 now = 1767225600000;
        Clock::setFixedNowMs(now);
        h.home->flags().setLastRefreshMs(now - msSince);
        h.click(h.item("refreshButton"));
        if (refreshes) {
            QTRY_COMPARE(calls_.refreshAll, (QList<QPair<bool, bool>>{{true, true}}));
            QTRY_COMPARE(messages_.texts(), QStringList{QStringLiteral("refresh_success")});
            QVERIFY(messages_.shown[0].green);
            QCOMPARE(h.home->flags().lastRefreshMs(), now);
        } else {
            QTRY_COMPARE(messages_.texts(), QStringList{QStringLiteral("refresh_too_frequently")});
            QVERIFY(!messages_.shown[0].green);
            QVERIFY(calls_.refreshAll.isEmpty());
        }
        // While a refresh runs the button is busy and does nothing.
        messages_.shown.clear();
        h.home->flags().setIsRefreshing(true);
        h.home->onSubscriptionRefreshTapped();
        QTest::qWait(10);
        QVERIFY(messages_.shown.isEmpty());
        QVERIFY(HomePageHost::shown(h.item("refreshButtonBusyIcon")));
    }

    // The pull: a drag down past its distance at the top edge runs the same refresh.
    void pullToRefresh() {
        HomePageHost& h = open();
        Clock::setFixedNowMs(1767225600000);
        h.home->flags().setLastRefreshMs(0);
        QQuickItem* headline = h.item("homeHeadline");
        const QPoint from = headline->mapToScene(QPointF(headline->width() / 2, 0)).toPoint();
        QTest::mousePress(h.window.get(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= 20; ++i) {
            QTest::mouseMove(h.window.get(), from + QPoint(0, 15 * i));
            QTest::qWait(10);
        }
        QTest::mouseRelease(h.window.get(), Qt::LeftButton, {}, from + QPoint(0, 300));
        QTRY_COMPARE(calls_.refreshAll, (QList<QPair<bool, bool>>{{true, true}}));
    }

    void inviteButton() {
        HomePageHost& h = open();
        h.click(h.item("inviteButton"));
        QTRY_COMPARE(calls_.shareSheets, 1);
        calls_.inviteAnswer = false;
        h.click(h.item("inviteButton"));
        QTRY_COMPARE(messages_.texts(), QStringList{QStringLiteral("get_invite_code_failed")});
        QCOMPARE(calls_.shareSheets, 1);
        // While the code is fetched the button turns and does nothing.
        h.home->flags().setInviteLoading(true);
        h.click(h.item("inviteButton"));
        QTest::qWait(10);
        QCOMPARE(calls_.inviteCodes, 2);
    }

    // The capture menu lists the system proxy, then TUN; the current mode is in the primary colour;
    // a choice closes the menu and runs that mode's handler.
    void pickers() {
        HomePageHost& h = open();
        h.app->setTunMode(true);
        QCOMPARE(text(h.item("captureModePickerText")), QStringLiteral("proxy_mode_tun"));
        h.click(h.item("captureModePickerLabel"));
        QTRY_VERIFY(popupOpen("captureModePickerMenu"));
        QQuickItem* first = h.item("captureModePickerItem0");
        QQuickItem* second = h.item("captureModePickerItem1");
        QVERIFY(first && second);
        QCOMPARE(first->property("title").toString(), QStringLiteral("proxy_mode_proxy"));
        QCOMPARE(second->property("title").toString(), QStringLiteral("proxy_mode_tun"));
        QVERIFY(!first->property("current").toBool() && second->property("current").toBool());
        QVERIFY(first->mapToScene({0, 0}).y() < second->mapToScene({0, 0}).y());
        h.app->setRuleMode(true);
        QCOMPARE(text(h.item("routingModePickerText")), QStringLiteral("smart_mode"));
        // No core here: the switch refuses quietly, but the menu is closed first.
        h.click(h.item("captureModePickerItem0"));
        QTRY_VERIFY(!popupOpen("captureModePickerMenu"));
    }

    void tunWarningNeverShowAgain() {
        HomePageHost& h = open();
        emit h.home->dialogRequested(QStringLiteral("tunWarning"));
        QTRY_VERIFY(popupOpen("tunWarningDialog"));
        h.click(h.item("tunWarningNeverShow"));
        QTRY_VERIFY(!popupOpen("tunWarningDialog"));
        QTRY_COMPARE(prefBool(QString::fromLatin1(pref::NEVER_SHOW_TUN_WARN)), std::optional<bool>(true));
    }

    // The home dialogs have the keyboard: Tab reaches their first action and Return presses it.
    void tunWarningByKeyboard() {
        HomePageHost& h = open();
        h.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
        emit h.home->dialogRequested(QStringLiteral("tunWarning"));
        QTRY_VERIFY(popupOpen("tunWarningDialog"));
        QTest::keyClick(h.window.get(), Qt::Key_Tab);
        QCOMPARE(h.window->activeFocusItem(), h.item("tunWarningNeverShow"));
        QTest::keyClick(h.window.get(), Qt::Key_Return);
        QTRY_VERIFY(!popupOpen("tunWarningDialog"));
        QTRY_COMPARE(prefBool(QString::fromLatin1(pref::NEVER_SHOW_TUN_WARN)), std::optional<bool>(true));
    }

    // Escape dismisses each of them as a tap outside does: no action runs.
    void escapeDismissesTheHomeDialogs_data() {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QByteArray>("dialog");
        QTest::newRow("TUN warning") << "tunWarning" << QByteArray("tunWarningDialog");
        QTest::newRow("no data") << "noData" << QByteArray("noDataDialog");
        QTest::newRow("TUN failed") << "tunConnectFailed" << QByteArray("tunFailedDialog");
    }
    void escapeDismissesTheHomeDialogs() {
        QFETCH(QString, request);
        QFETCH(QByteArray, dialog);
        HomePageHost& h = open();
        h.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
        emit h.home->dialogRequested(request);
        QTRY_VERIFY(popupOpen(dialog.constData()));
        QTest::keyClick(h.window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!popupOpen(dialog.constData()));
        QVERIFY(!popupOpen("trafficResetSheet"));
        QVERIFY(!prefBool(QString::fromLatin1(pref::NEVER_SHOW_TUN_WARN)).has_value());
    }

    // The no-data dialog's confirm closes it and opens the reset sheet; the sheet is open from the
    // frame after it showed until it closed.
    void noDataDialogOpensTheResetSheet() {
        HomePageHost& h = open();
        emit h.home->dialogRequested(QStringLiteral("noData"));
        QTRY_VERIFY(popupOpen("noDataDialog"));
        h.click(h.item("noDataConfirm"));
        QTRY_VERIFY(!popupOpen("noDataDialog"));
        QTRY_VERIFY(popupOpen("trafficResetSheet"));
        QTRY_VERIFY(h.home->flags().resetSheetOpen());
        // The order flow closes it.
        h.home->closeResetSheet();
        QTRY_VERIFY(!popupOpen("trafficResetSheet"));
        QTRY_VERIFY(!h.home->flags().resetSheetOpen());
        // Cancel only closes.
        emit h.home->dialogRequested(QStringLiteral("noData"));
        QTRY_VERIFY(popupOpen("noDataDialog"));
        h.click(h.item("noDataCancel"));
        QTRY_VERIFY(!popupOpen("noDataDialog"));
        QTest::qWait(50);
        QVERIFY(!popupOpen("trafficResetSheet"));
    }

    // The card's reset button: shown when the traffic is used up on an active plan; nothing while
    // an order is created; the sheet on an active plan.
    void resetButton() {
        HomePageHost& h = open();
        QVERIFY(!HomePageHost::shown(h.item("resetDataButton")));
        h.home->flags().setHasTrafficLeft(false);
        QVERIFY(HomePageHost::shown(h.item("resetDataButton")));
        QVERIFY(HomePageHost::shown(h.item("runOutLabel")));
        h.home->flags().setIsOrdering(true);
        h.click(h.item("resetDataButton"));
        QTest::qWait(50);
        QVERIFY(!popupOpen("trafficResetSheet"));
        h.home->flags().setIsOrdering(false);
        h.click(h.item("resetDataButton"));
        QTRY_VERIFY(popupOpen("trafficResetSheet"));
        // The plans button: the plans tab.
        h.home->closeResetSheet();
        QTRY_VERIFY(!popupOpen("trafficResetSheet"));
        h.click(h.item("plansButton"));
        QTRY_COMPARE(calls_.tabs, QList<int>{2});
        // An expired plan: the message instead.
        h.home->flags().setIsPlanActive(false);
        h.home->onResetDataPressed();
        QCOMPARE(messages_.texts(), QStringList{QStringLiteral("reset_data_expire_plan_explain")});
    }

    // The buy button trims the coupon and starts the order; a press while ordering calls nothing.
    void buyButton() {
        HomePageHost& h = open();
        h.page->metaObject()->invokeMethod(h.page, "showResetTrafficSheet");
        QTRY_VERIFY(popupOpen("trafficResetSheet"));
        QQuickItem* field = h.item("couponField");
        // The field takes the row's width beside the button, both inside the window.
        QQuickItem* buy = h.item("buyResetButton");
        QTRY_VERIFY(qAbs(buy->mapToScene(QPointF(buy->width(), 0)).x() - (h.window->width() - 16)) < 1);
        QCOMPARE(field->mapToScene(QPointF(0, 0)).x(), 16.0);
        QVERIFY(field->width() > h.window->width() / 2);
        QVERIFY(HomePageHost::shown(h.item("couponHint")));
        QCOMPARE(text(h.item("couponHint")), QStringLiteral("coupon_hint"));
        field->forceActiveFocus();
        for (QChar c : QStringLiteral(" ABC "))
            QTest::keyClick(h.window.get(), c.toLatin1());
        QCOMPARE(h.home->couponText(), QStringLiteral(" ABC "));
        QVERIFY(!HomePageHost::shown(h.item("couponHint")));
        h.home->flags().setIsOrdering(true);
        h.click(h.item("buyResetButton"));
        QTest::qWait(20);
        QVERIFY(calls_.resetOrders.isEmpty());
        QVERIFY(HomePageHost::shown(h.item("buyResetSpinner")));
        h.home->flags().setIsOrdering(false);
        h.click(h.item("buyResetButton"));
        QTRY_COMPARE(calls_.resetOrders, QStringList{QStringLiteral("ABC")});
        QCOMPARE(text(field), QStringLiteral("ABC"));
        QVERIFY(h.home->validateResetForm());
        // The order flow's validation shows the rule's message under the field.
        h.home->setCouponText(QStringLiteral("AB C"));
        QVERIFY(!h.home->validateResetForm());
        QVERIFY(HomePageHost::shown(h.item("couponError")));
        QCOMPARE(text(h.item("couponError")), QStringLiteral("please_enter_valid_coupon"));
        h.home->setCouponText(QStringLiteral("ABC\n"));
        QVERIFY(!h.home->validateResetForm());
    }

    // The promotion link carries the stored token only to the backend's, the panel's or the
    // official site's host.
    void promotionLink_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("opened");
        QTest::newRow("the backend") << "https://api.kivo.test/promo?lang=en"
                                     << "https://api.kivo.test/promo?lang=en&token=tok-123";
        QTest::newRow("the official site") << "https://www.kivo.test/p?lang=en"
                                           << "https://www.kivo.test/p?lang=en&token=tok-123";
        QTest::newRow("a foreign host") << "https://promo.example.com/x?lang=en"
                                        << "https://promo.example.com/x?lang=en";
        QTest::newRow("not a web address") << "file:///tmp/x"
                                           << "";
    }
    void promotionLink() {
        QFETCH(QString, url);
        QFETCH(QString, opened);
        InstallSettings settings;
        settings.apiBaseUrl = QStringLiteral("https://api.kivo.test/default/kivoapi");
        settings.officialSite = QStringLiteral("https://www.kivo.test");
        ApiClient client(settings);
        registry().putShared<ApiClient>(&client);
        auto launcher = std::make_unique<RecordingUrlLauncher>();
        RecordingUrlLauncher* launched = launcher.get();
        UrlLauncher::install(std::move(launcher));
        HomeDemo demo;
        demo.promotion = true;
        HomePageHost& h = open(800, {}, demo);
        runTask([]() -> QCoro::Task<> {
            co_await setStringPreference(QString::fromLatin1(pref::token), QStringLiteral("tok-123"));
        });
        Json config = h.home->flags().promotionConfig();
        config["en"]["url"] = url.toStdString();
        h.home->flags().setPromotionConfig(config);
        h.home->openPromotionLink(QStringLiteral("en"));
        if (opened.isEmpty()) {
            QTest::qWait(50);
            QVERIFY(launched->launched.isEmpty());
        } else {
            QTRY_COMPARE(launched->launched.size(), 1);
            QCOMPARE(launched->launched[0].url.toString(QUrl::FullyEncoded), opened);
        }
        UrlLauncher::install(nullptr);
        registry().remove<ApiClient>();
    }

    // Shown only with an image of the page's web language; a drop on the target hides it.
    void promotionDropHides() {
        HomeDemo demo;
        demo.promotion = true;
        HomePageHost& h = open(800, {}, demo);
        QQuickItem* element = h.item("panelElement");
        QVERIFY(HomePageHost::shown(element));
        QCOMPARE(element->width(), 120.0);
        const QPoint from = element->mapToScene(QPointF(60, 60)).toPoint();
        QTest::mousePress(h.window.get(), Qt::LeftButton, {}, from);
        QPoint at = from;
        for (const QPoint& to : {QPoint(200, 500), QPoint(150, 780)}) {
            for (int i = 1; i <= 8; ++i) {
                QTest::mouseMove(h.window.get(), at + (to - at) * i / 8);
                QTest::qWait(40);
            }
            at = to;
        }
        QTest::qWait(350);
        QTest::mouseMove(h.window.get(), at + QPoint(1, 0));
        QTest::qWait(150);
        QTest::mouseRelease(h.window.get(), Qt::LeftButton, {}, at + QPoint(1, 0));
        QTRY_VERIFY(h.home->flags().promotionHidden());
        QVERIFY(!HomePageHost::shown(element));
        // Without an image for the language nothing floats, and the flag stays as it was.
        h.home->flags().setPromotionHidden(false);
        QTRY_VERIFY(HomePageHost::shown(element));
        h.home->flags().setPromotionConfig(Json::parse(R"({"enable": true, "zh": {"url": "x"}})"));
        QTRY_VERIFY(!HomePageHost::shown(element));
        QVERIFY(!h.home->flags().promotionHidden());
    }

    // The dev backend's demo promotion, fetched by the scheduler as the client does, floats its
    // button in both web languages.
    void demoPromotionFloats() {
        const QString settingsPath = qEnvironmentVariable("KIVO_SETTINGS_FILE");
        InstallSettings settings;
        QVERIFY(loadInstallSettingsFile(settingsPath, settings));
        DevBackend backend(settingsPath, sourceDir() + QStringLiteral("/devbackend/demo-data.json"));
        QVERIFY(backend.isRunning());
        settings.apiBaseUrl = backend.url(QStringLiteral("/default/kivoapi"));
        settings.testHttpProxy.clear();
        ApiClient client(settings);
        const AppControllers set = constructAppControllerSet(client);
        const std::unique_ptr<QObject> owner(set.app);
        for (QObject* c : std::initializer_list<QObject*>{set.user, set.subscribe, set.server, set.plan,
                                                          set.notice, set.order})
            c->setParent(owner.get());
        KeptNodesSteps steps(set.server);
        RefreshScheduler scheduler(set, &client, steps);
        HomePageHost& h = open();
        QVERIFY(h.home->flags().promotionHidden());
        scheduler.setHomeFlags(h.flags.get());
        runTask([&]() -> QCoro::Task<> { co_await scheduler.refreshPromotion(); });
        QVERIFY(!h.home->flags().promotionHidden());
        QTRY_VERIFY(HomePageHost::shown(h.item("panelElement")));
        for (const char* language : {"zh", "en"}) {
            const Json entry = promotionEntry(h.home->flags().promotionConfig(), QString::fromLatin1(language));
            QVERIFY2(promotionIconUrl(entry).isValid(), language);
            QVERIFY2(entry.value("url", std::string()).find("lang=") != std::string::npos, language);
        }
    }

    // The nine steps, "next" on the first eight, "finish" on the last, which ends the tour.
    void homeTour() {
        HomePageHost& h = open();
        emit h.home->homeTourRequested();
        QTRY_VERIFY(popupOpen("homeTour"));
        QObject* tour = popup("homeTour");
        QCOMPARE(QQmlProperty::read(tour, QStringLiteral("steps")).toList().size(), 9);
        const QStringList texts{"home_intro_0", "home_intro_1", "home_intro_2",
                                "home_intro_3", "home_intro_4", "home_intro_4_1",
                                "home_intro_5", "home_intro_6", "home_intro_7"};
        for (int step = 0; step < 9; ++step) {
            QCOMPARE(tour->property("current").toInt(), step);
            QCOMPARE(text(h.item("tourText")), texts[step]);
            QCOMPARE(text(h.item("tourButtonText")), QString::fromLatin1(step < 8 ? "next" : "finish"));
            h.click(h.item("tourButton"));
        }
        QTRY_VERIFY(!popupOpen("homeTour"));
    }

    void headerBadge() {
        HomePageHost& h = open();
        QVERIFY(HomePageHost::shown(h.item("noticeBadge")));
        QCOMPARE(text(h.item("noticeBadgeText")), QStringLiteral("2"));
        h.app->setUnreadNoticeCount(12);
        QCOMPARE(text(h.item("noticeBadgeText")), QStringLiteral("12"));
        h.app->setUnreadNoticeCount(0);
        QVERIFY(!HomePageHost::shown(h.item("noticeBadge")));
    }

    // The ticker shows the unread notice at the ticker's index.
    void ticker() {
        HomePageHost& h = open();
        QCOMPARE(text(h.item("noticeTickerTitle")),
                 QStringLiteral("Maintenance tonight 02:00 — HK nodes restart"));
        h.home->flags().setNoticeIndex(1);
        QTRY_COMPARE(text(h.item("noticeTickerTitle")), QStringLiteral("New Japan nodes are online"));
        h.notices->setUnreadNotices({});
        QVERIFY(!HomePageHost::shown(h.item("noticeTicker")));
    }
};

QTEST_MAIN(TestHomePage)
#include "test_home_page.moc"
