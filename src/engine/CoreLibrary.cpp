#include "engine/CoreLibrary.h"

#include "base/AppPaths.h"
#include "base/Crypto.h"

#include <QDir>
#include <cstring>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {

constexpr const char* kExportNames[] = {
    "initNativeApiBridge",    "setHomeDir",   "clashInit",     "setConfig",
    "setExtController",       "parseOptions", "getConfigs",    "getProxies",
    "changeConfigField",      "changeProxy",  "isConfigValid", "isTunEnable",
    "isChangeConfigComplete",
};

std::unique_ptr<CoreLibrary>& processLibrary() {
    static std::unique_ptr<CoreLibrary>* p = new std::unique_ptr<CoreLibrary>; // never released
    return *p;
}

} // namespace

CoreLibrary& CoreLibrary::open() {
    auto& p = processLibrary();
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

bool CoreLibrary::isResolved(const char* name) const {
    for (int i = 0; i < ExportCount; ++i)
        if (std::strcmp(kExportNames[i], name) == 0) return slots_[i] != nullptr;
    return false;
}

template <typename Fn> Fn CoreLibrary::resolve(Export which) {
    if (!slots_[which]) {
        slots_[which] = library_.resolve(kExportNames[which]);
        if (!slots_[which])
            throw CoreLibraryError(std::string("the core library has no function ") + kExportNames[which]);
    }
    return reinterpret_cast<Fn>(slots_[which]);
}

const char* CoreLibrary::text(const QString& value) {
    // A fresh buffer per call; QByteArray keeps a NUL after its data.
    argumentTexts_.push_back(value.toUtf8());
    return argumentTexts_.back().constData();
}

QString CoreLibrary::jsonResult(const char* name, const char* result) {
    if (!result) throw CoreLibraryError(std::string(name) + " returned no text");
    const QByteArray bytes(result, static_cast<qsizetype>(std::strlen(result)));
    auto decoded = decodeUtf8Strict(bytes);
    if (!decoded) throw CoreLibraryError(std::string(name) + " returned text that is not UTF-8");
    if (!nlohmann::ordered_json::accept(bytes.constData(), bytes.constData() + bytes.size()))
        throw CoreLibraryError(std::string(name) + " returned text that is not JSON");
    return *decoded;
}

void CoreLibrary::initNativeApiBridge(void* data) {
    resolve<void (*)(void*)>(InitNativeApiBridge)(data);
}

qint64 CoreLibrary::setHomeDir(const QString& dir) {
    return resolve<int64_t (*)(const char*)>(SetHomeDir)(text(dir));
}

qint64 CoreLibrary::clashInit(const QString& dir) {
    return resolve<int64_t (*)(const char*)>(ClashInit)(text(dir));
}

qint64 CoreLibrary::setConfig(const QString& profilePath) {
    return resolve<int64_t (*)(const char*)>(SetConfig)(text(profilePath));
}

qint64 CoreLibrary::setExtController(qint64 port) {
    return resolve<int64_t (*)(int64_t)>(SetExtController)(port);
}

quint8 CoreLibrary::parseOptions() {
    return resolve<uint8_t (*)()>(ParseOptions)();
}

QString CoreLibrary::getConfigs() {
    return jsonResult("getConfigs", resolve<const char* (*)()>(GetConfigs)());
}

QString CoreLibrary::getProxies() {
    return jsonResult("getProxies", resolve<const char* (*)()>(GetProxies)());
}

qint32 CoreLibrary::changeConfigField(const QString& json) {
    return resolve<int32_t (*)(const char*)>(ChangeConfigField)(text(json));
}

qint32 CoreLibrary::changeProxy(const QString& group, const QString& proxy) {
    auto fn = resolve<int32_t (*)(const char*, const char*)>(ChangeProxy);
    const char* g = text(group);
    const char* p = text(proxy);
    return fn(g, p);
}

qint64 CoreLibrary::isConfigValid(const QString& profilePath) {
    return resolve<int64_t (*)(const char*)>(IsConfigValid)(text(profilePath));
}

qint32 CoreLibrary::isTunEnable() {
    return resolve<int32_t (*)()>(IsTunEnable)();
}

qint32 CoreLibrary::isChangeConfigComplete() {
    return resolve<int32_t (*)()>(IsChangeConfigComplete)();
}

} // namespace kivo
