#pragma once

#include "base/Json.h"
#include "base/ShellServices.h"
#include "base/Worker.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>


namespace kivo {

class AppNotifier;
class AppTheme;

// One supported language. The table's first entry is the fallback.
struct Language {
    QString locale; // language code
    bool isRTL = false;
    QString languageName;

    QString toString() const;
    bool operator==(const Language&) const = default;
};

const QList<Language>& languageTable();
// The table entry with that code, else the first entry ("en").
const Language& findLanguage(const QString& code);
// The language code of a locale name in its normalised form ("zh_TW", "zh-Hant-HK" -> "zh",
// "iw" -> "he"); "und" for an empty or unparsable name.
QString normalizedLanguageCode(const QString& localeName);

// Upper-cases the first letter of every "_"-separated part and puts one blank after every part
// ("plan_expired" -> "Plan Expired "); a key with an empty part comes back unchanged.
QString titleCase(const QString& key);

// A text the backend sends in Chinese, translated through the server's own map for readers whose
// first preferred language is not Chinese. None gives "--"; every doubtful case gives the text.
QString translateServerText(const Json& map, const std::optional<QString>& text,
                            const QString& firstPreferredLanguage);

// The current translation table and the language loading. One instance serves C++ (translate())
// and QML (Translations.tr("key", Translations.revision): passing the revision makes a binding
// re-evaluate when the table changes). It is the shell's Translator: translate() of every layer
// ends here.
class Translations : public QObject, public Translator {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY revisionChanged)
    Q_PROPERTY(bool hasTable READ hasTable NOTIFY revisionChanged)
public:
    // The language files are enciphered under `fileKey` (the installation's address list key);
    // `notifier` is told after every load, and `theme` takes the language's text direction.
    Translations(QString fileKey, AppNotifier* notifier, AppTheme* theme, QObject* parent = nullptr);
    ~Translations() override;

    // The key itself while no table exists; the table's text; else titleCase(key).
    QString translate(const QString& key) const override;
    Q_INVOKABLE QString tr(const QString& key, int revision = 0) const;
    // translateServerText over the server map given to setServerTranslations.
    QString serverText(const std::optional<QString>& text) const;
    Q_INVOKABLE QString serverText(const QVariant& text, int revision = 0) const;

    int revision() const { return revision_; }
    bool hasTable() const { return table_.has_value(); }
    // The code of the language last switched to ("" before the first load).
    QString languageCode() const { return languageCode_; }

    // Whether the locale's language code is one of the table's.
    static bool isSupportedLocale(const QLocale& locale);
    // The platform's preferred languages, most preferred first (QLocale::uiLanguages()), unless
    // tests gave their own list.
    QStringList preferredLanguages() const;
    void setPreferredLanguages(std::optional<QStringList> languages);
    // The normalised code of the first preferred language ("und" when there is none).
    QString firstPreferredLanguageCode() const;
    // The language the pages are shown in: the first preferred language whose code is supported,
    // else the table's first entry.
    const Language& resolveLanguage() const;

    // Reads, deciphers and decodes the language file; replaces the table on success. A failure is
    // one error line and leaves the table as it was.
    QCoro::Task<bool> loadLanguageFile(Language language);
    // loadLanguageFile, then writes lang_code (not awaited) whatever the outcome; true.
    QCoro::Task<bool> switchLanguage(Language language);
    // switchLanguage, then tells AppNotifier.
    QCoro::Task<> applyLanguage(Language language);
    // The load of start-up: applyLanguage(resolveLanguage()).
    QCoro::Task<> loadPreferredLanguage();
    // Reads and decodes the preferred language's file on a worker; the next loadLanguageFile takes
    // the result when it is of that language, instead of reading the file again. Nothing changes
    // until then.
    void prefetchPreferredLanguage();
    bool isPrefetching() const { return prefetched_.isValid() && !prefetched_.isFinished(); }

    // The server translation map (server text -> translation), kept by the app controller.
    void setServerTranslations(Json map);
    const Json& serverTranslations() const { return serverMap_; }

    // Tests: forget the table, the server map and the injected languages.
    void resetForTests();

signals:
    void revisionChanged();

private:
    // A language file read and decoded: the table, or why there is none.
    struct FileRead {
        QString path;
        std::optional<QHash<QString, QString>> table;
        QString problem;
    };
    static FileRead readLanguageFile(const QString& path, const QString& fileKey);
    bool takeFileRead(FileRead read);

    QString prefetchedLocale_;
    WorkerResult<FileRead> prefetched_;

    QString fileKey_;
    QPointer<AppNotifier> notifier_;
    QPointer<AppTheme> theme_;
    std::optional<QHash<QString, QString>> table_;
    QString languageCode_;
    Json serverMap_ = Json::object();
    std::optional<QStringList> preferred_;
    int revision_ = 0;
};

} // namespace kivo
