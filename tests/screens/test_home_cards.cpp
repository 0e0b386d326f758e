// What the home tab's cards show, decided in C++: the connect card's phases (test_home_controller
// has the connected time), the coupon rule, the pickers' menus, the subscription card's texts and
// bars, the node card's selection correction, badge and latency chip, the ticker's title, the
// promotion's addresses and the tour.
// No translation table is installed, so a key stands for its text.

#include "data/CouponCode.h"
#include "screens/LatencyChip.h"
#include "screens/home/HomeCardStates.h"

#include <QFloat16>
#include <QTest>

using namespace kivo;

namespace {
// 2^30 bytes, so rows state sizes in whole GB: 25*GB used of 100*GB reads "75.00/100.00 GB".
constexpr qint64 GB = 1073741824LL;

// The used bytes, the plan's reset method and the reset day. The plan is always "Monthly"; the
// total transfer comes from the user, not from here.
SubscribeInfo subscription(qint64 usedBytes, std::optional<qint64> method, std::optional<qint64> resetDay) {
    SubscribeInfo s;
    s.d = usedBytes;
    s.reset_day = resetDay;
    PlanInfo plan;
    plan.name = QStringLiteral("Monthly");
    plan.reset_traffic_method = method;
    s.plan = plan;
    return s;
}

// The card takes the total from the user, so a missing user, as in the "no user info" row, hides
// the remaining text.
UserInfo user(qint64 transfer) {
    UserInfo u;
    u.transfer_enable = transfer;
    return u;
}

// Ordered groups "G0", "G1", ... whose nodes are named "g<group>n<index>". For example, groups({2,
// 3}) gives G0 with g0n0 and g0n1, and G1 with three nodes; a count of 0 gives an empty group.
NodeGroupMap groups(std::initializer_list<int> counts) {
    NodeGroupMap out;
    int g = 0;
    for (int count : counts) {
        QStringList nodes;
        for (int i = 0; i < count; ++i)
            nodes << QStringLiteral("g%1n%2").arg(g).arg(i);
        out.push_back({QStringLiteral("G%1").arg(g++), nodes});
    }
    return out;
}

// The card at a window height with a plan (inputs), and what it shows (the rest); a row names only
// what differs from a tall window with an active plan and traffic left.
struct LayoutRow {
    qreal height = 800;
    bool planActive = true;
    bool trafficLeft = true;
    // The fields from `tall` on are the expectations. Their defaults, tall with no reset button
    // and no gap, are what an 800 window with an active plan and traffic left shows.
    bool tall = true;
    bool resetButton = false;
    bool gap = false;
};
} // namespace

// Each type used as a QTest data column must be a declared metatype.
Q_DECLARE_METATYPE(LayoutRow)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<NodeSelection>)
Q_DECLARE_METATYPE(ConnectCardInputs)
Q_DECLARE_METATYPE(NodeSelection)
Q_DECLARE_METATYPE(NodeGroupMap)

class TestHomeCards : public QObject {
    Q_OBJECT
private slots:
    // ---- connect card

    void connectCardPhases_data() {
        QTest::addColumn<ConnectCardInputs>("in");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("green");
        QTest::addColumn<bool>("busy");
        // Turns the C strings into QStrings, so each row fits on one line.
        auto row = [](const char* name, ConnectCardInputs in, const char* title, const char* subtitle,
                      bool green, bool busy) {
            QTest::newRow(name) << in << QString::fromUtf8(title) << QString::fromUtf8(subtitle) << green
                                << busy;
        };
        // Starting outranks switching and connected: the title is always "init_ing" with busy set,
        // while green still follows connected.
        row("starting and switching", {.starting = true, .switching = true}, "init_ing", "", false, true);
        row("starting while connected", {.starting = true, .connected = true, .connectedSeconds = 10},
            "init_ing", "", true, true);
        // Checking alone is busy but keeps the disconnected subtitle.
        row("checking only", {.checking = true}, "testing_ling", "tap_to_connect", false, true);
        row("connecting", {.switching = true}, "connecting", "", false, true);
        // 3661 seconds is 1 h 1 min 1 s, shown as "01:01:01".
        row("connected", {.connected = true, .connectedSeconds = 3661}, "connected", "01:01:01", true, false);
        // Switching with switchingOn false while connected is the disconnecting phase: no subtitle
        // and not green.
        row("disconnecting",
            {.switching = true, .switchingOn = false, .connected = true, .connectedSeconds = 50},
            "disconnecting", "", false, true);
        row("disconnected", {}, "disconnected", "tap_to_connect", false, false);
    }
    void connectCardPhases() {
        QFETCH(ConnectCardInputs, in);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(bool, green);
        QFETCH(bool, busy);
        const ConnectCardState s = connectCardState(in);
        QCOMPARE(s.titleKey, title);
        QCOMPARE(s.subtitle, subtitle);
        QCOMPARE(s.green, green);
        QCOMPARE(s.busy, busy);
        // In every row the connected icon follows the connected input alone.
        QCOMPARE(s.connectedIcon, in.connected);
    }

