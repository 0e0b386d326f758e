#pragma once

#include "base/Json.h"
#include "data/PreferenceKeys.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>


#include <concepts>
#include <optional>
#include <variant>
#include <vector>

namespace kivo {
// A stored value: text, 64-bit integer or boolean. Reals only appear when a file was edited by hand.
using PrefValue = std::variant<QString, qint64, bool, double>;

// The one key-value store of the client's state, over a JSON file in the app-data folder.
// Writes update the in-memory map at once and reach the file atomically (temporary file, then
// rename), coalesced per event-loop turn. Protected keys are kept in the file only in protected form.
class PreferenceStore : public QObject {
    Q_OBJECT
public:
    explicit PreferenceStore(QString filePath, QObject* parent = nullptr);
    ~PreferenceStore() override;

    QString filePath() const { return filePath_; }
    bool isLoaded() const { return loaded_; }

    // Reads the whole file. A file that does not parse is moved aside with a time stamp and the store
    // starts empty; only a file that cannot be read at all fails (the next use tries again). A value of
    // a kind the store does not hold reads as absent, is logged, and stays in the file as it was.
    QCoro::Task<bool> load();

    std::optional<PrefValue> value(const QString& key) const;
    bool contains(const QString& key) const { return values_.contains(key); }
    template <class T> std::optional<PrefValue> value(const Pref<T>& key) const { return value(key.text()); }
    template <class T> bool contains(const Pref<T>& key) const { return contains(key.text()); }
    QStringList keys() const { return values_.keys(); }

    // False when the key is unknown or the value's kind is not text, integer or boolean.
    bool write(const QString& key, const PrefValue& value);
    bool remove(const QString& key);
    template <class T> bool write(const Pref<T>& key, const PrefValue& value) {
        return write(key.text(), value);
    }
    template <class T> bool remove(const Pref<T>& key) { return remove(key.text()); }
    void clearAll();

    // Awaits the file write that carries every change made so far; its success flag.
    QCoro::Task<bool> flush();
    // Writes now, on this thread (end of the process).
    bool flushNow();

    // How often the file was read (one load per open, however many first uses raced).
    int fileReads() const { return fileReads_; }

    // Where the last corrupt file was moved (tests, support); empty when none.
    QString lastQuarantinePath() const { return quarantinePath_; }

signals:
    void flushed(quint64 generation, bool ok);
    void loadFinished(bool ok);

private:
    void scheduleFlush();
    // The user hears once that a damaged key was replaced, or that protected values stay unstored.
    void tellProtectionTrouble(bool repaired);

    // A protected value's sealed text is made again only when its plain text changes: a value
    // written back unchanged (the sign-out's kept keys) keeps the very bytes it was read in, and a
    // flush does not protect every secret again.
    std::optional<Json> sealedJson(const QString& key, const PrefValue& value);

