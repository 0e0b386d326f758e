/*
 * Holds the supported-language table, locale-code normalisation, the fallbacks for missing keys
 * and the translation of backend text, plus the Translations object that loads a language. A load
 * reads an enciphered file, decrypts it with the installation key and parses its JSON into a
 * key-to-text table, on a worker when prefetched or else on the calling thread. Swapping in the
 * table raises revision, which QML bindings pass to tr() so they re-read.
 * prefetchPreferredLanguage must run before loadPreferredLanguage for the load to reuse the
 * worker's read; otherwise the file is read again.
 */
#include "shell/Translations.h"

#include "shell/AppNotifier.h"

#include "base/AppPaths.h"
#include "base/Crypto.h"
#include "base/Logging.h"
#include "base/Spawn.h"
#include "data/PreferenceStore.h"

#include <QDir>
#include <QFile>
#include <utility>

namespace kivo {

QString Language::toString() const {
    return QStringLiteral("Language{locale: %1, isRTL: %2, languageName: %3}")
        .arg(locale, isRTL ? QStringLiteral("true") : QStringLiteral("false"), languageName);
}

// Built once, on the first call; its first entry, "en", is the fallback used by findLanguage and
// resolveLanguage.
const QList<Language>& languageTable() {
    static const QList<Language> table = {
        {QStringLiteral("en"), false, QStringLiteral("English")},
        {QStringLiteral("zh"), false, QStringLiteral("Chinese")},
    };
    return table;
}

const Language& findLanguage(const QString& code) {
    for (const auto& language : languageTable()) {
        if (language.locale == code) return language;
    }
    return languageTable().first();
}

// Only the language part survives: "zh_TW" parses to QLocale::Chinese, and languageToCode gives
// "zh".
QString normalizedLanguageCode(const QString& localeName) {
    const QString name = localeName.trimmed();
    if (name.isEmpty()) return QStringLiteral("und");
    const QLocale locale(name);
    // QLocale falls back to "C" for names it cannot read; that is no language at all.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return QStringLiteral("und");
    return QLocale::languageToCode(locale.language());
}

// Edge cases: "_x" splits into "" and "x", so the key comes back as it was; an empty key splits
// into one empty part and comes back empty.
QString titleCase(const QString& key) {
    const QStringList parts = key.split(QLatin1Char('_'));
    QString out;
    for (const auto& part : parts) {
        if (part.isEmpty()) return key;
        out += part.left(1).toUpper() + part.mid(1) + QLatin1Char(' ');
    }
    return out;
}

QString translateServerText(const Json& map, const std::optional<QString>& text,
                            const QString& firstPreferredLanguage) {
    // The checks run in order: no text gives "--"; an empty or non-object map, a "zh" reader or an
    // unknown text gives the text itself; a string value gives that value; null gives the text;
    // any other JSON value gives its serialised form.
    if (!text) return QStringLiteral("--");
    try {
        if (!map.is_object() || map.empty()) return *text;
        if (firstPreferredLanguage == QLatin1String("zh")) return *text;
        const auto it = map.find(text->toStdString());
        if (it == map.end()) return *text;
        if (it->is_string()) return QString::fromStdString(it->get<std::string>());
        if (it->is_null()) return *text;
        return QString::fromStdString(it->dump());
    } catch (...) {
        return *text;
    }
}

// ---- Translations ----

Translations::Translations(QString fileKey, AppNotifier* notifier, AppTheme* theme, QObject* parent)
    : QObject(parent)
    , fileKey_(std::move(fileKey))
    , notifier_(notifier)
    , theme_(theme) {}

Translations::~Translations() {
    // The prefetch worker is waited for, so no read is still running when the object goes.
    prefetched_.waitForFinished();
    uninstallTranslator(this);
}

// With no table every key shows as itself; once a table exists, a key missing from it shows as
// titleCase(key).
QString Translations::translate(const QString& key) const {
    if (!table_) return key;
    const auto it = table_->constFind(key);
    if (it != table_->constEnd()) return *it;
    return titleCase(key);
}

QString Translations::tr(const QString& key, int) const {
    return translate(key);
}

QString Translations::serverText(const std::optional<QString>& text) const {
    return translateServerText(serverMap_, text, firstPreferredLanguageCode());
}

QString Translations::serverText(const QVariant& text, int) const {
    // An invalid or null QVariant counts as no text and gives "--"; any other value goes through
    // toString().
    if (!text.isValid() || text.isNull()) return serverText(std::optional<QString>());
    return serverText(std::optional<QString>(text.toString()));
}

// Only the language part is compared, so a locale like zh_TW counts as supported.
bool Translations::isSupportedLocale(const QLocale& locale) {
    const QString code = QLocale::languageToCode(locale.language());
    for (const auto& language : languageTable()) {
        if (language.locale == code) return true;
    }
    return false;
}

QStringList Translations::preferredLanguages() const {
    if (preferred_) return *preferred_;
    return QLocale::system().uiLanguages();
}

void Translations::setPreferredLanguages(std::optional<QStringList> languages) {
    preferred_ = std::move(languages);
}

QString Translations::firstPreferredLanguageCode() const {
    const QStringList languages = preferredLanguages();
    // An empty list gives normalizedLanguageCode("") = "und", which is never "zh", so backend text
    // then goes through the server map.
    return normalizedLanguageCode(languages.isEmpty() ? QString() : languages.first());
}

// Preferences are tried in order: for ["fr-FR", "zh-CN"], "fr" matches no entry, then "zh" matches
// Chinese.
const Language& Translations::resolveLanguage() const {
    for (const auto& name : preferredLanguages()) {
        const QString code = normalizedLanguageCode(name);
        for (const auto& language : languageTable()) {
            if (language.locale == code) return language;
        }
    }
    return languageTable().first();
}

namespace {
QString languageFilePath(const QString& locale) {
    return QDir(assetsDir()).filePath(QStringLiteral("lang/%1.json").arg(locale));
}
} // namespace

// Static and touching no member, so it can run on a worker. The problem texts only reach the error
// line in takeFileRead.
Translations::FileRead Translations::readLanguageFile(const QString& path, const QString& fileKey) {
    FileRead read;
    read.path = path;
    QFile file(read.path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.problem = QStringLiteral("无法读取");
        return read;
    }
    const QByteArray cipher = file.readAll();
    const auto plain = aesDecrypt(QString::fromLatin1(cipher.trimmed()), fileKey);
    if (!plain) {
        read.problem = QStringLiteral("无法解密");
        return read;
    }
    // Parsing with exceptions off yields a discarded value on bad input instead of throwing.
    const Json j = Json::parse(plain->toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        read.problem = j.is_discarded() ? QStringLiteral("不是有效的JSON") : QStringLiteral("不是JSON对象");
        return read;
    }
    QHash<QString, QString> table;
    table.reserve(static_cast<qsizetype>(j.size()));
    // A value that is not a string is stored as its JSON text: a number 3 becomes "3".
    for (const auto& [key, value] : j.items()) {
        table.insert(QString::fromStdString(key), value.is_string()
                                                      ? QString::fromStdString(value.get<std::string>())
                                                      : QString::fromStdString(value.dump()));
    }
    read.table = std::move(table);
    return read;
}

bool Translations::takeFileRead(FileRead read) {
    if (!read.table) {
        logError(QStringLiteral("语言文件加载失败 %1: %2").arg(read.path, read.problem), lcShell());
        return false;
    }
    table_ = std::move(read.table);
    ++revision_;
    emit revisionChanged();
    return true;
}

void Translations::prefetchPreferredLanguage() {
    // The locale is remembered so that a later load of another language passes over this read.
    prefetchedLocale_ = resolveLanguage().locale;
    prefetched_ = startOnWorker(&Translations::readLanguageFile, languageFilePath(prefetchedLocale_), fileKey_);
}

QCoro::Task<bool> Translations::loadLanguageFile(Language language) {
    // A prefetch serves the next load only, and only of its language.
    WorkerResult<FileRead> read = std::exchange(prefetched_, WorkerResult<FileRead>());
    if (read.isValid() && prefetchedLocale_ == language.locale) co_return takeFileRead(co_await read);
    co_return takeFileRead(readLanguageFile(languageFilePath(language.locale), fileKey_));
}

QCoro::Task<bool> Translations::switchLanguage(Language language) {
    co_await loadLanguageFile(language);
    // After a successful load that also changes the code, revision rises twice: once in
    // takeFileRead, once here.
    if (languageCode_ != language.locale) {
        languageCode_ = language.locale;
        ++revision_;
        emit revisionChanged();
    }
    spawn(setStringPreference(pref::lang_code, language.locale), QStringLiteral("lang_code"));
    co_return true;
}

QCoro::Task<> Translations::applyLanguage(Language language) {
    // The direction is set left-to-right before the switch; every entry in the table has isRTL
    // false.
    if (theme_) theme_->setTextDirection(Qt::LeftToRight);
    co_await switchLanguage(std::move(language));
    if (notifier_) notifier_->notify();
}

QCoro::Task<> Translations::loadPreferredLanguage() {
    co_await applyLanguage(resolveLanguage());
}

void Translations::setServerTranslations(Json map) {
    // A non-object map becomes an empty object, so serverText then returns each text unchanged.
    serverMap_ = map.is_object() ? std::move(map) : Json::object();
    ++revision_;
    emit revisionChanged();
}

void Translations::resetForTests() {
    prefetched_ = WorkerResult<FileRead>();
    prefetchedLocale_.clear();
    table_.reset();
    languageCode_.clear();
    serverMap_ = Json::object();
    preferred_.reset();
    // The bump makes QML bindings re-read the now-cleared strings.
    ++revision_;
    emit revisionChanged();
}

} // namespace kivo
