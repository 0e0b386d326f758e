// Grouping a subscription profile into node groups keyed by region code.
#include "engine/GroupFlags.h"
#include "engine/NodeGroups.h"

#include <QTest>
#include <yaml-cpp/yaml.h>

using namespace kivo;

namespace {

// "HK:香港 01,香港 03;JP:日本 02"
QString describe(const NodeGroupMap& groups) {
    // Each group becomes key, colon, nodes joined by commas. An empty node list leaves nothing
    // after the colon, as in "SG:", and an empty map gives an empty string, which the "no country
    // groups" row expects.
    QStringList parts;
    for (const auto& [key, nodes] : groups)
        parts << key + QLatin1Char(':') + nodes.join(QLatin1Char(','));
    return parts.join(QLatin1Char(';'));
}

// A profile with these country groups (Chinese names) and these proxies, in order.
std::string profile(const QStringList& countries, const QStringList& proxies,
                    const QStringList& otherGroups = {}) {
    // Every proxy gets the same server, port and cipher, so only its name tells the nodes apart.
    QString text = QStringLiteral("proxies:\n");
    for (const QString& p : proxies)
        text +=
            QStringLiteral("  - {name: \"%1\", type: ss, server: 10.78.0.1, port: 443, cipher: aes-128-gcm, "
                           "password: x}\n")
                .arg(p);
    // Non-country groups are written before the country groups, so the parser has to skip them
    // wherever they stand.
    text += QStringLiteral("proxy-groups:\n");
    for (const QString& g : otherGroups)
        text += QStringLiteral("  - {name: \"%1\", type: select, proxies: [DIRECT]}\n").arg(g);
    // Country groups list only DIRECT. The rows still get nodes grouped, so nodes are matched to a
    // country by their names, not by group membership.
    for (const QString& c : countries)
        text +=
            QStringLiteral("  - {name: \"自动选择-国家-%1\", type: url-test, proxies: [DIRECT]}\n").arg(c);
    // Returned as std::string because parseProxyGroupsText takes one; the same text also feeds the
    // unreadable-profile rows.
    return text.toStdString();
}

} // namespace

class TestNodeGroups : public QObject {
    Q_OBJECT

private slots:
    void grouping_data() {
        QTest::addColumn<QStringList>("countries");
        QTest::addColumn<QStringList>("proxies");
        QTest::addColumn<QStringList>("otherGroups");
        QTest::addColumn<QString>("groups");
        // Within a key, nodes keep proxy order (01 before 03), and keys follow the order of the
        // country groups.
        QTest::newRow("two countries in profile order")
            << QStringList{"香港", "日本"} << QStringList{"香港 01", "日本 02", "香港 03"} << QStringList{}
            << "HK:香港 01,香港 03;JP:日本 02";
        QTest::newRow("only the country groups count")
            << QStringList{"日本"} << QStringList{"日本 01", "香港 01"}
            << QStringList{"自动选择-全部", "🚀 节点选择", "自动选择-香港"} << "JP:日本 01";
        // A repeated country yields one key, and a repeated proxy name is kept once.
        QTest::newRow("a country named twice, a node listed twice")
            << QStringList{"香港", "香港"} << QStringList{"香港 01", "香港 01", "香港 02"} << QStringList{}
            << "HK:香港 01,香港 02";
        QTest::newRow("no country groups")
            << QStringList{} << QStringList{"香港 01"} << QStringList{"Auto"} << "";
        // A country group with no matching proxy still yields its key, with an empty list.
        QTest::newRow("a group without nodes")
            << QStringList{"香港", "新加坡"} << QStringList{"香港 01"} << QStringList{} << "HK:香港 01;SG:";
        // The longest contained country name wins, whichever group comes first.
        QTest::newRow("India before Indonesia")
            << QStringList{"印度", "印度尼西亚"} << QStringList{"印度尼西亚 01", "印度 01", "印度尼西亚 02"}
            << QStringList{} << "IN:印度 01;ID:印度尼西亚 01,印度尼西亚 02";
        // With the order reversed the keys swap too, while 印度尼西亚 01 still goes to ID although it
        // also contains 印度.
        QTest::newRow("Indonesia before India")
            << QStringList{"印度尼西亚", "印度"} << QStringList{"印度 01", "印度尼西亚 01"} << QStringList{}
            << "ID:印度尼西亚 01;IN:印度 01";
        // Each short name sits inside a longer one, for example 俄罗斯 in 白俄罗斯. Every node still
        // lands in the group of the longest name it contains.
        QTest::newRow("names inside longer names")
            << QStringList{"俄罗斯",   "马里",   "几内亚",         "圭亚那",
                           "白俄罗斯", "索马里", "巴布亚新几内亚", "法属圭亚那"}
            << QStringList{"白俄罗斯 01",       "俄罗斯 01", "索马里 01",     "马里 01",
                           "巴布亚新几内亚 01", "几内亚 01", "法属圭亚那 01", "圭亚那 01"}
            << QStringList{}
            << "RU:俄罗斯 01;ML:马里 01;GN:几内亚 01;GY:圭亚那 01;BY:白俄罗斯 01;SO:索马里 01;"
               "PG:巴布亚新几内亚 01;GF:法属圭亚那 01";
        // A proxy whose name contains no country group's name is dropped rather than put under a
        // key.
        QTest::newRow("a node of no group")
            << QStringList{"日本"} << QStringList{"美国 01", "日本 01"} << QStringList{} << "JP:日本 01";
    }
    void grouping() {
        QFETCH(QStringList, countries);
        QFETCH(QStringList, proxies);
        QFETCH(QStringList, otherGroups);
        QFETCH(QString, groups);
        // The whole path runs at once: YAML text, parsed map, one string, so a mismatch shows all
        // groups side by side.
        QCOMPARE(describe(parseProxyGroupsText(profile(countries, proxies, otherGroups))), groups);
    }

