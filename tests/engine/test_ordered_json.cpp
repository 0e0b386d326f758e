// The linear JSON reader gives what Json::parse gives: the same value, member order, number kinds,
// the same settling of a key met twice, and the same errors.

#include "engine/OrderedJson.h"

#include <QTest>

using namespace kivo;

namespace {

// What a parse gives, as text: the value's dump with its number kinds, or the error.
std::string outcome(const std::function<Json()>& parse) {
    try {
        const Json j = parse();
        std::string kinds;
        std::function<void(const Json&)> walk = [&](const Json& v) {
            kinds += v.type_name();
            kinds += ' ';
            if (v.is_structured())
                for (const auto& item : v)
                    walk(item);
        };
        walk(j);
        return j.dump() + " | " + kinds;
    } catch (const Json::parse_error& e) {
        return std::string("error: ") + e.what();
    }
}

// An object of `n` members named m0, m1, ... whose member `repeated` comes again at the end.
std::string wideObject(int n, int repeated) {
    std::string text = "{";
    for (int i = 0; i < n; ++i)
        text += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"m" + std::to_string(repeated) + "\":{\"again\":true}}";
    return text;
}

} // namespace

class OrderedJsonTest : public QObject {
    Q_OBJECT

private slots:
    void readsAsJsonParseDoes_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("members in their order") << QByteArray(R"({"zulu":1,"alpha":2,"mike":{"b":1,"a":2}})");
        QTest::newRow("the core's proxies") << QByteArray(
            R"({"proxies":{"香港 01":{"name":"香港 01","type":"Shadowsocks"},)"
            R"("GLOBAL":{"name":"GLOBAL","type":"Selector","all":["DIRECT","香港 01"],"now":"DIRECT"}}})");
        QTest::newRow("number kinds") << QByteArray(
            R"([0,-1,9223372036854775807,18446744073709551615,18446744073709551616,1.5,-2e3,1E-2])");
        QTest::newRow("literals and empties") << QByteArray(R"({"t":true,"f":false,"n":null,"o":{},"a":[]})");
        // Not a raw string: moc loses its way in one that ends in backslash escapes.
        QTest::newRow("escapes") << QByteArray(
            "[\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\",\"\\u00e9\\u4e2d\\ud83d\\ude00\"]");
        QTest::newRow("a key twice: first place, last value") << QByteArray(R"({"a":1,"b":2,"a":3})");
        QTest::newRow("a key three times") << QByteArray(R"({"a":1,"a":[2],"b":0,"a":{"c":3}})");
        QTest::newRow("a key twice in a nested object") << QByteArray(R"({"x":[{"k":1,"k":{"z":2}}],"k":0})");
        QTest::newRow("the same key in different objects") << QByteArray(R"({"a":{"a":1},"b":{"a":2}})");
        QTest::newRow("a key twice in a wide object") << QByteArray::fromStdString(wideObject(40, 7));
        QTest::newRow("a key twice in a very wide object")
            << QByteArray::fromStdString(wideObject(6000, 5998));
        QTest::newRow("an empty key") << QByteArray(R"({"":1,"":2})");
        QTest::newRow("deep nesting") << QByteArray(R"([[[[[[[[[[{"a":[[[{"b":{}}]]]}]]]]]]]]]])");
        QTest::newRow("a leading byte-order mark") << QByteArray("\xef\xbb\xbf{\"a\":1}");
        QTest::newRow("white space around") << QByteArray(" \n\t{ \"a\" : [ 1 , 2 ] }\r\n ");
        QTest::newRow("a bare value") << QByteArray("  7 ");
        QTest::newRow("a bare string") << QByteArray(R"("text")");
        // Errors: the same exception, the same message.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut off") << QByteArray(R"({"port":78)");
        QTest::newRow("unclosed array") << QByteArray("[1,2");
        QTest::newRow("trailing text") << QByteArray("{} x");
        QTest::newRow("trailing comma") << QByteArray(R"({"a":1,})");
        QTest::newRow("a key that is not a string") << QByteArray("{a:1}");
        QTest::newRow("ill-formed UTF-8 in a string") << QByteArray("[\"\xc3(\"]");
        QTest::newRow("a lone surrogate escape") << QByteArray(R"(["\ud800"])");
        QTest::newRow("a control character in a string") << QByteArray("[\"a\x01\"]");
        QTest::newRow("YAML") << QByteArray("mode: rule");
    }
    void readsAsJsonParseDoes() {
        QFETCH(QByteArray, text);
        const std::string_view view(text.constData(), size_t(text.size()));
        const std::string expected = outcome([&] { return Json::parse(view); });
        const std::string actual = outcome([&] { return parseOrderedJson(view); });
        QCOMPARE(QString::fromStdString(actual), QString::fromStdString(expected));
    }

    // A key settled late keeps its first place among thousands.
    void aRepeatedKeyKeepsItsFirstPlace() {
        const Json j = parseOrderedJson(wideObject(6000, 5998));
        QCOMPARE(int(j.size()), 6000);
        auto it = j.begin();
        std::advance(it, 5998);
        QCOMPARE(QString::fromStdString(it.key()), QStringLiteral("m5998"));
        QVERIFY(it.value() == Json({{"again", true}}));
        QCOMPARE(QString::fromStdString(std::prev(j.end()).key()), QStringLiteral("m5999"));
    }
};

QTEST_GUILESS_MAIN(OrderedJsonTest)

#include "test_ordered_json.moc"
