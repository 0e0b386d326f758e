// The home cards' views over real controllers: each card's one value follows its own inputs and
// tells only its own change, the same value again tells nothing, and once an input is gone the
// views keep their last values and read nothing more.
// No translation table is installed, so a key stands for its text.

#include "screens/home/HomeCardViews.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

using namespace kivo;

namespace {

// Holds the inputs of one HomeCardViews, declared before `views` so they exist when it is built;
// each test changes these fields and reads the cards back from `views`.
struct World {
    HomeFlags flags;
    AppController app;
    UserController user;
    SubscribeController subscribe;
    ServerController servers;
    NoticeController notices;
    std::unique_ptr<HomeCardViews> views;

    // The default height of 800 is the tall layout; theShortLayout passes 760 for the short one.
    // Per test_home_cards, 799 is still short and 800 is tall.
    explicit World(qreal windowHeight = 800) {
        views = std::make_unique<HomeCardViews>(flags, app, user, subscribe, servers, notices, nullptr,
                                                windowHeight);
    }
    // The views are reset in the destructor body, so they are gone before any controller they read
    // is destroyed.
    ~World() { views.reset(); }
};

// One spy per card, in the order of `kCards`.
constexpr const char* kCards[] = {"connect", "subscription", "node", "notice", "promotion"};

// Spies on every card's change signal, attached after construction, so values read at construction
// count nothing.
struct Spies {
    explicit Spies(HomeCardViews* views)
        : all{QSignalSpy(views, &HomeCardViews::connectChanged),
              QSignalSpy(views, &HomeCardViews::subscriptionChanged),
              QSignalSpy(views, &HomeCardViews::nodeChanged),
              QSignalSpy(views, &HomeCardViews::noticeChanged),
              QSignalSpy(views, &HomeCardViews::promotionChanged)} {}
    // The cards that told a change, each with its count ("node 1").
    QStringList told() const {
        // Cards with a zero count are skipped, so a change no card reads gives an empty list.
        // Joined, that is an empty string, which matches the QString() of the "a flag no card
        // reads" row.
        QStringList out;
        for (size_t i = 0; i < std::size(kCards); ++i)
            if (all[i].count())
                out << QStringLiteral("%1 %2").arg(QLatin1String(kCards[i])).arg(all[i].count());
        return out;
    }
    // Indexed with the same `i` as kCards, so the five spies must keep the order and count of
    // those five names.
    QSignalSpy all[5];
};

using Change = std::function<void(World&)>;
using Check = std::function<bool(const HomeCardViews&)>;

// Sets only an id and a title, which is all the ticker and the badge rows need.
NoticeInfo notice(int id, const char* title) {
    NoticeInfo n;
    n.id = id;
    n.title = QString::fromUtf8(title);
    return n;
}

// The icon sits only under "en", which startsFromTheInputs shows as the views' web language, so
// this config both shows the promotion and gives it this icon URL.
Json promotionConfig() {
    return Json::parse("{\"enable\": true, \"en\": {\"float_icon\": \"https://kivo.test/icon.png\"}}");
}

} // namespace

// Change and Check are std::function types; they must be declared as metatypes before QTest data
// columns can carry them.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Check)

class TestHomeCardViews : public QObject {
    Q_OBJECT
private slots:
    // Each card has its values as soon as the views are built from untouched controllers, with no
    // signal needed.
    void startsFromTheInputs() {
        World w;
        const HomeCardViews& v = *w.views;
        QCOMPARE(v.connectCard().title, QStringLiteral("disconnected"));
        QCOMPARE(v.connectCard().subtitle, QStringLiteral("tap_to_connect"));
        QCOMPARE(v.node().nodeName, QStringLiteral("--"));
        QVERIFY(!v.notice().badgeShown);
        QVERIFY(!v.promotion().shown());
        QCOMPARE(v.promotion().webLanguage, QStringLiteral("en"));
    }

