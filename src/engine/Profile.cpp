#include "engine/Profile.h"

#include "base/Clock.h"
#include "base/Crypto.h"
#include "base/Logging.h"
#include "base/ShellServices.h"
#include "base/Spawn.h"
#include "base/Worker.h"
#include "data/ApiClient.h"
#include "data/ApiDiscovery.h"
#include "data/BackendApi.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "engine/CoreLibrary.h"
#include "engine/CoreService.h"
#include "engine/PlainDownload.h"
#include "engine/ProfileRewrite.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>
#include <filesystem>
#include <map>
#include <memory>

namespace kivo {
namespace {

using namespace std::chrono_literals;

const QString kDownloadSuffix = QStringLiteral(".download");

std::chrono::milliseconds gConnectTimeout = 15s;
std::chrono::milliseconds gReceiveTimeout = 15s;

// Empty: the address discovery of the client the download goes through.
ProfileRediscovery& rediscovery() {
    static ProfileRediscovery hook;
    return hook;
}

bool parsesAsUrl(const QString& url) {
    if (url.trimmed().isEmpty()) return false;
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && !parsed.scheme().isEmpty();
}

// The whole file as bytes; throws when it cannot be read.
std::string readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("cannot read %1: %2").arg(path, f.errorString()).toStdString());
    if (f.size() > qint64(profileSizeLimit()))
        throw ProfileError(QStringLiteral("%1 is larger than a profile may be").arg(path).toStdString());
    return f.readAll().toStdString();
}

// Replaces the file's content at once (a reader sees the old or the new text, never a part).
bool writeText(const QString& path, const std::string& text) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    if (f.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

// Moves the checked download over the profile in one step.
bool moveIntoPlace(const QString& from, const QString& to) {
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), error);
    if (error)
        logWarning(lcEngine())
            << "cannot replace" << to << ":" << QString::fromStdString(error.message());
    return !error;
}

// The text of a finished download is taken only when it reads as a profile.
bool takeDownload(const QString& download, const QString& path) {
    std::string text;
    try {
        text = readText(download);
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << QString::fromUtf8(e.what());
        return false;
    }
    const QString problem = profileTextProblem(text, profileSizeLimit());
    if (!problem.isEmpty()) {
        logWarning(lcEngine()) << "downloaded profile refused:" << problem;
        return false;
    }
    return moveIntoPlace(download, path);
}

// A plain client of its own (no interceptor, no backend address), header User-Agent "KivoVPN".
// True on status 200 with the body in `target`; throws on a transport failure or time-out.
QCoro::Task<bool> directDownload(QString url, QString target) {
    const QUrl parsed(url);
    // Only web addresses: the URL comes from the backend and must not make us read local files.
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw std::runtime_error("the subscription URL is not a web address");

    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("cannot write %1").arg(target).toStdString());

    bool tooLarge = false;
    qint64 written = 0;
    PlainDownload download;
    download.userAgent = kDirectDownloadAgent;
    download.connectTimeout = gConnectTimeout;
    download.receiveTimeout = gReceiveTimeout;
    download.onChunk = [&](const QByteArray& chunk) {
        written += chunk.size();
        if (written > qint64(profileSizeLimit())) {
            tooLarge = true;
            return false;
        }
        out.write(chunk);
        return true;
    };
    const PlainDownloadResult result = co_await runPlainDownload(parsed, std::move(download));

    if (tooLarge) throw ProfileError("the direct download is larger than a profile may be");
    if (result.timedOut) throw std::runtime_error("the direct download timed out");
    if (!result.status) throw std::runtime_error(result.errorString.toStdString());
    // A status 200 whose body did not arrive whole (cut off, undecodable) is no download.
    if (*result.status == 200 && result.error != QNetworkReply::NoError)
        throw std::runtime_error(result.errorString.toStdString());
    if (*result.status != 200) {
        logWarning(lcEngine()) << "direct download answered" << *result.status;
        out.cancelWriting();
        co_return false;
    }
    if (!out.commit()) throw std::runtime_error(QStringLiteral("cannot write %1").arg(target).toStdString());
    co_return true;
}

QCoro::Task<QList<OptimizedIp>> readOptimizedIps() {
    const Json map = co_await getJsonMapPreference(pref::OPTIMIZE_IPS);
    QList<OptimizedIp> ips;
    for (const auto& [code, ip] : map.items())
        if (ip.is_string())
            ips.push_back({QString::fromStdString(code), QString::fromStdString(ip.get<std::string>())});
    co_return ips;
}

// One update of one service at a time; later callers with the same arguments share its outcome.
class UpdateFlight : public QObject {
    Q_OBJECT
public:
    QString key;
    bool result = false;
    std::exception_ptr error;
signals:
    void finished();
};

std::map<const CoreService*, std::shared_ptr<UpdateFlight>>& flights() {
    static std::map<const CoreService*, std::shared_ptr<UpdateFlight>> all;
    return all;
}

// The download without the clones: true when the profile file was replaced.
QCoro::Task<bool> fetchProfile(ApiClient& api, QString url, QString path);

