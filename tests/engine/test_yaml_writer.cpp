// The YAML writer: the text it writes for each kind of node, quoting and tag, and that the text read
// back by yaml-cpp is the tree it was written from.

#include "engine/YamlWriter.h"

#include <QTest>
#include <limits>
#include <yaml-cpp/yaml.h>

using namespace kivo;

namespace {

// Printable ASCII as it is, every other byte as \xHH: a changed byte shows in a failed comparison.
QString shown(const std::string& s) {
    QString out;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Every node as one line, in the order of the text: its place, kind, tag and text. A null has no tag
// to keep (it is written "null"); a scalar whose place is in `requoted` is expected with the quoted
// tag "!" where it was plain ("?").
QStringList treeOf(const YAML::Node& n, const QStringList& requoted = {},
                   const QString& at = QStringLiteral("/")) {
    if (n.IsNull()) return {at + QStringLiteral(" null")};
    const char* kind = n.IsMap() ? "map" : n.IsSequence() ? "list" : "scalar";
    std::string tag = n.Tag();
    if (n.IsScalar() && tag == "?" && requoted.contains(at)) tag = "!";
    QString line = at + QLatin1Char(' ') + QLatin1String(kind) + QLatin1Char(' ') + shown(tag);
    if (n.IsScalar()) return {line + QLatin1Char(' ') + shown(n.Scalar())};
    QStringList out{line};
    int i = 0;
    for (auto it = n.begin(); it != n.end(); ++it, ++i) {
        const QString here = at + QString::number(i) + QLatin1Char('/');
        if (n.IsMap())
            out << treeOf(it->first, requoted, here + QStringLiteral("key/"))
                << treeOf(it->second, requoted, here);
        else
            out << treeOf(*it, requoted, here);
    }
    return out;
}

// The writer as a rewrite uses it: what a second round over its text would give.
std::string writeSettled(const YAML::Node& root) {
    std::string out;
    appendDocumentTag(out, root);
    if (root.size() == 0) return out + "{}\n";
    YamlWriter w(out, std::numeric_limits<std::size_t>::max(), true);
    w.map(root, 0, true);
    return out;
}

// What yaml-cpp's own conversions make of a plain text other than a string.
bool readsAsNonString(const YAML::Node& n) {
    bool b;
    long long i;
    unsigned long long u;
    double d;
    return YAML::convert<bool>::decode(n, b) || YAML::convert<long long>::decode(n, i) ||
           YAML::convert<unsigned long long>::decode(n, u) || YAML::convert<double>::decode(n, d);
}

} // namespace

class YamlWriterTest : public QObject {
    Q_OBJECT

private slots:
    void writesAndReadsBack_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("written");
        // Places of plain scalars that cannot be written plain and come back quoted.
        QTest::addColumn<QStringList>("requoted");
        const QStringList none;

        // Plain scalars stay plain, their type following from their text.
        QTest::newRow("plain texts")
            << QByteArray("a: hello world\nb: 香港 HK-01 流媒体\nurl: http://x.y/z?a=b#f\n")
            << QByteArray("a: hello world\nb: 香港 HK-01 流媒体\nurl: http://x.y/z?a=b#f\n") << none;
        QTest::newRow("numbers and booleans")
            << QByteArray("port: 443\nneg: -1\nhalf: .5\nzero: 0123\non: true\n")
            << QByteArray("port: 443\nneg: -1\nhalf: .5\nzero: 0123\non: true\n") << none;
        QTest::newRow("nulls") << QByteArray("a: ~\nb:\nc: null\n~: d\n")
                               << QByteArray("a: null\nb: null\nc: null\nnull: d\n") << none;
        QTest::newRow("key order") << QByteArray("z: 1\na: 2\nm: 3\n") << QByteArray("z: 1\na: 2\nm: 3\n")
                                   << none;
        QTest::newRow("folded plain") << QByteArray("a: one\n  two\n") << QByteArray("a: one two\n") << none;