    QString filePath_;
    bool loaded_ = false;
    QHash<QString, std::pair<QString, QString>> sealed_; // key -> (plain, sealed text)
    bool loading_ = false;
    QHash<QString, PrefValue> values_;
    // Loaded values the file keeps as they were read until the key is written, removed or cleared:
    // kinds the store does not hold (null, maps and lists, protected values it cannot open) and
    // values whose held form would write back otherwise (a map held as itself, an integer past 64 bits).
    QHash<QString, Json> keptAsRead_;
    quint64 changeGeneration_ = 0;
    quint64 flushedGeneration_ = 0;
    bool lastFlushOk_ = true;
    bool flushScheduled_ = false;
    QString quarantinePath_;
    int fileReads_ = 0;
    bool toldKeyReplaced_ = false;
    bool toldNotStored_ = false;
};

// The single instance, opened on first use under the opening lock. Throws when it cannot be loaded.
QCoro::Task<PreferenceStore*> getPreferenceStore();
// Points the single instance at another file (tests); the next use opens it.
void resetPreferenceStoreForTests(const QString& filePath = {});
// The file the single instance uses: "preferences.json" in the app-data folder.
QString defaultPreferenceFilePath();

// Synchronous typed read from the open store; none when not open, missing or of another kind.
std::optional<QVariant> getPreference(const QString& key, PrefKind kind);
std::optional<QString> prefString(const QString& key);
std::optional<qint64> prefInt(const QString& key);
std::optional<bool> prefBool(const QString& key);

QCoro::Task<std::optional<bool>> getBoolPreference(QString key);
QCoro::Task<std::optional<qint64>> getIntPreference(QString key);
QCoro::Task<std::optional<QString>> getStringPreference(QString key);

// The kind follows the value: text, boolean or integer; any other kind is not written (false).
QCoro::Task<bool> setPreference(QString key, QVariant value);
QCoro::Task<bool> setStringPreference(QString key, QString value);
QCoro::Task<bool> removePreference(QString key);

// JSON map and list values, stored as text. Reads throw std::runtime_error on a stored text that is
// not JSON of that shape; absent reads as an empty map or list.
QCoro::Task<Json> getJsonMapPreference(QString key);
QCoro::Task<Json> getJsonListPreference(QString key);
QCoro::Task<bool> setJsonPreference(QString key, Json map);
QCoro::Task<bool> setJsonListPreference(QString key, Json list);

// A list of records is stored as an array of the records' own JSON texts.
template <typename R>
concept JsonTextRecord = requires(const R& r) {
    { r.toJsonText() } -> std::convertible_to<std::string>;
};
template <JsonTextRecord R> QCoro::Task<bool> setJsonListPreference(QString key, std::vector<R> items) {
    Json list = Json::array();
    for (const auto& item : items) list.push_back(std::string(item.toJsonText()));
    co_return co_await setJsonListPreference(std::move(key), std::move(list));
}

// The same through a typed key (data/PreferenceKeys.h): each read and write takes the key's own kind.
template <class T> std::optional<QVariant> getPreference(const Pref<T>& key, PrefKind kind) {
    return getPreference(key.text(), kind);
}
std::optional<QString> prefString(const Pref<QString>& key);
std::optional<qint64> prefInt(const Pref<qint64>& key);
std::optional<bool> prefBool(const Pref<bool>& key);

QCoro::Task<std::optional<QString>> getStringPreference(Pref<QString> key);
QCoro::Task<std::optional<qint64>> getIntPreference(Pref<qint64> key);
QCoro::Task<std::optional<bool>> getBoolPreference(Pref<bool> key);
QCoro::Task<Json> getJsonMapPreference(Pref<JsonMap> key);
QCoro::Task<Json> getJsonListPreference(Pref<JsonList> key);

QCoro::Task<bool> setPreference(Pref<QString> key, QString value);
QCoro::Task<bool> setPreference(Pref<qint64> key, qint64 value);
QCoro::Task<bool> setPreference(Pref<bool> key, bool value);
QCoro::Task<bool> setPreference(Pref<JsonMap> key, Json map);
QCoro::Task<bool> setPreference(Pref<JsonList> key, Json list);
// A flag is no number or text, and a number or text no flag: such a write does not compile.
template <class T, class V>
requires(std::same_as<T, bool> !=
         std::same_as<std::decay_t<V>, bool>) QCoro::Task<bool> setPreference(Pref<T> key, V&& value)
= delete;
// The kind following the value, as for a key given as text (the store's own checks).
template <class T> QCoro::Task<bool> setPreference(Pref<T> key, QVariant value) {
    co_return co_await setPreference(key.text(), std::move(value));
}
QCoro::Task<bool> setStringPreference(Pref<QString> key, QString value);
QCoro::Task<bool> setJsonPreference(Pref<JsonMap> key, Json map);
QCoro::Task<bool> setJsonListPreference(Pref<JsonList> key, Json list);
template <JsonTextRecord R>
QCoro::Task<bool> setJsonListPreference(Pref<JsonList> key, std::vector<R> items) {
    co_return co_await setJsonListPreference(key.text(), std::move(items));
}
template <class T> QCoro::Task<bool> removePreference(Pref<T> key) {
    co_return co_await removePreference(key.text());
}

// Writes pending changes of the single instance now (quit paths).
void flushPreferencesNow();

// Removes every key of the app; the store stays open. Does nothing when it was never opened.
QCoro::Task<> clearPreferences();

} // namespace kivo
