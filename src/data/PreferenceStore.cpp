/*
 * Keeps the program's preferences in memory; they are loaded once from a JSON file and written
 * back whole. load reads the file on a worker and parses each member by its key's shape, unsealing
 * protected text. It keeps unreadable values, and values that would not write back as they were,
 * in keptAsRead_, so that a flush reproduces them; a damaged file is renamed aside instead. write,
 * remove and clearAll each raise changeGeneration_ and schedule a deferred flushNow, and repeated
 * requests before it runs share one. flush waits for a flushed signal whose generation covers the
 * caller's change. One global store serves the free functions, which convert between QVariant,
 * typed Pref keys and JSON text.
 */
#include "data/PreferenceStore.h"

#include "base/AppPaths.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Worker.h"
#include "platform/DataProtection.h"

#include <QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

#include <limits>
#include <stdexcept>
#include <vector>

namespace kivo {
namespace {
// Prefix of a value kept in protected form; the rest is Base64 of the protected bytes.
const QString kProtectedPrefix = QStringLiteral("dp1:");

// A missing file gives exists false. A file that exists but cannot be opened gives readable false.
// load treats the first as an empty store and the second as a failure.
struct FileRead {
    bool exists = false;
    bool readable = true;
    QByteArray bytes;
};

FileRead readWholeFile(const QString& path) {
    FileRead r;
    QFile file(path);
    r.exists = file.exists();
    if (!r.exists) return r;
    if (!file.open(QIODevice::ReadOnly)) {
        r.readable = false;
        return r;
    }
    r.bytes = file.readAll();
    return r;
}

// A name absent from the key table counts as unprotected.
bool isProtectedKey(const QString& key) {
    const auto* k = findPreferenceKey(key);
    return k && k->protectedAtRest;
}

// Text without the protected prefix, Base64 that fails to decode, or bytes the platform cannot
// unprotect all give nullopt.
std::optional<QString> unseal(const QString& text) {
    if (!text.startsWith(kProtectedPrefix)) return std::nullopt;
    auto raw = QByteArray::fromBase64Encoding(text.mid(kProtectedPrefix.size()).toLatin1(),
                                              QByteArray::AbortOnBase64DecodingErrors);
    if (!raw) return std::nullopt;
    auto plain = DataProtection::get().unprotect(*raw);
    if (!plain) return std::nullopt;
    return QString::fromUtf8(*plain);
}

// The result is the prefix followed by the Base64 of the protected bytes, or nullopt when
// protection fails.
std::optional<QString> seal(const QString& plain) {
    auto sealed = DataProtection::get().protect(plain.toUtf8());
    if (!sealed) return std::nullopt;
    return kProtectedPrefix + QString::fromLatin1(sealed->toBase64());
}

// `inClear` is set for a value that earlier versions stored in clear and that must now be sealed.
std::optional<PrefValue> fromJson(const QString& key, const Json& v, bool* inClear) {
    // A protected key's text must unseal. The only exception is a clearBefore key whose text lacks
    // the prefix: it is returned as is and flagged inClear. Prefixed text that fails to unseal
    // gives nullopt.
    if (v.is_string()) {
        QString text = QString::fromStdString(v.get<std::string>());
        if (!isProtectedKey(key)) return PrefValue(text);
        auto plain = unseal(text);
        if (plain) return PrefValue(*plain);
        // k is non-null here, because isProtectedKey already found the key in the table.
        const auto* k = findPreferenceKey(key);
        if (k->clearBefore && !text.startsWith(kProtectedPrefix)) {
            *inClear = true;
            return PrefValue(text);
        }
        return std::nullopt;
    }
    // A protected key can only hold text, so any other JSON kind is unreadable.
    if (isProtectedKey(key)) return std::nullopt;
    // A map or list held as itself where its text belongs (a hand-edited file) reads as that text.
    if (const auto* k = findPreferenceKey(key); k && ((k->shape == PrefShape::JsonMap && v.is_object()) ||
                                                      (k->shape == PrefShape::JsonList && v.is_array())))
        return PrefValue(QString::fromStdString(v.dump()));
    // Booleans are tested before numbers so that true does not read as an integer.
    if (v.is_boolean()) return PrefValue(v.get<bool>());
    // A whole number beyond the signed 64-bit range is no integer value: casting it would wrap it.
    if (v.is_number_unsigned() && v.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        return PrefValue(v.get<double>());
    // Example: 18446744073709551615 has already become a real above instead of wrapping to -1;
    // every integer reaching this line fits in qint64.
    if (v.is_number_integer()) return PrefValue(v.get<qint64>());
    if (v.is_number_float()) return PrefValue(v.get<double>());
    // Null, and maps or lists under keys without a JSON shape, read as missing; load keeps them as
    // read.
    return std::nullopt;
}

// Levels of maps and lists below a file's top; no value the client writes comes near it. Copying and
// writing a kept value recurse once a level, so a deeper one would take the stack.
constexpr int kMaxNesting = 64;

// Walked without recursion, for the same reason.
bool nestedDeeperThan(const Json& root, int levels) {
    // An explicit stack of (node, depth) pairs, with the root at depth 0.
    std::vector<std::pair<const Json*, int>> todo{{&root, 0}};
    while (!todo.empty()) {
        const auto [v, depth] = todo.back();
        todo.pop_back();
        if (!v->is_structured()) continue;
        // Depth counts only maps and lists. Example: with levels 64, a map at depth 65 returns
        // true, while a number at that depth is skipped.
        if (depth > levels) return true;
        for (const auto& child : *v)
            todo.emplace_back(&child, depth + 1);
    }
    return false;
}

// The file as the indented dump wrote it, one member a line, but each value on one line: a map or
// list kept as read indented level by level would grow with the square of its depth.
std::string fileText(const Json& root) {
    // An empty object is written as {} with no line breaks.
    if (root.empty()) return "{}";
    std::string text = "{";
    for (auto it = root.begin(); it != root.end(); ++it) {
        text += it == root.begin() ? "\n " : ",\n ";
        // The key goes through a Json dump so it is quoted and escaped as a JSON string.
        text += Json(it.key()).dump();
        text += ": ";
        // The value is dumped compactly, keeping each member on a single line.
        text += it.value().dump();
    }
    return text + "\n}";
}

// Whether the value as loaded writes back as the file held it: maps, lists, null and whole numbers
// beyond the signed 64-bit range do not, and are kept as read until the key is written.
bool writesBackAsRead(const Json& v) {
    // Strings, booleans and reals read back into the same JSON.
    if (v.is_string() || v.is_boolean() || v.is_number_float()) return true;
    // An unsigned value up to the qint64 maximum becomes a qint64 and dumps as the same number.
    if (v.is_number_unsigned()) return v.get<quint64>() <= quint64(std::numeric_limits<qint64>::max());
    return v.is_number_integer();
}

// Values of unprotected keys; protected ones go through PreferenceStore::sealedJson.
std::optional<Json> toJson(const PrefValue& value) {
    // Each alternative maps to its own JSON kind; a real stays a real.
    if (const auto* s = std::get_if<QString>(&value)) return Json(s->toStdString());
    if (const auto* i = std::get_if<qint64>(&value)) return Json(*i);
    if (const auto* b = std::get_if<bool>(&value)) return Json(*b);
    return Json(std::get<double>(value));
}
} // namespace

PreferenceStore::PreferenceStore(QString filePath, QObject* parent) : QObject(parent), filePath_(std::move(filePath)) {}

PreferenceStore::~PreferenceStore() {
    // Pending changes are written synchronously, but only when the store was loaded and something
    // changed after the last flush.
    if (loaded_ && changeGeneration_ != flushedGeneration_) flushNow();
}

QCoro::Task<bool> PreferenceStore::load() {
    if (loaded_) co_return true;
    // A concurrent caller waits for loadFinished and returns loaded_ as the first load left it.
    if (loading_) {
        // Another first use is loading: wait for it instead of reading the file twice.
        co_await qCoro(this, &PreferenceStore::loadFinished);
        co_return loaded_;
    }
    loading_ = true;
    ++fileReads_;
    // The path is copied so that the worker's lambda does not touch the object.
    const QString path = filePath_;
    const FileRead read = co_await startOnWorker([path] { return readWholeFile(path); });
    loading_ = false;
    // An unreadable file fails the load and leaves loaded_ false, so a later call tries again.
    if (!read.readable) {
        logError(lcData()) << "偏好文件无法读取:" << path;
        emit loadFinished(false);
        co_return false;
    }
    values_.clear();
    keptAsRead_.clear();
    bool rewrite = false;
    // A missing or blank file loads as an empty store.
    if (read.exists && !read.bytes.trimmed().isEmpty()) {
        // Parsing with exceptions off yields a discarded value for bad JSON; that value is not an
        // object and is handled as a damaged file.
        const Json root = Json::parse(read.bytes.constData(), read.bytes.constData() + read.bytes.size(), nullptr, false);
        // A value nested past the limit makes the file one to keep aside, as a damaged one.
        if (root.is_object() && !nestedDeeperThan(root, kMaxNesting)) {
            for (const auto& [k, v] : root.items()) {
                const QString key = QString::fromStdString(k);
                bool inClear = false;
                auto value = fromJson(key, v, &inClear);
                if (value) {
                    values_.insert(key, *value);
                    // A value that was in clear is rewritten sealed. Otherwise the plain text is
                    // paired with the exact sealed text from the file, so a later flush can write
                    // that text back unchanged.
                    if (inClear) {
                        logInfo(lcData()) << "未受保护的旧值将改为受保护保存:" << key;
                        rewrite = true;
                    } else if (isProtectedKey(key))
                        sealed_.insert(
                            key, {std::get<QString>(*value), QString::fromStdString(v.get<std::string>())});
                } else if (isProtectedKey(key)) {
                    logWarning(lcData()) << "受保护的偏好值无法解密，按缺失处理，文件中原样保留:" << key;
                } else {
                    logWarning(lcData()) << "偏好值的类型无法读取，按缺失处理，文件中原样保留:" << key
                                         << QString::fromLatin1(v.type_name());
                }
                // Example: a map stored under a JSON-map key reads as its dump text but is also
                // kept as read, so the file keeps the map itself. A value that cannot be read is
                // kept too, so the next flush does not drop it.
                if (!value || !writesBackAsRead(v)) keptAsRead_.insert(key, v);
            }
        } else {
            // Keep the damaged file for inspection; never overwrite it silently.
            quarantinePath_ = path + QStringLiteral(".corrupt-") +
                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"));
            // When the rename fails, the load fails rather than letting a later flush overwrite
            // the damaged file.
            if (QFile::rename(path, quarantinePath_)) {
                logError(lcData()) << "偏好文件已损坏，已移至:" << quarantinePath_;
            } else {
                logError(lcData()) << "偏好文件已损坏且无法移走:" << path;
                quarantinePath_.clear();
                emit loadFinished(false);
                co_return false;
            }
        }
    }
    loaded_ = true;
    // The clear copy leaves the file at once, not with the next change.
    if (rewrite) {
        ++changeGeneration_;
        scheduleFlush();
    }
    emit loadFinished(true);
    co_return true;
}

std::optional<PrefValue> PreferenceStore::value(const QString& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

bool PreferenceStore::write(const QString& key, const PrefValue& value) {
    // Writes are refused until load has succeeded.
    if (!loaded_) return false;
    if (!findPreferenceKey(key)) {
        logError(lcData()) << "未知的偏好键，未写入:" << key;
        return false;
    }
    // Reals are refused; they are only ever read from the file.
    if (std::holds_alternative<double>(value)) return false;
    values_.insert(key, value);
    // An explicit write replaces any value kept as read for the key.
    keptAsRead_.remove(key);
    ++changeGeneration_;
    scheduleFlush();
    return true;
}

bool PreferenceStore::remove(const QString& key) {
    if (!loaded_) return false;
    // The result is true even when the key was absent; a flush is scheduled only when something
    // was actually removed.
    const bool held = keptAsRead_.remove(key);
    if (values_.remove(key) > 0 || held) {
        ++changeGeneration_;
        scheduleFlush();
    }
    return true;
}

void PreferenceStore::clearAll() {
    // Values kept as read are cleared too, so the next flush writes an empty object.
    if (!loaded_) return;
    values_.clear();
    keptAsRead_.clear();
    ++changeGeneration_;
    scheduleFlush();
}

void PreferenceStore::scheduleFlush() {
    // Changes made before the event loop runs again share one flushNow. The callback checks the
    // generations because a direct flushNow may already have written.
    if (flushScheduled_) return;
    flushScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        flushScheduled_ = false;
        if (changeGeneration_ != flushedGeneration_) flushNow();
    });
}

std::optional<Json> PreferenceStore::sealedJson(const QString& key, const PrefValue& value) {
    // Only text can be sealed.
    const auto* plain = std::get_if<QString>(&value);
    if (!plain) return std::nullopt;
    // When the plain text is unchanged, the cached sealed text is reused, so the file stays the
    // same and protection is not called on every flush.
    if (auto it = sealed_.constFind(key); it != sealed_.cend() && it->first == *plain)
        return Json(it->second.toStdString());
    auto sealed = seal(*plain);
    if (!sealed) return std::nullopt;
    sealed_.insert(key, {*plain, *sealed});
    return Json(sealed->toStdString());
}

bool PreferenceStore::flushNow() {
    // The generation is captured first and marks what this write covers.
    const quint64 generation = changeGeneration_;
    Json root = Json::object();
    QStringList keys = values_.keys();
    // Keys that are only kept as read are added to the list; for a key in both maps, the kept form
    // wins below. Sorting gives a stable member order.
    for (auto it = keptAsRead_.cbegin(); it != keptAsRead_.cend(); ++it)
        if (!values_.contains(it.key())) keys << it.key();
    keys.sort();
    bool ok = true;
    QStringList unsealed;
    for (const auto& key : keys) {
        if (auto it = keptAsRead_.constFind(key); it != keptAsRead_.cend()) {
            root[key.toStdString()] = *it;
            continue;
        }
        const PrefValue value = values_.value(key);
        auto j = isProtectedKey(key) ? sealedJson(key, value) : toJson(value);
        if (!j) {
            // Text that failed to seal gets a second try after repair; values of any other kind
            // that fail are left out.
            if (std::holds_alternative<QString>(value)) {
                unsealed << key;
            } else {
                logError(lcData()) << "偏好值无法保护，未写入文件:" << key;
                ok = false;
            }
            continue;
        }
        root[key.toStdString()] = *j;
    }
    if (!unsealed.isEmpty()) {
        // A damaged key refuses every later value too: the protection puts it right, then each
        // value is sealed once more.
        const bool repaired = DataProtection::get().repair();
        bool allSealed = true;
        for (const auto& key : unsealed) {
            // When repair fails, every unsealed key is left out of the file.
            auto j = repaired ? sealedJson(key, values_.value(key)) : std::nullopt;
            if (!j) {
                logError(lcData()) << "偏好值无法保护，未写入文件:" << key;
                allSealed = false;
                continue;
            }
            root[key.toStdString()] = *j;
        }
        ok = ok && allSealed;
        // allSealed selects which of the two messages is shown.
        tellProtectionTrouble(allSealed);
    }
    // The directory is created if needed; QSaveFile writes a temporary file and replaces the
    // target only on commit.
    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    QSaveFile file(filePath_);
    if (file.open(QIODevice::WriteOnly)) {
        // The file is made readable and writable by its owner only.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const std::string text = fileText(root);
        file.write(text.data(), qint64(text.size()));
        ok = file.commit() && ok;
    } else {
        ok = false;
    }
    if (!ok) logError(lcData()) << "偏好文件写入失败:" << filePath_;
    // This advances even when the write failed; the outcome is kept in lastFlushOk_ and sent with
    // the signal.
    flushedGeneration_ = generation;
    lastFlushOk_ = ok;
    emit flushed(generation, ok);
    return ok;
}

void PreferenceStore::tellProtectionTrouble(bool repaired) {
    // Once each: a store that cannot protect says so with every write.
    bool& told = repaired ? toldKeyReplaced_ : toldNotStored_;
    // Each of the two messages is shown at most once per store.
    if (told) return;
    told = true;
    showError(translate(repaired ? QStringLiteral("secure_storage_key_replaced")
                                 : QStringLiteral("secure_storage_failed")));
}

QCoro::Task<bool> PreferenceStore::flush() {
    if (!loaded_) co_return false;
    const quint64 mine = changeGeneration_;
    // When a flush at or after this change already happened, its recorded outcome is returned.
    if (flushedGeneration_ >= mine) co_return lastFlushOk_;
    scheduleFlush();
    QPointer<PreferenceStore> self(this);
    // The loop waits past flushed signals for earlier generations, and stops with false once the
    // store is gone.
    while (self) {
        const auto [generation, ok] = co_await qCoro(this, &PreferenceStore::flushed);
        if (generation >= mine) co_return ok;
    }
    co_return false;
}

// ---- the single instance ----

namespace {
PreferenceStore* g_store = nullptr;
QString g_path;
} // namespace

QString defaultPreferenceFilePath() { return QDir(appDataDir()).filePath(QStringLiteral("preferences.json")); }

void resetPreferenceStoreForTests(const QString& filePath) {
    delete g_store;
    g_store = nullptr;
    g_path = filePath;
}

QCoro::Task<PreferenceStore*> getPreferenceStore() {
    // The store is created on first use, at the test path when one was set and otherwise at the
    // default path.
    if (!g_store) g_store = new PreferenceStore(g_path.isEmpty() ? defaultPreferenceFilePath() : g_path);
    PreferenceStore* store = g_store;
    // A failed load throws, but the store stays in place, so a later call tries the load again.
    if (!store->isLoaded() && !co_await store->load()) {
        throw std::runtime_error("preference store cannot be loaded: " + store->filePath().toStdString());
    }
    co_return store;
}

namespace {
// Synchronous readers see values only after a successful load; before that they get nullopt.
PreferenceStore* openStore() { return g_store && g_store->isLoaded() ? g_store : nullptr; }

QCoro::Task<PreferenceStore*> ensureOpen() {
    if (auto* s = openStore()) co_return s;
    co_return co_await getPreferenceStore();
}
} // namespace

std::optional<QVariant> getPreference(const QString& key, PrefKind kind) {
    auto* store = openStore();
    if (!store) return std::nullopt;
    auto v = store->value(key);
    if (!v) return std::nullopt;
    // A value is returned only when its stored kind matches the requested one, with no conversion.
    // Example: a qint64 read as Text gives nullopt.
    switch (kind) {
    case PrefKind::Text:
        if (auto* s = std::get_if<QString>(&*v)) return QVariant(*s);
        break;
    case PrefKind::Integer:
        if (auto* i = std::get_if<qint64>(&*v)) return QVariant(*i);
        break;
    case PrefKind::Boolean:
        if (auto* b = std::get_if<bool>(&*v)) return QVariant(*b);
        break;
    case PrefKind::Real:
        if (auto* d = std::get_if<double>(&*v)) return QVariant(*d);
        break;
    }
    return std::nullopt;
}

std::optional<QString> prefString(const QString& key) {
    auto v = getPreference(key, PrefKind::Text);
    return v ? std::optional(v->toString()) : std::nullopt;
}
std::optional<qint64> prefInt(const QString& key) {
    auto v = getPreference(key, PrefKind::Integer);
    return v ? std::optional(v->toLongLong()) : std::nullopt;
}
std::optional<bool> prefBool(const QString& key) {
    auto v = getPreference(key, PrefKind::Boolean);
    return v ? std::optional(v->toBool()) : std::nullopt;
}

QCoro::Task<std::optional<bool>> getBoolPreference(QString key) {
    co_await ensureOpen();
    co_return prefBool(key);
}
QCoro::Task<std::optional<qint64>> getIntPreference(QString key) {
    co_await ensureOpen();
    co_return prefInt(key);
}
QCoro::Task<std::optional<QString>> getStringPreference(QString key) {
    co_await ensureOpen();
    co_return prefString(key);
}

QCoro::Task<bool> setPreference(QString key, QVariant value) {
    auto* store = co_await ensureOpen();
    PrefValue v;
    // Integer kinds become qint64. ULongLong, Double and every other type are refused with false.
    switch (value.typeId()) {
    case QMetaType::QString: v = value.toString(); break;
    case QMetaType::Bool: v = value.toBool(); break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        v = value.toLongLong();
        break;
    default: co_return false; // reals, lists and the rest are not stored
    }
    // An unknown key or an unloaded store gives false without a flush; otherwise the result is the
    // flush outcome.
    if (!store->write(key, v)) co_return false;
    co_return co_await store->flush();
}

QCoro::Task<bool> setStringPreference(QString key, QString value) {
    co_return co_await setPreference(std::move(key), QVariant(std::move(value)));
}

QCoro::Task<bool> removePreference(QString key) {
    auto* store = co_await ensureOpen();
    // remove fails only when the store is not loaded.
    if (!store->remove(key)) co_return false;
    co_return co_await store->flush();
}

namespace {
QCoro::Task<Json> readJson(QString key, bool wantObject) {
    co_await ensureOpen();
    // A missing key, or a value that is not text, reads as an empty map or list. Text holding the
    // other JSON kind, or invalid JSON, throws.
    const QString text = prefString(key).value_or(wantObject ? QStringLiteral("{}") : QStringLiteral("[]"));
    const Json j = Json::parse(text.toStdString(), nullptr, false);
    if (wantObject ? !j.is_object() : !j.is_array()) {
        throw std::runtime_error("preference " + key.toStdString() + " is not a JSON " +
                                 (wantObject ? "object" : "array"));
    }
    co_return j;
}
} // namespace

QCoro::Task<Json> getJsonMapPreference(QString key) { co_return co_await readJson(std::move(key), true); }
QCoro::Task<Json> getJsonListPreference(QString key) { co_return co_await readJson(std::move(key), false); }

QCoro::Task<bool> setJsonPreference(QString key, Json map) {
    // A value of the wrong JSON kind is refused before anything is stored.
    if (!map.is_object()) co_return false;
    co_return co_await setPreference(std::move(key), QString::fromStdString(map.dump()));
}

QCoro::Task<bool> setJsonListPreference(QString key, Json list) {
    if (!list.is_array()) co_return false;
    co_return co_await setPreference(std::move(key), QString::fromStdString(list.dump()));
}

// ---- typed keys ----

std::optional<QString> prefString(const Pref<QString>& key) {
    // The typed overloads forward by the key's name, so they behave exactly like the calls that
    // take a name.
    return prefString(key.text());
}
std::optional<qint64> prefInt(const Pref<qint64>& key) {
    return prefInt(key.text());
}
std::optional<bool> prefBool(const Pref<bool>& key) {
    return prefBool(key.text());
}

QCoro::Task<std::optional<QString>> getStringPreference(Pref<QString> key) {
    co_return co_await getStringPreference(key.text());
}
QCoro::Task<std::optional<qint64>> getIntPreference(Pref<qint64> key) {
    co_return co_await getIntPreference(key.text());
}
QCoro::Task<std::optional<bool>> getBoolPreference(Pref<bool> key) {
    co_return co_await getBoolPreference(key.text());
}
QCoro::Task<Json> getJsonMapPreference(Pref<JsonMap> key) {
    co_return co_await readJson(key.text(), true);
}
QCoro::Task<Json> getJsonListPreference(Pref<JsonList> key) {
    co_return co_await readJson(key.text(), false);
}

QCoro::Task<bool> setPreference(Pref<QString> key, QString value) {
    co_return co_await setPreference(key.text(), QVariant(std::move(value)));
}
QCoro::Task<bool> setPreference(Pref<qint64> key, qint64 value) {
    co_return co_await setPreference(key.text(), QVariant(value));
}
QCoro::Task<bool> setPreference(Pref<bool> key, bool value) {
    co_return co_await setPreference(key.text(), QVariant(value));
}
QCoro::Task<bool> setPreference(Pref<JsonMap> key, Json map) {
    co_return co_await setJsonPreference(key.text(), std::move(map));
}
QCoro::Task<bool> setPreference(Pref<JsonList> key, Json list) {
    co_return co_await setJsonListPreference(key.text(), std::move(list));
}
QCoro::Task<bool> setStringPreference(Pref<QString> key, QString value) {
    co_return co_await setPreference(key, std::move(value));
}
QCoro::Task<bool> setJsonPreference(Pref<JsonMap> key, Json map) {
    co_return co_await setPreference(key, std::move(map));
}
QCoro::Task<bool> setJsonListPreference(Pref<JsonList> key, Json list) {
    co_return co_await setPreference(key, std::move(list));
}

void flushPreferencesNow() {
    // Writes synchronously, and only when a loaded store exists.
    if (auto* store = openStore()) store->flushNow();
}

QCoro::Task<> clearPreferences() {
    // Before any load this does nothing; otherwise the store is cleared and the task waits for the
    // flush.
    auto* store = openStore();
    if (!store) co_return;
    store->clearAll();
    co_await store->flush();
}

} // namespace kivo
