// The bindings against the stand-in core, loaded as a shared library as the client loads it.

#include "CoreTestKit.h"
#include "engine/CoreLibrary.h"
#include "support/TestEnv.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {

const QByteArray kChineseProfile =
    "port: 0\n"
    "socks-port: 0\n"
    "mixed-port: 0\n"
    "mode: rule\n"
    "proxies:\n"
    "  - {name: \"香港 01\", type: ss, server: hk1.example.com, port: 443, cipher: aes-128-gcm, password: "
    "x}\n"
    "  - {name: \"日本 02\", type: trojan, server: jp2.example.com, port: 443, password: x}\n"
    "proxy-groups:\n"
    "  - {name: \"自动选择-国家-香港\", type: select, proxies: [\"香港 01\", DIRECT]}\n"
    "  - {name: Auto, type: url-test, proxies: [\"香港 01\", \"日本 02\"], url: \"http://x\", interval: "
    "300}\n";

} // namespace

// Qt Test runs these private slots in declaration order, with init() before each one, so every
// test gets a fresh data directory and a reset core, while the library opened through core() stays
// loaded for the whole process.
class CoreLibraryTest : public QObject {
    Q_OBJECT

private:
    // Replaced in init() for every test; each profile the tests write goes under this directory.
    std::unique_ptr<TestDataDir> data_;
    // Built once in initTestCase from the library path; tests use it to reset the core, script its
    // answers and read the calls it recorded.
    std::unique_ptr<CoreControl> control_;

    // Each call returns the reference from CoreLibrary::open(); the same library serves every
    // test, which is why the first test can still see unresolved exports.
    CoreLibrary& core() { return CoreLibrary::open(); }
    // Writes the YAML to clash/profile.yaml in this test's directory, then requires setConfig to
    // return 0 and parseOptions to return 1 before the test goes on.
    void loadProfile(const QByteArray& yaml) {
        const QString path = writeFile(data_->file(QStringLiteral("clash/profile.yaml")), yaml);
        QCOMPARE(core().setConfig(path), 0);
        QCOMPARE(core().parseOptions(), quint8(1));
    }
    Json configs() { return Json::parse(core().getConfigs().toStdString()); }
    // Only the "proxies" member is kept, so callers index it directly by group or node name.
    Json proxies() { return Json::parse(core().getProxies().toStdString())["proxies"]; }

private slots:
    void initTestCase() {
        // Put into the environment before libraryPath() is first called on the next line.
        qputenv("KIVOVPN_CORE_DIR", buildDir().toUtf8());
        control_ = std::make_unique<CoreControl>(CoreLibrary::libraryPath());
    }

    void init() {
        data_ = std::make_unique<TestDataDir>();
        // Resetting here keeps scripted answers and recorded calls from one test out of the next,
        // for example the single changeProxy call counted later.
        control_->reset();
    }

    // Runs first: nothing has been called yet in this process.
    void exportsAreLookedUpOnFirstCall() {
        auto& c = core();
        // Before any call, none of these exports has been resolved.
        for (const char* name :
             {"initNativeApiBridge", "getConfigs", "getProxies", "changeProxy", "isTunEnable"})
            QVERIFY2(!c.isResolved(name), name);
        // One getConfigs resolves that export alone; the others stay unresolved until they are
        // first called.
        c.getConfigs();
        QVERIFY(c.isResolved("getConfigs"));
        QVERIFY(!c.isResolved("getProxies"));
        QVERIFY(!c.isResolved("changeProxy"));
    }