    // A change reaches the one card that reads it, once; the same change again tells nothing.
    void eachCardTellsItsOwnChange_data() {
        // A row is one change, the comma-joined told() string expected after it, and a check of
        // the card values it leads to.
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("told");
        QTest::addColumn<Check>("check");
        QTest::newRow("switching on")
            << Change([](World& w) { w.flags.setIsSwitching(true); }) << QStringLiteral("connect 1")
            << Check([](const HomeCardViews& v) {
                   return v.connectCard().title == QLatin1String("connecting") && v.connectCard().busy;
               });
        // Each of the two setters tells the connect card once, hence "connect 2". The 61 seconds
        // are shown as hours, minutes and seconds: "00:01:01".
        QTest::newRow("a connected second") << Change([](World& w) {
            w.app.setConnected(true);
            w.app.setConnectedSeconds(61);
        }) << QStringLiteral("connect 2") << Check([](const HomeCardViews& v) {
            return v.connectCard().subtitle == QLatin1String("00:01:01") && v.connectCard().green;
        });
        QTest::newRow("the plan runs out")
            << Change([](World& w) { w.flags.setIsPlanActive(false); }) << QStringLiteral("subscription 1")
            << Check([](const HomeCardViews& v) {
                   return !v.subscription().statusGreen &&
                          v.subscription().statusText == QLatin1String("inactive");
               });
        // One published subscription is one change of the subscription card, although it carries
        // both the usage (25 of 100 GB) and the plan name.
        QTest::newRow("a subscription") << Change([](World& w) {
            SubscribeInfo s;
            s.d = 25 * kBytesPerGB;
            s.transfer_enable = 100 * kBytesPerGB;
            PlanInfo plan;
            plan.name = QStringLiteral("Monthly");
            s.plan = plan;
            w.subscribe.publishSubscription(s);
        }) << QStringLiteral("subscription 1")
                                        << Check([](const HomeCardViews& v) {
                                               return v.subscription().planName == QLatin1String("Monthly");
                                           });
        // Two setters, two changes of the node card. The one node of the one group becomes the
        // node name, and its ping of 86 becomes the chip "86ms".
        QTest::newRow("groups and latencies") << Change([](World& w) {
            w.servers.setGroups({{QStringLiteral("HK"), {QStringLiteral("Hong Kong 01")}}});
            w.servers.setNodePings({{QStringLiteral("Hong Kong 01"), 86}});
        }) << QStringLiteral("node 2") << Check([](const HomeCardViews& v) {
            return v.node().nodeName == QLatin1String("Hong Kong 01") && v.node().chipShown &&
                   v.node().chipText == QLatin1String("86ms");
        });
        // Three inputs give three notice changes. Notice index 1 picks the second unread notice,
        // "New nodes", for the ticker, and the unread count gives the badge "2".
        QTest::newRow("unread notices") << Change([](World& w) {
            w.notices.setUnreadNotices({notice(1, "Maintenance"), notice(2, "New nodes")});
            w.app.setUnreadNoticeCount(2);
            w.flags.setNoticeIndex(1);
        }) << QStringLiteral("notice 3") << Check([](const HomeCardViews& v) {
            return v.notice().badgeShown && v.notice().badgeText == QLatin1String("2") &&
                   v.notice().tickerShown && v.notice().tickerTitle == QLatin1String("New nodes");
        });
        QTest::newRow("a promotion") << Change(
                                            [](World& w) { w.flags.setPromotionConfig(promotionConfig()); })
                                     << QStringLiteral("promotion 1") << Check([](const HomeCardViews& v) {
                                            return v.promotion().shown() &&
                                                   v.promotion().iconUrl ==
                                                       QUrl(QStringLiteral("https://kivo.test/icon.png"));
                                        });
        // The expected told string is empty: no spy may fire. The check passes on any values.
        QTest::newRow("a flag no card reads")
            << Change([](World& w) { w.flags.setIsOrdering(true); }) << QString()
            << Check([](const HomeCardViews&) { return true; });
    }
    void eachCardTellsItsOwnChange() {
        QFETCH(Change, change);
        QFETCH(QString, told);
        QFETCH(Check, check);
        World w;
        Spies spies(w.views.get());
        // The first change: the spies must count exactly the row's cards.
        change(w);
        QCOMPARE(spies.told().join(QLatin1Char(',')), told);
        QVERIFY(check(*w.views));
        // The same change a second time sets equal values, so every count must stay as it was
        // after the first.
        change(w);
        QCOMPARE(spies.told().join(QLatin1Char(',')), told);
    }

