/*
 * Round-trip tests for every record type and for how records are cached as preferences. Each
 * record has a fixture holding a full answer, a minimal answer with its expected map, and lists of
 * read and error cases that patch the full answer. A table of type-erased RecordKind entries, one
 * per record type, lets the data-driven slots run the same read, map and text-form checks over all
 * records. Later slots cover the preference cache, local-time conversion, list answers and the
 * QVariant bridge used by QML. Preference tests run inside a fresh TestDataDir and drive their
 * coroutines to completion with runTask before asserting.
 */
#include "data/JsonVariant.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "data/RecordStore.h"
#include "data/Records.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QJSEngine>
#include <QTest>
#include <functional>
#include <map>

using namespace kivo;

namespace {

// Type-erased access to each record, so one table drives all of them.
struct RecordKind {
    // Reads an answer into the record and writes it straight back as its map form. A bad answer
    // throws RecordError, which readErrors relies on.
    std::function<Json(const Json&)> readToMap;
    // Runs checkForms<R> on the answer, so the caller needs no knowledge of R.
    std::function<void(const Json&)> checkForms;
};

// Comparing dump() text makes QCOMPARE print both values on failure. It also makes any difference
// that dump writes out, member order included, fail the comparison.
QString dumped(const Json& j) {
    return QString::fromStdString(j.dump());
}

// The map form reads back to the same record, and the text form is the map form's encoding.
template <class R> void checkForms(const Json& answer) {
    const R record = R::fromMap(answer);
    QVERIFY(R::fromMap(record.toMap()) == record);
    // fromJson also accepts the map form, so both entry points must produce the same record.
    QVERIFY(R::fromJson(record.toMap()) == record);
    // Only records that satisfy JsonTextRecord have a text form. For the others this block is
    // dropped at compile time.
    if constexpr (JsonTextRecord<R>) {
        const std::string text = record.toJsonText();
        const Json parsed = Json::parse(text);
        // The parsed text must dump identically to the map, which means the text is exactly the
        // map's encoding.
        QCOMPARE(dumped(parsed), dumped(record.toMap()));
        QVERIFY(R::fromJsonText(text) == record);
    }
}

template <class R> RecordKind kindOf() {
    // The lambdas capture nothing; the template argument alone fixes which record type each table
    // entry dispatches to.
    return {[](const Json& a) { return R::fromMap(a).toMap(); }, [](const Json& a) { checkForms<R>(a); }};
}

const std::map<std::string, RecordKind>& kinds() {
    // Built once on first use and shared by the data and test slots. The keys must match the
    // fixture file names and the "record" column, because the tests look entries up with at().
    static const std::map<std::string, RecordKind> table{
        {"UserInfo", kindOf<UserInfo>()},       {"SubscribeInfo", kindOf<SubscribeInfo>()},
        {"PlanInfo", kindOf<PlanInfo>()},       {"ServerInfo", kindOf<ServerInfo>()},
        {"NoticeInfo", kindOf<NoticeInfo>()},   {"CommonConfig", kindOf<CommonConfig>()},
        {"AppConfig", kindOf<AppConfig>()},     {"OrderInfo", kindOf<OrderInfo>()},
        {"CouponInfo", kindOf<CouponInfo>()},   {"PaymentMethodInfo", kindOf<PaymentMethodInfo>()},
        {"LoginResult", kindOf<LoginResult>()},
    };
    return table;
}

Json loadFixture(const std::string& record) {
    // For example, "UserInfo" resolves to <source>/tests/data/fixtures/records/UserInfo.json.
    QFile f(test::sourceDir() + "/tests/data/fixtures/records/" + QString::fromStdString(record) + ".json");
    // qFatal stops the whole run rather than failing one row, since every row of that record
    // depends on this fixture.
    if (!f.open(QIODevice::ReadOnly)) qFatal("fixture missing: %s", qPrintable(f.fileName()));
    return Json::parse(f.readAll().toStdString());
}

// A case's answer: the full answer with `set` members replaced and `remove` members dropped.
Json applyCase(Json answer, const Json& c) {
    // "set" runs before "remove", so a key named in both ends up removed. For example,
    // {"set":{"id":"12"}} replaces id with a string.
    if (c.contains("set"))
        for (const auto& [k, v] : c["set"].items())
            answer[k] = v;
    if (c.contains("remove"))
        for (const auto& k : c["remove"])
            answer.erase(k.get<std::string>());
    return answer;
}

// QTest columns take Qt types, so each row carries JSON as dumped bytes, and unbytes parses it
// back in the test slot.
QByteArray bytes(const Json& j) {
    return QByteArray::fromStdString(j.dump());
}
Json unbytes(const QByteArray& b) {
    return Json::parse(b.toStdString());
}

// recordName chooses the fixture file, and which picks its "full" or "minimal" member.
template <class R> R fixtureRecord(const char* which) {
    return R::fromMap(loadFixture(R::recordName)[which]);
}

} // namespace

