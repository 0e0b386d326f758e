// The profile rewrite: clones of optimized nodes, rule sets written out as rules, and the YAML writer's
// fidelity, checked on the text and by the stand-in core reading the files back.

#include "CoreTestKit.h"
#include "LargeProfile.h"
#include "base/Crypto.h"
#include "data/InstallSettings.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "engine/CoreLibrary.h"
#include "engine/Profile.h"
#include "engine/ProfileRewrite.h"
#include "shell/AppServices.h"
#include "shell/Translations.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <yaml-cpp/yaml.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Every clone's name starts with this marker; each rewrite call here passes it, and
// clonesByRegionAndMarker finds clones by it. As the expected text shows, a plain clone is named
// marker, region and code joined by dashes ("⚡优化线路-香港-HK"), and a streaming clone adds "-流媒体优化".
const QString kMarker = QStringLiteral("⚡优化线路");

// Plain node, streaming node and relay node of one region, and groups that list them in several ways.
const std::string kRegionProfile = R"(mixed-port: 7890
mode: rule
proxies:
  - name: 香港 HK-01
    type: ss
    server: hk1.x
    port: 443
    cipher: aes-256-gcm
    password: "123456"
    udp: true
  - name: 香港 HK-02 流媒体
    type: trojan
    server: hk2.x
    port: 8443
    password: 'true'
    sni: hk2.x
  - name: 香港 HK-03 中转
    type: ss
    server: hk3.x
    port: 443
    cipher: aes-256-gcm
    password: p
proxy-groups:
  - name: 🚀 节点选择
    type: select
    proxies:
      - 香港 HK-01
      - 香港 HK-02 流媒体
      - 香港 HK-03 中转
  - name: 🎬 流媒体
    type: select
    proxies:
      - DIRECT
      - 香港 HK-02 流媒体
  - name: 🌐 香港
    type: url-test
    url: http://www.gstatic.com/generate_204
    interval: 300
    proxies:
      - 香港 HK-01
rules:
  - MATCH,🚀 节点选择
)";

// The same profile with the clones in place, exactly as written.
const std::string kRegionExpected = R"(mixed-port: 7890
mode: rule
proxies:
  - name: ⚡优化线路-香港-HK-流媒体优化
    type: trojan
    server: '1.2.3.4'
    port: 8443
    password: 'true'
    sni: hk2.x
  - name: ⚡优化线路-香港-HK
    type: ss
    server: '1.2.3.4'
    port: 443
    cipher: aes-256-gcm
    password: '123456'
    udp: true
  - name: 香港 HK-01
    type: ss
    server: hk1.x
    port: 443
    cipher: aes-256-gcm
    password: '123456'
    udp: true
  - name: 香港 HK-02 流媒体
    type: trojan
    server: hk2.x
    port: 8443
    password: 'true'
    sni: hk2.x
  - name: 香港 HK-03 中转
    type: ss
    server: hk3.x
    port: 443
    cipher: aes-256-gcm
    password: p
proxy-groups:
  - name: 🚀 节点选择
    type: select
    proxies:
      - 香港 HK-01
      - ⚡优化线路-香港-HK-流媒体优化
      - ⚡优化线路-香港-HK
      - 香港 HK-02 流媒体
      - 香港 HK-03 中转
  - name: 🎬 流媒体
    type: select
    proxies:
      - DIRECT
      - ⚡优化线路-香港-HK-流媒体优化
      - ⚡优化线路-香港-HK
      - 香港 HK-02 流媒体
  - name: 🌐 香港
    type: url-test
    url: http://www.gstatic.com/generate_204
    interval: 300
    proxies:
      - 香港 HK-01
rules:
  - MATCH,🚀 节点选择
)";

QList<OptimizedIp> hk() {
    return {{QStringLiteral("HK"), QStringLiteral("1.2.3.4")}};
}

// Reads a list as names: a map item gives its "name" scalar and any other item its own scalar, so
// the same helper serves proxies (maps), group members and rules (plain strings).
std::vector<std::string> names(const YAML::Node& list) {
    std::vector<std::string> out;
    for (const auto& n : list)
        out.push_back(n.IsMap() ? n["name"].Scalar() : n.Scalar());
    return out;
}

// Returns the members of the first group with that name; a missing group gives an empty list,
// which then fails any comparison that expects members.
std::vector<std::string> groupMembers(const YAML::Node& root, const std::string& group) {
    for (const auto& g : root["proxy-groups"])
        if (g["name"].Scalar() == group) return names(g["proxies"]);
    return {};
}

// Converts to QString so that QCOMPARE can print both sides when a check fails.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QStringList qlist(const std::vector<std::string>& v) {
    QStringList out;
    for (const auto& s : v)
        out << q(s);
    return out;
}

// The type a scalar reads as: what the core sees.
QString kindOf(const YAML::Node& n) {
    // Null is tested first because a null node has no scalar text to look at.
    if (n.IsNull()) return QStringLiteral("null");
    // yaml-cpp gives a plain scalar the tag "?" and a quoted one "!", so any quoted or explicitly
    // tagged value counts as a string here. For example, 'true' has tag "!" and is a string, and
    // !!str 443 carries its full tag and is a string too.
    if (n.Tag() != "?") return QStringLiteral("string");
    const std::string& s = n.Scalar();
    // Only the literal words true and false are booleans, so a plain yes reads as a string here.
    if (s == "true" || s == "false") return QStringLiteral("bool");
    // A non-empty text made only of digits and minus signs counts as an integer: "443" and "-1"
    // give int, while "1.5" or "a1" give string.
    bool isInt = !s.empty();
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '-') isInt = false;
    return isInt ? QStringLiteral("int") : QStringLiteral("string");
}