    // The short layout has no ticker or bars; the badge still counts.
    void theShortLayout() {
        // At 760 the short layout holds: the ticker stays hidden even with an unread notice, and
        // the bars are hidden, but the badge still shows.
        World w(760);
        w.notices.setUnreadNotices({notice(1, "Maintenance")});
        w.app.setUnreadNoticeCount(1);
        QVERIFY(!w.views->notice().tickerShown);
        QVERIFY(w.views->notice().badgeShown);
        QVERIFY(!w.views->subscription().barsShown);
    }

    // A selection outside the groups is put back on the next turn of the event loop, not at once.
    void selectionIsPutBackOnTheNextTurn() {
        World w;
        w.servers.setGroups({{QStringLiteral("HK"), {QStringLiteral("Hong Kong 01")}}});
        // Group 3 is outside the one group. The correction is queued, so right after the call the
        // index is still 3 and the node reads "--". QTRY_COMPARE spins the event loop until the
        // index is put back to 0 and the name follows.
        w.app.setSelectedGroupIndex(3);
        QCOMPARE(w.app.selectedGroupIndex(), 3);
        QCOMPARE(w.views->node().nodeName, QStringLiteral("--"));
        QTRY_COMPARE(w.app.selectedGroupIndex(), 0);
        QCOMPARE(w.views->node().nodeName, QStringLiteral("Hong Kong 01"));
    }

    // Once an input is destroyed the views read nothing more: the last values stay and no change
    // of the other inputs reaches them, nor does a queued correction.
    void aGoneInputLeavesTheLastValues() {
        World w;
        // World's own views go first, so that only these new views, over a servers controller the
        // test can destroy, listen to the inputs.
        w.views.reset();
        auto servers = std::make_unique<ServerController>();
        servers->setGroups({{QStringLiteral("JP"), {QStringLiteral("Tokyo 01")}}});
        HomeCardViews views(w.flags, w.app, w.user, w.subscribe, *servers, w.notices, nullptr, 800);
        QCOMPARE(views.node().nodeName, QStringLiteral("Tokyo 01"));
        w.app.setConnected(true);
        // Kept as a copy to compare with the whole card state after the servers are gone.
        const ConnectCardState connected = views.connectCard();
        QCOMPARE(connected.title, QStringLiteral("connected"));
        // A correction is queued, then the groups' controller goes.
        w.app.setSelectedGroupIndex(4);
        QCOMPARE(views.node().nodeName, QStringLiteral("--"));
        servers.reset();
        // Attached after the destruction, so the spies count only what the later changes and the
        // correction might tell.
        Spies spies(&views);
        w.flags.setIsSwitching(true);
        w.app.setConnected(false);
        w.notices.setUnreadNotices({notice(1, "Maintenance")});
        w.flags.setPromotionConfig(promotionConfig());
        // Delivers the queued correction. The direct call after it must be a no-op too: the app's
        // index stays 4 and no spy fires.
        QCoreApplication::processEvents();
        views.correctSelection();
        QCOMPARE(spies.told(), QStringList());
        QVERIFY(views.connectCard() == connected);
        QCOMPARE(views.node().nodeName, QStringLiteral("--"));
        QCOMPARE(w.app.selectedGroupIndex(), 4);
    }

