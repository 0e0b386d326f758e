/*
 * Binds the proxy core's exported C functions, looked up by name in a library that is loaded once
 * per process. Each public wrapper turns its text arguments into buffers owned here, then goes
 * through call. That resolves the export on first use, caches it in its slot, and reports the call
 * to an optional process-wide watcher. Text results are checked for presence, strict UTF-8 and
 * JSON before they are returned. One mutex guards the cached lookups and the argument buffers; the
 * export calls themselves run outside it.
 */
#include "engine/CoreLibrary.h"

#include "base/AppPaths.h"
#include "base/Crypto.h"
#include "engine/OrderedJson.h"

#include <QDir>
#include <atomic>
#include <cstring>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {

// Indexed by the Export enum, so its order must match the enum's entry for entry. resolve, call
// and isResolved all read the name at the same index.
constexpr const char* kExportNames[] = {
    "initNativeApiBridge",    "setHomeDir",   "clashInit",     "setConfig",
    "setExtController",       "parseOptions", "getConfigs",    "getProxies",
    "changeConfigField",      "changeProxy",  "isConfigValid", "isTunEnable",
    "isChangeConfigComplete",
};

std::unique_ptr<CoreLibrary>& processLibrary() {
    // The holder is allocated and never deleted, so the instance's destructor never runs at
    // process exit.
    static std::unique_ptr<CoreLibrary>* p = new std::unique_ptr<CoreLibrary>; // never released
    return *p;
}

// Read by every thread that calls an export.
std::atomic<CoreLibrary::ExportWatcher> gWatcher = nullptr;

// Tells the watcher about one export call, however it ends.
class WatchedCall {
public:
    explicit WatchedCall(const char* name)
        : name_(name) {
        // The watcher is loaded separately here and in the destructor, so a watcher set between
        // the two may see only one half of a call.
        if (const auto watcher = gWatcher.load()) watcher(name_, false);
    }
    ~WatchedCall() {
        if (const auto watcher = gWatcher.load()) watcher(name_, true);
    }
    WatchedCall(const WatchedCall&) = delete;
    WatchedCall& operator=(const WatchedCall&) = delete;

private:
    const char* name_;
};

} // namespace

void CoreLibrary::setExportWatcher(ExportWatcher watcher) {
    // Takes effect for calls that start afterwards. Setting null stops the reports, since
    // WatchedCall then finds no watcher.
    gWatcher = watcher;
}

CoreLibrary& CoreLibrary::open() {
    auto& p = processLibrary();
    // If the constructor throws, p stays empty and the next open tries to load the library again.
    if (!p) p = std::make_unique<CoreLibrary>(libraryPath());
    return *p;
}

CoreLibrary* CoreLibrary::instance() {
    return processLibrary().get();
}

QString CoreLibrary::libraryPath() {
    QString dir = qEnvironmentVariable("KIVOVPN_CORE_DIR");
    if (dir.isEmpty()) dir = executableDir();
        // QLibrary adds the platform's suffix (and on Linux the "lib" prefix) to a name without one.
#ifdef Q_OS_WIN
    return QDir(dir).filePath(QStringLiteral("libclash"));
#else
    return QDir(dir).filePath(QStringLiteral("clash"));
#endif
}

CoreLibrary::CoreLibrary(const QString& path)
    : library_(path) {
    if (!library_.load())
        throw CoreLibraryError("the core library cannot be opened: " + library_.errorString().toStdString());
}

// The library stays loaded: the core's threads and result texts live on until the process ends.
CoreLibrary::~CoreLibrary() = default;

// Scans kExportNames linearly; a name that is not an export gives false.
bool CoreLibrary::isResolved(const char* name) const {
    const std::lock_guard lock(mutex_);
    for (int i = 0; i < ExportCount; ++i)
        if (std::strcmp(kExportNames[i], name) == 0) return slots_[i] != nullptr;
    return false;
}

template <typename Fn> Fn CoreLibrary::resolve(Export which) {
    const std::lock_guard lock(mutex_);
    // A failed lookup leaves the slot null, so every later call looks the name up again and throws
    // again.
    if (!slots_[which]) {
        slots_[which] = library_.resolve(kExportNames[which]);
        if (!slots_[which])
            throw CoreLibraryError(std::string("the core library has no function ") + kExportNames[which]);
    }
    return reinterpret_cast<Fn>(slots_[which]);
}

