/*
 * Checks how the translations load enciphered language files, fall back to title-cased keys, pick
 * a language from the platform's preferred list and render server texts, and checks what the build
 * ships: source keys covered by both language tables, shipped files that decipher under the
 * installation key, the encipher tool and the region table. init gives each case fresh AppServices
 * keyed with kKey, and the same key enciphers the files that AssetsDir writes into a temporary
 * assets folder, so a load deciphers them as it would shipped files. TestDataDir gives a case its
 * own folder for stored preferences. Asynchronous loads run to completion inside runTask, and
 * preference writes are polled with QTRY_COMPARE because they land later.
 */
#include "TranslationKeys.h"
#include "TranslationScan.h"
#include "base/Crypto.h"
#include "data/InstallSettings.h"
#include "data/PreferenceStore.h"
#include "engine/ProfileRewrite.h"
#include "engine/RegionTable.h"
#include "shell/AppNotifier.h"
#include "shell/AppServices.h"
#include "shell/Translations.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

using namespace kivo;
using kivo::test::runTask;
using kivo::test::TestDataDir;

namespace {
// Used both by the services that init builds and by putPlain to encipher test files, so every
// written file matches the key the load deciphers with.
const QString kKey = QStringLiteral("testAddressKey-012345678"); // 24 characters
// Same length as kKey but different, so a file enciphered with it fails only on the key.
const QString kOtherKey = QStringLiteral("otherAddressKey-01234567");

// Creates the parent folders first. A failed open records the failure, and QVERIFY returns from
// this helper only, so the calling case goes on running.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing or unreadable file gives an empty array, the same result as an empty file.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The error lines printed while it lives.
class ErrorLines : test::LogCapture {
public:
    // Counts only critical messages, and only those logged since this object was built.
    int size() const { return int(of(QtCriticalMsg).size()); }
    QStringList text() const {
        QStringList out;
        for (const test::LogLine& line : of(QtCriticalMsg))
            out << line.message;
        return out;
    }
};

InstallSettings settingsWithKey(const QString& key) {
    InstallSettings s;
    s.secrets.addressListKey = key;
    return s;
}

// An assets folder of our own, so each case decides what the language files hold.
class AssetsDir {
public:
    // original_ is initialised before this body runs, so it holds the variable's earlier value,
    // which the destructor writes back.
    AssetsDir() { qputenv("KIVOVPN_ASSETS_DIR", dir_.path().toUtf8()); }
    ~AssetsDir() { qputenv("KIVOVPN_ASSETS_DIR", original_); }
    void put(const QString& code, const QByteArray& content) {
        writeFile(dir_.filePath(QStringLiteral("lang/%1.json").arg(code)), content);
    }
    // Enciphers the JSON text under key (kKey by default) and writes the Latin-1 cipher text, the
    // same form the client reads.
    void putPlain(const QString& code, const QByteArray& json, const QString& key = kKey) {
        put(code, aesEncrypt(QString::fromUtf8(json), key).toLatin1());
    }

private:
    QTemporaryDir dir_;
    QByteArray original_ = qgetenv("KIVOVPN_ASSETS_DIR");
};

// An empty string stands for no stored language code.
QString langCodePreference() {
    return prefString(QString::fromLatin1(pref::lang_code)).value_or(QString());
}

// Takes the real key from the settings file named by KIVO_SETTINGS_FILE and deciphers the build's
// language file after trimming whitespace. Failed settings or a failed decipher return a null
// Json. Bad JSON is parsed without exceptions into a value that is not an object, so callers check
// is_object.
Json shippedTable(const QString& code) {
    InstallSettings settings;
    QString error;
    if (!loadInstallSettingsFile(qEnvironmentVariable("KIVO_SETTINGS_FILE"), settings, &error)) {
        qWarning() << error;
        return {};
    }
    const QString path = QDir(test::buildDir()).filePath(QStringLiteral("assets/lang/%1.json").arg(code));
    const auto plain =
        aesDecrypt(QString::fromLatin1(readFile(path).trimmed()), settings.secrets.addressListKey);
    if (!plain) return {};
    return Json::parse(plain->toStdString(), nullptr, false);
}
} // namespace

class TranslationsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<AppServices> services_;