    // The connect card's pickers show the app's modes from the start: a mode change redraws its own
    // picker's label and rows once and leaves the other alone; a row chosen with no home
    // controller changes nothing.
    void modePickersFollowTheAppsModes() {
        World w;
        // Both pickers are taken from the views. Per test_home_cards' pickerMenus, capture row 0
        // is the system proxy and row 1 is TUN; routing row 0 is smart mode.
        ModePickerModel* capture = w.views->capturePicker();
        ModePickerModel* routing = w.views->routingPicker();
        QCOMPARE(capture->kind(), ModePickerModel::Capture);
        QCOMPARE(routing->kind(), ModePickerModel::Routing);
        // The CurrentRole of rows 0 and 1 as one pair, so a single comparison checks which row is
        // current.
        const auto current = [](const ModePickerModel* m) {
            return QList<bool>{m->data(m->index(0), ModePickerModel::CurrentRole).toBool(),
                               m->data(m->index(1), ModePickerModel::CurrentRole).toBool()};
        };
        // The default app modes are TUN on and rule mode off, so row 1 of each picker is current.
        QCOMPARE(capture->labelText(), QStringLiteral("proxy_mode_tun"));
        QCOMPARE(current(capture), (QList<bool>{false, true}));
        QCOMPARE(routing->labelText(), QStringLiteral("all_proxy_mode"));
        QCOMPARE(current(routing), (QList<bool>{false, true}));

        QSignalSpy captureLabel(capture, &ModePickerModel::labelChanged);
        QSignalSpy captureRows(capture, &QAbstractItemModel::dataChanged);
        QSignalSpy routingLabel(routing, &ModePickerModel::labelChanged);
        // Turning TUN off must emit exactly one label change and one dataChanged on the capture
        // picker, and nothing on the routing picker.
        w.app.setTunMode(false);
        QCOMPARE(captureLabel.count(), 1);
        QCOMPARE(captureRows.count(), 1);
        QCOMPARE(routingLabel.count(), 0);
        QCOMPARE(capture->labelText(), QStringLiteral("proxy_mode_proxy"));
        QCOMPARE(capture->labelIconIndex(), 1);
        QCOMPARE(current(capture), (QList<bool>{true, false}));

        // Rule mode on redraws only the routing picker; the capture label count stays 1 from
        // before.
        w.app.setRuleMode(true);
        QCOMPARE(routingLabel.count(), 1);
        QCOMPARE(captureLabel.count(), 1);
        QCOMPARE(routing->labelText(), QStringLiteral("smart_mode"));
        QCOMPARE(routing->labelIconIndex(), 0);
        QCOMPARE(current(routing), (QList<bool>{true, false}));

        // World passes no home controller, so choosing a row must leave the app's modes as they
        // were: rule mode on, TUN off.
        routing->choose(1);
        capture->choose(1);
        QVERIFY(w.app.ruleMode());
        QVERIFY(!w.app.tunMode());
    }

    // What the page calls: none while a controller is missing; a second build for the same owner
    // (a changed input) retires the first.
    void thePageBuildsThemOverItsInputs() {
        World w;
        QObject owner;
        HomeCards cards;
        // With the servers controller missing, build returns null and makes nothing.
        QCOMPARE(
            cards.build(&w.flags, &w.app, &w.user, &w.subscribe, nullptr, &w.notices, nullptr, 800, &owner),
            nullptr);
        // A QPointer turns null once its object is destroyed, which lets the test wait for the
        // first build to be retired.
        QPointer<HomeCardViews> tall = cards.build(&w.flags, &w.app, &w.user, &w.subscribe, &w.servers,
                                                   &w.notices, nullptr, 800, &owner);
        QVERIFY(tall && tall->parent() == &owner);
        w.notices.setUnreadNotices({notice(1, "Maintenance")});
        QVERIFY(tall->notice().tickerShown);
        // A second build for the same owner at 760 gives short-layout views, and the tall ones
        // must go.
        QPointer<HomeCardViews> shorter = cards.build(&w.flags, &w.app, &w.user, &w.subscribe, &w.servers,
                                                      &w.notices, nullptr, 760, &owner);
        QVERIFY(shorter && !shorter->notice().tickerShown);
        // The retirement is not immediate, so QTRY_VERIFY spins the event loop until the first
        // views are destroyed; then only one child is left under the owner.
        QTRY_VERIFY(!tall);
        QCOMPARE(owner.findChildren<HomeCardViews*>().size(), 1);
    }
};

// The application object and event loop that the QTRY checks and the queued corrections need.
QTEST_MAIN(TestHomeCardViews)
#include "test_home_card_views.moc"