    void chineseNamesReachTheCoreAsUtf8WithOneNul() {
        loadProfile(kChineseProfile);
        const QString group = QStringLiteral("自动选择-国家-香港");
        const QString node = QStringLiteral("香港 01");
        // A result of 0 means the selector accepted the node.
        QCOMPARE(core().changeProxy(group, node), 0);

        // The core records each changeProxy it receives; exactly one is expected, so the client
        // makes no extra call.
        const Json calls = control_->calls("changeProxy");
        QCOMPARE(int(calls.size()), 1);
        // The arguments are compared as hex against argumentHex of each name, which fixes the
        // exact bytes the core saw rather than a decoded text.
        QCOMPARE_JSON(calls[0]["args"], Json::array({argumentHex(group), argumentHex(node)}));
        // Reading the group back shows that the selection took effect in the core.
        QCOMPARE(QString::fromStdString(proxies()[group.toStdString()]["now"].get<std::string>()), node);
    }

    // The watcher hears of each export right before it runs and right after it returned; the
    // client's own checks of a result come after that.
    void theWatcherHearsEachExportAroundItsCall() {
        // The watcher lambda captures nothing, so it can reach this vector only because the vector
        // has static storage.
        static std::vector<std::pair<std::string, bool>> heard;
        // The static keeps its contents across runs of this slot, so it starts empty each time.
        heard.clear();
        // The profile is loaded before the watcher is installed, so its setConfig and parseOptions
        // calls are not heard.
        loadProfile(kChineseProfile);
        CoreLibrary::setExportWatcher(
            [](const char* name, bool returned) { heard.emplace_back(name, returned); });
        core().getConfigs();
        core().isConfigValid(data_->file(QStringLiteral("clash/profile.yaml")));
        core().changeProxy(QStringLiteral("自动选择-国家-香港"), QStringLiteral("香港 01"));
        // getProxies is scripted to answer with text that is not JSON; the watcher still hears it
        // return (true), and only after that does the client's check throw CoreLibraryError.
        control_->send({{"op", "script"}, {"fn", "getProxies"}, {"text", "not JSON"}});
        QVERIFY_THROWS_EXCEPTION(CoreLibraryError, core().getProxies());
        // Once the watcher is cleared, the getConfigs below must add nothing; the size check
        // proves that.
        CoreLibrary::setExportWatcher(nullptr);
        const std::vector<std::pair<std::string, bool>> expected = {
            {"getConfigs", false},  {"getConfigs", true},  {"isConfigValid", false}, {"isConfigValid", true},
            {"changeProxy", false}, {"changeProxy", true}, {"getProxies", false},    {"getProxies", true}};
        QVERIFY(heard == expected);
        core().getConfigs();
        QCOMPARE(heard.size(), expected.size());
    }

    // Each row names an export and the bytes it is scripted to return, hex-encoded so that invalid
    // byte sequences pass through the script untouched.
    void malformedResultsAreErrors_data() {
        QTest::addColumn<QString>("fn");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("configs: invalid UTF-8")
            << QStringLiteral("getConfigs") << QByteArray("{\"mode\":\"\xc3(\"}").toHex();
        QTest::newRow("configs: lone continuation byte")
            << QStringLiteral("getConfigs") << QByteArray("{\"a\":\"\x80\"}").toHex();
        QTest::newRow("configs: not JSON")
            << QStringLiteral("getConfigs") << QByteArray("mode: rule").toHex();
        QTest::newRow("configs: cut off")
            << QStringLiteral("getConfigs") << QByteArray("{\"port\":78").toHex();
        QTest::newRow("proxies: invalid UTF-8")
            << QStringLiteral("getProxies") << QByteArray("{\"proxies\":{\"\xe9\xa6\":{}}}").toHex();
        // An empty answer is an error, not an empty value.
        QTest::newRow("proxies: empty") << QStringLiteral("getProxies") << QByteArray().toHex();
        QTest::newRow("proxies: overlong encoding")
            << QStringLiteral("getProxies") << QByteArray("{\"proxies\":{\"\xc0\xaf\":{}}}").toHex();
        QTest::newRow("proxies: not JSON")
            << QStringLiteral("getProxies") << QByteArray("proxies: {}").toHex();
        // A complete document followed by more text is still rejected, so the whole answer must be
        // one JSON value.
        QTest::newRow("proxies: trailing text")
            << QStringLiteral("getProxies") << QByteArray("{\"proxies\":{}} {}").toHex();
    }
    void malformedResultsAreErrors() {
        QFETCH(QString, fn);
        QFETCH(QByteArray, hex);
        control_->send({{"op", "script"}, {"fn", fn.toStdString()}, {"hex", hex.toStdString()}});
        QVERIFY_THROWS_EXCEPTION(CoreLibraryError,
                                 fn == "getConfigs" ? core().getConfigs() : core().getProxies());
        // The answer read straight into a value is checked the same way.
        if (fn == "getProxies") QVERIFY_THROWS_EXCEPTION(CoreLibraryError, core().getProxiesJson());
    }