// What the file's text becomes before the core reads it; empty: it stays as it is. Runs off the UI
// thread.
using ProfileRewriter = std::function<std::string(const std::string&)>;

QCoro::Task<bool> applyRewritten(CoreService& core, QString file, ProfileRewriter rewriter);

// A fresh download gets its clones and its rules from one reading of the text.
QCoro::Task<ProfileRewriter> freshProfileRewriter() {
    QList<OptimizedIp> ips;
    try {
        ips = co_await readOptimizedIps();
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "optimized nodes not added:" << QString::fromUtf8(e.what());
    }
    const QString marker = ips.isEmpty() ? QString() : translate(QStringLiteral("optimized_node"));
    co_return [ips, marker](const std::string& text) { return rewriteProfile(text, ips, marker); };
}

QCoro::Task<bool> runUpdate(CoreService& core, QString name, QString url) {
    QPointer<CoreService> self(&core);
    const QString path = QDir(core.homeDir()).filePath(name + QStringLiteral(".yaml"));
    core.setProfilePath(path);
    bool replaced = false;
    if (parsesAsUrl(url)) {
        try {
            replaced = co_await fetchProfile(core.apiClient(), url, path);
        } catch (const std::exception& e) {
            logWarning(lcEngine())
                << "profile download failed:" << redactText(QString::fromUtf8(e.what()));
        }
    }
    ProfileRewriter rewriter = [](const std::string& text) { return inlineRuleSets(text); };
    if (replaced) rewriter = co_await freshProfileRewriter();
    if (!self) co_return false;
    // Also after a failed download: the previous file is applied again.
    if (QFileInfo::exists(path) && co_await applyRewritten(*self, path, std::move(rewriter))) co_return true;
    co_return false;
}

} // namespace

void setProfileRediscovery(ProfileRediscovery hook) {
    rediscovery() = std::move(hook);
}

void setDirectDownloadTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds receive) {
    gConnectTimeout = connect;
    gReceiveTimeout = receive;
}

QCoro::Task<bool> updateProfile(CoreService& core, QString name, QString url) {
    // The name becomes a file name inside the home folder.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.contains(u':') ||
        name.startsWith(u'.'))
        throw std::invalid_argument("a profile name is a plain file name");
    const QString key = name + u'\n' + url;
    while (true) {
        const auto running = flights().find(&core);
        if (running == flights().end()) break;
        const std::shared_ptr<UpdateFlight> flight = running->second;
        co_await qCoro(flight.get(), &UpdateFlight::finished);
        if (flight->key == key) {
            if (flight->error) std::rethrow_exception(flight->error);
            co_return flight->result;
        }
    }
    auto flight = std::make_shared<UpdateFlight>();
    flight->key = key;
    flights()[&core] = flight;
    try {
        flight->result = co_await runUpdate(core, name, url);
    } catch (...) {
        flight->error = std::current_exception();
    }
    const auto it = flights().find(&core);
    if (it != flights().end() && it->second == flight) flights().erase(it);
    emit flight->finished();
    if (flight->error) std::rethrow_exception(flight->error);
    co_return flight->result;
}

QCoro::Task<bool> downloadProfile(ApiClient& api, QString url, QString path) {
    const bool replaced = co_await fetchProfile(api, url, path);
    if (replaced) co_await injectOptimizedNodes(path);
    co_return replaced;
}

namespace {

QCoro::Task<bool> fetchProfile(ApiClient& api, QString url, QString path) {
    if (!parsesAsUrl(url)) co_return false;
    const QString text = QUrl(url, QUrl::StrictMode).toString(QUrl::FullyEncoded);
    // Every download lands beside the profile first; the profile is replaced only by a good one.
    const QString download = path + kDownloadSuffix;
    struct Cleanup {
        QString file;
        ~Cleanup() { QFile::remove(file); }
    } cleanup{download};

    try {
        bool success = false;
        bool replaced = false;
        auto series = [&]() -> QCoro::Task<> {
            for (int attempt = 0; attempt < 3; ++attempt) {
                // Only what this try fetched may be read back: never a file of an earlier try or run.
                QFile::remove(download);
                success = co_await fetchSubscribeContent(api, text, download);
                try {
                    const std::string content = readText(download);
                    if (content.empty()) {
                        success = false;
                        continue;
                    }
                    // Reading a large profile takes a good part of a second: not on the UI thread.
                    const QString problem = co_await startOnWorker(
                        [&content, limit = profileSizeLimit()] { return profileTextProblem(content, limit); });
                    if (!problem.isEmpty()) {
                        logWarning(lcEngine()) << "subscription content refused:" << problem;
                        continue;
                    }
                    success = true;
                    replaced = moveIntoPlace(download, path);
                    co_return;
                } catch (const std::exception& e) {
                    logWarning(lcEngine()) << QString::fromUtf8(e.what());
                }
            }
        };

        co_await series();
        // The backend answered with a text but not a usable one: another address or the direct
        // download would not give a better one, unless there is no profile at all.
        if (!(success && (replaced || QFileInfo::exists(path)))) {
            if (const ProfileRediscovery hook = rediscovery())
                co_await hook();
            else
                co_await discoverApiAddress(api);
            co_await series();
            if (!(success && (replaced || QFileInfo::exists(path)))) {
                try {
                    success = co_await directDownload(text, download);
                    if (success)
                        replaced = co_await startOnWorker([download, path] { return takeDownload(download, path); });
                } catch (const std::exception& e) {
                    // Not the address: the subscription URL is a credential.
                    logWarning(lcEngine())
                        << "direct download failed:" << redactText(QString::fromUtf8(e.what()));
                }
            }
        }
        co_return replaced;
    } catch (const std::exception& e) {
        logWarning(lcEngine())
            << "profile download failed:" << redactText(QString::fromUtf8(e.what()));
        co_return false;
    }
}

} // namespace