    // ---- coupon

    void couponCodes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // An empty code is accepted. Any blank, line break or letter outside ASCII rejects the
        // code, and trimming first turns " ABC " valid.
        QTest::newRow("empty") << "" << true;
        QTest::newRow("letters and digits") << "ABC123" << true;
        QTest::newRow("lower case") << "newyear" << true;
        QTest::newRow("inner blank") << "abc 123" << false;
        QTest::newRow("a letter outside ASCII") << QStringLiteral("ÄBC") << false;
        QTest::newRow("a final line break") << "ABC\n" << false;
        QTest::newRow("a first line break") << "\nABC" << false;
        QTest::newRow("blanks around") << " ABC " << false;
        QTest::newRow("blanks around, trimmed") << QStringLiteral(" ABC ").trimmed() << true;
    }
    void couponCodes() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        // No error means valid; every rejection carries the same message key.
        const auto error = validateCouponCode(text);
        QCOMPARE(!error.has_value(), valid);
        if (error) QCOMPARE(*error, QStringLiteral("please_enter_valid_coupon"));
    }

    // ---- pickers

    void pickerMenus() {
        // The capture menu lists the system proxy, then TUN, with the 8 gap after the first.
        const auto capture = captureModeItems(true);
        // Two items, system proxy then TUN. The icon codes are compared as given.
        QCOMPARE(capture.size(), 2);
        QCOMPARE(capture[0].titleKey, QStringLiteral("proxy_mode_proxy"));
        QCOMPARE(capture[0].iconCode, 0xF013);
        QCOMPARE(capture[0].gapAfter, 8.0);
        QCOMPARE(capture[1].titleKey, QStringLiteral("proxy_mode_tun"));
        QCOMPARE(capture[1].iconCode, 0x23);
        // With TUN on (the `true` argument), the TUN item is the current one.
        QVERIFY(!capture[0].current && capture[1].current);
        QCOMPARE(captureModeLabel(true).iconCode, 0xE97B);
        QCOMPARE(captureModeLabel(false).titleKey, QStringLiteral("proxy_mode_proxy"));
        // Rule mode: the "smart_mode" label with the rule icon, its item current.
        const auto routing = routingModeItems(true);
        QCOMPARE(routing[0].titleKey, QStringLiteral("smart_mode"));
        QVERIFY(routing[0].current && !routing[1].current);
        QCOMPARE(routingModeLabel(true).titleKey, QStringLiteral("smart_mode"));
        QCOMPARE(routingModeLabel(true).iconCode, 0xEEFB);
        QCOMPARE(routingModeLabel(false).iconCode, 0xEE6F);
    }

    // ---- subscription card

    void noSubscription() {
        // A user but no subscription: every text is a placeholder, the reset fraction is 0 and no
        // reset button shows.
        SubscriptionInputs in;
        in.user = user(100 * GB);
        const SubscriptionCardState s = subscriptionCardState(in);
        QCOMPARE(s.planName, QStringLiteral("--"));
        QVERIFY(!s.active);
        QCOMPARE(s.statusText, QStringLiteral("inactive"));
        QCOMPARE(s.expiryText, QStringLiteral("--"));
        QCOMPARE(s.remainingText, QStringLiteral("--"));
        QCOMPARE(s.resetText, QStringLiteral("-- days"));
        QCOMPARE(s.resetFraction, 0.0);
        QVERIFY(!s.resetButtonShown);
    }

    void statusAndExpiry() {
        SubscriptionInputs in;
        in.user = user(GB);
        // No usage, reset method 0, reset day 1.
        in.subscription = subscription(0, 0, 1);
        // Active without an expiry: "no_expire", green.
        SubscriptionCardState s = subscriptionCardState(in);
        QVERIFY(s.active && s.statusGreen);
        QCOMPARE(s.expiryText, QStringLiteral("no_expire"));
        // An expiry in local time.
        in.subscription->expired_at = 1767225600;
        s = subscriptionCardState(in);
        QCOMPARE(s.expiryText, formatLocalTime(1767225600000));
        QCOMPARE(s.expiryText.size(), 19);
        // Plan active but the subscription has no plan and no expiry: red icon and "inactive",
        // the texts green, expiry "--".
        in.subscription->plan.reset();
        in.subscription->expired_at.reset();
        s = subscriptionCardState(in);
        QVERIFY(!s.active);
        QCOMPARE(s.statusText, QStringLiteral("inactive"));
        QVERIFY(s.statusGreen);
        QCOMPARE(s.expiryText, QStringLiteral("--"));
        // The plan expired: red.
        in.planActive = false;
        QVERIFY(!subscriptionCardState(in).statusGreen);
    }

    void remainingData_data() {
        // The remaining fraction is (transfer - used) / transfer, floored at 0, e.g. (100-25)/100
        // = 0.75. Overuse keeps a negative text, "-10.00". A zero transfer with nothing used gives
        // 1.0, and no user gives 0 with the text hidden and empty.
        QTest::addColumn<std::optional<qint64>>("transfer");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qreal>("fraction");
        QTest::addColumn<bool>("textShown");
        QTest::addColumn<QString>("text");
        QTest::newRow("100 GB, 25 used")
            << std::optional<qint64>(100 * GB) << 25 * GB << 0.75 << true << "75.00/100.00 GB";
        QTest::newRow("used up and more")
            << std::optional<qint64>(100 * GB) << 110 * GB << 0.0 << true << "-10.00/100.00 GB";
        QTest::newRow("nothing, nothing used")
            << std::optional<qint64>(0) << qint64(0) << 1.0 << true << "0.00/0.00 GB";
        QTest::newRow("nothing, some used")
            << std::optional<qint64>(0) << GB << 0.0 << true << "-1.00/0.00 GB";
        QTest::newRow("no user info") << std::optional<qint64>() << 25 * GB << 0.0 << false << "";
    }
    void remainingData() {
        QFETCH(std::optional<qint64>, transfer);
        QFETCH(qint64, used);
        QFETCH(qreal, fraction);
        QFETCH(bool, textShown);
        QFETCH(QString, text);
        SubscriptionInputs in;
        if (transfer) in.user = user(*transfer);
        in.subscription = subscription(used, 1, 15);
        const SubscriptionCardState s = subscriptionCardState(in);
        QCOMPARE(s.remainingFraction, fraction);
        QCOMPARE(s.remainingTextShown, textShown);
        QCOMPARE(s.remainingText, text);
    }

    // The fraction is day/31 for methods 0 and 1 and a missing method, e.g. 15/31, and day/365 for
    // methods 3 and 4, so 365 gives 1.0. Any other method, including 2, 7 and -1, gives 1.0. A day
    // of 1 reads "1 day", and no day gives 0 with "-- days".
    void nextReset_data() {
        QTest::addColumn<std::optional<qint64>>("method");
        QTest::addColumn<std::optional<qint64>>("day");
        QTest::addColumn<qreal>("fraction");
        QTest::addColumn<QString>("text");
        using O = std::optional<qint64>;
        QTest::newRow("monthly, 15") << O(1) << O(15) << 15.0 / 31 << "15 days";
        QTest::newRow("first of month, 1") << O(0) << O(1) << 1.0 / 31 << "1 day";
        QTest::newRow("no method, 10") << O() << O(10) << 10.0 / 31 << "10 days";
        QTest::newRow("annual, 200") << O(4) << O(200) << 200.0 / 365 << "200 days";
        QTest::newRow("first of year, 365") << O(3) << O(365) << 1.0 << "365 days";
        QTest::newRow("no reset") << O(2) << O(3) << 1.0 << "3 days";
        QTest::newRow("an unknown method") << O(7) << O(3) << 1.0 << "3 days";
        QTest::newRow("a negative method") << O(-1) << O(3) << 1.0 << "3 days";
        QTest::newRow("no reset day") << O(1) << O() << 0.0 << "-- days";
    }
    void nextReset() {
        QFETCH(std::optional<qint64>, method);
        QFETCH(std::optional<qint64>, day);
        QFETCH(qreal, fraction);
        QFETCH(QString, text);
        SubscriptionInputs in;
        in.user = user(GB);
        in.subscription = subscription(0, method, day);
        const SubscriptionCardState s = subscriptionCardState(in);
        // The fractions are quotients, so they are compared with a tolerance rather than exactly.
        QVERIFY(qAbs(s.resetFraction - fraction) < 1e-9);
        QCOMPARE(s.resetText, text);
    }

    // The tall layout starts at a height of 800. Used-up traffic shows the reset button and its
    // gap only while the plan is active.
    void layoutAndButtons_data() {
        QTest::addColumn<LayoutRow>("row");
        QTest::newRow("760") << LayoutRow{.height = 760, .tall = false};
        QTest::newRow("799") << LayoutRow{.height = 799, .tall = false};
        QTest::newRow("800") << LayoutRow{};
        QTest::newRow("used up") << LayoutRow{.trafficLeft = false, .resetButton = true, .gap = true};
        QTest::newRow("used up, plan expired") << LayoutRow{.planActive = false, .trafficLeft = false};
    }
    void layoutAndButtons() {
        QFETCH(LayoutRow, row);
        // The binding takes LayoutRow's fields in declaration order, so the names here must keep
        // that order.
        const auto [height, planActive, trafficLeft, tall, resetButton, gap] = row;
        SubscriptionInputs in;
        in.user = user(GB);
        in.subscription = subscription(0, 1, 1);
        in.planActive = planActive;
        in.trafficLeft = trafficLeft;
        in.tall = isTallLayout(height);
        const SubscriptionCardState s = subscriptionCardState(in);
        QCOMPARE(s.barsShown, tall);
        QCOMPARE(s.buttonsShown, tall);
        QCOMPARE(s.resetButtonShown, resetButton);
        QCOMPARE(s.resetGapShown, gap);
        // The run-out notice follows trafficLeft alone, whatever the plan or the layout.
        QCOMPARE(s.runOutShown, !trafficLeft);
        QCOMPARE(s.plansButtonText, QStringLiteral("subscribe/changeplans_blank_ahead"));
    }

    // With no refresh time yet, the text ends in "--"; otherwise it ends in the local time of that
    // refresh.
    void lastUpdate() {
        SubscriptionInputs in;
        QCOMPARE(subscriptionCardState(in).lastUpdateText, QStringLiteral("last_update --"));
        in.lastRefreshMs = 1767225600000;
        QCOMPARE(subscriptionCardState(in).lastUpdateText, "last_update " + formatLocalTime(1767225600000));
    }

    // ---- node card

    void selectionCorrection_data() {
        // With no groups there is no selection. A group outside the map becomes 0, and the node is
        // then checked against that group's size. For example, {5, 2} becomes group 0, which has 2
        // nodes, so node 2 becomes 0; {5, 1} keeps node 1.
        QTest::addColumn<NodeGroupMap>("map");
        QTest::addColumn<NodeSelection>("selection");
        QTest::addColumn<std::optional<NodeSelection>>("corrected");
        using S = NodeSelection;
        using O = std::optional<NodeSelection>;
        QTest::newRow("no groups") << NodeGroupMap{} << S{5, 5} << O();
        QTest::newRow("inside") << groups({2, 3}) << S{1, 2} << O(S{1, 2});
        QTest::newRow("group 5 of 2") << groups({2, 3}) << S{5, 1} << O(S{0, 1});
        QTest::newRow("group 5 of 2, node past group 0") << groups({2, 3}) << S{5, 2} << O(S{0, 0});
        QTest::newRow("negative group") << groups({2, 3}) << S{-1, 1} << O(S{0, 1});
        QTest::newRow("negative node") << groups({2, 3}) << S{1, -3} << O(S{1, 0});
        QTest::newRow("node past its group") << groups({2, 3}) << S{0, 2} << O(S{0, 0});
        // An empty group still corrects to node 0, yet it has no node name.
        QTest::newRow("an empty group") << groups({0, 3}) << S{0, 1} << O(S{0, 0});
    }
    void selectionCorrection() {
        QFETCH(NodeGroupMap, map);
        QFETCH(NodeSelection, selection);
        QFETCH(std::optional<NodeSelection>, corrected);
        QCOMPARE(correctedSelection(map, selection), corrected);
        // The name follows the corrected selection; an empty group has none.
        if (corrected) {
            // A name exists only when the corrected group has nodes.
            const auto name = selectedNodeName(map, *corrected);
            QCOMPARE(name.has_value(), !map[size_t(corrected->group)].second.isEmpty());
        }
    }

    void nodeKindBadges_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("green");
        // The marker text in a name gives the optimized key; the transit text alone gives
        // transit_node; both are green. Anything else, including an empty marker, gives
        // standard_node, not green.
        const QString marker = QStringLiteral("⚡OptimizedNode");
        QTest::newRow("optimized and transit")
            << QStringLiteral("香港 01 中转 ⚡OptimizedNode") << marker << "optimized_node_home_label" << true;
        QTest::newRow("transit") << QStringLiteral("香港 01 中转") << marker << "transit_node" << true;
        QTest::newRow("standard") << QStringLiteral("香港 01") << marker << "standard_node" << false;
        QTest::newRow("no marker text") << QStringLiteral("香港 01") << QString() << "standard_node" << false;
    }
    void nodeKindBadges() {
        QFETCH(QString, name);
        QFETCH(QString, marker);
        QFETCH(QString, key);
        QFETCH(bool, green);
        QCOMPARE(nodeKindBadge(name, marker), (NodeKindBadge{key, green}));
    }

    void latencyChips_data() {
        QTest::addColumn<std::optional<int>>("latency");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QRgb>("color");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("icon");
        using O = std::optional<int>;
        // Up to 200 is good, up to 400 fair, and up to 1000 slow; above 1000 the chip reads
        // under_maintenance without the signal icon, and no latency hides the chip.
        QTest::newRow("none") << O() << false << QRgb(0) << "" << false;
        QTest::newRow("85") << O(85) << true << kLatencyGood << "85ms" << true;
        QTest::newRow("200") << O(200) << true << kLatencyGood << "200ms" << true;
        QTest::newRow("201") << O(201) << true << kLatencyFair << "201ms" << true;
        QTest::newRow("400") << O(400) << true << kLatencyFair << "400ms" << true;
        QTest::newRow("401") << O(401) << true << kLatencySlow << "401ms" << true;
        QTest::newRow("1000") << O(1000) << true << kLatencySlow << "1000ms" << true;
        QTest::newRow("1001") << O(1001) << true << kLatencyDown << "under_maintenance" << false;
        QTest::newRow("99999") << O(99999) << true << kLatencyDown << "under_maintenance" << false;
    }
    void latencyChips() {
        QFETCH(std::optional<int>, latency);
        QFETCH(bool, shown);
        QFETCH(QRgb, color);
        QFETCH(QString, text);
        QFETCH(bool, icon);
        const LatencyChip chip = latencyChip(latency);
        QCOMPARE(chip.shown, shown);
        // A hidden chip's color is not compared.
        if (shown) QCOMPARE(chip.color.rgba(), color);
        QCOMPARE(chip.text, text);
        QCOMPARE(chip.signalIcon, icon);
    }

    // ---- notices

    void tickerTitles() {
        NoticeInfo n;
        n.id = 7;
        n.title = QStringLiteral("维护通知");
        const Json map = Json::parse(R"({"notification_7_title": "Maintenance"})");
        // For "en" the title comes from the map's "notification_<id>_title" key. For "zh", a
        // missing key or an empty map, the notice's own title is kept.
        QCOMPARE(noticeTickerTitle(n, map, QStringLiteral("en")), QStringLiteral("Maintenance"));
        QCOMPARE(noticeTickerTitle(n, map, QStringLiteral("zh")), QStringLiteral("维护通知"));
        n.id = 8;
        QCOMPARE(noticeTickerTitle(n, map, QStringLiteral("en")), QStringLiteral("维护通知"));
        QCOMPARE(noticeTickerTitle(n, Json::object(), QStringLiteral("en")), QStringLiteral("维护通知"));
    }

    // ---- promotion

    void promotionLinks_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("opened");
        // The token is appended query-encoded only for hosts in the list given, after lowercasing
        // the host. With no query it starts one, and an empty token still adds "token=". Other
        // hosts, including one that only ends like a listed host or carries it as a user name,
        // stay unchanged. Schemes other than http and https give an empty URL.
        const QString t = QStringLiteral("t0k");
        QTest::newRow("the backend's host")
            << "https://api.kivo.test/promo?lang=en" << t << "https://api.kivo.test/promo?lang=en&token=t0k";
        QTest::newRow("a host in capitals")
            << "http://API.kivo.test/promo?lang=zh" << t << "http://api.kivo.test/promo?lang=zh&token=t0k";
        QTest::newRow("no query yet")
            << "https://www.kivo.test/promo" << t << "https://www.kivo.test/promo?token=t0k";
        QTest::newRow("a token with delimiters") << "https://api.kivo.test/p?a=1"
                                                 << "a&b=c+d#e"
                                                 << "https://api.kivo.test/p?a=1&token=a%26b%3Dc%2Bd%23e";
        QTest::newRow("no token stored") << "https://api.kivo.test/p?a=1"
                                         << ""
                                         << "https://api.kivo.test/p?a=1&token=";
        QTest::newRow("a foreign host")
            << "https://promo.example.com/x?lang=en" << t << "https://promo.example.com/x?lang=en";
        QTest::newRow("a host that only ends like ours")
            << "https://evilapi.kivo.test/x" << t << "https://evilapi.kivo.test/x";
        QTest::newRow("our host as a user name") << "https://api.kivo.test@promo.example.com/x" << t
                                                 << "https://api.kivo.test@promo.example.com/x";
        QTest::newRow("not a web address") << "file:///etc/passwd" << t << "";
        QTest::newRow("a script") << "javascript:alert(1)" << t << "";
    }
    void promotionLinks() {
        QFETCH(QString, url);
        QFETCH(QString, token);
        QFETCH(QString, opened);
        const QStringList trusted{QStringLiteral("api.kivo.test"), QStringLiteral("www.kivo.test")};
        // FullyEncoded keeps the token's escaped delimiters, such as %26, in the compared text.
        QCOMPARE(promotionLinkUrl(url, token, trusted).toString(QUrl::FullyEncoded), opened);
    }

    void promotionIcons() {
        // Wraps a value as the float_icon entry. Only http and https strings give a URL; other
        // schemes, an empty string, a number and a missing key give none.
        const auto icon = [](Json value) { return promotionIconUrl(Json{{"float_icon", value}}).toString(); };
        QCOMPARE(icon("https://cdn.kivo.test/a.png"), QStringLiteral("https://cdn.kivo.test/a.png"));
        QCOMPARE(icon("http://cdn.kivo.test/a.png"), QStringLiteral("http://cdn.kivo.test/a.png"));
        QCOMPARE(icon("file:///home/u/a.png"), QString());
        QCOMPARE(icon("qrc:/a.png"), QString());
        QCOMPARE(icon(""), QString());
        QCOMPARE(icon(5), QString());
        QCOMPARE(promotionIconUrl(Json::object()).toString(), QString());
        // The entry of the platform's language.
        const Json config = Json::parse(R"({"enable": true, "zh": {"url": "z"}, "en": {"url": "e"}})");
        // zh and en are kept, and any other language falls back to en.
        QCOMPARE(promotionWebLanguage(QStringLiteral("zh")), QStringLiteral("zh"));
        QCOMPARE(promotionWebLanguage(QStringLiteral("en")), QStringLiteral("en"));
        QCOMPARE(promotionWebLanguage(QStringLiteral("und")), QStringLiteral("en"));
        QCOMPARE(promotionEntry(config, QStringLiteral("zh"))["url"], "z");
        // A config that is not an object yields an empty entry.
        QVERIFY(promotionEntry(Json::array(), QStringLiteral("zh")).empty());
    }

    // ---- tour

    void tour() {
        // Nine steps: orders 0 to 7 show "next" and order 8 "finish"; the last step is anchored on
        // the notice bell.
        QCOMPARE(homeTourSteps().size(), 9);
        for (int order = 0; order < 8; ++order)
            QCOMPARE(homeTourButtonKey(order), QStringLiteral("next"));
        QCOMPARE(homeTourButtonKey(8), QStringLiteral("finish"));
        QCOMPARE(homeTourSteps()[5].textKey, QStringLiteral("home_intro_4_1"));
        QCOMPARE(homeTourSteps()[8].anchor, QStringLiteral("noticeBell"));
    }
};

// Only functions are called here, with no window or QML, so the test runs without a GUI
// application.
QTEST_GUILESS_MAIN(TestHomeCards)
#include "test_home_cards.moc"