    // The value is the text's, member order and all.
    void proxiesReadIntoAValueAreTheText() {
        loadProfile(kChineseProfile);
        // getProxiesJson must equal parsing the getProxies text.
        const Json value = core().getProxiesJson();
        QCOMPARE_JSON(value, Json::parse(core().getProxies().toStdString()));
        // Key order follows the core's text: DIRECT and REJECT, then the profile's proxies, then
        // its groups, then GLOBAL.
        QCOMPARE(keysOf(value["proxies"]), QStringList({"DIRECT", "REJECT", "香港 01", "日本 02",
                                                        "自动选择-国家-香港", "Auto", "GLOBAL"}));
    }

    void proxiesKeepTheProfileOrder() {
        // zulu is listed before alpha, so a sorted result would fail the order check below.
        loadProfile(
            "proxies:\n"
            "  - {name: zulu, type: ss, server: z.example.com, port: 1, cipher: aes-128-gcm, password: x}\n"
            "  - {name: alpha, type: vmess, server: a.example.com, port: 2, uuid: u}\n"
            "proxy-groups:\n"
            "  - {name: Media, type: select, proxies: [alpha, zulu]}\n"
            "  - {name: Proxy, type: select, proxies: [Media, zulu]}\n");
        const Json p = proxies();
        QCOMPARE(keysOf(p), QStringList({"DIRECT", "REJECT", "zulu", "alpha", "Media", "Proxy", "GLOBAL"}));
        QCOMPARE_JSON(p["Media"]["type"], Json("Selector"));
        QCOMPARE_JSON(p["Media"]["all"], Json::array({"alpha", "zulu"}));
        // With nothing chosen yet, "now" is the group's first member, alpha.
        QCOMPARE_JSON(p["Media"]["now"], Json("alpha"));
        // Types carry the core's names: ss becomes Shadowsocks and select becomes Selector.
        QCOMPARE_JSON(p["zulu"]["type"], Json("Shadowsocks"));
        QCOMPARE_JSON(p["GLOBAL"]["type"], Json("Selector"));
        // GLOBAL lists every other entry in order, but not itself.
        QCOMPARE_JSON(p["GLOBAL"]["all"],
                      Json::array({"DIRECT", "REJECT", "zulu", "alpha", "Media", "Proxy"}));
    }