private slots:
    // Rebuilt before every test function, so each case starts from a fresh set of services.
    void init() {
        services_ = std::make_unique<AppServices>(settingsWithKey(kKey));
    }

    // The table holds two languages. An unknown code such as fr falls back to the en entry, and
    // zh_TW counts as supported through its language part.
    void languageTable() {
        QCOMPARE(kivo::languageTable().size(), 2);
        QCOMPARE(kivo::languageTable().first().toString(),
                 QStringLiteral("Language{locale: en, isRTL: false, languageName: English}"));
        QCOMPARE(findLanguage("zh").languageName, QStringLiteral("Chinese"));
        QCOMPARE(findLanguage("fr").locale, QStringLiteral("en"));
        QVERIFY(Translations::isSupportedLocale(QLocale("zh_TW")));
        QVERIFY(!Translations::isSupportedLocale(QLocale("fr")));
    }

    // Parts split at single underscores get a capital first letter, keep the rest unchanged and
    // end with one space. A leading, trailing or doubled underscore, or an empty key, leaves the
    // key untouched.
    void titleCase_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two parts") << "plan_expired"
                                   << "Plan Expired ";
        QTest::newRow("leading digit") << "1st_monthly"
                                       << "1st Monthly ";
        QTest::newRow("one part") << "home"
                                  << "Home ";
        QTest::newRow("rest kept") << "tun_MODE"
                                   << "Tun MODE ";
        QTest::newRow("leading _") << "_x"
                                   << "_x";
        QTest::newRow("trailing _") << "x_"
                                    << "x_";
        QTest::newRow("doubled _") << "a__b"
                                   << "a__b";
        QTest::newRow("empty") << ""
                               << "";
    }
    void titleCase() {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(kivo::titleCase(key), expected);
    }

    // Before any table loads, a key comes back as it is. Once a table loads, a missing key is
    // title-cased instead, while a__b stays unchanged by the titleCase rule.
    void translateBeforeAndWithTable() {
        TestDataDir data;
        AssetsDir assets;
        QCOMPARE(translate("plan_expired"), QStringLiteral("plan_expired"));
        assets.putPlain("en", R"({"home": "Home", "count": 5, "flag": true})");
        runTask([&]() -> QCoro::Task<> {
            CO_VERIFY(co_await services_->translations.loadLanguageFile(findLanguage("en")));
        });
        QCOMPARE(translate("home"), QStringLiteral("Home"));
        QCOMPARE(translate("plan_expired"), QStringLiteral("Plan Expired "));
        QCOMPARE(translate("1st_monthly"), QStringLiteral("1st Monthly "));
        QCOMPARE(translate("a__b"), QStringLiteral("a__b"));
        // Values that are not texts are kept in their text form.
        QCOMPARE(translate("count"), QStringLiteral("5"));
        QCOMPARE(translate("flag"), QStringLiteral("true"));
        // QML reads the same table.
        QCOMPARE(services_->translations.tr(QStringLiteral("home")), QStringLiteral("Home"));
    }

    // Region and script subtags are ignored, an empty list or an unreadable tag falls back to en,
    // and languages are tried in order. fr is skipped in favour of zh-CN, but en-US wins over
    // zh-CN.
    void preferredLanguage_data() {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("code");
        QTest::newRow("fr") << QStringList{"fr"} << "en";
        QTest::newRow("fr-FR") << QStringList{"fr-FR"} << "en";
        QTest::newRow("en-GB") << QStringList{"en-GB"} << "en";
        QTest::newRow("zh") << QStringList{"zh"} << "zh";
        QTest::newRow("zh_TW") << QStringList{"zh_TW"} << "zh";
        QTest::newRow("zh-Hant-HK") << QStringList{"zh-Hant-HK"} << "zh";
        QTest::newRow("zh-Hans-CN") << QStringList{"zh-Hans-CN"} << "zh";
        QTest::newRow("none") << QStringList{} << "en";
        QTest::newRow("unreadable") << QStringList{"??"} << "en";
        // The first preferred language that is supported wins, as the toolkit resolves it.
        QTest::newRow("fr then zh") << QStringList{"fr", "zh-CN"} << "zh";
        QTest::newRow("en then zh") << QStringList{"en-US", "zh-CN"} << "en";
    }
    // One load must pick the code, swap the table, bump the revision exactly once and store the
    // code.
    void preferredLanguage() {
        QFETCH(QStringList, preferred);
        QFETCH(QString, code);
        TestDataDir data;
        AssetsDir assets;
        assets.putPlain("en", R"({"home": "Home"})");
        assets.putPlain("zh", R"({"home": "首页"})");
        auto& t = services_->translations;
        t.setPreferredLanguages(preferred);
        const int notified = services_->notifier.revision();
        runTask([&]() -> QCoro::Task<> { co_await t.loadPreferredLanguage(); });
        QCOMPARE(t.languageCode(), code);
        QCOMPARE(translate("home"), code == "zh" ? QStringLiteral("首页") : QStringLiteral("Home"));
        QCOMPARE(services_->notifier.revision(), notified + 1);
        QTRY_COMPARE(langCodePreference(), code);
    }

    void platformLanguagesByDefault() {
        auto& t = services_->translations;
        // Without setPreferredLanguages, the list is the system locale's UI languages.
        QCOMPARE(t.preferredLanguages(), QLocale::system().uiLanguages());
    }

    // Each row is a zh file that cannot load. The missing-file row writes nothing, while the
    // empty-file row writes an empty file, so absence and emptiness are both covered.
    void failedLoadKeepsTable_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("present");
        const auto encipher = [](const char* plain, const QString& key) {
            return aesEncrypt(QString::fromUtf8(plain), key).toLatin1();
        };
        QTest::newRow("missing file") << QByteArray() << false;
        QTest::newRow("bad Base64") << QByteArray("@@not*base64@@") << true;
        QTest::newRow("wrong key") << encipher(R"({"home": "错"})", kOtherKey) << true;
        QTest::newRow("invalid JSON") << encipher(R"({"home": )", kKey) << true;
        QTest::newRow("JSON array") << encipher(R"(["home"])", kKey) << true;
        QTest::newRow("JSON text") << encipher(R"("home")", kKey) << true;
        QTest::newRow("empty file") << QByteArray() << true;
    }
    // Loads en first so a table exists. A failed zh load must return false, log exactly one error
    // that does not contain the key, and keep the en table. applyLanguage on the same file logs a
    // second error and keeps the table, yet still stores zh and bumps the revision once.
    void failedLoadKeepsTable() {
        QFETCH(QByteArray, content);
        QFETCH(bool, present);
        TestDataDir data;
        AssetsDir assets;
        assets.putPlain("en", R"({"home": "Home"})");
        if (present) assets.put("zh", content);
        auto& t = services_->translations;
        runTask([&]() -> QCoro::Task<> { co_await t.switchLanguage(findLanguage("en")); });
        QCOMPARE(translate("home"), QStringLiteral("Home"));

        ErrorLines errors;
        const int notified = services_->notifier.revision();
        bool loaded = true;
        runTask([&]() -> QCoro::Task<> { loaded = co_await t.loadLanguageFile(findLanguage("zh")); });
        QVERIFY(!loaded);
        QCOMPARE(errors.size(), 1);
        QVERIFY(!errors.text().first().contains(kKey));
        QCOMPARE(translate("home"), QStringLiteral("Home"));

        runTask([&]() -> QCoro::Task<> { co_await t.applyLanguage(findLanguage("zh")); });
        QCOMPARE(errors.size(), 2);
        QCOMPARE(translate("home"), QStringLiteral("Home"));
        QCOMPARE(translate("plan_expired"), QStringLiteral("Plan Expired "));
        // The failed load is still recorded and still told to the root.
        QTRY_COMPARE(langCodePreference(), QStringLiteral("zh"));
        QCOMPARE(services_->notifier.revision(), notified + 1);
    }

    // The start-up reads the preferred language's file ahead; the next load takes that read.
    void prefetchServesTheNextLoadOfItsLanguage_data() {
        // Columns: the preferred language, the language then loaded, the content both files hold
        // during the prefetch, the load's expected result and the resulting text for home.
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QByteArray>("atPrefetch");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("home");
        QTest::newRow("its language: the read ahead") << "en-US" << "en" << QByteArray(R"({"home": "Ahead"})") << true
                                                      << "Ahead";
        QTest::newRow("another language: read now") << "zh-CN" << "en" << QByteArray(R"({"home": "Ahead"})") << true
                                                    << "Now";
        QTest::newRow("broken when read ahead: refused, table kept") << "en-US" << "en" << QByteArray(R"({"home": )")
                                                                     << false << "Before";
    }
    // Row one prefetches en, so the en load takes "Ahead" instead of the newer "Now". Row two
    // prefetches zh, so the en load reads "Now" from disk. Row three prefetches broken en, so the
    // load fails and "Before" stays. In every row, the final load reads "Now", which shows that a
    // prefetch is used once.
    void prefetchServesTheNextLoadOfItsLanguage() {
        QFETCH(QString, preferred);
        QFETCH(QString, loaded);
        QFETCH(QByteArray, atPrefetch);
        QFETCH(bool, ok);
        QFETCH(QString, home);
        TestDataDir data;
        AssetsDir assets;
        auto& t = services_->translations;
        assets.putPlain("zh", R"({"home": "Before"})");
        runTask([&]() -> QCoro::Task<> { co_await t.loadLanguageFile(findLanguage("zh")); });
        QCOMPARE(translate("home"), QStringLiteral("Before"));

        t.setPreferredLanguages(QStringList{preferred});
        assets.putPlain("en", atPrefetch);
        assets.putPlain("zh", atPrefetch);
        t.prefetchPreferredLanguage();
        QTRY_VERIFY(!t.isPrefetching()); // read ahead before the file changes again
        assets.putPlain("en", R"({"home": "Now"})");
        ErrorLines errors;
        // Starts at the opposite of the expected value, so the comparison fails unless the load
        // really assigned its result.
        bool result = !ok;
        runTask([&]() -> QCoro::Task<> { result = co_await t.loadLanguageFile(findLanguage(loaded)); });
        QCOMPARE(result, ok);
        QCOMPARE(errors.size(), ok ? 0 : 1);
        QCOMPARE(translate("home"), home);
        // Taken once: the load after it reads the file as it is now.
        runTask([&]() -> QCoro::Task<> { co_await t.loadLanguageFile(findLanguage("en")); });
        QCOMPARE(translate("home"), QStringLiteral("Now"));
    }

    // With no files at all, the load logs one error and leaves no table. A key therefore comes
    // back untitled, while the en code is still stored.
    void failedFirstLoadLeavesKeys() {
        TestDataDir data;
        AssetsDir assets;
        ErrorLines errors;
        runTask(
            [&]() -> QCoro::Task<> { co_await services_->translations.switchLanguage(findLanguage("en")); });
        QCOMPARE(errors.size(), 1);
        QVERIFY(!services_->translations.hasTable());
        QCOMPARE(translate("plan_expired"), QStringLiteral("plan_expired"));
        QTRY_COMPARE(langCodePreference(), QStringLiteral("en"));
    }

    // Only the first preferred language counts. With Chinese first, the text is returned as given.
    // With English, another language or none, the map is consulted, falling back to the text. No
    // text gives "--", a non-string value gives its text form, and a map that is not an object
    // leaves the text as it is.
    void serverText_data() {
        QTest::addColumn<QString>("mapJson");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<QString>("expected");
        const QString map = R"({"高级套餐": "Premium plan", "数字": 7})";
        QTest::newRow("no text") << map << QStringList{"en"} << QVariant() << "--";
        QTest::newRow("empty map, English")
            << "{}" << QStringList{"en-US"} << QVariant("高级套餐") << "高级套餐";
        QTest::newRow("Chinese first")
            << map << QStringList{"zh-CN", "en"} << QVariant("高级套餐") << "高级套餐";
        QTest::newRow("Chinese script first")
            << map << QStringList{"zh-Hant-TW"} << QVariant("高级套餐") << "高级套餐";
        QTest::newRow("English, in map")
            << map << QStringList{"en-US"} << QVariant("高级套餐") << "Premium plan";
        QTest::newRow("English, not in map")
            << map << QStringList{"en-US"} << QVariant("普通套餐") << "普通套餐";
        // Only the first preferred language counts, not the one the pages are shown in.
        QTest::newRow("French first")
            << map << QStringList{"fr", "zh"} << QVariant("高级套餐") << "Premium plan";
        QTest::newRow("no platform language")
            << map << QStringList{} << QVariant("高级套餐") << "Premium plan";
        QTest::newRow("value not a text") << map << QStringList{"en"} << QVariant("数字") << "7";
        QTest::newRow("map not an object")
            << "[1]" << QStringList{"en"} << QVariant("高级套餐") << "高级套餐";
    }
    // The member and the free function must agree when the free function is given the first
    // preferred language's code. An invalid QVariant becomes nullopt for the free function.
    void serverText() {
        QFETCH(QString, mapJson);
        QFETCH(QStringList, preferred);
        QFETCH(QVariant, text);
        QFETCH(QString, expected);
        auto& t = services_->translations;
        t.setPreferredLanguages(preferred);
        t.setServerTranslations(Json::parse(mapJson.toStdString()));
        QCOMPARE(t.serverText(text), expected);
        const std::optional<QString> given = text.isValid() ? std::optional(text.toString()) : std::nullopt;
        QCOMPARE(
            translateServerText(Json::parse(mapJson.toStdString()), given, t.firstPreferredLanguageCode()),
            expected);
    }

    // What the source scan takes for a key passed to the translations.
    void scanFindsTheKeysPassed_data() {
        // Only a literal passed as the first argument counts, even when wrapped in conversions or
        // spread over lines. A later argument, a built string and a literal such as "Hello there"
        // are not keys. Comments are skipped, while // inside a string and a digit separator's
        // apostrophe are not taken as a comment or a character literal.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("C++") << R"(showError(translate(QStringLiteral("system_proxy_changed")));)"
                             << QStringList{"system_proxy_changed"};
        QTest::newRow("QML") << R"(text: I18n.tr("internet_error", I18n.revision))"
                             << QStringList{"internet_error"};
        QTest::newRow("plain literal, nested calls")
            << R"(translate(QString(QLatin1String("1st_monthly"))) + tr("a_b"))"
            << QStringList{"1st_monthly", "a_b"};
        QTest::newRow("over lines") << "Translations::instance().translate(\n    QStringLiteral(\"x_y\"))"
                                    << QStringList{"x_y"};
        QTest::newRow("either side of a choice")
            << R"(I18n.tr(busy ? "connecting" : 'connected', I18n.revision))"
            << QStringList{"connecting", "connected"};
        QTest::newRow("a later argument is no key") << R"(tr(key, "not_a_key"))" << QStringList{};
        QTest::newRow("a key made at run time") << R"(translate(prefix + "_title"))" << QStringList{};
        QTest::newRow("a text that is no key") << R"(translate("Hello there"))" << QStringList{};
        QTest::newRow("other functions")
            << R"(translateServerText(map, "x"); qsTr("b"); mytranslate("c"); str("d"))" << QStringList{};
        QTest::newRow("comments") << "// translate(\"old_key\")\n/* tr(\"gone\") */ tr(\"kept\")"
                                  << QStringList{"kept"};
        QTest::newRow("a comment marker inside a text")
            << R"(tr("a_b"); const char* u = "http://x"; tr("c_d"))" << QStringList{"a_b", "c_d"};
        QTest::newRow("digit separators")
            << R"(f(30'000); tr("after_number"); // x')" << QStringList{"after_number"};
    }
    void scanFindsTheKeysPassed() {
        QFETCH(QString, source);
        QFETCH(QStringList, keys);
        QStringList found;
        for (const auto& use : test::scanTranslationKeys(source))
            found << use.key;
        // Keys are compared in the order the scan reports them, so order matters as well as
        // membership.
        QCOMPARE(found, keys);
    }

    // Every key that the C++ and the QML pass to the translations has a text in both language
    // files; a page that uses a new key without its texts fails here.
    void everyKeyTheSourcesPassHasText() {
        // Scans the src folder under the source root. The guard that both .cpp and .qml uses were
        // found stops an empty scan from passing as no missing keys.
        const QString root = test::sourceDir();
        const auto uses = test::scanTranslationKeysIn(QDir(root).filePath("src"), root);
        bool cpp = false, qml = false;
        for (const auto& use : uses) {
            cpp = cpp || use.file.endsWith(".cpp");
            qml = qml || use.file.endsWith(".qml");
        }
        QVERIFY2(cpp && qml,
                 "the scan found no key in the C++ or in the QML: is it still looking in the right place?");
        QStringList missing;
        for (const QString file : {"i18n/en.json", "i18n/zh.json"}) {
            const Json table = Json::parse(readFile(QDir(root).filePath(file)).toStdString(), nullptr, false);
            QVERIFY2(table.is_object(), qPrintable(file));
            for (const auto& use : uses) {
                const auto it = table.find(use.key.toStdString());
                if (it == table.end() || !it->is_string() || it->get<std::string>().empty())
                    missing << QStringLiteral("\"%1\" (%2:%3) has no text in %4")
                                   .arg(use.key, use.file)
                                   .arg(use.line)
                                   .arg(file);
            }
        }
        // Only exact repeats drop out here, since each line names its file, its line and the
        // language file.
        missing.removeDuplicates();
        QVERIFY2(missing.isEmpty(), qPrintable("\n" + missing.join("\n")));
    }

    // The files the build ships decipher under the installation key and hold every key.
    void shippedFilesHoldEveryKey_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("en") << "en";
        QTest::newRow("zh") << "zh";
    }
    // The required keys are the fixed key lists plus every region code and Chinese region name,
    // and each must map to a non-empty string.
    void shippedFilesHoldEveryKey() {
        QFETCH(QString, code);
        const Json table = shippedTable(code);
        QVERIFY2(table.is_object(), "the shipped language file does not decipher to an object");
        QStringList keys = test::kTranslationKeys + test::kPeriodKeys + test::kGroupNameKeys;
        for (const auto& [regionCode, name] : RegionTable::pairs())
            keys << regionCode << name;
        QStringList missing;
        for (const auto& key : keys) {
            const auto it = table.find(key.toStdString());
            if (it == table.end() || !it->is_string() || it->get<std::string>().empty()) missing << key;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));

        // Placeholders the pages replace must survive the translation.
        QVERIFY(QString::fromStdString(table["reset_pck_warning"].get<std::string>())
                    .contains("{planExpireTime}"));
        QVERIFY(QString::fromStdString(table["share_bonus_explain"].get<std::string>())
                    .contains("{invite_bonus_rate}"));
        // A group name translates to the same text under its code and its Chinese name.
        QVERIFY(table["HK"] == table["香港"]);
    }

    // The optimized-node text is found inside node names, so it must not occur in a country name.
    // Each language's text holds the clone marker the profile rewrite looks for, so clones made in
    // one language are known in the other.
    void optimizedNodeMarkerIsUnique() {
        // Each language's optimized_node text must contain its clone marker and must not be blank.
        // It also must not occur in any region code or name, in either table's translation of a
        // name, or in the sample node names.
        const Json en = shippedTable("en");
        const Json zh = shippedTable("zh");
        QVERIFY(en.is_object() && zh.is_object());
        QVERIFY(QString::fromStdString(en["optimized_node"].get<std::string>()).contains(kOldCloneMarkerEn));
        QVERIFY(QString::fromStdString(zh["optimized_node"].get<std::string>())
                    .contains(QString::fromUtf8(kOldCloneMarkerZh)));
        const QStringList markers = {QString::fromStdString(en["optimized_node"].get<std::string>()),
                                     QString::fromStdString(zh["optimized_node"].get<std::string>())};
        for (const auto& marker : markers) {
            QVERIFY(!marker.trimmed().isEmpty());
            for (const auto& [regionCode, name] : RegionTable::pairs()) {
                for (const Json* table : {&en, &zh}) {
                    const QString shown =
                        QString::fromStdString((*table)[name.toStdString()].get<std::string>());
                    QVERIFY2(!shown.contains(marker), qPrintable(name));
                }
                QVERIFY(!name.contains(marker));
                QVERIFY(!regionCode.contains(marker));
            }
            for (const char* ordinary : {"香港-01", "自动选择-国家-日本", "美国-流媒体-02", "中转-新加坡"})
                QVERIFY(!QString::fromUtf8(ordinary).contains(marker));
        }
    }

    // Clones named in one language are dropped by the rewrite in the other, after a language switch.
    void clonesOfEitherLanguageAreReplaced_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("zh, then en") << "zh"
                                     << "en";
        QTest::newRow("en, then zh") << "en"
                                     << "zh";
    }
    // Rewrites the profile with one language's marker, then again with the other's. Only the
    // newest clone, named marker(after) + "-香港-HK", may remain, ahead of the original node, in
    // both the proxies and the group's members.
    void clonesOfEitherLanguageAreReplaced() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        const auto marker = [](const QString& code) {
            return QString::fromStdString(shippedTable(code)["optimized_node"].get<std::string>());
        };
        const std::string profile =
            "proxies:\n"
            "  - {name: 香港 HK-01, type: ss, server: hk1.x, port: 1, cipher: c, password: p}\n"
            "proxy-groups:\n"
            "  - {name: 自动选择-国家-香港, type: select, proxies: [香港 HK-01]}\n";
        const QList<OptimizedIp> ips{{"HK", "1.2.3.4"}};
        const std::string first = withOptimizedNodes(profile, ips, marker(before));
        const YAML::Node out = YAML::Load(withOptimizedNodes(first, ips, marker(after)));
        QStringList names, members;
        for (const auto& p : out["proxies"])
            names << QString::fromStdString(p["name"].Scalar());
        for (const auto& m : out["proxy-groups"][0]["proxies"])
            members << QString::fromStdString(m.Scalar());
        const QStringList expected{marker(after) + "-香港-HK", "香港 HK-01"};
        QCOMPARE(names, expected);
        QCOMPARE(members, expected);
    }

    // Uses the real settings and the build's own assets folder, so this proves the shipped files
    // load. A region's Chinese name stays unchanged in zh, becomes English in en, and a region
    // code translates too.
    void shippedFilesLoadThroughTheClient() {
        TestDataDir data;
        InstallSettings settings;
        QVERIFY(loadInstallSettingsFile(qEnvironmentVariable("KIVO_SETTINGS_FILE"), settings));
        qputenv("KIVOVPN_ASSETS_DIR", QDir(test::buildDir()).filePath("assets").toUtf8());
        AppServices services(settings);
        auto& t = services.translations;
        t.setPreferredLanguages(QStringList{"zh-Hans-CN"});
        runTask([&]() -> QCoro::Task<> { co_await t.loadPreferredLanguage(); });
        QCOMPARE(translate("internet_error"), QStringLiteral("网络不可用，请检查网络连接"));
        QCOMPARE(translate("香港"), QStringLiteral("香港"));
        t.setPreferredLanguages(QStringList{"en-US"});
        runTask([&]() -> QCoro::Task<> { co_await t.loadPreferredLanguage(); });
        QCOMPARE(translate("香港"), QStringLiteral("Hong Kong"));
        QCOMPARE(translate("JP"), QStringLiteral("Japan"));
    }

    // The settings the build writes beside the client carry the address list enciphered.
    void generatedSettings() {
        InstallSettings generated;
        QString error;
        // The settings file the build writes must decipher its address list under its own key into
        // an object with an apis array. The plain-text field must be absent from the file.
        QVERIFY2(loadInstallSettingsFile(QDir(test::buildDir()).filePath("kivovpn-settings.json"), generated,
                                         &error),
                 qPrintable(error));
        const auto plain = aesDecrypt(generated.secrets.addressList, generated.secrets.addressListKey);
        QVERIFY(plain);
        const Json list = Json::parse(plain->toStdString(), nullptr, false);
        QVERIFY(list.is_object() && list.contains("apis") && list["apis"].is_array());
        QVERIFY(
            !readFile(QDir(test::buildDir()).filePath("kivovpn-settings.json")).contains("addressListPlain"));
    }

    // Runs the tool named by KIVO_ENCIPHER. run returns -1 after a 30-second timeout or a crash,
    // and the exit code otherwise. The settings mode must encipher the plain address list, drop
    // the plain field and keep apiBaseUrl. The lang mode must write one line of cipher text
    // holding the compacted JSON.
    void encipherTool() {
        QTemporaryDir dir;
        const QString settingsPath = dir.filePath("settings.json");
        const Json settings = {
            {"apiBaseUrl", "http://127.0.0.1:1/default/kivoapi"},
            {"secrets",
             {{"addressListKey", kKey.toStdString()},
              {"addressList", ""},
              {"addressListPlain",
               {{"apis",
                 {{{"api_address", "https://a.example"}, {"api_key", ""}, {"api_key_secret", ""}}}}}}}}};
        writeFile(settingsPath, QByteArray::fromStdString(settings.dump()));
        auto run = [&](const QStringList& args) {
            QProcess p;
            p.start(qEnvironmentVariable("KIVO_ENCIPHER"), args);
            if (!p.waitForFinished(30000)) return -1;
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };

        QCOMPARE(run({"settings", settingsPath, dir.filePath("out.json")}), 0);
        InstallSettings out;
        QVERIFY(loadInstallSettingsFile(dir.filePath("out.json"), out));
        const auto list = aesDecrypt(out.secrets.addressList, kKey);
        QVERIFY(list);
        QCOMPARE(QString::fromStdString(
                     Json::parse(list->toStdString())["apis"][0]["api_address"].get<std::string>()),
                 QStringLiteral("https://a.example"));
        QCOMPARE(out.apiBaseUrl, QStringLiteral("http://127.0.0.1:1/default/kivoapi"));
        QVERIFY(!readFile(dir.filePath("out.json")).contains("addressListPlain"));

        writeFile(dir.filePath("plain.json"), R"({"home": "首页"})");
        QCOMPARE(run({"lang", settingsPath, dir.filePath("plain.json"), dir.filePath("zh.json")}), 0);
        const QByteArray cipher = readFile(dir.filePath("zh.json"));
        QCOMPARE(cipher.count('\n'), 1); // one line
        QCOMPARE(aesDecrypt(QString::fromLatin1(cipher.trimmed()), kKey),
                 std::optional<QString>(R"({"home":"首页"})"));

        // Broken sources stop the build rather than ship a file the client cannot read.
        writeFile(dir.filePath("array.json"), R"(["home"])");
        QVERIFY(run({"lang", settingsPath, dir.filePath("array.json"), dir.filePath("x.json")}) != 0);
        writeFile(dir.filePath("empty-text.json"), R"({"home": ""})");
        QVERIFY(run({"lang", settingsPath, dir.filePath("empty-text.json"), dir.filePath("x.json")}) != 0);
        writeFile(dir.filePath("short-key.json"), R"({"secrets": {"addressListKey": "short"}})");
        QVERIFY(run({"lang", dir.filePath("short-key.json"), dir.filePath("plain.json"),
                     dir.filePath("x.json")}) != 0);
        // None of the three failing runs may leave an output file behind.
        QVERIFY(!QFile::exists(dir.filePath("x.json")));
    }

    // The map holds 366 = 183 × 2 entries, one for each direction of each pair, and the pairs are
    // strictly sorted by code. lookup works in both directions, nameForCode and codeForName each
    // work in one, an unknown or empty input gives an empty string, and every pair round-trips.
    void regionTable() {
        const auto& pairs = RegionTable::pairs();
        QCOMPARE(pairs.size(), 183);
        QCOMPARE(RegionTable::map().size(), 366);
        for (int i = 1; i < pairs.size(); ++i)
            QVERIFY(pairs[i - 1].first < pairs[i].first);
        QCOMPARE(pairs.first(), qMakePair(QStringLiteral("AD"), QStringLiteral("安道尔共和国")));
        QCOMPARE(pairs.last(), qMakePair(QStringLiteral("ZW"), QStringLiteral("津巴布韦")));
        QCOMPARE(RegionTable::lookup("HK"), QStringLiteral("香港"));
        QCOMPARE(RegionTable::lookup("香港"), QStringLiteral("HK"));
        QCOMPARE(RegionTable::nameForCode("BL"), QStringLiteral("巴勒斯坦"));
        QCOMPARE(RegionTable::codeForName("科特迪瓦共和国"), QStringLiteral("KT"));
        QCOMPARE(RegionTable::codeForName("HK"), QString());
        QCOMPARE(RegionTable::nameForCode("香港"), QString());
        QCOMPARE(RegionTable::lookup("XX"), QString());
        QCOMPARE(RegionTable::lookup(""), QString());
        for (const auto& [code, name] : pairs) {
            QCOMPARE(RegionTable::codeForName(name), code);
            QCOMPARE(RegionTable::nameForCode(code), name);
        }
    }
};

// A core application without GUI is enough here, since no QML item or font is built.
QTEST_GUILESS_MAIN(TranslationsTest)
#include "test_translations.moc"
