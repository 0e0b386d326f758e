/*
 * Backs the platform interfaces with the Win32 wrappers: each adapter turns Qt strings and byte
 * arrays into wide strings and byte vectors, calls a wrapper, and maps its status onto the
 * interface's answer (an optional, a bool, a null pointer or a thrown SystemProxyError). The proxy
 * setting is kept as JSON, with registry bytes in base64, and read back by fromJson. Process waits
 * run on a worker thread. Console and session-end requests both pass through TerminationWatch,
 * which reports them and holds the session-end answer on a local loop until finish() is called or
 * the wait runs out.
 */
#include "platform/Win32Facilities.h"

#include "base/CrossThread.h"
#include "base/Json.h"
#include "base/Worker.h"
#include "platform/DataProtection.h"
#include "platform/ShellOpen.h"
#include "platform/StartAtLogin.h"
#include "platform/SystemProxy.h"
#include "platform/WindowControl.h"
#include "platform/win32/ConsoleText.h"
#include "platform/win32/DataProtection.h"
#include "platform/win32/EndRequests.h"
#include "platform/win32/FileLock.h"
#include "platform/win32/ProcessWait.h"
#include "platform/win32/ProxySettings.h"
#include "platform/win32/RunKey.h"
#include "platform/win32/ShellOpen.h"
#include "platform/win32/TrayIconImage.h"
#include "platform/win32/WindowStyle.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWindow>