// Every node's place, kind and tag, one line each, in the order of the text.
QStringList tagsOf(const YAML::Node& n, const QString& at = QStringLiteral("/")) {
    // The kind decides whether the loop below descends; null is kept apart from scalar because an
    // empty value loads as null.
    const char* kind = n.IsMap() ? "map" : n.IsSequence() ? "list" : n.IsNull() ? "null" : "scalar";
    // One line per node: its path, kind and tag. Paths grow by position: the first member of the
    // root has its key at "/0/key/" and its value at "/0/", and that value's first member is at
    // "/0/0/".
    QStringList out{at + QLatin1Char(' ') + QLatin1String(kind) + QLatin1Char(' ') + q(n.Tag())};
    int i = 0;
    // The condition also checks for a map or list, so a scalar is never iterated; i counts
    // positions, which makes the path independent of key text.
    for (auto it = n.begin(); (n.IsMap() || n.IsSequence()) && it != n.end(); ++it, ++i) {
        const QString here = at + QString::number(i) + QLatin1Char('/');
        if (n.IsMap()) {
            // The key is walked before its value, so a tagged or long key is compared as well as
            // the value under it.
            out << tagsOf(it->first, here + QStringLiteral("key/")) << tagsOf(it->second, here);
        } else {
            out << tagsOf(*it, here);
        }
    }
    return out;
}

// An unreadable or missing file gives an empty array rather than an error, so a test comparing
// contents simply fails.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each private slot is one test; a slot ending in _data fills the rows that its namesake runs once
// per row through QFETCH.
class ProfileRewriteTest : public QObject {
    Q_OBJECT

private slots:
    // Checks the whole text. In the expected output the two clones stand at the front of proxies,
    // streaming clone first; both groups that listed the streaming node get both clones right
    // before it; the url-test group, which lists only HK-01, is unchanged; the relay is not
    // cloned, and the double-quoted password is written single-quoted.
    void clonesStandWhereExpected() {
        const std::string out = withOptimizedNodes(kRegionProfile, hk(), kMarker);
        QCOMPARE(q(out), q(kRegionExpected));
    }

    // Columns: the proxies lines, the optimized addresses as "CODE=address" joined by ';', the
    // expected proxy names in order, and the expected members of the group "All".
    void clonesByRegionAndMarker_data() {
        QTest::addColumn<QString>("proxies");
        QTest::addColumn<QString>("ips");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("group");
        // One flow-map node line, with the node's name in %1 and its server in %2.
        const QString p =
            QStringLiteral("  - {name: %1, type: ss, server: %2, port: 1, cipher: c, password: p}\n");
        // The relay matches server and name but is never cloned.
        QTest::newRow("relay only") << p.arg("香港 HK-03 中转", "hk3.x") << "HK=1.2.3.4"
                                    << QStringList{"香港 HK-03 中转"} << QStringList{"香港 HK-03 中转"};
        // The server must carry the code in lower case, the name the code itself.
        QTest::newRow("server without the code") << p.arg("香港 HK-01", "one.x") << "HK=1.2.3.4"
                                                 << QStringList{"香港 HK-01"} << QStringList{"香港 HK-01"};
        // The server hk1.x carries the code, but the name lacks "HK", so nothing is cloned.
        QTest::newRow("name without the code")
            << p.arg("香港 01", "hk1.x") << "HK=1.2.3.4" << QStringList{"香港 01"} << QStringList{"香港 01"};
        // Only the first node of each kind is cloned.
        QTest::newRow("first plain node only")
            << p.arg("香港 HK-01", "hk1.x") + p.arg("香港 HK-02", "hk2.x") << "HK=1.2.3.4"
            << QStringList{"⚡优化线路-香港-HK", "香港 HK-01", "香港 HK-02"}
            << QStringList{"⚡优化线路-香港-HK", "香港 HK-01", "香港 HK-02"};
        // Streaming node first: it is the source of the group insertions only until the plain one
        // is cloned after it.
        QTest::newRow("streaming before plain")
            << p.arg("香港 HK-02 流媒体", "hk2.x") + p.arg("香港 HK-01", "hk1.x") << "HK=1.2.3.4"
            << QStringList{"⚡优化线路-香港-HK", "⚡优化线路-香港-HK-流媒体优化", "香港 HK-02 流媒体",
                           "香港 HK-01"}
            << QStringList{"香港 HK-02 流媒体", "⚡优化线路-香港-HK-流媒体优化", "⚡优化线路-香港-HK",
                           "香港 HK-01"};
        // Regions in their stored order; each one's clones go to the front.
        QTest::newRow("two regions") << p.arg("香港 HK-01", "hk1.x") + p.arg("日本 JP-01", "jp1.x")
                                     << "HK=1.2.3.4;JP=5.6.7.8"
                                     << QStringList{"⚡优化线路-日本-JP", "⚡优化线路-香港-HK", "香港 HK-01",
                                                    "日本 JP-01"}
                                     << QStringList{"⚡优化线路-香港-HK", "香港 HK-01", "⚡优化线路-日本-JP",
                                                    "日本 JP-01"};
        // Clones of an earlier run, named in either language, are dropped first.
        QTest::newRow("earlier clones dropped")
            << p.arg("优化线路-HK", "hk9.x") + p.arg("OptimizedNode HK", "hk8.x") +
                   p.arg("⚡优化线路-香港-HK", "1.1.1.1") + p.arg("香港 HK-01", "hk1.x")
            << "HK=1.2.3.4" << QStringList{"⚡优化线路-香港-HK", "香港 HK-01"}
            << QStringList{"⚡优化线路-香港-HK", "香港 HK-01"};
        // The only stored region, SG, matches no node, so the node list and group are unchanged.
        QTest::newRow("no region matches") << p.arg("香港 HK-01", "hk1.x") << "SG=1.2.3.4"
                                           << QStringList{"香港 HK-01"} << QStringList{"香港 HK-01"};
    }
    // Builds a profile from the row, rewrites it, and checks the node order, the group order, and
    // that each clone has a new server and is never a relay.
    void clonesByRegionAndMarker() {
        QFETCH(QString, proxies);
        QFETCH(QString, ips);
        QFETCH(QStringList, names);
        QFETCH(QStringList, group);
        QList<OptimizedIp> list;
        for (const QString& item : ips.split(u';'))
            list.push_back({item.section(u'=', 0, 0), item.section(u'=', 1)});
        // The group lists every node of the profile in its order.
        YAML::Node source = YAML::Load((QStringLiteral("proxies:\n") + proxies).toStdString());
        // The group "All" is written in block form, with members at six spaces, under the flow-map
        // nodes.
        std::string text = "proxies:\n" + proxies.toStdString() +
                           "proxy-groups:\n  - name: All\n    type: select\n"
                           "    proxies:\n";
        for (const auto& n : source["proxies"])
            text += "      - " + n["name"].Scalar() + "\n";
        // The rewrite's text is loaded again, so the checks see what a reader of the file would
        // see.
        const YAML::Node out = YAML::Load(withOptimizedNodes(text, list, kMarker));
        QCOMPARE(qlist(::names(out["proxies"])), names);
        QCOMPARE(qlist(groupMembers(out, "All")), group);
        // Any node whose name starts with the marker must not be a relay and must have one of the
        // row's optimized addresses as its server.
        for (const auto& p : out["proxies"]) {
            const QString name = q(p["name"].Scalar());
            if (name.startsWith(kMarker)) {
                QVERIFY(!name.contains(QStringLiteral("中转")));
                QVERIFY(p["server"].Scalar() == "1.2.3.4" || p["server"].Scalar() == "5.6.7.8");
            }
        }
    }

