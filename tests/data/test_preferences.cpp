/*
 * Tests the preference store, reached through free functions, against the preferences.json file in
 * the directory each test's TestDataDir gives. The first awaited access opens and loads the file.
 * Writes show in memory before they are awaited, and a clear together with the writes made in the
 * same turn lands in the file as one write. The tests cover number and kind handling for
 * hand-edited files, values the store does not model being kept as they are, protected keys sealed
 * through DataProtection even when the key file is damaged or unusable, and quarantine of corrupt
 * or too deeply nested files. resetPreferenceStoreForTests points the store at a file again, so
 * the next runTask reloads it from disk.
 */
#include "base/ShellServices.h"
#include "data/PreferenceStore.h"
#include "platform/DataProtection.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

using namespace kivo;
using kivo::test::LogCapture;
using kivo::test::runTask;
using kivo::test::TestDataDir;

namespace {
// Returns an empty array when the file cannot be opened, so a check that content is absent also
// passes when the file is missing.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// If open fails, QVERIFY returns from this helper only; the calling test still stops, because the
// failure is recorded.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The messages the user was shown, in order.
struct ShownMessages final : MessageSink {
    // The texts shown to the user, in the order they arrived, compared against message keys such
    // as secure_storage_failed.
    QStringList texts;
    // The sink is installed for the object's lifetime and removed by its destructor, so it has to
    // outlive every task that can show a message.
    ShownMessages() { installMessageSink(this); }
    ~ShownMessages() override { uninstallMessageSink(this); }
    void showMessage(const QString& text, const QColor& color) override {
        // Each message in these tests must come in the red message color; any other color fails
        // the current test.
        QCOMPARE(color, QColor::fromRgba(kMessageRed));
        texts << text;
    }
};
} // namespace

class PreferenceStoreTest : public QObject {
    Q_OBJECT
private slots:
    void concurrentFirstReadsLoadOnce() {
        TestDataDir dir;
        writeFile(dir.file("preferences.json"), R"({"REG_COUNT": 2})");
        runTask([&]() -> QCoro::Task<> {
            // Both reads start before the store is open; they must share one load.
            auto a = getIntPreference("REG_COUNT");
            auto b = getIntPreference("REG_COUNT");
            const auto va = co_await std::move(a);
            const auto vb = co_await std::move(b);
            CO_COMPARE(va, std::optional<qint64>(2));
            CO_COMPARE(vb, std::optional<qint64>(2));
            // A single file read shows that both pending reads waited on the same load instead of
            // each reading the file.
            CO_COMPARE((co_await getPreferenceStore())->fileReads(), 1);
        });
    }

    void jsonDefaultsAndShapes() {
        TestDataDir dir;
        // A map holding an integer and a real, written and read back, then compared by its dump.
        const Json map = {{"b", 1}, {"a", 2.5}};
        runTask([&]() -> QCoro::Task<> {
            // In an empty directory, a map read of an absent key gives an empty object and a list
            // read gives an empty array, rather than failing.
            CO_VERIFY((co_await getJsonMapPreference(pref::USER_INFO)) == Json::object());
            CO_VERIFY((co_await getJsonListPreference(pref::SERVER_PLANS)) == Json::array());
            // An array where a map is read is an error of the read, not an empty map.
            CO_VERIFY(co_await setPreference(pref::USER_INFO, QString("[1,2]")));
            // The throw from reading an array as a map is caught here so the task can record it
            // with CO_VERIFY.
            bool threw = false;
            try {
                co_await getJsonMapPreference(pref::USER_INFO);
            } catch (const std::runtime_error&) {
                threw = true;
            }
            CO_VERIFY(threw);
                CO_VERIFY(co_await setJsonPreference(pref::OPTIMIZE_IPS, map));
            const Json back = co_await getJsonMapPreference(pref::OPTIMIZE_IPS);
            CO_COMPARE(back.dump(), map.dump());
        });
    }