        // Quoted scalars stay strings: single-quoted unless a byte needs an escape.
        QTest::newRow("quoted digits, boolean, null, empty")
            << QByteArray("a: \"123456\"\nb: 'true'\nc: \"null\"\nd: \"\"\n\"443\": e\n")
            << QByteArray("a: '123456'\nb: 'true'\nc: 'null'\nd: ''\n'443': e\n") << none;
        QTest::newRow("quote inside") << QByteArray("a: \"it's\"\n") << QByteArray("a: 'it''s'\n") << none;
        QTest::newRow("indicators and blanks")
            << QByteArray(
                   "a: \"- dash\"\nb: \"a: b #c\"\nc: \"  padded  \"\nd: \"---\"\ne: \"*x\"\nf: \"x:\"\n")
            << QByteArray("a: '- dash'\nb: 'a: b #c'\nc: '  padded  '\nd: '---'\ne: '*x'\nf: 'x:'\n") << none;
        QTest::newRow("escapes") << QByteArray("a: \"one\\ntwo\\tthree\\r\"\n"
                                               "b: \"back\\\\slash \\\"q\\\"\\n\"\n"
                                               "c: \"nul\\0 bell\\a\"\n"
                                               "d: \"back\\\\slash \\\"q\\\"\"\n")
                                 << QByteArray("a: \"one\\ntwo\\tthree\\r\"\n"
                                               "b: \"back\\\\slash \\\"q\\\"\\n\"\n"
                                               "c: \"nul\\0 bell\\x07\"\n"
                                               "d: 'back\\slash \"q\"'\n")
                                 << none;
        QTest::newRow("literal block") << QByteArray("a: |\n  line one\n  line two\n")
                                       << QByteArray("a: \"line one\\nline two\\n\"\n") << none;
        QTest::newRow("C1 control, line and paragraph separators, byte-order mark")
            << QByteArray("a: \"x\\u0085y\"\n"
                          "b: \"l\\u2028p\\u2029\"\n"
                          "c: \"\\uFEFFk\"\n"
                          "d: \"\\x7F\"\n")
            << QByteArray("a: \"x\\x85y\"\n"
                          "b: \"l\\Lp\\P\"\n"
                          "c: \"\\uFEFFk\"\n"
                          "d: \"\\x7F\"\n")
            << none;
        // Bytes that are not UTF-8 are carried through as they are; a lead byte before ASCII is quoted.
        QTest::newRow("broken UTF-8") << QByteArray("a: \"\x80\xBF\xFF\xFE\"\nb: \"a\xC2!b\"\n")
                                      << QByteArray("a: '\x80\xBF\xFF\xFE'\nb: \"a\xC2!b\"\n") << none;
        // A plain text that would not read back plain is quoted: its tag becomes "!".
        QTest::newRow("plain with a tab")
            << QByteArray("a: x\ty\n") << QByteArray("a: \"x\\ty\"\n") << QStringList{"/0/"};
        QTest::newRow("plain past 1000 bytes")
            << ("a: " + QByteArray(1001, 'v') + "\n") << ("a: \"" + QByteArray(1001, 'v') + "\"\n")
            << QStringList{"/0/"};
        QTest::newRow("1000 bytes, plain")
            << ("a: " + QByteArray(1000, 'v') + "\n") << ("a: " + QByteArray(1000, 'v') + "\n") << none;
        // yaml-cpp takes the encoding from a text's first bytes: a first key that starts like a UTF-16
        // byte-order mark is quoted; the same text further on stays plain.
        QTest::newRow("first key like a UTF-16 mark")
            << QByteArray("# c\n\xFF\xFE k: x\n\xFF\xFE k2: y\n")
            << QByteArray("\"\xFF\xFE k\": x\n\xFF\xFE k2: y\n") << QStringList{"/0/key/"};
        QTest::newRow("first key like a big-endian mark")
            << QByteArray("\n\xFE\xFF: x\n") << QByteArray("\"\xFE\xFF\": x\n") << QStringList{"/0/key/"};
        // A key past 1024 bytes reads back only in the explicit form.
        QTest::newRow("1024-byte key")
            << ("'" + QByteArray(1022, 'k') + "': v\n") << ("'" + QByteArray(1022, 'k') + "': v\n") << none;
        QTest::newRow("1025-byte key") << ("? '" + QByteArray(1023, 'k') + "'\n: v\n")
                                       << ("? '" + QByteArray(1023, 'k') + "'\n: v\n") << none;
        QTest::newRow("long key of a map in a list")
            << ("l:\n  - ? '" + QByteArray(1023, 'k') + "'\n    : [1]\n    next: 2\n")
            << ("l:\n  - ? '" + QByteArray(1023, 'k') + "'\n    :\n      - 1\n    next: 2\n") << none;

