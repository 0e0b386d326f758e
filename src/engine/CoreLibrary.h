#pragma once

#include "base/Json.h"

#include <QByteArray>
#include <QLibrary>
#include <QString>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace kivo {

// The core library could not be opened, an export is missing, or a result is not what the client
// relies on (not UTF-8, not JSON).
class CoreLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bindings to the proxy core's exported C functions. Each export is looked up by name on its
// first call and kept; a function that is never called is never looked up. Texts go in as fresh
// NUL-terminated UTF-8 buffers that stay alive for the life of this object (the core may keep the
// pointers), results come back as strict UTF-8. The core's own result memory is never released.
// The exports may be called from any thread (a long one, such as the check of a large profile, runs
// beside the UI thread); the look-ups and the argument texts kept here are guarded.
class CoreLibrary {
public:
    // The process's one instance: opened on the first call, never released. Throws when the
    // library cannot be opened.
    static CoreLibrary& open();
    // The process's instance, or null before open().
    static CoreLibrary* instance();

    // Where the library is looked for: KIVOVPN_CORE_DIR when set, else beside the executable; the
    // file is "libclash" with the platform's library suffix.
    static QString libraryPath();

    // Opens the library at `path` (tests open variants this way). Throws when it cannot be opened.
    explicit CoreLibrary(const QString& path);
    ~CoreLibrary();
    CoreLibrary(const CoreLibrary&) = delete;
    CoreLibrary& operator=(const CoreLibrary&) = delete;

    // Told on the calling thread (which may be a worker) right before an export runs and right after
    // it returned, with the export's name: a benchmark tells the core's own time from the client's
    // with it. None unless set.
    using ExportWatcher = void (*)(const char* name, bool returned);
    static void setExportWatcher(ExportWatcher watcher);

    QString fileName() const { return library_.fileName(); }
    // Whether an export has been looked up yet.
    bool isResolved(const char* name) const;

    void initNativeApiBridge(void* data);
    qint64 setHomeDir(const QString& dir);
    qint64 clashInit(const QString& dir);
    qint64 setConfig(const QString& profilePath);
    qint64 setExtController(qint64 port);
    quint8 parseOptions();
    QString getConfigs();
    QString getProxies();
    // getProxies with its answer read straight into a value, under the same checks (strict UTF-8,
    // JSON): the answer about a large profile is big, and one reading of it is enough.
    Json getProxiesJson();
    qint32 changeConfigField(const QString& json);
    qint32 changeProxy(const QString& group, const QString& proxy);
    qint64 isConfigValid(const QString& profilePath);
    qint32 isTunEnable();
    qint32 isChangeConfigComplete();

private:
    enum Export {
        InitNativeApiBridge,
        SetHomeDir,
        ClashInit,
        SetConfig,
        SetExtController,
        ParseOptions,
        GetConfigs,
        GetProxies,
        ChangeConfigField,
        ChangeProxy,
        IsConfigValid,
        IsTunEnable,
        IsChangeConfigComplete,
        ExportCount
    };
    template <typename Fn> Fn resolve(Export which);
    // Resolves the export, then calls it with the arguments (already converted) under the watcher.
    template <typename Fn, typename... Args> auto call(Export which, Args... args);
    const char* text(const QString& value);
    QString jsonResult(const char* name, const char* result);

    QLibrary library_;
    mutable std::mutex mutex_; // guards slots_ and argumentTexts_, not the calls
    QFunctionPointer slots_[ExportCount] = {};
    std::deque<QByteArray> argumentTexts_;
};

} // namespace kivo