namespace kivo::win32adapter {
namespace {

std::wstring wide(const QString& text) {
    return text.toStdWString();
}

QString qt(const std::wstring& text) {
    return QString::fromStdWString(text);
}

// Copies the bytes into the wrappers' byte vector; an empty array gives an empty vector.
win32::Bytes bytes(const QByteArray& data) {
    return win32::Bytes(data.begin(), data.end());
}

// The cast only reinterprets the element type as char; the size is converted to Qt's signed size
// type.
QByteArray qbytes(const win32::Bytes& data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

// The system's message followed by the numeric code in parentheses, e.g. "message (5)" for code 5.
QString why(win32::ErrorCode code) {
    return QStringLiteral("%1 (%2)").arg(qt(win32::errorText(code))).arg(code);
}

class DpapiProtection final : public DataProtection {
public:
    // A fixed description string goes with the data; any failure becomes nullopt, so the caller
    // cannot tell why it failed.
    std::optional<QByteArray> protect(const QByteArray& plain) override {
        const auto blob = win32::protectBytes(bytes(plain), L"KivoVPN");
        return blob.ok() ? std::optional(qbytes(*blob.value)) : std::nullopt;
    }
    std::optional<QByteArray> unprotect(const QByteArray& data) override {
        const auto plain = win32::unprotectBytes(bytes(data));
        return plain.ok() ? std::optional(qbytes(*plain.value)) : std::nullopt;
    }
};

// UTF-8 through QString, the same conversion used for every name and string written to the saved
// JSON.
std::string utf8(const std::wstring& text) {
    return qt(text).toStdString();
}

// A missing member makes at() throw Json::exception, which fromJson turns into a SystemProxyError;
// a member of another type throws that error here directly.
std::wstring wideFromJson(const Json& j, const char* name) {
    const Json& v = j.at(name);
    if (!v.is_string()) throw SystemProxyError("the saved proxy setting is unreadable");
    return QString::fromStdString(v.get<std::string>()).toStdWString();
}

// Each registry value becomes {type, data} with data in base64, e.g. the two bytes "ab" become
// "YWI="; an empty optional becomes JSON null, and fromJson turns it back into an empty optional.
Json toJson(const win32::ProxySettingsSnapshot& snapshot) {
    Json values = Json::object();
    for (const auto& [name, value] : snapshot.values) {
        if (!value)
            values[utf8(name)] = Json();
        else
            values[utf8(name)] =
                Json{{"type", value->type}, {"data", qbytes(value->data).toBase64().toStdString()}};
    }
    Json saved{{"values", values}};
    // The connection options are written only when the snapshot holds them; fromJson checks for
    // the member the same way.
    if (const auto& c = snapshot.connection)
        saved["connection"] = Json{{"flags", c->flags},
                                   {"server", utf8(c->proxyServer)},
                                   {"bypass", utf8(c->proxyBypass)},
                                   {"autoConfigUrl", utf8(c->autoConfigUrl)}};
    return saved;
}

win32::ProxySettingsSnapshot fromJson(const Json& saved) {
    // Everything sits in one try block, so a missing member, a wrong type in get<>() or bad base64
    // all end as the same SystemProxyError.
    try {
        win32::ProxySettingsSnapshot snapshot;
        for (const auto& [name, value] : saved.at("values").items()) {
            const std::wstring wname = QString::fromStdString(name).toStdWString();
            if (value.is_null()) {
                snapshot.values[wname] = std::nullopt;
                continue;
            }
            // With AbortOnBase64DecodingErrors any invalid character makes the decoding fail
            // instead of being skipped, so damaged data is refused rather than restored with
            // altered bytes.
            const auto data =
                QByteArray::fromBase64Encoding(QByteArray::fromStdString(value.at("data").get<std::string>()),
                                               QByteArray::AbortOnBase64DecodingErrors);
            if (!data) throw SystemProxyError("the saved proxy setting is unreadable");
            snapshot.values[wname] =
                win32::RegistryValue{value.at("type").get<unsigned long>(), bytes(*data)};
        }
        if (saved.contains("connection")) {
            const Json& c = saved["connection"];
            snapshot.connection =
                win32::ConnectionProxyOptions{c.at("flags").get<std::uint32_t>(), wideFromJson(c, "server"),
                                              wideFromJson(c, "bypass"), wideFromJson(c, "autoConfigUrl")};
        }
        return snapshot;
    } catch (const Json::exception&) {
        throw SystemProxyError("the saved proxy setting is unreadable");
    }
}

class WindowsSystemProxy final : public SystemProxy {
public:
    void setProxy(Kind kind, const QString& host, int port) override {
        // Any kind other than Http is passed on as Https.
        const auto status = win32::setSystemProxy(
            kind == Kind::Http ? win32::ProxyKind::Http : win32::ProxyKind::Https, wide(host), port);
        // Failures are thrown rather than returned, with the system's text and code appended by
        // why().
        if (!status.ok())
            throw SystemProxyError("cannot set the system proxy: " + why(status.error).toStdString());
    }
    void clearProxy() override {
        const auto status = win32::clearSystemProxy();
        if (!status.ok())
            throw SystemProxyError("cannot clear the system proxy: " + why(status.error).toStdString());
    }
    Json captureUserSetting() override {
        const auto snapshot = win32::captureProxySettings();
        if (!snapshot.ok())
            throw SystemProxyError("cannot read the proxy setting: " + why(snapshot.error).toStdString());
        // The JSON is the form that restoreUserSetting reads back through fromJson.
        return toJson(*snapshot.value);
    }
    void restoreUserSetting(const Json& saved) override {
        // fromJson runs before anything is written, so an unreadable saved setting throws without
        // touching the system.
        const auto status = win32::restoreProxySettings(fromJson(saved));
        if (!status.ok())
            throw SystemProxyError("cannot put the proxy setting back: " + why(status.error).toStdString());
    }
};

class RunKeyStartAtLogin final : public StartAtLogin {
public:
    // configure() must come before the other calls: they use the stored name and native-separator
    // path, which start out empty.
    void configure(const QString& appName, const QString& executablePath) override {
        name_ = wide(appName);
        path_ = wide(QDir::toNativeSeparators(executablePath));
    }
    QCoro::Task<bool> isEnabled() override {
        const auto found = win32::isRegisteredRunAtLogin(name_, path_);
        // A failed lookup counts as not enabled, the same as a lookup that finds nothing.
        co_return found.ok() && *found.value;
    }
    // Each task completes at once; the calls are synchronous and only the return type is a
    // coroutine.
    QCoro::Task<bool> enable() override { co_return win32::registerRunAtLogin(name_, path_).ok(); }
    // Removing the entry needs only the name, not the path.
    QCoro::Task<bool> disable() override { co_return win32::unregisterRunAtLogin(name_).ok(); }

private:
    std::wstring name_, path_;
};

class WindowsWindowControl final : public WindowControl {
public:
    void setSkipTaskbar(QWindow* window, bool skip) override {
        if (!window) return;
        window->setProperty("skipTaskbar", QVariant(skip));
        // The tool-window style stays with the native window, so the button stays away on every
        // show; winId() creates the native window when it does not exist yet.
        win32::setTaskbarButtonHidden(static_cast<win32::WindowId>(window->winId()), skip);
    }
};

class WindowsShellOpen final : public ShellOpen {
public:
    qintptr shellExecuteOpen(const QString& path) override {
        // The path gets native separators first; the wrapper's result is passed back as an
        // integer.
        return static_cast<qintptr>(win32::shellExecuteOpen(wide(QDir::toNativeSeparators(path))));
    }
};

} // namespace

std::unique_ptr<DataProtection> makeDataProtection() {
    return std::make_unique<DpapiProtection>();
}

std::unique_ptr<SystemProxy> makeSystemProxy() {
    return std::make_unique<WindowsSystemProxy>();
}

std::unique_ptr<StartAtLogin> makeStartAtLogin() {
    return std::make_unique<RunKeyStartAtLogin>();
}

std::unique_ptr<WindowControl> makeWindowControl() {
    return std::make_unique<WindowsWindowControl>();
}

std::unique_ptr<ShellOpen> makeShellOpen() {
    return std::make_unique<WindowsShellOpen>();
}

// The lock is erased to shared_ptr<void>: the FileLock lives as long as any copy of the pointer
// and is destroyed with the last one. On failure null is returned, and the error text is written
// only when the caller passes somewhere to put it.
std::shared_ptr<void> lockFile(const QString& path, QString* error) {
    auto lock = win32::FileLock::acquire(wide(QDir::toNativeSeparators(path)));
    if (!lock.ok()) {
        if (error)
            *error = QStringLiteral("the lock is held elsewhere or cannot be opened: ") + why(lock.error);
        return nullptr;
    }
    return std::make_shared<win32::FileLock>(std::move(*lock.value));
}

std::optional<QString> processExecutablePath(qint64 pid) {
    // An id outside 1 to 0xffffffff cannot be passed as a 32-bit process id, so it yields nullopt
    // before any system call.
    if (pid <= 0 || pid > 0xffffffffLL) return std::nullopt;
    const auto image = win32::processImagePath(static_cast<std::uint32_t>(pid));
    if (!image.ok()) return std::nullopt;
    // Converted back to forward slashes, the separator Qt code uses.
    return QDir::fromNativeSeparators(qt(*image.value));
}

QCoro::Task<bool> waitForProcessEnd(qint64 pid, std::chrono::milliseconds timeout) {
    // An id that cannot be a process id counts as already ended, the same answer as for an id no
    // process has.
    if (pid <= 0 || pid > 0xffffffffLL) co_return true;
    auto process = win32::ProcessHandle::open(static_cast<std::uint32_t>(pid));
    // Windows answers ERROR_INVALID_PARAMETER for an id no process has (any more); any other
    // refusal (access denied) says nothing about its end.
    constexpr win32::ErrorCode kNoSuchProcess = 87;
    // So the answer is true when the process is gone, and false when it exists but cannot be
    // opened.
    if (!process.ok()) co_return process.error == kNoSuchProcess;
    auto handle = std::make_shared<win32::ProcessHandle>(std::move(*process.value));
    // A negative timeout is clamped to 0.
    const auto ms = static_cast<std::uint32_t>(std::max<std::chrono::milliseconds::rep>(0, timeout.count()));
    // The wait blocks on the process handle itself, so it runs on a pool thread, not the UI loop.
    const auto ended = co_await startOnWorker([handle, ms] { return handle->waitForEnd(ms); });
    // False both on a timeout and on a failed wait.
    co_return ended.ok() && *ended.value;
}

namespace {

// How long an answer that ends the process waits for the quit (Windows allows about 5 s).
constexpr std::uint32_t kEndWaitMs = 4500;

QString endRequestName(win32::EndRequest request) {
    switch (request) {
    case win32::EndRequest::interrupt:
        return QStringLiteral("console interrupt");
    case win32::EndRequest::consoleClose:
        return QStringLiteral("console close");
    case win32::EndRequest::sessionEnd:
        return QStringLiteral("session end");
    // none falls through to an empty name.
    case win32::EndRequest::none:
        break;
    }
    return {};
}

// Sees WM_ENDSESSION before Qt answers it. The answer ends the process, so the quit runs here,
// on a local loop, until it is done or the time is up.
class TerminationWatch : public QAbstractNativeEventFilter {
public:
    TerminationWatch(QObject* context, std::function<void(const QString&)> onRequest)
        : context_(context)
        , onRequest_(std::move(onRequest)) {
        // The filter and the console handler go in here and come out in the destructor, so
        // requests are seen only while the watch exists.
        qApp->installNativeEventFilter(this);
        consoleInstalled_ =
            win32::ConsoleEndHandler::install(&TerminationWatch::fromConsole, this, kEndWaitMs).ok();
    }
    ~TerminationWatch() override {
        if (consoleInstalled_) win32::ConsoleEndHandler::uninstall();
        // qApp may already be gone when the watch is destroyed; the filter is then left alone.
        if (qApp) qApp->removeNativeEventFilter(this);
    }
    bool consoleInstalled() const { return consoleInstalled_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        // Only Windows messages are examined; every other event type passes through untouched.
        if (type != "windows_generic_MSG") return false;
        const win32::EndRequest request = win32::nativeMessageRequest(message);
        // After finish(), later end messages go straight to Qt, with no second report or wait.
        if (request == win32::EndRequest::none || finished_) return false;
        // An end message that arrives while the local loop is running is not reported again and
        // goes straight on to Qt.
        if (!loop_) {
            // Windows ends the process once this message is answered: the quit runs first, on a
            // loop of its own here (the application's exit ends it too), for at most the time
            // Windows allows.
            QEventLoop loop;
            loop_ = &loop;
            // The timer is parented to the loop, so it goes away with the loop when this block
            // ends.
            QTimer::singleShot(kEndWaitMs, &loop, &QEventLoop::quit);
            report(request);
            // report() may already have led to finish(); a quit() issued before exec() is not
            // remembered, so without this check the loop would run until the timer fires.
            if (!finished_) loop.exec();
            loop_ = nullptr;
        }
        return false; // Qt answers it as it does
    }
    void finish() {
        // Set once and never cleared.
        finished_ = true;
        // Ends a session-end wait that is in progress; the filter then returns and Qt sends the
        // answer.
        if (loop_) loop_->quit();
        // Lets the console handler return once the quit path has finished its work.
        if (consoleInstalled_) win32::ConsoleEndHandler::finished();
    }

private:
    // On the system's handler thread: the request goes to the UI loop.
    static void fromConsole(win32::EndRequest request, void* self) {
        // self is the this pointer handed to install() in the constructor.
        auto* watch = static_cast<TerminationWatch*>(self);
        postTo(watch->context_, [watch, request] { watch->report(request); });
    }
    void report(win32::EndRequest request) {
        // With no callback the request is dropped.
        if (onRequest_) onRequest_(endRequestName(request));
    }