    void unreadableProfiles_data() {
        QTest::addColumn<QByteArray>("text");
        // A country group whose name maps to no region code makes the whole profile fail instead
        // of being skipped.
        QTest::newRow("unknown country") << QByteArray::fromStdString(profile({"香港", "火星"}, {"香港 01"}));
        QTest::newRow("not YAML") << QByteArray("proxies: [unclosed\n");
        // Valid YAML whose top level is a sequence, not a mapping, is also refused.
        QTest::newRow("not a mapping") << QByteArray("- a\n- b\n");
    }
    void unreadableProfiles() {
        QFETCH(QByteArray, text);
        // Only std::exception is required here, so any type derived from it satisfies these rows.
        QVERIFY_THROWS_EXCEPTION(std::exception, parseProxyGroupsText(text.toStdString()));
    }

    // Empty text is no error and gives an empty map, unlike the non-mapping text above.
    void emptyTextHasNoGroups() { QVERIFY(parseProxyGroupsText("").empty()); }

    // The file form throws the specific NodeGroupError for a path that cannot be read.
    void missingFileFails() {
        QVERIFY_THROWS_EXCEPTION(NodeGroupError,
                                 parseProxyGroups(QStringLiteral("/nonexistent/kivovpn.yaml")));
    }

    // A regrouping can shorten the list while a flow still holds an older index.
    void groupFlagsOutsideTheList() {
        // Two flags, so indices 0 and 1 are valid.
        GroupFlags flags(2);
        QVERIFY(flags.set(1, true));
        QVERIFY(flags.at(1) && flags.any());
        // Setting an index past the end or below zero returns false instead of growing the list or
        // failing.
        QVERIFY(!flags.set(2, true));
        QVERIFY(!flags.set(-1, true));
        // Reading outside the range gives false, so a stale index reads as "not flagged".
        QVERIFY(!flags.at(5) && !flags.at(-1));
        flags.reset(1);
        QVERIFY(!flags.at(1));
        QCOMPARE(flags.toVariantList(), QVariantList{false});
    }
};

// GUI-less main: the test needs an event loop but no window system.
QTEST_GUILESS_MAIN(TestNodeGroups)
#include "test_node_groups.moc"