    // Only text, bool and integer values are stored; reals and lists are refused, and
    // setPreference returns false for them.
    void setPreferenceKinds_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("written");
        QTest::newRow("text") << QVariant(QStringLiteral("x")) << true;
        QTest::newRow("bool") << QVariant(true) << true;
        QTest::newRow("int") << QVariant(7) << true;
        // 1 shifted left by 40 is past the 32-bit range, so this row checks that a 64-bit integer
        // is accepted.
        QTest::newRow("int64") << QVariant(qint64(1) << 40) << true;
        QTest::newRow("real") << QVariant(1.5) << false;
        QTest::newRow("list") << QVariant(QVariantList{1, 2}) << false;
        QTest::newRow("string list") << QVariant(QStringList{"a"}) << false;
    }
    void setPreferenceKinds() {
        QFETCH(QVariant, value);
        QFETCH(bool, written);
        TestDataDir dir;
        runTask([&]() -> QCoro::Task<> {
            CO_COMPARE(co_await setPreference(pref::SELECT_SERVER_NAME, value), written);
            co_await getPreferenceStore();
            // contains looks at the in-memory store. For refused kinds, the file check below
            // confirms nothing reached disk either.
            CO_COMPARE((*co_await getPreferenceStore()).contains(pref::SELECT_SERVER_NAME), written);
        });
        // If nothing at all was written, readFile gives an empty array, which also passes.
        if (!written) QVERIFY(!readFile(dir.file("preferences.json")).contains("SELECT_SERVER_NAME"));
    }

    // Numbers in a hand-edited file: whole numbers in the signed 64-bit range are integers, anything
    // else (beyond that range, or with a fraction or exponent) is a real, which no integer read takes.
    void handEditedNumbers_data() {
        // Each row writes one raw number under http-port and states what an integer read and a
        // real read should give.
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<std::optional<qint64>>("integer");
        QTest::addColumn<std::optional<double>>("real");
        QTest::newRow("largest") << QByteArray("9223372036854775807")
                                 << std::optional<qint64>(std::numeric_limits<qint64>::max())
                                 << std::optional<double>();
        QTest::newRow("smallest") << QByteArray("-9223372036854775808")
                                  << std::optional<qint64>(std::numeric_limits<qint64>::min())
                                  << std::optional<double>();
        // One past the largest signed value no longer fits, so it loads as a real and the integer
        // read gives none.
        QTest::newRow("one past the largest") << QByteArray("9223372036854775808") << std::optional<qint64>()
                                              << std::optional<double>(9223372036854775808.0);
        QTest::newRow("largest unsigned") << QByteArray("18446744073709551615") << std::optional<qint64>()
                                          << std::optional<double>(18446744073709551615.0);
        QTest::newRow("fraction") << QByteArray("7890.5") << std::optional<qint64>()
                                  << std::optional<double>(7890.5);
    }
    void handEditedNumbers() {
        QFETCH(QByteArray, number);
        QFETCH(std::optional<qint64>, integer);
        QFETCH(std::optional<double>, real);
        TestDataDir dir;
        writeFile(dir.file("preferences.json"), "{\"http-port\": " + number + "}");
        runTask([&]() -> QCoro::Task<> {
            PreferenceStore* store = co_await getPreferenceStore();
            // An empty quarantine path shows the file loaded cleanly, so the results below come
            // from number parsing and not from a discarded file.
            CO_VERIFY(store->lastQuarantinePath().isEmpty());
            CO_COMPARE(co_await getIntPreference(pref::http_port), integer);
            // Called without co_await on the already loaded store; it yields a value only when the
            // stored kind is Real.
            const auto r = getPreference(pref::http_port, PrefKind::Real);
            CO_COMPARE(r.has_value(), real.has_value());
            if (real) CO_COMPARE(r->toDouble(), *real);
            // Written back, the value reads the same.
            CO_VERIFY(store->flushNow());
            PreferenceStore again(store->filePath());
            CO_VERIFY(co_await again.load());
            CO_COMPARE(again.value(pref::http_port), store->value(pref::http_port));
        });
    }

    // Every kind a hand-edited or older file can hold: what the store reads, whether the load logs it,
    // and the file keeping the value as it was once another key is written. Kinds the store does not
    // hold read as absent, never vanish from the file, and give way to a removal.
    void loadedValuesOfEveryKind_data() {
        // key is the preference, stored is the raw JSON placed under it, read is what value()
        // should give (empty for absent), and logged says whether loading warns about it.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<std::optional<PrefValue>>("read");
        QTest::addColumn<bool>("logged");
        using V = std::optional<PrefValue>;
        QTest::newRow("text") << QString(pref::SELECT_SERVER_NAME) << QByteArray(R"("香港 HK-01")")
                              << V(QStringLiteral("香港 HK-01")) << false;
        QTest::newRow("integer") << QString(pref::HOME_REFRESH_TIME) << QByteArray("-1700000000000")
                                 << V(qint64(-1700000000000)) << false;
        QTest::newRow("boolean") << QString(pref::TUN_MODE) << QByteArray("false") << V(false) << false;
        QTest::newRow("real") << QString(pref::http_port) << QByteArray("7890.5") << V(7890.5) << false;
        QTest::newRow("whole number past 64 bits") << QString(pref::http_port)
                                                   << QByteArray("18446744073709551615")
                                                   << V(18446744073709551615.0) << false;
        // A JSON list reads as the compact text "[1,2]", whether the file holds it as quoted text
        // or as an actual list.
        QTest::newRow("JSON list as its text") << QString(pref::NOTICE_READ_ID_LIST) << QByteArray(R"("[1,2]")")
                                               << V(QStringLiteral("[1,2]")) << false;
        QTest::newRow("JSON list as a list") << QString(pref::NOTICE_READ_ID_LIST) << QByteArray("[1, 2]")
                                             << V(QStringLiteral("[1,2]")) << false;
        // A map reads as compact text with its members in file order, b before a.
        QTest::newRow("JSON map as a map, order kept")
            << QString(pref::SERVER_NAME_PING_MAP) << QByteArray(R"({"b": 12, "a": {"x": [null]}})")
            << V(QStringLiteral(R"({"b":12,"a":{"x":[null]}})")) << false;
        // A kind mismatch, a null, a list under an unknown key, and a protected key whose value is
        // plain, cannot be opened or is a number, each read as absent and log a warning.
        QTest::newRow("map where a list belongs")
            << QString(pref::NOTICE_READ_ID_LIST) << QByteArray(R"({"1": true})") << V() << true;
        QTest::newRow("list where a text belongs")
            << QString(pref::SELECT_SERVER_NAME) << QByteArray(R"(["a"])") << V() << true;
        QTest::newRow("null") << QString(pref::TUN_MODE) << QByteArray("null") << V() << true;
        QTest::newRow("list under a key of a later version")
            << QStringLiteral("LATER_KEY") << QByteArray("[true]") << V() << true;
        // An unknown key holding text still reads as that text, with no warning.
        QTest::newRow("text under a key of a later version")
            << QStringLiteral("LATER_KEY") << QByteArray(R"("x")") << V(QStringLiteral("x")) << false;
        QTest::newRow("protected key, plain text") << QString(pref::token) << QByteArray(R"("plain")") << V()
                                                   << true;
        QTest::newRow("protected key, not opened") << QString(pref::auth_data) << QByteArray(R"("dp1:AAAA")")
                                                   << V() << true;
        QTest::newRow("protected key, a number") << QString(pref::USER_PASSWORD) << QByteArray("12") << V()
                                                 << true;
    }
    void loadedValuesOfEveryKind() {
        QFETCH(QString, key);
        QFETCH(QByteArray, stored);
        QFETCH(std::optional<PrefValue>, read);
        QFETCH(bool, logged);
        TestDataDir dir;
        const QString path = dir.file("preferences.json");
        // REG_COUNT sits beside the key under test, so the later write of REG_COUNT makes the
        // store rewrite the file.
        writeFile(path, "{\"" + key.toUtf8() + "\": " + stored + ", \"REG_COUNT\": 1}");
        // The key is escaped after the fixed prefix, so it matches literally in the warning.
        const QRegularExpression line(QStringLiteral("偏好值.*") + QRegularExpression::escape(key));
        // Rows that expect a warning fail if it does not appear; the other rows fail if any
        // matching warning appears.
        if (logged)
            QTest::ignoreMessage(QtWarningMsg, line);
        else
            QTest::failOnWarning(line);
        runTask([&]() -> QCoro::Task<> {
            PreferenceStore* store = co_await getPreferenceStore();
            CO_VERIFY(store->lastQuarantinePath().isEmpty());
            CO_COMPARE(store->value(key), read);
            CO_VERIFY(co_await setPreference(pref::REG_COUNT, 2));
        });
        // want is the stored bytes parsed again, so the comparison below ignores whitespace but
        // not the form of the number.
        const Json want = Json::parse(stored.toStdString());
        Json onDisk = Json::parse(readFile(path).toStdString());
        QCOMPARE(onDisk.at("REG_COUNT").dump(), std::string("2"));
        QVERIFY2(onDisk.contains(key.toStdString()), "the value is gone from the file");
        // Compared as text: an integer past 64 bits written back as a real would compare equal.
        QCOMPARE(QString::fromStdString(onDisk.at(key.toStdString()).dump()), QString::fromStdString(want.dump()));

        // Read again from the written file, the same; a removal takes the kept value out of the file.
        resetPreferenceStoreForTests(path);
        // The reload logs the same warning again, so it has to be expected anew.
        if (logged) QTest::ignoreMessage(QtWarningMsg, line);
        runTask([&]() -> QCoro::Task<> {
            PreferenceStore* store = co_await getPreferenceStore();
            CO_COMPARE(store->value(key), read);
            // Removing the key takes it out of the file, even when its value was one the store
            // only kept.
            CO_VERIFY(co_await removePreference(key));
        });
        onDisk = Json::parse(readFile(path).toStdString());
        QVERIFY(!onDisk.contains(key.toStdString()));
        QCOMPARE(onDisk.at("REG_COUNT").dump(), std::string("2"));
    }

    // One member a line, as the file has always been written; a kept map or list stays on its line,
    // so a deep one does not grow the file with the square of its depth.
    void fileLayout() {
        TestDataDir dir;
        const QString path = dir.file("preferences.json");
        // A mixed, nested value under an unknown key, to check it is written back compact on a
        // single line.
        writeFile(path, "{\"LATER_KEY\": [[1, [2]], {\"a\": {\"b\": null}}]}");
        runTask([&]() -> QCoro::Task<> {
            CO_VERIFY(co_await setPreference(pref::REG_COUNT, 3));
            CO_VERIFY(co_await setPreference(pref::yaml, QString("kivovpn.yaml")));
        });
        // Each member sits on its own line, indented one space, with nested values compact and no
        // spaces after colons inside them.
        QCOMPARE(readFile(path), QByteArray("{\n \"LATER_KEY\": [[1,[2]],{\"a\":{\"b\":null}}],\n \"REG_COUNT\": 3,\n "
                                            "\"yaml\": \"kivovpn.yaml\"\n}"));
        // A clear after the store is open leaves the file as just "{}".
        runTask([&]() -> QCoro::Task<> { co_await clearPreferences(); });
        QCOMPARE(readFile(path), QByteArray("{}"));
    }

    // Copying and writing a kept value go one level a call: a file with a value nested deeper than
    // 64 levels is kept aside whole, as a damaged one, instead of taking the stack.
    void deeplyNestedValue_data() {
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("keptAside");
        QTest::newRow("64 levels") << 64 << false;
        QTest::newRow("65 levels") << 65 << true;
        QTest::newRow("100000 levels") << 100000 << true;
    }
    void deeplyNestedValue() {
        QFETCH(int, levels);
        QFETCH(bool, keptAside);
        TestDataDir dir;
        const QString path = dir.file("preferences.json");
        // levels opening brackets followed by as many closing ones. A 64-level value is kept,
        // while 65 levels or more send the whole file aside.
        const QByteArray value = QByteArray(levels, '[') + QByteArray(levels, ']');
        const QByteArray text = "{\"REG_COUNT\": 2, \"LATER_KEY\": " + value + "}";
        writeFile(path, text);
        // A file kept aside logs a critical message containing "corrupt". A 64-level value instead
        // gets the warning naming LATER_KEY that any list under an unknown key gets.
        if (keptAside)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("corrupt"));
        else
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("LATER_KEY"));
        QString aside;
        runTask([&]() -> QCoro::Task<> {
            PreferenceStore* store = co_await getPreferenceStore();
            aside = store->lastQuarantinePath();
            // When the file goes aside, its REG_COUNT is not loaded either, and the store starts
            // empty.
            CO_COMPARE(store->contains(pref::REG_COUNT), !keptAside);
            // This write creates a new preferences.json, so the quarantined copy must still match
            // the original bytes afterwards.
            CO_VERIFY(co_await setPreference(pref::IS_FIRST_OPEN, false));
        });
        QCOMPARE(!aside.isEmpty(), keptAside);
        if (keptAside) {
            QCOMPARE(readFile(aside), text);
        } else {
            const Json onDisk = Json::parse(readFile(path).toStdString());
            // The kept 64-level value is written back exactly as it came in, with no added spaces.
            QCOMPARE(onDisk.at("LATER_KEY").dump(), value.toStdString());
        }
    }

    // A kept value gives way to a write of the key, and to the sign-out's clear.
    void keptValueGivesWayToWrites() {
        TestDataDir dir;
        const QString path = dir.file("preferences.json");
        // The list is stored as a real JSON list and TUN_MODE as null; only the null causes a
        // warning.
        writeFile(path, R"({"NOTICE_READ_ID_LIST": [1, 2], "TUN_MODE": null, "REG_COUNT": 1})");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("TUN_MODE"));
        runTask([&]() -> QCoro::Task<> {
            // The kept list reads back through the list getter as the same list.
            CO_COMPARE((co_await getJsonListPreference(pref::NOTICE_READ_ID_LIST)).dump(), std::string("[1,2]"));
            CO_VERIFY(co_await setJsonListPreference(pref::NOTICE_READ_ID_LIST, Json::array({1, 2, 3})));
            CO_VERIFY(co_await setPreference(pref::TUN_MODE, true));
        });
        Json onDisk = Json::parse(readFile(path).toStdString());
        // Once written through the store, the list is held as its text, a quoted string rather
        // than a JSON array.
        QCOMPARE(onDisk.at("NOTICE_READ_ID_LIST").dump(), std::string(R"("[1,2,3]")"));
        QCOMPARE(onDisk.at("TUN_MODE").dump(), std::string("true"));

        // A new file without REG_COUNT, for checking what the clear removes.
        writeFile(path, R"({"NOTICE_READ_ID_LIST": [1, 2], "TUN_MODE": null})");
        resetPreferenceStoreForTests(path);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("TUN_MODE"));
        runTask([&]() -> QCoro::Task<> {
            co_await clearPreferences(); // not open yet: nothing
            // Opening the store loads the file and warns about TUN_MODE, so the clear after it
            // acts and empties the file, kept values included.
            co_await getPreferenceStore();
            co_await clearPreferences();
        });
        QCOMPARE(QString::fromStdString(Json::parse(readFile(path).toStdString()).dump()), QStringLiteral("{}"));
    }

    void typedReadsAndUnknownKeys() {
        TestDataDir dir;
        runTask([&]() -> QCoro::Task<> {
            CO_VERIFY(co_await setPreference(pref::TUN_MODE, false));
            // prefBool reads synchronously from the store already opened by the write above.
            CO_COMPARE(prefBool(pref::TUN_MODE), std::optional<bool>(false));
            // Another kind than the stored one reads as none.
            CO_VERIFY(!getPreference(pref::TUN_MODE, PrefKind::Integer));
            CO_VERIFY(!getPreference(pref::TUN_MODE, PrefKind::Text));
            // yaml was never written, so the string read gives none.
            CO_VERIFY(!(co_await getStringPreference(pref::yaml)));
            // A key outside the table is refused rather than silently stored.
            CO_VERIFY(!(co_await setPreference(QStringLiteral("NOT_A_KEY"), true)));
        });
    }

    void writesAreVisibleAtOnceAndReachTheFile() {
        TestDataDir dir;
        runTask([&]() -> QCoro::Task<> {
            co_await getPreferenceStore();
            // The value is put in memory before the returned task is awaited, so prefInt already
            // sees 3.
            auto pending = setPreference(pref::REG_COUNT, 3); // not awaited yet
            CO_COMPARE(prefInt(pref::REG_COUNT), std::optional<qint64>(3));
            // Awaiting the write afterwards gives its result, and once runTask returns, the file
            // holds the integer.
            CO_VERIFY(co_await std::move(pending));
        });
        const Json onDisk = Json::parse(readFile(dir.file("preferences.json")).toStdString());
        QCOMPARE(onDisk.at("REG_COUNT").get<int>(), 3);
    }

    void clearLeavesStoreUsable() {
        TestDataDir dir;
        const Json readIds = Json::array({1, 2});
        runTask([&]() -> QCoro::Task<> {
            CO_VERIFY(co_await setPreference(pref::REG_COUNT, 1));
            // token is a protected key, written sealed, and the clear must remove it along with
            // the plain keys.
            CO_VERIFY(co_await setStringPreference(pref::token, QString("T")));
            CO_VERIFY(co_await setJsonListPreference(pref::NOTICE_READ_ID_LIST, readIds));
            co_await clearPreferences();
            PreferenceStore* store = co_await getPreferenceStore();
            CO_VERIFY(store->keys().isEmpty());
            CO_VERIFY(co_await setPreference(pref::REG_COUNT, 5));
            CO_COMPARE(prefInt(pref::REG_COUNT), std::optional<qint64>(5));
        });
        // Checked after runTask: every key in the table reads as no text, except REG_COUNT, which
        // was written again after the clear.
        for (const auto& key : preferenceKeys()) QVERIFY2(!getPreference(key.name, PrefKind::Text) || key.name == std::string_view("REG_COUNT"), key.name);
        const Json onDisk = Json::parse(readFile(dir.file("preferences.json")).toStdString());
        // Only REG_COUNT is left on disk, so the clear also took the sealed token and the list out
        // of the file.
        QCOMPARE(onDisk.size(), size_t(1));
    }

    // A clear and the writes made in the same event-loop turn reach the file in one write: the file
    // goes from the old contents to the new ones and is never seen empty (what the sign-out's kept
    // values rely on).
    void clearAndWritesOfOneTurnAreOneFileWrite() {
        TestDataDir dir;
        QList<Json> written;
        runTask([&]() -> QCoro::Task<> {
            CO_VERIFY(co_await setStringPreference(pref::token, QString("T")));
            CO_VERIFY(co_await setPreference(pref::REG_COUNT, 3));
            PreferenceStore* store = co_await getPreferenceStore();
            // flushed fires after each file write, and each time the current file is parsed and
            // recorded, so written ends up counting the writes.
            connect(store, &PreferenceStore::flushed, this,
                    [&] { written << Json::parse(readFile(dir.file("preferences.json")).toStdString()); });
            // clearAll and the two writes are synchronous calls in the same turn, and the flush
            // below writes them together.
            store->clearAll();
            CO_VERIFY(store->write(pref::REG_COUNT, qint64(3)));
            CO_VERIFY(store->write(pref::FIRST_TIME_OPEN_HOME, false));
            CO_VERIFY(co_await store->flush());
        });
        // A single flushed signal shows the cleared state was never written to the file on its
        // own.
        QCOMPARE(written.size(), qsizetype(1));
        QCOMPARE(QString::fromStdString(written.first().dump()),
                 QStringLiteral(R"({"FIRST_TIME_OPEN_HOME":false,"REG_COUNT":3})"));
    }

    void clearBeforeOpenDoesNothing() {
        TestDataDir dir;
        writeFile(dir.file("preferences.json"), R"({"REG_COUNT": 2})");
        runTask([&]() -> QCoro::Task<> { co_await clearPreferences(); });
        QVERIFY(readFile(dir.file("preferences.json")).contains("REG_COUNT"));
    }

    void recordListIsArrayOfTexts() {
        // Each element of the list is stored as the text toJsonText returns.
        struct FakePlan {
            int id;
            std::string toJsonText() const { return Json{{"id", id}, {"name", "套餐"}}.dump(); }
        };
        TestDataDir dir;
        const std::vector<FakePlan> plans{{1}, {2}};
        runTask([&]() -> QCoro::Task<> {
            CO_VERIFY(co_await setJsonListPreference(pref::SERVER_PLANS, plans));
            const Json list = co_await getJsonListPreference(pref::SERVER_PLANS);
            CO_COMPARE(list.size(), size_t(2));
            // The list holds each record as a JSON string, which has to be parsed again to reach
            // its fields.
            CO_VERIFY(list[0].is_string() && list[1].is_string());
            CO_COMPARE(Json::parse(list[1].get<std::string>()).at("id").get<int>(), 2);
        });
    }

    void protectedKeysNeverInPlainText_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("token") << QString(pref::token);
        QTest::newRow("auth_data") << QString(pref::auth_data);
        QTest::newRow("USER_PASSWORD") << QString(pref::USER_PASSWORD);
        QTest::newRow("USER_SUBSCRIBE") << QString(pref::USER_SUBSCRIBE);
    }
    void protectedKeysNeverInPlainText() {
        QFETCH(QString, key);
        TestDataDir dir;
        // The secret mixes ASCII and non-ASCII text. Both its full UTF-8 bytes and its ASCII start
        // are checked against the file.
        const QString secret = QStringLiteral("s3cr3t-密码-value");
        runTask([&]() -> QCoro::Task<> { CO_VERIFY(co_await setStringPreference(key, secret)); });
        const QByteArray file = readFile(dir.file("preferences.json"));
        // The key itself stays readable in the file; only its value is sealed.
        QVERIFY(file.contains(key.toUtf8()));
        QVERIFY(!file.contains(secret.toUtf8()));
        QVERIFY(!file.contains("s3cr3t"));
        // Reopen from the file: the value comes back.
        resetPreferenceStoreForTests(dir.file("preferences.json"));
        // After the reload the original text comes back, so the stored seal opens again.
        runTask([&]() -> QCoro::Task<> { CO_COMPARE((co_await getStringPreference(key)), std::optional(secret)); });
    }

    void tamperedProtectedValueReadsAbsent() {
        TestDataDir dir;
        runTask([&]() -> QCoro::Task<> {
            CO_VERIFY(co_await setStringPreference(pref::token, QString("T0KEN")));
            CO_VERIFY(co_await setPreference(pref::REG_COUNT, 2));
        });
        Json onDisk = Json::parse(readFile(dir.file("preferences.json")).toStdString());
        // The character three from the end of the sealed string is switched between A and B, which
        // always changes it.
        std::string sealed = onDisk["token"].get<std::string>();
        sealed[sealed.size() - 3] = sealed[sealed.size() - 3] == 'A' ? 'B' : 'A';
        onDisk["token"] = sealed;
        writeFile(dir.file("preferences.json"), QByteArray::fromStdString(onDisk.dump()));
        resetPreferenceStoreForTests(dir.file("preferences.json"));
        runTask([&]() -> QCoro::Task<> {
            // The tampered value reads as absent, while the other key in the same file still
            // loads.
            CO_VERIFY(!(co_await getStringPreference(pref::token)));
            CO_COMPARE((co_await getIntPreference(pref::REG_COUNT)), std::optional<qint64>(2));
        });
        // A plain text where a protected value belongs is refused too.
        onDisk["token"] = "plain-token";
        // The file is written with the plain text in place of the sealed value, and the store is
        // reloaded from it.
        writeFile(dir.file("preferences.json"), QByteArray::fromStdString(onDisk.dump()));
        resetPreferenceStoreForTests(dir.file("preferences.json"));
        runTask([&]() -> QCoro::Task<> { CO_VERIFY(!(co_await getStringPreference(pref::token))); });
    }

    // Earlier versions kept the subscription record, URL and all, in clear: it is read once and
    // written back protected at once, and neither its URL nor its token reaches the log.
    void clearSubscriptionRecordIsRewrittenProtected() {
        TestDataDir dir;
        // The record is written in clear, as JSON text under USER_SUBSCRIBE, the form that must be
        // rewritten on its first read.
        const Json record = {{"token", "sub-OLD7"},
                             {"subscribe_url", "https://s.test/api/v1/client/subscribe?token=sub-OLD7"},
                             {"plan_id", 3}};
        writeFile(dir.file("preferences.json"),
                  QByteArray::fromStdString(Json{{"REG_COUNT", 2}, {"USER_SUBSCRIBE", record.dump()}}.dump()));
        // LogCapture collects the log lines while it lives, so they can be scanned below for the
        // token and the host.
        LogCapture log;
        runTask([&]() -> QCoro::Task<> {
            // The read returns the record unchanged, and the flush makes sure the rewritten form
            // is on disk.
            CO_COMPARE((co_await getJsonMapPreference(pref::USER_SUBSCRIBE)).dump(), record.dump());
            CO_VERIFY(co_await (co_await getPreferenceStore())->flush());
        });
        const QByteArray file = readFile(dir.file("preferences.json"));
        QVERIFY(!file.contains("sub-OLD7"));
        // Neither the token nor the subscribe field names may be left in the file in clear.
        QVERIFY(!file.contains("subscribe"));
        const Json onDisk = Json::parse(file.toStdString());
        // The stored value now starts with "dp1:" instead of being the JSON text in clear.
        QVERIFY(onDisk["USER_SUBSCRIBE"].get<std::string>().starts_with("dp1:"));
        QCOMPARE(onDisk["REG_COUNT"].get<int>(), 2);
        for (const QString& line : LogCapture::lines())
            QVERIFY2(!line.contains("sub-OLD7") && !line.contains("s.test"), qPrintable(line));

        // Reloading shows that the protected form opens back to the same record.
        resetPreferenceStoreForTests(dir.file("preferences.json"));
        runTask([&]() -> QCoro::Task<> {
            CO_COMPARE((co_await getJsonMapPreference(pref::USER_SUBSCRIBE)).dump(), record.dump());
        });
    }

    // The stand-in's key file lost bytes: the first value to protect finds it, the damaged file goes
    // aside with a fresh key in its place, the value is stored, and the user hears of it once.
    void damagedKeyFileIsReplaced() {
        TestDataDir dir;
        const QString keyFile = dir.file("kivovpn.key");
        // The key file is shorter than the 32 bytes a new key has, so the first sealing must
        // detect it.
        writeFile(keyFile, "only-nineteen-bytes");
        // The sink is set up before the writes so the replacement message is captured.
        ShownMessages shown;
        runTask([&]() -> QCoro::Task<> {
            CO_VERIFY(co_await setStringPreference(pref::token, QString("T-first")));
            CO_VERIFY(co_await setStringPreference(pref::auth_data, QString("A-first")));
        });
        // Two protected writes produce a single message, so the replacement is reported only once.
        QCOMPARE(shown.texts, QStringList{QStringLiteral("secure_storage_key_replaced")});
        QCOMPARE(readFile(keyFile).size(), 32);
        // Exactly one renamed copy of the damaged key exists, and it still holds the old bytes.
        const QStringList aside = QDir(dir.path()).entryList({"kivovpn.key.damaged-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(dir.file(aside[0])), QByteArray("only-nineteen-bytes"));

        // The next sign-in stores as any other, and a new start reads it under the new key.
        runTask([&]() -> QCoro::Task<> { CO_VERIFY(co_await setStringPreference(pref::token, QString("T-next"))); });
        // A later protected write under the new key shows no further message.
        QCOMPARE(shown.texts.size(), 1);
        // A new file-key protection is installed on the same key file and the store is reloaded.
        // Both values opening under it shows the new key was saved to disk.
        DataProtection::install(makeFileKeyDataProtection(keyFile));
        resetPreferenceStoreForTests(dir.file("preferences.json"));
        runTask([&]() -> QCoro::Task<> {
            CO_COMPARE((co_await getStringPreference(pref::token)), std::optional<QString>("T-next"));
            CO_COMPARE((co_await getStringPreference(pref::auth_data)), std::optional<QString>("A-first"));
        });
    }

    // Where no key can be kept at all, nothing of the secret reaches the file, the other values do,
    // and the user hears once that the sign-in is not kept.
    void protectionThatCannotBeRepairedIsTold() {
        TestDataDir dir;
        // A folder in place of the key file means no key can be read or written there.
        QVERIFY(QDir(dir.path()).mkdir("key-is-a-folder"));
        DataProtection::install(makeFileKeyDataProtection(dir.file("key-is-a-folder")));
        ShownMessages shown;
        runTask([&]() -> QCoro::Task<> {
            // Both writes report failure, yet REG_COUNT still reaches the file as checked below,
            // while the token does not.
            CO_VERIFY(!(co_await setStringPreference(pref::token, QString("T-lost"))));
            CO_VERIFY(!(co_await setPreference(pref::REG_COUNT, 4)));
        });
        QCOMPARE(shown.texts, QStringList{QStringLiteral("secure_storage_failed")});
        const QByteArray file = readFile(dir.file("preferences.json"));
        QVERIFY(!file.contains("T-lost"));
        QVERIFY(file.contains("REG_COUNT"));
        // The folder is left where it was, not moved aside the way a damaged key file is.
        QVERIFY(QFileInfo(dir.file("key-is-a-folder")).isDir());
    }

    void corruptFileIsKeptAside() {
        TestDataDir dir;
        // Truncated JSON that cannot be parsed.
        const QByteArray garbage = "{\"REG_COUNT\": 2, broken";
        writeFile(dir.file("preferences.json"), garbage);
        QString quarantine;
        runTask([&]() -> QCoro::Task<> {
            PreferenceStore* store = co_await getPreferenceStore();
            // lastQuarantinePath is where the unreadable file was moved, and its REG_COUNT is not
            // loaded.
            quarantine = store->lastQuarantinePath();
            CO_VERIFY(!store->contains(pref::REG_COUNT));
            CO_VERIFY(co_await setPreference(pref::REG_COUNT, 1));
        });
        QVERIFY(!quarantine.isEmpty());
        // The quarantined copy keeps the exact original bytes, while a new file is written in its
        // place.
        QCOMPARE(readFile(quarantine), garbage);
        QVERIFY(readFile(dir.file("preferences.json")).contains("REG_COUNT"));
    }
};

QTEST_GUILESS_MAIN(PreferenceStoreTest)
#include "test_preferences.moc"