    // A second run must give identical text: the first run's clones are dropped and made again,
    // and the writer's quoting must not drift between runs.
    void secondRunGivesTheSameFile() {
        const std::string once = withOptimizedNodes(kRegionProfile, hk(), kMarker);
        const std::string twice = withOptimizedNodes(once, hk(), kMarker);
        QCOMPARE(q(twice), q(once));
    }

    // Group G lists three names of earlier clones before the source node; they are dropped, and
    // only a streaming clone is made because the profile's only node is a streaming one.
    void cloneIndexFollowsTheSourceNode() {
        // An earlier clone before the source node shifts the index of the list as read; the clones
        // still stand right before the source node, none is lost.
        const std::string text = R"(proxies:
  - {name: 香港 HK-02 流媒体, type: ss, server: hk2.x, port: 1, cipher: c, password: p}
proxy-groups:
  - name: G
    type: select
    proxies: [优化线路 A, 优化线路 B, 优化线路 C, 香港 HK-02 流媒体]
)";
        // The clones are inserted by the source node's index as read, which the three earlier
        // entries shift by three before they are removed.
        const YAML::Node out = YAML::Load(withOptimizedNodes(text, hk(), kMarker));
        QCOMPARE(qlist(groupMembers(out, "G")),
                 (QStringList{"⚡优化线路-香港-HK-流媒体优化", "香港 HK-02 流媒体"}));
    }

    // Each row is a text that is not a usable profile: empty, broken syntax, a list at the top, a
    // bare line of text, or a map without proxies.
    void unreadableProfilesAreLeftAlone_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("not YAML") << "proxies: [a, b\n  - : :";
        QTest::newRow("a list") << "- a\n- b\n";
        QTest::newRow("a text") << "just a line of text";
        QTest::newRow("no proxies") << "mode: rule\n";
    }
    // Each of those must raise ProfileError instead of returning text.
    void unreadableProfilesAreLeftAlone() {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(ProfileError, withOptimizedNodes(text.toStdString(), hk(), kMarker));
    }

    // value is written after "key: " in a three-key map; kind is what it must read as, both before
    // and after the writer's round trip.
    void scalarsKeepTheirType_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("kind");
        QTest::newRow("quoted digits") << "\"123456\""
                                       << "string";
        QTest::newRow("single-quoted true") << "'true'"
                                            << "string";
        QTest::newRow("quoted null") << "'null'"
                                     << "string";
        QTest::newRow("quoted empty") << "\"\""
                                      << "string";
        QTest::newRow("quoted yes") << "\"yes\""
                                    << "string";
        QTest::newRow("quoted leading zero") << "'0123'"
                                             << "string";
        QTest::newRow("integer") << "443"
                                 << "int";
        QTest::newRow("negative integer") << "-1"
                                          << "int";
        QTest::newRow("boolean") << "true"
                                 << "bool";
        QTest::newRow("null") << "~"
                              << "null";
        // A key with nothing after it loads as null.
        QTest::newRow("empty value") << ""
                                     << "null";
        QTest::newRow("explicit string tag") << "!!str 443"
                                             << "string";
        QTest::newRow("Chinese and emoji") << "🇭🇰 香港 HK-01 流媒体"
                                           << "string";
        QTest::newRow("colon and hash inside quotes") << "\"a: b #c\""
                                                      << "string";
        QTest::newRow("lines") << "\"one\\ntwo\\tthree\""
                               << "string";
        // The block lines are indented by four spaces under "key: |", so they belong to the value.
        QTest::newRow("literal block") << "|\n    line one\n    line two"
                                       << "string";
        QTest::newRow("quote inside") << "\"it's\""
                                      << "string";
        QTest::newRow("leading blank") << "\"  padded  \""
                                       << "string";
        QTest::newRow("indicator start") << "\"- dash\""
                                         << "string";
        QTest::newRow("url") << "http://www.gstatic.com/generate_204"
                             << "string";
    }
    // The value sits between two other keys so that a loss of order or a broken line around it
    // would show.
    void scalarsKeepTheirType() {
        QFETCH(QString, value);
        QFETCH(QString, kind);
        // Three keys, so the value is checked between two neighbours.
        const std::string text = "first: 1\nkey: " + value.toStdString() + "\nlast: z\n";
        const YAML::Node before = YAML::Load(text);
        const std::string written = emitProfile(before);
        const YAML::Node after = YAML::Load(written);
        QCOMPARE(kindOf(before["key"]), kind);
        QCOMPARE(kindOf(after["key"]), kind);
        // A null has no scalar text, so the text is compared only for non-null values.
        if (!before["key"].IsNull()) QCOMPARE(q(after["key"].Scalar()), q(before["key"].Scalar()));
        // Key order kept, one key per line at the left margin.
        QStringList keys;
        for (const auto& kv : after)
            keys << q(kv.first.Scalar());
        QCOMPARE(keys, (QStringList{"first", "key", "last"}));
        // The output must begin at the first key: no document marker or indent before "first: 1".
        QVERIFY2(q(written).startsWith(QStringLiteral("first: 1\nkey:")), written.c_str());
    }

    // Input with flow collections, a four-space indent and sequences at the parent's margin.
    void nestingUsesTwoSpaces() {
        const std::string text = R"(dns:
    enable: true
    nameserver: [223.5.5.5, 'https://doh.pub/dns-query']
    fallback-filter: {geoip: true, ipcidr: []}
list:
- - a
  - b
- {x: 1}
- []
empty: {}
)";
        const std::string expected = R"(dns:
  enable: true
  nameserver:
    - 223.5.5.5
    - 'https://doh.pub/dns-query'
  fallback-filter:
    geoip: true
    ipcidr: []