    // "selected" is true only when the group is a selector listing that proxy; GLOBAL accepts any
    // known name, such as 日本 02, but not an unknown one.
    void changeProxyOnlyForSelectorsThatListTheProxy_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<bool>("selected");
        QTest::newRow("selector lists it")
            << QStringLiteral("自动选择-国家-香港") << QStringLiteral("DIRECT") << true;
        QTest::newRow("selector does not list it")
            << QStringLiteral("自动选择-国家-香港") << QStringLiteral("日本 02") << false;
        // A url-test group refuses manual selection even of a member it lists.
        QTest::newRow("url-test group") << QStringLiteral("Auto") << QStringLiteral("日本 02") << false;
        QTest::newRow("a proxy is no group")
            << QStringLiteral("香港 01") << QStringLiteral("DIRECT") << false;
        QTest::newRow("unknown group") << QStringLiteral("Nope") << QStringLiteral("DIRECT") << false;
        QTest::newRow("empty group name") << QStringLiteral("") << QStringLiteral("香港 01") << false;
        QTest::newRow("global group") << QStringLiteral("GLOBAL") << QStringLiteral("日本 02") << true;
        QTest::newRow("global group, unknown proxy")
            << QStringLiteral("GLOBAL") << QStringLiteral("火星") << false;
    }
    void changeProxyOnlyForSelectorsThatListTheProxy() {
        QFETCH(QString, group);
        QFETCH(QString, proxy);
        QFETCH(bool, selected);
        loadProfile(kChineseProfile);
        const Json before = proxies();
        // Only whether the result is zero is compared; any nonzero value counts as a refusal.
        QCOMPARE(core().changeProxy(group, proxy) == 0, selected);
        const Json after = proxies();
        if (selected) {
            QCOMPARE(QString::fromStdString(after[group.toStdString()]["now"].get<std::string>()), proxy);
        } else {
            // A refused change leaves the whole proxies value exactly as it was.
            QCOMPARE_JSON(after, before);
        }
    }

    // "valid" means isConfigValid returns 0.
    void profileValidity_data() {
        QTest::addColumn<QByteArray>("yaml");
        QTest::addColumn<bool>("valid");
        QTest::newRow("well-formed") << kChineseProfile << true;
        QTest::newRow("no proxies at all") << QByteArray("mode: rule\n") << true;
        // A group may name a member that is defined further down the list.
        QTest::newRow("member defined further down")
            << QByteArray("proxy-groups:\n  - {name: A, type: select, proxies: [B]}\n"
                          "  - {name: B, type: select, proxies: [DIRECT]}\n")
            << true;
        QTest::newRow("not a mapping") << QByteArray("- a\n- b\n") << false;
        QTest::newRow("not YAML") << QByteArray("proxies: [unclosed\n") << false;
        // An empty file is invalid, although a file holding only "mode: rule" is valid.
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("proxy without server")
            << QByteArray("proxies:\n  - {name: a, type: ss, port: 1}\n") << false;
        QTest::newRow("proxy port out of range")
            << QByteArray("proxies:\n  - {name: a, type: ss, server: s, port: 70000}\n") << false;
        QTest::newRow("proxy of unknown type")
            << QByteArray("proxies:\n  - {name: a, type: warp, server: s, port: 1}\n") << false;
        QTest::newRow("duplicate names")
            << QByteArray("proxies:\n  - {name: a, type: ss, server: s, port: 1}\n"
                          "  - {name: a, type: ss, server: t, port: 2}\n")
            << false;
        QTest::newRow("group member missing")
            << QByteArray("proxies:\n  - {name: a, type: ss, server: s, port: 1}\n"
                          "proxy-groups:\n  - {name: G, type: select, proxies: [a, b]}\n")
            << false;
        QTest::newRow("proxies not a list") << QByteArray("proxies: {a: 1}\n") << false;
        // Merge keys, as real profiles share the fields of their nodes.
        const QByteArray base = "base: &base {type: ss, server: s, port: 8388, cipher: c, password: p}\n"
                                "other: &other {server: t, udp: true}\n";
        // Merging works in flow and block mappings alike; b also sets its own port, 443, over the
        // merged 8388.
        QTest::newRow("merge key")
            << base + "proxies:\n  - {<<: *base, name: a}\n  - <<: *base\n    name: b\n    port: 443\n"
            << true;
        // A list of anchors may be merged at once.
        QTest::newRow("merge key with a list")
            << base + "proxies:\n  - {<<: [*other, *base], name: a}\n"
            << true;
        QTest::newRow("merge key in a group")
            << base + "proxies:\n  - {<<: *base, name: a}\n"
                      "proxy-groups:\n  - {<<: {type: select}, name: G, proxies: [a]}\n"
            << true;
        // Fields that arrive by merging are checked like the node's own: the merged port 70000 is
        // out of range.
        QTest::newRow("merged values are checked")
            << QByteArray("bad: &bad {type: ss, server: s, port: 70000}\nproxies:\n  - {<<: *bad, name: a}\n")
            << false;
        // A merge key whose value is a plain scalar makes the profile invalid.
        QTest::newRow("merge key of a text") << QByteArray("proxies:\n  - {<<: x, name: a}\n") << false;
        // A port is an integer scalar: a quoted one is a text.
        QTest::newRow("quoted proxy port")
            << QByteArray("proxies:\n  - {name: a, type: ss, server: s, port: \"8388\"}\n") << false;
        QTest::newRow("single-quoted proxy port")
            << QByteArray("proxies:\n  - {name: a, type: ss, server: s, port: '8388'}\n") << false;
        QTest::newRow("proxy port tagged as a text")
            << QByteArray("proxies:\n  - {name: a, type: ss, server: s, port: !!str 8388}\n") << false;
        // 8388.0 is a float scalar, so it is refused even though its value is whole.
        QTest::newRow("real proxy port")
            << QByteArray("proxies:\n  - {name: a, type: ss, server: s, port: 8388.0}\n") << false;
        // An explicit !!int tag makes the scalar an integer, so this port is accepted.
        QTest::newRow("proxy port tagged as an integer")
            << QByteArray("proxies:\n  - {name: a, type: ss, server: s, port: !!int 8388}\n") << true;
        // The integer rule also holds for the top-level mixed-port.
        QTest::newRow("quoted mixed port") << QByteArray("mixed-port: \"7890\"\n") << false;
        QTest::newRow("plain mixed port") << QByteArray("mixed-port: 7890\n") << true;
    }
    void profileValidity() {
        QFETCH(QByteArray, yaml);
        QFETCH(bool, valid);
        // isConfigValid is given a path directly, without setConfig, so a profile is checked
        // without loading it.
        const QString path = writeFile(data_->file(QStringLiteral("clash/check.yaml")), yaml);
        QCOMPARE(core().isConfigValid(path) == 0, valid);
    }

    // The merged fields are the node's own: the core lists the node with the merged type.
    void mergedNodesAreLoaded() {
        // Node a merges a trojan base but sets its own type, ss; the node's own keys win, so a is
        // Shadowsocks while b stays Trojan.
        loadProfile("base: &base {type: trojan, server: s, port: 443, password: p}\n"
                    "proxies:\n  - {<<: *base, name: a, type: ss, cipher: c}\n  - {<<: *base, name: b}\n"
                    "proxy-groups:\n  - {name: G, type: select, proxies: [a, b]}\n");
        const Json p = proxies();
        QCOMPARE_JSON(p["a"]["type"], Json("Shadowsocks"));
        QCOMPARE_JSON(p["b"]["type"], Json("Trojan"));
    }

    void missingProfileIsInvalid() {
        // A file that does not exist gives a nonzero result.
        QVERIFY(core().isConfigValid(data_->file(QStringLiteral("clash/none.yaml"))) != 0);
    }

    void configsHaveTheTwelveKeysAndFollowChanges() {
        loadProfile(kChineseProfile);
        // Exactly these twelve keys, in this order.
        QCOMPARE(keysOf(configs()), QStringList({"port", "socks-port", "redir-port", "tproxy-port",
                                                 "mixed-port", "authentication", "allow-lan", "bind-address",
                                                 "mode", "log-level", "ipv6", "tun"}));
        QCOMPARE_JSON(configs()["mode"], Json("rule"));

        // "Global" is accepted; an unknown mode, an unknown key and text that is not JSON are
        // refused, and the mode stays "Global" afterwards.
        QCOMPARE(core().changeConfigField(QStringLiteral(R"({"mode":"Global"})")), 0);
        QCOMPARE_JSON(configs()["mode"], Json("Global"));
        QVERIFY(core().changeConfigField(QStringLiteral(R"({"mode":"Sideways"})")) != 0);
        QVERIFY(core().changeConfigField(QStringLiteral(R"({"unknown-key":1})")) != 0);
        QVERIFY(core().changeConfigField(QStringLiteral("not json")) != 0);
        QCOMPARE_JSON(configs()["mode"], Json("Global"));
    }

    void portChangesRebindRealListeners() {
        loadProfile(kChineseProfile);
        // A port that was free a moment ago.
        QTcpServer probe;
        // Listening on port 0 lets the system pick a free port; the probe is closed at once so
        // that the core can bind it.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const int port = probe.serverPort();
        probe.close();

        QCOMPARE(core().changeConfigField(QStringLiteral(R"({"mixed-port":%1})").arg(port)), 0);
        QCOMPARE_JSON(configs()["mixed-port"], Json(port));
        QTcpServer taken;
        // This listen fails only because the core now holds the port.
        QVERIFY(!taken.listen(QHostAddress::LocalHost, port));

        QCOMPARE(core().changeConfigField(QStringLiteral(R"({"mixed-port":0})")), 0);
        QCOMPARE_JSON(configs()["mixed-port"], Json(0));
        // Setting the port back to 0 releases it; the test keeps holding it from here on.
        QVERIFY(taken.listen(QHostAddress::LocalHost, port));

        // Someone else holds it now: the core refuses and listens on nothing.
        QVERIFY(core().changeConfigField(QStringLiteral(R"({"port":%1})").arg(port)) != 0);
        // With the port taken, the refused change leaves "port" at 0, so no listener is opened.
        QCOMPARE_JSON(configs()["port"], Json(0));
    }

    void tunChangeCompletesLater() {
        loadProfile(kChineseProfile);
        // The next tun change is scripted to finish 150 ms late.
        control_->send({{"op", "tun"}, {"delayMs", 150}});
        const QString on = QStringLiteral(
            R"({"tun":{"enable":true,"stack":"system","auto-route":true,"auto-detect-interface":true}})");
        QCOMPARE(core().changeConfigField(on), 0);
        // The change call returns 0 at once, but completion reads 0 and tun stays off until the
        // delay passes.
        QCOMPARE(core().isChangeConfigComplete(), 0);
        QCOMPARE(core().isTunEnable(), 0);
        // Polls for up to 5000 ms until the change reports complete.
        QTRY_COMPARE_WITH_TIMEOUT(core().isChangeConfigComplete(), 1, 5000);
        QCOMPARE(core().isTunEnable(), 1);
        QCOMPARE_JSON(configs()["tun"]["enable"], Json(true));
    }

    void tunThatNeverComesUp() {
        loadProfile(kChineseProfile);
        // neverUp makes the change complete while tun never comes up, so completion does not imply
        // that tun is enabled.
        control_->send({{"op", "tun"}, {"delayMs", 0}, {"neverUp", true}});
        QCOMPARE(core().changeConfigField(QStringLiteral(R"({"tun":{"enable":true}})")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(core().isChangeConfigComplete(), 1, 5000);
        QCOMPARE(core().isTunEnable(), 0);
    }

    void scriptedRefusal() {
        loadProfile(kChineseProfile);
        control_->send({{"op", "script"}, {"fn", "changeProxy"}, {"result", 7}});
        // The scripted code 7 reaches the caller unchanged, so the client does not turn nonzero
        // results into other values.
        QCOMPARE(core().changeProxy(QStringLiteral("自动选择-国家-香港"), QStringLiteral("DIRECT")), 7);
    }
};

// Runs the tests without a GUI application; the moc include that follows is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(CoreLibraryTest)
#include "test_core_library.moc"