template <typename Fn, typename... Args> auto CoreLibrary::call(Export which, Args... args) {
    // Resolution comes before the watcher object, so a missing export throws without ever being
    // reported to the watcher.
    const Fn fn = resolve<Fn>(which);
    const WatchedCall watched(kExportNames[which]);
    return fn(args...);
}

const char* CoreLibrary::text(const QString& value) {
    // A fresh buffer per call; QByteArray keeps a NUL after its data. A deque never moves what it
    // holds, so a pointer handed out stays good while other threads add theirs.
    const std::lock_guard lock(mutex_);
    // argumentTexts_ gains one buffer per text argument and is never trimmed, so it grows for the
    // life of this object.
    argumentTexts_.push_back(value.toUtf8());
    return argumentTexts_.back().constData();
}

QString CoreLibrary::jsonResult(const char* name, const char* result) {
    if (!result) throw CoreLibraryError(std::string(name) + " returned no text");
    // The length comes from strlen, so the text ends at the first NUL the core wrote.
    const QByteArray bytes(result, static_cast<qsizetype>(std::strlen(result)));
    auto decoded = decodeUtf8Strict(bytes);
    if (!decoded) throw CoreLibraryError(std::string(name) + " returned text that is not UTF-8");
    // The UTF-8 check runs first, so a text that fails both checks reports the UTF-8 error.
    if (!nlohmann::ordered_json::accept(bytes.constData(), bytes.constData() + bytes.size()))
        throw CoreLibraryError(std::string(name) + " returned text that is not JSON");
    return *decoded;
}

void CoreLibrary::initNativeApiBridge(void* data) {
    call<void (*)(void*)>(InitNativeApiBridge, data);
}

qint64 CoreLibrary::setHomeDir(const QString& dir) {
    return call<int64_t (*)(const char*)>(SetHomeDir, text(dir));
}

qint64 CoreLibrary::clashInit(const QString& dir) {
    return call<int64_t (*)(const char*)>(ClashInit, text(dir));
}

qint64 CoreLibrary::setConfig(const QString& profilePath) {
    return call<int64_t (*)(const char*)>(SetConfig, text(profilePath));
}

qint64 CoreLibrary::setExtController(qint64 port) {
    return call<int64_t (*)(int64_t)>(SetExtController, int64_t(port));
}

quint8 CoreLibrary::parseOptions() {
    return call<uint8_t (*)()>(ParseOptions);
}

QString CoreLibrary::getConfigs() {
    return jsonResult("getConfigs", call<const char* (*)()>(GetConfigs));
}

QString CoreLibrary::getProxies() {
    return jsonResult("getProxies", call<const char* (*)()>(GetProxies));
}

Json CoreLibrary::getProxiesJson() {
    const char* result = call<const char* (*)()>(GetProxies);
    if (!result) throw CoreLibraryError("getProxies returned no text");
    try {
        // The JSON reader takes only well-formed UTF-8, so a text it reads has passed both checks.
        return parseOrderedJson(result);
    } catch (const Json::parse_error&) {
        // After a parse error this check tells the two causes apart: text that is valid UTF-8 but
        // not JSON gets the second message.
        if (!decodeUtf8Strict(QByteArray(result)))
            throw CoreLibraryError("getProxies returned text that is not UTF-8");
        throw CoreLibraryError("getProxies returned text that is not JSON");
    }
}

qint32 CoreLibrary::changeConfigField(const QString& json) {
    return call<int32_t (*)(const char*)>(ChangeConfigField, text(json));
}

qint32 CoreLibrary::changeProxy(const QString& group, const QString& proxy) {
    // Both buffers are made before the call, so both pointers stay valid while the export runs.
    const char* g = text(group);
    const char* p = text(proxy);
    return call<int32_t (*)(const char*, const char*)>(ChangeProxy, g, p);
}

qint64 CoreLibrary::isConfigValid(const QString& profilePath) {
    return call<int64_t (*)(const char*)>(IsConfigValid, text(profilePath));
}

qint32 CoreLibrary::isTunEnable() {
    return call<int32_t (*)()>(IsTunEnable);
}

qint32 CoreLibrary::isChangeConfigComplete() {
    return call<int32_t (*)()>(IsChangeConfigComplete);
}

} // namespace kivo