list:
  - - a
    - b
  - x: 1
  - []
empty: {}
)";
        // The writer is given the loaded node, so this checks layout only, not any rewrite.
        QCOMPARE(q(emitProfile(YAML::Load(text))), q(expected));
    }

    // Broken UTF-8 is carried through byte for byte (a real C1 control is escaped), and any tag reads
    // back as itself.
    void oddValuesComeBackUnchanged_data() {
        // Each row is a value placed after "key: ".
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("lone lead byte before ASCII") << QByteArray("\"a\xC2!b\"");
        QTest::newRow("lead bytes in a row") << QByteArray("\"\xC2\xC2\xC2!\"");
        QTest::newRow("C1 control") << QByteArray("\"x\xC2\x85y\"");
        QTest::newRow("stray continuation bytes") << QByteArray("\"\x80\xBF\xFF\xFE\"");
        QTest::newRow("core tag without suffix") << QByteArray("!<tag:yaml.org,2002:> x");
        QTest::newRow("local tag") << QByteArray("!local x");
    }
    // The bytes and the tag must read back unchanged, and writing the result again must give the
    // same text.
    void oddValuesComeBackUnchanged() {
        QFETCH(QByteArray, value);
        const std::string text = "key: " + value.toStdString() + "\n";
        const YAML::Node before = YAML::Load(text);
        const std::string written = emitProfile(before);
        const YAML::Node after = YAML::Load(written);
        QCOMPARE(QByteArray::fromStdString(after["key"].Scalar()),
                 QByteArray::fromStdString(before["key"].Scalar()));
        QCOMPARE(after["key"].Tag(), before["key"].Tag());
        // Writing the text read back must give it again, so the writer's output is a fixed point.
        QCOMPARE(emitProfile(after), written);
    }

    // A tag on a map or list, of any form and in any place, reads back as itself, and the writer's
    // output written again is the same.
    void collectionTagsAreKept_data() {
        // Each row is a whole text with tags on maps or lists in different places.
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("local tag on a map") << QByteArray("key: !point {x: 1, y: 2}\nnext: 1\n");
        QTest::newRow("core tag on a block map") << QByteArray("key: !!map\n  x: 1\n");
        QTest::newRow("tag on a list") << QByteArray("key: !hosts [a, b]\n");
        QTest::newRow("non-specific tag on a list") << QByteArray("key: ! [1, '2']\n");
        QTest::newRow("verbatim tag") << QByteArray("key: !<tag:example.com,2000:x> {a: 1}\n");
        QTest::newRow("tag handle of a directive")
            << QByteArray("%TAG !e! tag:example.com,2000:\n---\nkey: !e!set {a: ~}\n");
        QTest::newRow("empty map and list") << QByteArray("a: !t {}\nb: !!seq []\n");
        QTest::newRow("list items") << QByteArray("list:\n  - !m {a: 1}\n  - !l [1, [2]]\n  - !e {}\n  - x\n");
        QTest::newRow("list in a list") << QByteArray("list:\n  - !outer\n    - !inner\n      - 1\n");
        QTest::newRow("the whole profile") << QByteArray("--- !profile\nkey: !m {a: 1}\n");
        QTest::newRow("the whole profile, empty") << QByteArray("--- !profile {}\n");
        QTest::newRow("anchored, used twice") << QByteArray("a: &x !t {k: v}\nb: *x\n");
        // A key of 1100 bytes is over 1024, so it is written in the explicit "?" form; the tagged
        // map here is the value of such a key.
        QTest::newRow("tagged map under a long key")
            << ("? '" + QByteArray(1100, 'k') + "'\n: !t {a: 1}\n");
    }
    // The text is read with parseProfile, written, checked as accepted (an empty problem text),
    // and read again; every node's path, kind and tag must match.
    void collectionTagsAreKept() {
        QFETCH(QByteArray, text);
        const YAML::Node before = parseProfile(text.toStdString());
        const std::string written = emitProfile(before);
        QVERIFY2(profileTextProblem(written).isEmpty(), written.c_str());
        QCOMPARE(tagsOf(parseProfile(written)), tagsOf(before));
        // Writing again from the text read back with plain YAML::Load must give the same text.
        QCOMPARE(emitProfile(YAML::Load(written)), written);
    }

    // The rewrites keep the tags of the lists and maps they write again: the proxies, a clone (its
    // node's), the groups and their member lists, the rules and the whole profile.
    void rewritesKeepCollectionTags() {
        // A profile with a tag on every collection a rewrite touches: the document, proxies, a
        // node, groups, a group, its members, the providers and the rules.
        const std::string text = R"(--- !profile
proxies: !nodes
  - !node {name: 香港 HK-01, server: hk1.x, port: 443}
proxy-groups: !groups
  - !group
    name: G
    proxies: !members [香港 HK-01]
rule-providers: !providers {}
rules: !rules
  - MATCH,G
)";
        // The clone rewrite, the rule rewrite and the combined rewrite each run on the same text,
        // and all three results get the same tag checks.
        const YAML::Node clones = parseProfile(withOptimizedNodes(text, hk(), kMarker));
        const YAML::Node rules = parseProfile(inlineRuleSets(text));
        const YAML::Node once = parseProfile(rewriteProfile(text, hk(), kMarker));
        for (const YAML::Node& out : {clones, rules, once}) {
            QCOMPARE(q(out.Tag()), QStringLiteral("!profile"));
            QCOMPARE(q(out["proxies"].Tag()), QStringLiteral("!nodes"));
            QCOMPARE(q(out["proxy-groups"].Tag()), QStringLiteral("!groups"));
            QCOMPARE(q(out["proxy-groups"][0].Tag()), QStringLiteral("!group"));
            QCOMPARE(q(out["proxy-groups"][0]["proxies"].Tag()), QStringLiteral("!members"));
            QCOMPARE(q(out["rule-providers"].Tag()), QStringLiteral("!providers"));
            QCOMPARE(q(out["rules"].Tag()), QStringLiteral("!rules"));
            // Every node, clones included, must carry !node, so a clone takes its source node's
            // tag.
            for (const auto& proxy : out["proxies"])
                QCOMPARE(q(proxy.Tag()), QStringLiteral("!node"));
        }
        // One source node plus one plain clone: HK-01 has the code in its name and its server.
        QCOMPARE(clones["proxies"].size(), std::size_t(2));
        // The clone stands before its source node in G.
        QCOMPARE(qlist(groupMembers(clones, "G")), (QStringList{q(kMarker.toStdString() + "-香港-HK"), "香港 HK-01"}));
        // The combined rewrite also adds exactly one clone.
        QCOMPARE(once["proxies"].size(), std::size_t(2));
        // An empty list keeps its tag too.
        const std::string empty = "proxies: !nodes []\nrule-providers: {}\nrules: !rules []\n";
        const YAML::Node out = parseProfile(rewriteProfile(empty, hk(), kMarker));
        QCOMPARE(q(out["proxies"].Tag()), QStringLiteral("!nodes"));
        QCOMPARE(q(out["rules"].Tag()), QStringLiteral("!rules"));
    }

    // yaml-cpp takes the encoding from a text's first bytes: a first key that starts like a UTF-16
    // byte-order mark is written quoted, so the written profile reads as UTF-8 again, in the writer's
    // output and in the rewrite's.
    void firstKeyReadsBack_data() {
        // Each row has a first key whose leading bytes could be taken for an encoding mark; the
        // row names say which.
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("UTF-16 little-endian mark after a comment")
            << QByteArray("# c\n\xFF\xFE HK: x\nproxies: [{name: HK 1, server: hk.x}]\n");
        QTest::newRow("UTF-16 big-endian mark after a blank line")
            << QByteArray("\n\xFE\xFF: x\nproxies: [{name: HK 1, server: hk.x}]\n");
        QTest::newRow("mark bytes of a rule-provider profile")
            << QByteArray("---\n\xFF\xFE: x\nproxies: []\nrule-providers: {}\nrules: [MATCH,DIRECT]\n");
        QTest::newRow("UTF-8 byte-order mark")
            << QByteArray("\"\\uFEFFkey\": x\nproxies: [{name: HK 1, server: hk.x}]\n");
        QTest::newRow("stray continuation bytes") << QByteArray("\n\x80\xBF: x\nproxies: []\n");
    }
    // The first key as read is the reference; both the writer's and the combined rewrite's output
    // must be accepted and give that key back byte for byte, with the same number of top-level
    // keys.
    void firstKeyReadsBack() {
        QFETCH(QByteArray, text);
        const YAML::Node before = parseProfile(text.toStdString());
        const std::string key = before.begin()->first.Scalar();
        const std::string written = emitProfile(before);
        // The combined rewrite runs on the original text, so its own writing path is tested as
        // well.
        const std::string rewritten = rewriteProfile(text.toStdString(), hk(), kMarker);
        for (const std::string& out : {written, rewritten}) {
            QVERIFY2(profileTextProblem(out).isEmpty(), out.c_str());
            const YAML::Node after = YAML::Load(out);
            QCOMPARE(QByteArray::fromStdString(after.begin()->first.Scalar()),
                     QByteArray::fromStdString(key));
            QCOMPARE(after.size(), before.size());
        }
        // Quoted from the second round on, as any plain text the writer must quote.
        const std::string again = emitProfile(YAML::Load(written));
        QCOMPARE(emitProfile(YAML::Load(again)), again);
    }

    // A key written longer than 1024 bytes only reads back as an explicit key; a shorter one stays as
    // it was. (Plain texts past 1000 bytes are written quoted.)
    void longKeysReadBack_data() {
        // key is the key as written in the source; explicitForm tells whether the output must use
        // "? ". The sizes count the text as written: 1022 'k' plus two quotes is 1024 bytes, so
        // the plain form; 1023 plus two quotes is 1025, so the explicit form.
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("explicitForm");
        QTest::newRow("1000 bytes, plain") << QByteArray(1000, 'k') << false;
        QTest::newRow("1024 bytes, quoted") << ("'" + QByteArray(1022, 'k') + "'") << false;
        QTest::newRow("1025 bytes, quoted") << ("'" + QByteArray(1023, 'k') + "'") << true;
        // 1023 plain bytes are over the quoting limit, so they are written with two quotes, 1025
        // bytes, and need the explicit form.
        QTest::newRow("1023 bytes, plain, written quoted") << QByteArray(1023, 'k') << true;
        // 342 characters of three UTF-8 bytes each make 1026 bytes, so the explicit form.
        QTest::newRow("Chinese, 1026 bytes") << QString(342, QChar(0x9999)).toUtf8() << true;
        // 1500 bytes plus an escaped line break are written quoted and are well past 1024.
        QTest::newRow("quoted with lines") << ("\"" + QByteArray(1500, 'a') + "\\nb\"") << true;
    }
    void longKeysReadBack() {
        QFETCH(QByteArray, key);
        QFETCH(bool, explicitForm);
        // The same key is used twice: as a key inside a list item, with a map value and a sibling
        // "next", and as a key at the top with the value "v".
        const std::string text = "top:\n  - ? " + key.toStdString() +
                                 "\n    :\n      inner: [1]\n    next: 2\n? " + key.toStdString() + "\n: v\n";
        const YAML::Node before = YAML::Load(text);
        const std::string written = emitProfile(before);
        // The check finds "? " anywhere in the output, so both uses of the key count.
        QCOMPARE(written.find("? ") != std::string::npos, explicitForm);
        QVERIFY2(profileTextProblem(written).isEmpty(), written.c_str());
        const YAML::Node after = YAML::Load(written);
        // The key is taken from the loaded text, so quotes in the row's source are stripped before
        // the lookups.
        const std::string k = before["top"][0].begin()->first.Scalar();
        QCOMPARE(after["top"][0][k]["inner"][0].as<int>(), 1);
        QCOMPARE(after["top"][0]["next"].as<int>(), 2);
        QCOMPARE(q(after[k].Scalar()), QStringLiteral("v"));
    }

    // Texts that profileTextProblem must refuse with a message.
    void refusedTexts_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not YAML") << QByteArray("a: [1, 2\nb: {");
        QTest::newRow("a list") << QByteArray("- a\n");
        QTest::newRow("a text") << QByteArray("<html>502 Bad Gateway</html>");
        // "a: " plus kMaxProfileBytes bytes plus a line break exceeds the limit by four bytes.
        QTest::newRow("larger than 32 MiB") << ("a: " + QByteArray(int(kMaxProfileBytes), 'x') + "\n");
        // Nine levels of ten aliases each: a few hundred bytes that would write out as gigabytes.
        QByteArray bomb = "l0: &l0 [xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx]\n";
        // Each level i is a list of ten aliases of level i-1, so level 1 expands to 10 copies of
        // level 0, level 2 to 100, and level 8 to 100,000,000.
        for (int i = 1; i < 9; ++i) {
            bomb += QStringLiteral("l%1: &l%1 [").arg(i).toLatin1();
            for (int k = 0; k < 10; ++k)
                bomb += QStringLiteral("%1*l%2").arg(k ? ", " : "").arg(i - 1).toLatin1();
            bomb += "]\n";
        }
        QTest::newRow("alias bomb") << bomb;
    }
    // A refusal is a non-empty message.
    void refusedTexts() {
        QFETCH(QByteArray, text);
        QVERIFY(!profileTextProblem(text.toStdString()).isEmpty());
    }

    // A single alias used once is accepted, and the written text still gives "other" the base's
    // port of 443.
    void fewAliasesAreWrittenOut() {
        const std::string text = "base: &b {type: ss, port: 443}\nother: *b\n";
        QVERIFY(profileTextProblem(text).isEmpty());
        const YAML::Node out = YAML::Load(emitProfile(parseProfile(text)));
        QCOMPARE(out["other"]["port"].as<int>(), 443);
    }

    // providers is the rule-providers block or empty; rewritten tells whether inlineRuleSets must
    // return text, and expected lists the rules it must hold.
    void rulesRewrite_data() {
        QTest::addColumn<QString>("providers");
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<QStringList>("expected");
        const QString providers =
            QStringLiteral("rule-providers:\n  ads: {type: http, behavior: domain, url: "
                           "'https://r.example/ads.yaml', path: ./ads.yaml}\n");
        // Without a rule-providers key, inlineRuleSets returns an empty string, which means no
        // change.
        QTest::newRow("no providers: unchanged")
            << QString() << QStringList{"DOMAIN-SUFFIX,example.com,Proxy", "RULE-SET,ads,REJECT"} << false
            << QStringList{};
        // Called without payloads, the RULE-SET rule is dropped, as is "MATCH,,DIRECT" with its
        // empty middle field.
        QTest::newRow("rule set and empty field dropped")
            << providers
            << QStringList{"DOMAIN-SUFFIX,example.com,Proxy", "RULE-SET,ads,REJECT", "MATCH,,DIRECT"} << true
            << QStringList{"DOMAIN-SUFFIX,example.com,Proxy"};
        // A RULE-SET rule with only two fields makes the whole rewrite return empty, so the text
        // is left unchanged.
        QTest::newRow("rule set of two fields: unchanged")
            << providers << QStringList{"DOMAIN,a.com,Proxy", "RULE-SET,ads"} << false << QStringList{};
        // "DOMAIN,a.com," ends in an empty field and is dropped.
        QTest::newRow("trailing empty field dropped")
            << providers << QStringList{"DOMAIN,a.com,", "GEOIP,CN,DIRECT", "MATCH,Proxy"} << true
            << QStringList{"GEOIP,CN,DIRECT", "MATCH,Proxy"};
        // Dropping the only rule still counts as a rewrite, and the rules list is left empty.
        QTest::newRow("no rules left")
            << providers << QStringList{"RULE-SET,ads,REJECT"} << true << QStringList{};
    }
    // The text puts the rules between "mode" and a quoted "tail", so order and quoting after the
    // rules can be checked.
    void rulesRewrite() {
        QFETCH(QString, providers);
        QFETCH(QStringList, rules);
        QFETCH(bool, rewritten);
        QFETCH(QStringList, expected);
        std::string text = "mode: rule\n" + providers.toStdString() + "rules:\n";
        for (const QString& r : rules)
            text += "  - " + r.toStdString() + "\n";
        // "007" is quoted; if it lost its quotes it would read as a number.
        text += "tail: \"007\"\n";
        const std::string out = inlineRuleSets(text);
        QCOMPARE(!out.empty(), rewritten);
        // An unchanged text has no output to check further.
        if (!rewritten) return;
        const YAML::Node root = YAML::Load(out);
        // names() reads the plain rule strings in the same way as group members.
        QCOMPARE(qlist(names(root["rules"])), expected);
        // Every other key as it was, in its place.
        QStringList keys;
        for (const auto& kv : root)
            keys << q(kv.first.Scalar());
        QCOMPARE(keys, (QStringList{"mode", "rule-providers", "rules", "tail"}));
        QCOMPARE(q(root["tail"].Scalar()), QStringLiteral("007"));
        QCOMPARE(kindOf(root["tail"]), QStringLiteral("string"));
        // The providers block itself stays, with its fields unchanged.
        QCOMPARE(q(root["rule-providers"]["ads"]["path"].Scalar()), QStringLiteral("./ads.yaml"));
    }

    // entry is one payload line and rule is the rule it becomes with the action REJECT.
    void payloadEntriesBecomeRules_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("rule");
        QTest::newRow("domain") << "DOMAIN-SUFFIX,ads.example"
                                << "DOMAIN-SUFFIX,ads.example,REJECT";
        // A bare address block gets an "IP-CIDR" type in front.
        QTest::newRow("bare address block") << "10.0.0.0/8"
                                            << "IP-CIDR,10.0.0.0/8,REJECT";
        QTest::newRow("short address block") << "1.2.3.0/24"
                                             << "IP-CIDR,1.2.3.0/24,REJECT";
        // The action is inserted before "no-resolve", which stays last.
        QTest::newRow("no-resolve keeps its place") << "IP-CIDR,192.168.0.0/16,no-resolve"
                                                    << "IP-CIDR,192.168.0.0/16,REJECT,no-resolve";
    }
    // payloadRule is checked directly, and then through inlineRuleSets, where the payload for
    // "ads" replaces the RULE-SET rule in its place, before MATCH.
    void payloadEntriesBecomeRules() {
        QFETCH(QString, entry);
        QFETCH(QString, rule);
        QCOMPARE(q(payloadRule(entry.toStdString(), "REJECT")), rule);
        const std::string text =
            "rule-providers: {ads: {}}\nrules:\n  - RULE-SET,ads,REJECT\n  - MATCH,DIRECT\n";
        const YAML::Node out = YAML::Load(inlineRuleSets(text, {{"ads", {entry.toStdString()}}}));
        QCOMPARE(qlist(names(out["rules"])), (QStringList{rule, "MATCH,DIRECT"}));
    }

    // The update's rewrite reads the text once and gives what the clones and then the rule rewrite
    // of the clones' text give: also where the second reading changes how a text is quoted.
    void onePassGivesTheTwoSteps_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("rulesRewritten");
        const QByteArray providers = "rule-providers: {ads: {type: http}}\n";
        const QByteArray region = QByteArray::fromStdString(kRegionProfile);
        QTest::newRow("no rule providers") << region << false;
        QTest::newRow("rule providers") << providers + region << true;
        // The large profile comes from devbackend::largeProfileText.
        QTest::newRow("large profile") << QByteArray::fromStdString(devbackend::largeProfileText()) << true;
        // Plain texts the writer quotes: double quotes first, single ones when read again.
        QTest::newRow("long plain texts")
            << providers + "proxies:\n  - {name: HK 1, server: hk.x, note: " + QByteArray(1100, 'n') + "}\n" +
                   QByteArray(1023, 'k') + ": v\nrules: [MATCH,DIRECT]\n"
            << true;
        // A merge key from an alias, and "rules" given twice, so the second reading sees only one
        // of them.
        QTest::newRow("aliases and repeated keys")
            << providers + "base: &b {type: ss, port: 1}\nproxies: [{name: HK 1, server: hk.x, <<: *b}]\n"
                           "rules: ['RULE-SET,ads,X']\nrules: ['DOMAIN-KEYWORD,*,X']\n"
            << true;
        // With no proxies list the clone step throws, so only the rules change; "MATCH,,Y" has an
        // empty field.
        QTest::newRow("no proxies list: the rules only") << providers + "rules: ['GEOIP,CN,X', 'MATCH,,Y']\n"
                                                         << true;
        // A two-field RULE-SET rule makes the rule rewrite return empty, so the expected text is
        // the clones' text alone.
        QTest::newRow("a rule set of two fields: the clones only")
            << "rule-providers: {}\nrules: ['RULE-SET,ads']\n" + region << false;
    }
    // Runs the two steps separately and compares their result with rewriteProfile's single pass on
    // the same source.
    void onePassGivesTheTwoSteps() {
        QFETCH(QByteArray, text);
        QFETCH(bool, rulesRewritten);
        const QList<OptimizedIp> ips = {{"HK", "1.2.3.4"}, {"JP", "5.6.7.8"}};
        const RuleSetPayloads payloads = {{"ads", {"DOMAIN,ads.example", "10.0.0.0/8,no-resolve"}}};
        const std::string source = text.toStdString();
        std::string once = source;
        // A ProfileError from the clone step leaves once as the source, as in the row without a
        // proxies list.
        try {
            once = withOptimizedNodes(source, ips, kMarker);
        } catch (const ProfileError&) {
        }
        const std::string twice = inlineRuleSets(once, payloads);
        QCOMPARE(!twice.empty(), rulesRewritten);
        // An empty result from the rule rewrite means it changed nothing, so the clones' text is
        // what is expected.
        const std::string expected = twice.empty() ? once : twice;
        QCOMPARE(q(rewriteProfile(source, ips, kMarker, payloads)), q(expected));
        // Without regions it is the rule rewrite alone.
        QCOMPARE(q(rewriteProfile(source, {}, kMarker, payloads)), q(inlineRuleSets(source, payloads)));
    }

    // The large profile through both rewrites, read back by the stand-in core.
    void largeProfileReachesTheCore() {
        // Three regions are stored, and the clones are then passed through the rule rewrite
        // without payloads.
        const std::string text = devbackend::largeProfileText();
        const QList<OptimizedIp> ips = {{"HK", "1.2.3.4"}, {"JP", "5.6.7.8"}, {"US", "9.9.9.9"}};
        const std::string injected = withOptimizedNodes(text, ips, kMarker);
        const std::string rules = inlineRuleSets(injected);
        QVERIFY(!rules.empty());
        const YAML::Node before = YAML::Load(text);
        const YAML::Node after = YAML::Load(rules);
        // Six clones are expected in all for the three regions.
        QCOMPARE(int(after["proxies"].size()), int(before["proxies"].size()) + 6);
        // The exact number of groups expected after both rewrites.
        QCOMPARE(int(after["proxy-groups"].size()), 50);
        // Without payloads every RULE-SET rule is dropped, so none must remain.
        for (const auto& r : after["rules"])
            QVERIFY(!q(r.Scalar()).startsWith(QStringLiteral("RULE-SET")));
        // Passwords written quoted stay strings.
        QCOMPARE(kindOf(after["proxies"][6]["password"]), QStringLiteral("string"));

        QTemporaryDir dir;
        const QString path =
            writeFile(dir.filePath(QStringLiteral("large.yaml")), QByteArray::fromStdString(rules));
        // The core library checks the written file; zero is the result expected for an accepted
        // profile.
        QCOMPARE(CoreLibrary::open().isConfigValid(path), qint64(0));
    }

    void regionProfileReachesTheCore() {
        QTemporaryDir dir;
        const QString path =
            writeFile(dir.filePath(QStringLiteral("p.yaml")),
                      QByteArray::fromStdString(withOptimizedNodes(kRegionProfile, hk(), kMarker)));
        QCOMPARE(CoreLibrary::open().isConfigValid(path), qint64(0));
    }

    // The file form: OPTIMIZE_IPS from the store, the marker from the loaded language table.
    void fileFormUsesTheStoreAndTheTranslation() {
        // Files of this test go into a test data directory; assets holds the language file.
        TestDataDir data;
        QTemporaryDir assets;
        // The settings get this key, and the language file below is encrypted with the same key.
        const QString key = QStringLiteral("0123456789abcdefABCDEF01");
        InstallSettings settings;
        settings.secrets.addressListKey = key;
        // The services are built from those settings; their translations object loads the table
        // below.
        AppServices services(settings);
        writeFile(assets.filePath(QStringLiteral("lang/zh.json")),
                  aesEncrypt(QStringLiteral(R"({"optimized_node": "⚡优化线路"})"), key).toLatin1());
        // The assets directory is set through the environment for the load only, and the previous
        // value is restored right after it.
        const QByteArray previousAssets = qgetenv("KIVOVPN_ASSETS_DIR");
        qputenv("KIVOVPN_ASSETS_DIR", assets.path().toUtf8());
        bool loaded = false;
        runTask([&]() -> QCoro::Task<> {
            loaded = co_await services.translations.loadLanguageFile(findLanguage("zh"));
        });
        qputenv("KIVOVPN_ASSETS_DIR", previousAssets);
        QVERIFY(loaded);
        // The marker is taken from the loaded table, and it must equal kMarker for the file to
        // match kRegionExpected.
        QCOMPARE(translate(QStringLiteral("optimized_node")), kMarker);

        const QString path =
            writeFile(data.file(QStringLiteral("kivovpn.yaml")), QByteArray::fromStdString(kRegionProfile));
        // No regions stored: the file is not touched.
        runTask([&]() -> QCoro::Task<> { co_await injectOptimizedNodes(path); });
        QCOMPARE(readAll(path), QByteArray::fromStdString(kRegionProfile));

        runTask([&]() -> QCoro::Task<> {
            // HK is stored as a JSON object of code to address; the file form must then give the
            // same text as withOptimizedNodes with hk().
            co_await setJsonPreference(QString::fromLatin1(pref::OPTIMIZE_IPS), Json{{"HK", "1.2.3.4"}});
            co_await injectOptimizedNodes(path);
        });
        QCOMPARE(q(readAll(path).toStdString()), q(kRegionExpected));

        // A file that is not a profile stays as it was.
        const QString broken = writeFile(data.file(QStringLiteral("broken.yaml")), "proxies: [a, b\n");
        // A file whose YAML is broken is left as it was, not emptied or partly rewritten.
        runTask([&]() -> QCoro::Task<> { co_await injectOptimizedNodes(broken); });
        QCOMPARE(readAll(broken), QByteArray("proxies: [a, b\n"));
        // The loaded language table is reset, so the slots that run after this one do not see it.
        services.translations.resetForTests();
    }
};

// Builds a main that runs the test object with a non-GUI application.
QTEST_GUILESS_MAIN(ProfileRewriteTest)
#include "test_profile_rewrite.moc"