QCoro::Task<bool> fetchSubscribeContent(ApiClient& api, QString url, QString path) {
    try {
        // Through the catalogue of backend calls, which checks the answer's shape.
        const std::string text = (co_await AccountApi(&api).fetchSubscribeContentText(url)).toStdString();
        if (text.size() > profileSizeLimit()) throw ProfileError("the subscription content is too large");
        if (!QFileInfo::exists(path)) {
            logInfo(lcEngine()) << path + QStringLiteral(" not exists create it");
            QDir().mkpath(QFileInfo(path).absolutePath());
        }
        if (writeText(path, text) && QFileInfo::exists(path)) {
            logInfo(lcEngine()) << path + QStringLiteral(" write success");
            co_return true;
        }
        logWarning(lcEngine()) << path + QStringLiteral(" write failed");
        co_return false;
    } catch (const std::exception& e) {
        logWarning(lcEngine())
            << "subscription content failed:" << redactText(QString::fromUtf8(e.what()));
        co_return false;
    }
}

QCoro::Task<> injectOptimizedNodes(QString path) {
    try {
        const QList<OptimizedIp> ips = co_await readOptimizedIps();
        if (ips.isEmpty()) co_return;
        const QString marker = translate(QStringLiteral("optimized_node"));
        // The parse and the writing take a while on a large profile; the UI thread stays free.
        const std::string result = co_await startOnWorker([path, ips, marker] {
            const std::string text = readText(path);
            const std::string out = withOptimizedNodes(text, ips, marker);
            return out == text ? std::string() : out;
        });
        if (!result.empty() && !writeText(path, result))
            logWarning(lcEngine()) << "cannot write the optimized nodes into" << path;
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "optimized nodes not added:" << QString::fromUtf8(e.what());
    }
}

QCoro::Task<bool> applyProfile(CoreService& core, QString file) {
    co_return co_await applyRewritten(core, file,
                                      [](const std::string& text) { return inlineRuleSets(text); });
}

namespace {

QCoro::Task<bool> applyRewritten(CoreService& core, QString file, ProfileRewriter rewriter) {
    QPointer<CoreService> self(&core);
    auto refresh = [&self] {
        if (self) spawn(self->refreshCoreState(), QStringLiteral("refreshCoreState"));
    };
    if (!QFileInfo::exists(file)) {
        refresh();
        co_return false;
    }
    const QString path = QFileInfo(file).absoluteFilePath();
    try {
        // Written where it was made: the text is large, and the UI thread has no use for it.
        co_await startOnWorker([path, rewriter] {
            std::string rewritten;
            try {
                const std::string text = readText(path);
                rewritten = rewriter(text);
                if (rewritten == text) return;
            } catch (const std::exception& e) {
                logWarning(lcEngine()) << "rules not rewritten:" << QString::fromUtf8(e.what());
                return;
            }
            if (!rewritten.empty() && !writeText(path, rewritten))
                logWarning(lcEngine()) << "cannot write the rewritten rules into" << path;
        });
        if (!self) co_return false;

        const bool valid = co_await self->isProfileValid(path);
        if (!self) co_return false;
        if (!valid) {
            logWarning(lcEngine()) << "the core refused the profile" << path;
            const QByteArray digest = co_await startOnWorker([path] {
                QFile f(path);
                return f.open(QIODevice::ReadOnly) ? sha256(f.readAll()) : QByteArray();
            });
            QFile::remove(path);
            // The core keeps running what it had: the user hears that the new profile was not taken.
            if (self && self->firstRefusalOf(digest)) showError(translate(QStringLiteral("profile_refused")));
            refresh();
            co_return false;
        }
        self->profileAccepted();

        int status = 0;
        try {
            const ApiResponse answer = co_await putCoreConfigs(
                self->apiClient(), Json{{"path", path.toStdString()}}, Json{{"force", false}});
            status = answer.status;
        } catch (const ApiError& e) {
            if (!e.hasResponse()) throw;
            logWarning(lcEngine()) << "config change refused:" << e.message();
            status = e.status();
        }
        logInfo(lcEngine()) << QStringLiteral("config changed ret: %1").arg(status);
        if (!self) co_return false;
        const QString name = QFileInfo(path).fileName();
        self->setProfileName(name);
        co_await setStringPreference(pref::yaml, name);
        refresh();
        co_return status == 204;
    } catch (...) {
        refresh();
        throw;
    }
}

} // namespace

} // namespace kivo

#include "Profile.moc"