        // Tags on scalars.
        QTest::newRow("core tag") << QByteArray("a: !!str 443\nb: !!int '7'\n")
                                  << QByteArray("a: !!str 443\nb: !!int 7\n") << none;
        QTest::newRow("local tag, value quoted when it must be")
            << QByteArray("a: !local x\nb: !t \"a: b\"\n") << QByteArray("a: !local x\nb: !t 'a: b'\n")
            << none;
        QTest::newRow("core tag without suffix") << QByteArray("a: !<tag:yaml.org,2002:> x\n")
                                                 << QByteArray("a: !<tag:yaml.org,2002:> x\n") << none;
        QTest::newRow("verbatim tag") << QByteArray("a: !<tag:example.com,2000:x> v\n")
                                      << QByteArray("a: !<tag:example.com,2000:x> v\n") << none;
        QTest::newRow("tag handle of a directive")
            << QByteArray("%TAG !e! tag:example.com,2000:\n---\na: !e!x v\n")
            << QByteArray("a: !<tag:example.com,2000:x> v\n") << none;
        QTest::newRow("non-specific tag on a scalar")
            << QByteArray("a: ! 12\n") << QByteArray("a: '12'\n") << none;

        // Flow collections become block ones, two spaces a level.
        QTest::newRow("nesting") << QByteArray("dns:\n"
                                               "    enable: true\n"
                                               "    nameserver: [223.5.5.5, 'https://doh.pub/dns-query']\n"
                                               "    filter: {geoip: true, ipcidr: []}\n"
                                               "list:\n"
                                               "- - a\n"
                                               "  - b\n"
                                               "- {x: 1, y: [2]}\n"
                                               "- []\n"
                                               "empty: {}\n")
                                 << QByteArray("dns:\n"
                                               "  enable: true\n"
                                               "  nameserver:\n"
                                               "    - 223.5.5.5\n"
                                               "    - 'https://doh.pub/dns-query'\n"
                                               "  filter:\n"
                                               "    geoip: true\n"
                                               "    ipcidr: []\n"
                                               "list:\n"
                                               "  - - a\n"
                                               "    - b\n"
                                               "  - x: 1\n"
                                               "    y:\n"
                                               "      - 2\n"
                                               "  - []\n"
                                               "empty: {}\n")
                                 << none;
        QTest::newRow("nulls in a list")
            << QByteArray("l: [~, a, '']\n") << QByteArray("l:\n  - null\n  - a\n  - ''\n") << none;
        // Aliases are written out: a node used twice is written twice.
        QTest::newRow("alias") << QByteArray("a: &x {k: v}\nb: *x\nc: &s text\nd: *s\n")
                               << QByteArray("a:\n  k: v\nb:\n  k: v\nc: text\nd: text\n") << none;