    QObject* context_; // lives as long as this watch
    std::function<void(const QString&)> onRequest_;
    bool consoleInstalled_ = false;
    // Non-null only while a session-end answer is being held; finish() quits the loop through it.
    QEventLoop* loop_ = nullptr;
    bool finished_ = false;
};

} // namespace

std::shared_ptr<void> watchTerminationRequests(QObject* context,
                                               std::function<void(const QString&)> onRequest) {
    // With no application there is nothing to filter or post to, so null is returned and nothing
    // listens.
    if (!qApp) return nullptr;
    // Returned as shared_ptr<void>; terminationQuitFinished casts it back, so it must only be
    // given pointers made here.
    return std::make_shared<TerminationWatch>(context, std::move(onRequest));
}

void terminationQuitFinished(const std::shared_ptr<void>& watch) {
    // A null watch, as returned when there is no application, is ignored.
    if (watch) static_cast<TerminationWatch*>(watch.get())->finish();
}

QString decodeConsoleOutput(const QByteArray& bytes) {
    // The bytes pass through std::string unchanged, embedded zeros included, and the wrapper does
    // the decoding.
    return qt(win32::decodeConsoleOutput(bytes.toStdString()));
}

QIcon trayIcon(const QString& path) {
    // Gets one pixmap for each size that loads; a size that fails is skipped, and when both fail
    // the icon stays null, which trayIconFromFile takes as the signal to fall back to QIcon(path).
    QIcon icon;
    const int size = win32::trayIconSize();
    // The notification area's size and twice it, for a display with a higher scale.
    for (const int s : {size, size * 2}) {
        const auto pixels = win32::loadIconFile(wide(QDir::toNativeSeparators(path)), s);
        if (!pixels.ok()) continue;
        // Blue, green, red, alpha in memory is Qt's ARGB32 on a little-endian machine.
        QImage image(pixels.value->bgra.data(), pixels.value->width, pixels.value->height,
                     pixels.value->width * 4, QImage::Format_ARGB32);
        // The QImage only wraps the loader's buffer, which is freed with pixels at the end of this
        // iteration; copy() gives the pixmap data of its own.
        icon.addPixmap(QPixmap::fromImage(image.copy()));
    }
    return icon;
}

} // namespace kivo::win32adapter