class TestRecords : public QObject {
    Q_OBJECT

private slots:
    // Two rows per record. The full answer must map back to itself, and the minimal answer must
    // map to minimal_map, which holds the filled-in defaults.
    void readsAndWritesBack_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("map");
        for (const auto& [name, kind] : kinds()) {
            const Json f = loadFixture(name);
            QTest::addRow("%s/full", name.c_str())
                << QString::fromStdString(name) << bytes(f["full"]) << bytes(f["full"]);
            QTest::addRow("%s/minimal", name.c_str())
                << QString::fromStdString(name) << bytes(f["minimal"]) << bytes(f["minimal_map"]);
        }
    }
    // Keys come back in field order, none as null, defaults filled in.
    void readsAndWritesBack() {
        QFETCH(QString, record);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, map);
        // at() throws for a name missing from kinds(), and the RecordError handler below does not
        // catch that.
        const auto& kind = kinds().at(record.toStdString());
        try {
            QCOMPARE(dumped(kind.readToMap(unbytes(answer))), dumped(unbytes(map)));
            kind.checkForms(unbytes(answer));
        } catch (const RecordError& e) {
            QFAIL(e.what());
        }
    }

    // One row per entry in the fixture's "reads" list, named record/case, with the answer being
    // the full answer patched by that case.
    void reads_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("expect");
        for (const auto& [name, kind] : kinds()) {
            const Json f = loadFixture(name);
            for (const auto& c : f["reads"]) {
                QTest::addRow("%s/%s", name.c_str(), c["case"].get<std::string>().c_str())
                    << QString::fromStdString(name) << bytes(applyCase(f["full"], c)) << bytes(c["expect"]);
            }
        }
    }
    void reads() {
        QFETCH(QString, record);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, expect);
        const auto& kind = kinds().at(record.toStdString());
        try {
            const Json map = kind.readToMap(unbytes(answer));
            const Json expected = unbytes(expect);
            // Only the keys listed in expect are checked; other members of the map are not
            // constrained.
            for (const auto& [key, value] : expected.items()) {
                QVERIFY2(map.contains(key), key.c_str());
                QCOMPARE(dumped(map[key]), dumped(value));
            }
            // After the spot checks, the patched answer must also pass every round-trip form
            // check.
            kind.checkForms(unbytes(answer));
        } catch (const RecordError& e) {
            QFAIL(e.what());
        }
    }

    void readErrors_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        for (const auto& [name, kind] : kinds()) {
            const Json f = loadFixture(name);
            for (const auto& c : f["errors"]) {
                QTest::addRow("%s/%s", name.c_str(), c["case"].get<std::string>().c_str())
                    << QString::fromStdString(name) << bytes(applyCase(f["full"], c))
                    << QString::fromStdString(c["error"].get<std::string>());
            }
            // Every record also gets a row that feeds it a JSON array. The expected message is
            // built from the record's name, for example "PlanInfo: expected object, got array".
            QTest::addRow("%s/array instead of object", name.c_str())
                << QString::fromStdString(name) << QByteArray("[1]")
                << QString::fromStdString(name + ": expected object, got array");
        }
    }
    void readErrors() {
        QFETCH(QString, record);
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        try {
            // A read that returns normally is itself the failure here.
            kinds().at(record.toStdString()).readToMap(unbytes(answer));
            QFAIL("the read did not fail");
        } catch (const RecordError& e) {
            // The message text is compared exactly, so rewording a RecordError breaks these rows.
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    // A whole number of seconds becomes the local date-time of that instant and is written back
    // unchanged (the test runs with a zone east of UTC, so an offset slip would show).
    void timesAreLocalInstants() {
        const UserInfo u = fixtureRecord<UserInfo>("full");
        QVERIFY(u.last_login_at.has_value());
        // The value must carry a local time spec, not UTC, while still naming the same instant.
        QCOMPARE(u.last_login_at->timeSpec(), Qt::LocalTime);
        QCOMPARE(u.last_login_at->toMSecsSinceEpoch(), qint64(1734312000) * 1000);
        // The wall-clock text is only checked when TZ names that zone; elsewhere only the instant
        // is compared.
        if (qEnvironmentVariable("TZ") == QLatin1String("Asia/Shanghai")) {
            QCOMPARE(u.last_login_at->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                     QStringLiteral("2024-12-16 09:20:00"));
        }
        const Json map = u.toMap();
        // Written back as an integer count of seconds, not as a string or a real.
        QVERIFY(map["last_login_at"].is_number_integer());
        QCOMPARE(map["last_login_at"].get<qint64>(), qint64(1734312000));

        // Milliseconds set in code are truncated to whole seconds on the way out.
        UserInfo later = u;
        // 1767225600999 ms divided by 1000 is 1767225600.999 s; the expected 1767225600 shows the
        // extra 999 ms are dropped, not rounded.
        later.expired_at = QDateTime::fromMSecsSinceEpoch(1767225600999);
        QCOMPARE(later.toMap()["expired_at"].get<qint64>(), qint64(1767225600));
    }

    void subscribeMapNestsPlan() {
        const SubscribeInfo s = fixtureRecord<SubscribeInfo>("full");
        QVERIFY(s.plan.has_value());
        const Json map = s.toMap();
        QStringList keys;
        for (const auto& [k, v] : map.items())
            keys << QString::fromStdString(k);
        // Key order follows field order, with the nested plan placed between email and
        // subscribe_url.
        QCOMPARE(keys, (QStringList{"plan_id", "token", "expired_at", "u", "d", "transfer_enable", "email",
                                    "plan", "subscribe_url", "reset_day"}));
        QVERIFY(map["plan"].is_object());
        // The nested member must equal the plan's own map form.
        QCOMPARE(dumped(map["plan"]), dumped(s.plan->toMap()));

        // Cached as one JSON object whose plan is an object too, and read back equal.
        test::TestDataDir dir;
        bool written = false;
        Json stored;
        std::optional<SubscribeInfo> back;
        // runTask finishes the coroutine before returning, so the locals captured by reference are
        // set before the checks. The three awaits run in order: write, raw read, typed read.
        test::runTask([&]() -> QCoro::Task<> {
            written = co_await setRecordPreference(QString(pref::USER_SUBSCRIBE), s);
            // The raw map is read to show that the plan is stored as an object. Contrast
            // planListStoredAsTexts, where items are stored as strings.
            stored = co_await getJsonMapPreference(QString(pref::USER_SUBSCRIBE));
            back = co_await getRecordPreference<SubscribeInfo>(QString(pref::USER_SUBSCRIBE));
        });
        QVERIFY(written);
        QVERIFY(stored["plan"].is_object());
        QVERIFY(back.has_value());
        QVERIFY(*back == s);
    }

    void cachedRecordAbsentIsNone() {
        test::TestDataDir dir;
        // Seeded with non-empty values, so the checks prove the reads replace them with none or
        // empty rather than leaving them alone.
        std::optional<UserInfo> user = UserInfo{};
        std::vector<NoticeInfo> notices{NoticeInfo{}};
        test::runTask([&]() -> QCoro::Task<> {
            user = co_await getRecordPreference<UserInfo>(QString(pref::USER_INFO));
            notices = co_await getRecordListPreference<NoticeInfo>(QString(pref::NOTICE));
        });
        QVERIFY(!user.has_value());
        QVERIFY(notices.empty());
    }

    // Two plans become an array of two strings, each the JSON text of one plan, and read back equal.
    void planListStoredAsTexts() {
        test::TestDataDir dir;
        const std::vector<PlanInfo> plans{fixtureRecord<PlanInfo>("full"),
                                          fixtureRecord<PlanInfo>("minimal")};
        bool written = false;
        std::vector<PlanInfo> back;
        test::runTask([&]() -> QCoro::Task<> {
            // Written as a list of record texts, then read back through the typed list reader.
            written = co_await setJsonListPreference(QString(pref::SERVER_PLANS), plans);
            back = co_await getRecordListPreference<PlanInfo>(QString(pref::SERVER_PLANS));
        });
        QVERIFY(written);
        QVERIFY(back == plans);

        // Reads the store file directly to check the shape written to disk.
        QFile file(dir.file(QStringLiteral("preferences.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Json root = Json::parse(file.readAll().toStdString());
        // The whole list is one string holding a JSON array, so there are two parse steps: first
        // the root member, then each element.
        QVERIFY(root["SERVER_PLANS"].is_string());
        const Json list = Json::parse(root["SERVER_PLANS"].get<std::string>());
        QVERIFY(list.is_array());
        QCOMPARE(list.size(), std::size_t(2));
        for (std::size_t i = 0; i < 2; ++i) {
            QVERIFY(list[i].is_string());
            // Element i must be the text of plans[i], so the order is preserved.
            QCOMPARE(dumped(Json::parse(list[i].get<std::string>())), dumped(plans[i].toMap()));
        }
    }

    void badStoredItemFailsClearly_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("error");
        // The first item is always a valid ServerInfo text, so every expected error names index
        // [1].
        const std::string good = fixtureRecord<ServerInfo>("full").toJsonText();
        const auto listOf = [&](const Json& second) {
            // good goes in as a string. second is either a string, standing for an item text, or a
            // JSON value, and the whole array becomes the stored string.
            return QString::fromStdString(Json::array({good, second}).dump());
        };
        QTest::newRow("item that does not read")
            << listOf(R"({"id":"12"})") << "SERVER_NODE_LIST[1]: ServerInfo.id: expected integer, got string";
        QTest::newRow("item that is not JSON")
            << listOf("{\"id\":") << "SERVER_NODE_LIST[1]: ServerInfo: not a JSON text";
        QTest::newRow("item text of an array")
            << listOf("[]") << "SERVER_NODE_LIST[1]: ServerInfo: expected object, got array";
        // Here the item is a nested object instead of a text, and the message says a text was
        // expected.
        QTest::newRow("item nested as an object")
            << listOf(Json::parse(good)) << "SERVER_NODE_LIST[1]: expected ServerInfo text, got object";
    }
    // A broken cached list fails the read with a message naming the item; the stored text stays.
    void badStoredItemFailsClearly() {
        QFETCH(QString, stored);
        QFETCH(QString, error);
        test::TestDataDir dir;
        QString message;
        std::optional<QString> after;
        test::runTask([&]() -> QCoro::Task<> {
            // Stored as a plain string so the bad list lands exactly as written.
            co_await setStringPreference(QString(pref::SERVER_NODE_LIST), stored);
            try {
                co_await getRecordListPreference<ServerInfo>(QString(pref::SERVER_NODE_LIST));
            } catch (const RecordError& e) {
                message = QString::fromUtf8(e.what());
            }
            // The raw string is read after the failed read, to show the failure neither rewrote
            // nor removed it.
            after = co_await getStringPreference(QString(pref::SERVER_NODE_LIST));
        });
        QCOMPARE(message, error);
        QCOMPARE(after, std::optional<QString>(stored));
    }

    void listAnswers() {
        const Json f = loadFixture("ServerInfo");
        // Unlike the cached list, which holds texts, this takes a JSON array of answer objects.
        const auto servers = recordListFromJson<ServerInfo>(Json::array({f["full"], f["minimal"]}));
        QCOMPARE(servers.size(), std::size_t(2));
        QCOMPARE(servers[0].name, QStringLiteral("香港 01 | IPLC"));
        QCOMPARE(servers[1].name, QStringLiteral("日本 02"));
        // An empty array yields an empty list rather than an error.
        QVERIFY(recordListFromJson<ServerInfo>(Json::array()).empty());

        const auto failure = [](const Json& data) {
            try {
                recordListFromJson<ServerInfo>(data);
            } catch (const RecordError& e) {
                return QString::fromUtf8(e.what());
            }
            // An empty result means nothing was thrown, and the QCOMPARE then fails showing an
            // empty message.
            return QString();
        };
        QCOMPARE(failure(Json::object()), QStringLiteral("ServerInfo list: expected array, got object"));
        // The item's own message is prefixed with "ServerInfo[1]: ".
        QCOMPARE(failure(Json::array({f["full"], "x"})),
                 QStringLiteral("ServerInfo[1]: ServerInfo: expected object, got string"));
        // The second item is the full answer with host removed, so the message reports host as
        // missing.
        QCOMPARE(
            failure(Json::array({f["full"], applyCase(f["full"], Json::parse(R"({"remove":["host"]})"))})),
            QStringLiteral("ServerInfo[1]: ServerInfo.host: missing"));
    }

    void textFormRejectsOtherTexts_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        // The rows move from input that is not JSON at all, to valid JSON of the wrong kind, to an
        // object missing its id. The first four rows share one message.
        QTest::newRow("empty") << QByteArray() << "NoticeInfo: not a JSON text";
        QTest::newRow("truncated") << QByteArray("{\"id\":7,\"title\":\"春") << "NoticeInfo: not a JSON text";
        QTest::newRow("trailing bytes") << QByteArray(R"({} x)") << "NoticeInfo: not a JSON text";
        QTest::newRow("invalid UTF-8") << QByteArray("{\"title\":\"\xff\"}") << "NoticeInfo: not a JSON text";
        QTest::newRow("a string") << QByteArray(R"("{}")") << "NoticeInfo: expected object, got string";
        QTest::newRow("null") << QByteArray("null") << "NoticeInfo: expected object, got null";
        QTest::newRow("empty object") << QByteArray("{}") << "NoticeInfo.id: missing";
    }
    void textFormRejectsOtherTexts() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        try {
            // The view is built with an explicit size, so the bytes, including the invalid byte,
            // are passed as they are.
            NoticeInfo::fromJsonText(std::string_view(text.constData(), text.size()));
            QFAIL("the read did not fail");
        } catch (const RecordError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    // Integers stay integers and reals stay reals in both directions; null stays null.
    void jsonVariantKeepsKinds() {
        const Json j = Json::parse(
            R"({"i":3,"r":3.0,"neg":-4,"big":18446744073709551615,"s":"香港","b":true,"n":null,"a":[1,2.5,"x"],"o":{"k":[]}})");
        const QVariant v = jsonToVariant(j);
        const QVariantMap m = v.toMap();
        // Integers become LongLong, while 3.0 stays Double even though it is a whole number.
        QCOMPARE(m["i"].typeId(), int(QMetaType::LongLong));
        QCOMPARE(m["r"].typeId(), int(QMetaType::Double));
        // This value is too large for LongLong, so it comes out as ULongLong.
        QCOMPARE(m["big"].typeId(), int(QMetaType::ULongLong));
        QCOMPARE(m["s"].toString(), QStringLiteral("香港"));
        QCOMPARE(m["n"].typeId(), int(QMetaType::Nullptr));
        QCOMPARE(m["a"].toList().size(), 3);

        const Json back = variantToJson(v);
        // The map is sorted by key; compare member by member.
        for (const auto& [k, value] : j.items())
            QCOMPARE(dumped(back[k]), dumped(value));
        QVERIFY(back["r"].is_number_float());
        QVERIFY(back["i"].is_number_integer());
        // An invalid QVariant converts to JSON null.
        QVERIFY(variantToJson(QVariant()).is_null());
        QCOMPARE(dumped(variantToJson(QStringList{"a", "b"})), QStringLiteral(R"(["a","b"])"));

        // A record as QML sees it.
        const QVariantMap plan = jsonToVariantMap(fixtureRecord<PlanInfo>("minimal").toMap());
        QCOMPARE(plan["name"].toString(), QStringLiteral("体验版"));
        // An absent price in the minimal plan reaches QML as null, not as a missing key or zero.
        QCOMPARE(plan["month_price"].typeId(), int(QMetaType::Nullptr));
        // A non-object gives an empty map rather than an error.
        QVERIFY(jsonToVariantMap(Json::array()).isEmpty());
    }

    // Values handed over from QML arrive as QJSValue.
    void variantFromQml() {
        // A real engine is used so the value really is a QJSValue, not a plain QVariantMap.
        QJSEngine engine;
        const QJSValue value =
            engine.evaluate(QStringLiteral("({id: 3, rate: 1.5, name: '香港', tags: ['a'], none: null})"));
        const Json j = variantToJson(QVariant::fromValue(value));
        // JavaScript numbers are doubles, yet 3 must come out as an integer while 1.5 stays a
        // float.
        QVERIFY(j["id"].is_number_integer());
        QCOMPARE(j["id"].get<qint64>(), qint64(3));
        QVERIFY(j["rate"].is_number_float());
        QCOMPARE(j["name"].get<std::string>(), std::string("香港"));
        QCOMPARE(dumped(j["tags"]), QStringLiteral(R"(["a"])"));
        QVERIFY(j["none"].is_null());
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
