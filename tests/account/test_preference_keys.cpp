// The typed preference keys through the real store and file: each key's kind round-trips, a
// sign-out keeps exactly the keys the list marks kept, and protected keys never reach the file in
// clear.
#include "account/SessionService.h"
#include "data/HomeFlags.h"
#include "engine/Connection.h"
#include "shell/Router.h"
#include "base/Clock.h"
#include "data/ControllerRegistry.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "data/SessionState.h"
#include "shell/AppServices.h"
#include "shell/Router.h"
#include "support/FlowKit.h"
#include "support/TestEnv.h"
#include "support/IdleConnection.h"

#include <QFile>
#include <QTest>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {

// A read of the wrong kind does not compile.
template <class K>
concept ReadsAsText = requires(K k) {
    prefString(k);
};
template <class K>
concept ReadsAsNumber = requires(K k) {
    prefInt(k);
};
template <class K>
concept ReadsAsFlag = requires(K k) {
    getBoolPreference(k);
};
template <class K>
concept ReadsAsMap = requires(K k) {
    getJsonMapPreference(k);
};
template <class K>
concept WritesFlag = requires(K k) {
    setPreference(k, true);
};
// Each concept holds only if the call compiles for that key's type, so every line pairs a key
// whose kind fits with one whose kind does not, and the build fails if a wrong-kind read or write
// ever starts to compile.
static_assert(ReadsAsText<decltype(pref::USER_EMAIL)> && !ReadsAsText<decltype(pref::REG_COUNT)>);
static_assert(ReadsAsNumber<decltype(pref::REG_COUNT)> && !ReadsAsNumber<decltype(pref::TUN_MODE)>);
static_assert(ReadsAsFlag<decltype(pref::TUN_MODE)> && !ReadsAsFlag<decltype(pref::token)>);
static_assert(ReadsAsMap<decltype(pref::OPTIMIZE_IPS)> && !ReadsAsMap<decltype(pref::NOTICE)>);
static_assert(WritesFlag<decltype(pref::TUN_MODE)> && !WritesFlag<decltype(pref::REG_COUNT)>);

// An unreadable or missing file gives an empty array rather than an error.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A value of each kind that no absent key reads as, distinct per key.
QString textOf(const char* name) {
    return QStringLiteral("value of %1").arg(QLatin1String(name));
}
qint64 numberOf(const char* name) {
    // The shift puts every sample above the 32-bit range, so a store that narrows integers fails
    // the read-back; a name of 10 characters gives 10 << 33 = 85899345920.
    return qint64(qstrlen(name)) << 33;
}
Json mapOf(const char* name) {
    // The key's own name is the map's first key, so two map keys never hold equal samples.
    return Json{{name, 1}, {"b", Json::array({2, 3})}};
}
Json listOf(const char* name) {
    return Json::array({name, 4});
}

// Through the typed functions only: the key picks them.
QCoro::Task<bool> writeSample(Pref<QString> k) {
    // The overload is picked by the key's value type, and the key itself is passed where a name is
    // taken, so each sample is built from the key's name.
    co_return co_await setPreference(k, textOf(k));
}
QCoro::Task<bool> writeSample(Pref<qint64> k) {
    co_return co_await setPreference(k, numberOf(k));
}
QCoro::Task<bool> writeSample(Pref<bool> k) {
    co_return co_await setPreference(k, true);
}
QCoro::Task<bool> writeSample(Pref<JsonMap> k) {
    co_return co_await setPreference(k, mapOf(k));
}
QCoro::Task<bool> writeSample(Pref<JsonList> k) {
    co_return co_await setPreference(k, listOf(k));
}

QCoro::Task<bool> readsSample(Pref<QString> k) {
    // Both the awaited read and the synchronous one must give the sample, so the cache and the
    // loaded value are checked together; maps and lists have only the awaited read here.
    co_return (co_await getStringPreference(k)) == textOf(k) && prefString(k) == textOf(k);
}
QCoro::Task<bool> readsSample(Pref<qint64> k) {
    co_return (co_await getIntPreference(k)) == numberOf(k) && prefInt(k) == numberOf(k);
}
QCoro::Task<bool> readsSample(Pref<bool> k) {
    co_return (co_await getBoolPreference(k)) == true && prefBool(k) == true;
}
QCoro::Task<bool> readsSample(Pref<JsonMap> k) {
    co_return (co_await getJsonMapPreference(k)) == mapOf(k);
}
QCoro::Task<bool> readsSample(Pref<JsonList> k) {
    co_return (co_await getJsonListPreference(k)) == listOf(k);
}

// How the file holds a value of each shape in clear.
bool heldAsItsKind(const Json& v, PrefShape shape) {
    // Maps and lists are written to the file as their serialized text, so in clear they are
    // strings just like text values.
    switch (shape) {
    case PrefShape::Integer:
        return v.is_number_integer();
    case PrefShape::Boolean:
        return v.is_boolean();
    case PrefShape::Text:
    case PrefShape::JsonMap:
    case PrefShape::JsonList:
        return v.is_string();
    }
    // Reached only for a shape value outside the listed cases.
    return false;
}