        // Tags on maps and lists: on the line of the key or dash, the content below.
        QTest::newRow("local tag on a map") << QByteArray("k: !point {x: 1, y: 2}\nnext: 1\n")
                                            << QByteArray("k: !point\n  x: 1\n  y: 2\nnext: 1\n") << none;
        QTest::newRow("core tag on a block map")
            << QByteArray("k: !!map\n  x: 1\n") << QByteArray("k: !!map\n  x: 1\n") << none;
        QTest::newRow("tag on a list")
            << QByteArray("k: !hosts [a, b]\n") << QByteArray("k: !hosts\n  - a\n  - b\n") << none;
        QTest::newRow("non-specific tag on a list")
            << QByteArray("k: ! [1, '2']\n") << QByteArray("k: !\n  - 1\n  - '2'\n") << none;
        QTest::newRow("verbatim tag on a map")
            << QByteArray("k: !<tag:example.com,2000:x> {a: 1}\n")
            << QByteArray("k: !<tag:example.com,2000:x>\n  a: 1\n") << none;
        QTest::newRow("empty map and list")
            << QByteArray("a: !t {}\nb: !!seq []\n") << QByteArray("a: !t {}\nb: !!seq []\n") << none;
        QTest::newRow("list items")
            << QByteArray("l:\n  - !m {a: 1}\n  - !l [1, [2]]\n  - !e {}\n  - x\n")
            << QByteArray("l:\n  - !m\n    a: 1\n  - !l\n    - 1\n    - - 2\n  - !e {}\n  - x\n") << none;
        QTest::newRow("list in a list") << QByteArray("l:\n  - !outer\n    - !inner\n      - 1\n")
                                        << QByteArray("l:\n  - !outer\n    - !inner\n      - 1\n") << none;
        QTest::newRow("anchored and tagged, used twice")
            << QByteArray("a: &x !t {k: v}\nb: *x\n") << QByteArray("a: !t\n  k: v\nb: !t\n  k: v\n") << none;
        QTest::newRow("tagged map under a long key")
            << ("? '" + QByteArray(1100, 'k') + "'\n: !t {a: 1}\n")
            << ("? '" + QByteArray(1100, 'k') + "'\n: !t\n  a: 1\n") << none;
        // A tag of the whole document goes on a "---" line.
        QTest::newRow("the whole document") << QByteArray("--- !profile\nk: !m {a: 1}\n")
                                            << QByteArray("--- !profile\nk: !m\n  a: 1\n") << none;
        QTest::newRow("the whole document, empty")
            << QByteArray("--- !profile {}\n") << QByteArray("--- !profile {}\n") << none;
        QTest::newRow("empty") << QByteArray("{}\n") << QByteArray("{}\n") << none;
    }
    void writesAndReadsBack() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, written);
        QFETCH(QStringList, requoted);
        const YAML::Node before = YAML::Load(input.toStdString());
        const std::string out = writeYamlMapping(before, std::numeric_limits<std::size_t>::max());
        QCOMPARE(shown(out), shown(written.toStdString()));
        QCOMPARE(treeOf(YAML::Load(out)), treeOf(before, requoted));

        // A second round quotes what the first one had to; from there on the text stays as it is, and
        // the settled writer gives it at once.
        const std::string again = writeYamlMapping(YAML::Load(out), std::numeric_limits<std::size_t>::max());
        if (requoted.isEmpty()) QCOMPARE(shown(again), shown(out));
        QCOMPARE(shown(writeYamlMapping(YAML::Load(again), std::numeric_limits<std::size_t>::max())),
                 shown(again));
        QCOMPARE(shown(writeSettled(before)), shown(again));

        // The limit is the last byte the text may take.
        QCOMPARE(writeYamlMapping(before, out.size()), out);
        if (before.size() > 0)
            QVERIFY_THROWS_EXCEPTION(ProfileError, writeYamlMapping(before, out.size() - 1));
    }

    void refused_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("a list") << QByteArray("- a\n");
        QTest::newRow("a text") << QByteArray("text\n");
        QTest::newRow("nothing") << QByteArray("");
        QTest::newRow("a list as a key") << QByteArray("? [a, b]\n: v\n");
        QTest::newRow("a map as a key further down") << QByteArray("a:\n  b: 1\n  ? {c: 1}\n  : v\n");
    }
    void refused() {
        QFETCH(QByteArray, input);
        QVERIFY_THROWS_EXCEPTION(ProfileError, writeYamlMapping(YAML::Load(input.toStdString()), 1 << 20));
    }

    // Aliases written out past the limit are refused.
    void aliasesPastTheLimit() {
        std::string text = "l0: &l0 [xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx]\n";
        for (int i = 1; i < 7; ++i) {
            text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
            for (int k = 0; k < 10; ++k)
                text += (k ? ", *l" : "*l") + std::to_string(i - 1);
            text += "]\n";
        }
        QVERIFY_THROWS_EXCEPTION(ProfileError, writeYamlMapping(YAML::Load(text), 64 * 1024));
    }

    // A text of ours (a clone's name, a rule) reads back as a string with the same text: written plain
    // only when yaml-cpp reads it as nothing else.
    void textsReadBackAsStrings_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("word") << QByteArray("abc") << QByteArray("abc");
        QTest::newRow("clone name") << QByteArray("⚡优化线路-香港-HK") << QByteArray("⚡优化线路-香港-HK");
        QTest::newRow("rule") << QByteArray("IP-CIDR,10.0.0.0/8,DIRECT,no-resolve")
                              << QByteArray("IP-CIDR,10.0.0.0/8,DIRECT,no-resolve");
        QTest::newRow("rule with an empty field")
            << QByteArray("MATCH,,DIRECT") << QByteArray("MATCH,,DIRECT");
        QTest::newRow("quote inside") << QByteArray("it's") << QByteArray("it's");
        QTest::newRow("digits") << QByteArray("123456") << QByteArray("'123456'");
        QTest::newRow("negative") << QByteArray("-1") << QByteArray("'-1'");
        QTest::newRow("signed") << QByteArray("+1") << QByteArray("'+1'");
        QTest::newRow("hex") << QByteArray("0x1F") << QByteArray("'0x1F'");
        QTest::newRow("real") << QByteArray(".5") << QByteArray("'.5'");
        QTest::newRow("infinity") << QByteArray(".inf") << QByteArray("'.inf'");
        QTest::newRow("date") << QByteArray("2001-12-14") << QByteArray("'2001-12-14'");
        QTest::newRow("true") << QByteArray("true") << QByteArray("'true'");
        QTest::newRow("Yes") << QByteArray("Yes") << QByteArray("'Yes'");
        QTest::newRow("off") << QByteArray("off") << QByteArray("'off'");
        QTest::newRow("y") << QByteArray("y") << QByteArray("'y'");
        QTest::newRow("NULL") << QByteArray("NULL") << QByteArray("'NULL'");
        QTest::newRow("tilde") << QByteArray("~") << QByteArray("'~'");
        QTest::newRow("merge key") << QByteArray("<<") << QByteArray("'<<'");
        QTest::newRow("equals") << QByteArray("=") << QByteArray("'='");
        QTest::newRow("empty") << QByteArray() << QByteArray("''");
        QTest::newRow("wildcard domain") << QByteArray("*.example.com") << QByteArray("'*.example.com'");
        QTest::newRow("plus domain") << QByteArray("+.cn") << QByteArray("'+.cn'");
        QTest::newRow("colon and space") << QByteArray("a: b") << QByteArray("'a: b'");
        QTest::newRow("leading quote") << QByteArray("'q") << QByteArray("'''q'");
        QTest::newRow("line break") << QByteArray("a\nb") << QByteArray("\"a\\nb\"");
    }
    void textsReadBackAsStrings() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, written);
        std::string out;
        YamlWriter w(out, 1 << 20);
        w.item(YamlWriter::Entry{nullptr, text.toStdString()}, 0);
        QCOMPARE(shown(out), shown("- " + written.toStdString() + "\n"));
        const YAML::Node item = YAML::Load(out)[0];
        QVERIFY(item.IsScalar());
        QCOMPARE(shown(item.Scalar()), shown(text.toStdString()));
        if (item.Tag() == "?") QVERIFY(!readsAsNonString(item));
    }

    // "key:" and a list written in place of a source list: the source's tag kept, "[]" when empty.
    void listsInPlaceOfASource_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("untagged") << QByteArray("k: [old]\n") << false << QByteArray("k:\n  - a\n  - '1'\n");
        QTest::newRow("tagged") << QByteArray("k: !rules [old]\n") << false
                                << QByteArray("k: !rules\n  - a\n  - '1'\n");
        QTest::newRow("untagged, empty") << QByteArray("k: [old]\n") << true << QByteArray("k: []\n");
        QTest::newRow("tagged, empty")
            << QByteArray("k: !rules [old]\n") << true << QByteArray("k: !rules []\n");
    }
    void listsInPlaceOfASource() {
        QFETCH(QByteArray, source);
        QFETCH(bool, empty);
        QFETCH(QByteArray, written);
        const YAML::Node root = YAML::Load(source.toStdString());
        const YAML::Node kept = YAML::Load("a");
        std::vector<YamlWriter::Entry> entries;
        if (!empty) entries = {YamlWriter::Entry{&kept, {}}, YamlWriter::Entry{nullptr, "1"}};
        std::string out;
        YamlWriter w(out, 1 << 20);
        w.list(root.begin()->first, root.begin()->second, entries, 0, true);
        QCOMPARE(shown(out), shown(written.toStdString()));
    }
};

QTEST_GUILESS_MAIN(YamlWriterTest)

#include "test_yaml_writer.moc"