// Every key of the list, written and read back through its own kind.
QCoro::Task<> writeEveryKey() {
// KIVO_PREFERENCE_KEYS expands the macro once per listed key with five arguments; only the id and
// name are used, and the name labels the failure.
#define KIVO_WRITE_SAMPLE(id, name, kind, onSignOut, atRest) CO_VERIFY2(co_await writeSample(pref::id), name);
    KIVO_PREFERENCE_KEYS(KIVO_WRITE_SAMPLE)
#undef KIVO_WRITE_SAMPLE
}
QCoro::Task<> readEveryKey() {
#define KIVO_READ_SAMPLE(id, name, kind, onSignOut, atRest) CO_VERIFY2(co_await readsSample(pref::id), name);
    KIVO_PREFERENCE_KEYS(KIVO_READ_SAMPLE)
#undef KIVO_READ_SAMPLE
}

} // namespace

class PreferenceKeysTest : public QObject {
    Q_OBJECT
    std::unique_ptr<AppServices> services_;
    std::unique_ptr<TestDataDir> data_;

    // The file sits in the per-case data directory, so each case starts from no file.
    QString file() const { return data_->file(QStringLiteral("preferences.json")); }
    void flush() {
        runTask([]() -> QCoro::Task<> { co_await (co_await getPreferenceStore())->flush(); });
    }
    // The store opened again from the file alone.
    void reopen() {
        // Pending writes must reach the file before the store is dropped; otherwise the reopened
        // store would miss them and the reads after it would fail.
        flush();
        resetPreferenceStoreForTests(file());
        // Awaiting the store loads it again, so every later read comes from what the file held.
        runTask([]() -> QCoro::Task<> { co_await getPreferenceStore(); });
    }

private slots:
    void initTestCase() {
        services_ = std::make_unique<AppServices>(InstallSettings{});
        registry().putShared<Router>(&services_->router);
    }
    void init() {
        data_ = std::make_unique<TestDataDir>();
        // Timers run at a hundredth of their time during a case; cleanup restores the normal
        // scale.
        Clock::setTimeScale(0.01);
        sessionState().setSignedOut(false);
    }
    void cleanup() {
        Clock::setTimeScale(1.0);
        data_.reset();
    }

    void everyKindRoundTrips() {
        runTask(writeEveryKey);
        runTask(readEveryKey);
        reopen();
        runTask(readEveryKey);
        const Json stored = readJsonFile(file());
        for (const PreferenceKey& k : preferenceKeys()) {
            QVERIFY2(stored.contains(k.name), k.name);
            QVERIFY2(heldAsItsKind(stored[k.name], k.shape), k.name);
        }
        // With every listed key found, an equal count means the file holds no key outside the
        // list.
        QCOMPARE(stored.size(), preferenceKeys().size());
    }

    void signOutKeepsExactlyTheMarkedKeys() {
        runTask(writeEveryKey);
        HomeFlags flags;
        IdleConnection idle({&flags, nullptr, nullptr, nullptr, nullptr, nullptr});
        Connection& connection = idle.connection;
        Router router;
        SessionService service({{}, flags, connection, router});
        runTask([&]() -> QCoro::Task<> { co_await service.signOut(); });
        reopen();
        const Json stored = readJsonFile(file());
        QStringList kept;
        QStringList expected;
        // Names are collected from the reopened file and both lists sorted, so the file's key
        // order does not matter.
        for (const auto& [name, value] : stored.items())
            kept << QString::fromStdString(name);
        for (const PreferenceKey& k : preferenceKeys())
            if (k.keptOverSignOut) expected << QString::fromLatin1(k.name);
        kept.sort();
        expected.sort();
        QCOMPARE(kept, expected);
        // An empty kept list would make the comparison pass while proving nothing.
        QVERIFY(!expected.isEmpty());
        // Kept as they were, not only kept as names.
        runTask([]() -> QCoro::Task<> {
// Reading the samples back shows the kept keys keep their written values, not only their names.
#define KIVO_READ_KEPT(id, name, kind, onSignOut, atRest)                                                    \
    if (pref::id.key.keptOverSignOut) CO_VERIFY2(co_await readsSample(pref::id), name);
            KIVO_PREFERENCE_KEYS(KIVO_READ_KEPT)
#undef KIVO_READ_KEPT
        });
    }

    void protectedKeysAreNotInTheFileInClear() {
        runTask(writeEveryKey);
        flush();
        const QByteArray bytes = readFile(file());
        // The same raw bytes are parsed here and searched below, so both checks see exactly what
        // is on disk.
        const Json stored = Json::parse(bytes.toStdString());
        int protectedKeys = 0;
        for (const PreferenceKey& k : preferenceKeys()) {
            if (!k.protectedAtRest) {
                QVERIFY2(heldAsItsKind(stored[k.name], k.shape), k.name);
                continue;
            }
            ++protectedKeys;
            // Held as a text that is not the value, nor holds it (a map's text is the value).
            const std::string plain =
                k.shape == PrefShape::JsonMap ? mapOf(k.name).dump() : textOf(k.name).toStdString();
            QVERIFY2(stored[k.name].is_string(), k.name);
            QVERIFY2(stored[k.name].get<std::string>().find(plain) == std::string::npos, k.name);
            QVERIFY2(!bytes.contains(QByteArray::fromStdString(plain)), k.name);
            // A value stored as a JSON string appears quoted and escaped in the file, so the
            // escaped form is searched as well as the plain one.
            QVERIFY2(!bytes.contains(QByteArray::fromStdString(Json(plain).dump())), k.name);
        }
        // Without at least one protected key the loop would check nothing about protection.
        QVERIFY(protectedKeys > 0);
        // And they read back in plain form from the file alone.
        reopen();
        // Reading every key after the reopen shows the protected values come back in plain form
        // from the file alone.
        runTask(readEveryKey);
    }
};

QTEST_GUILESS_MAIN(PreferenceKeysTest)
#include "test_preference_keys.moc"
