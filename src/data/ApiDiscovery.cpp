/*
 * Finds a working backend address by racing probes. discoverApiAddress deciphers the built-in
 * list, adds the configured base as a keyless IP candidate, and hands the IP group and then the
 * host-name group to raceApiCandidates. Only when both groups fail does it fetch the backup list
 * from the mirrors, one mirror at a time, and race that list's two groups the same way. Each race
 * starts one probeApiHello coroutine per candidate; they share a Race record that collects
 * finished results while the racing coroutine sleeps on NextFinished. The first live result sets
 * the client's endpoint, and probes still running afterwards finish into the shared record.
 */
#include "data/ApiDiscovery.h"

#include "base/Clock.h"
#include "base/Crypto.h"
#include "base/Logging.h"
#include "base/Spawn.h"
#include "data/ApiAddressList.h"
#include "data/ApiEndpoint.h"
#include "data/InstallSettings.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <coroutine>
#include <deque>
#include <memory>
#include <optional>

namespace kivo {
namespace {
const QString kProbePath = QStringLiteral("/api/v1/hello");
// The time limit for each mirror fetch, given to ReplyBounds for both of its time arguments.
constexpr std::chrono::milliseconds kMirrorTimeout{5000};

// One entry of an address list after its check: the address plus the key pair the probe signs
// with. The keys may be empty, as they are for the configured base.
struct Candidate {
    QString address;
    QString keyId;
    QString keySecret;
};

// A key member: absent counts as empty, any other non-text fails.
std::optional<QString> keyText(const Json& entry, const char* name) {
    auto it = entry.find(name);
    // A missing key yields an empty text rather than nullopt, so entries without keys still take
    // part in the race.
    if (it == entry.end()) return QString();
    if (!it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// The race's shared state; the probes keep it alive after the race has returned.
struct Race {
    // Results in the order the probes ended. The race reads from the front, so the earliest live
    // answer wins.
    std::deque<std::pair<Candidate, bool>> finished;
    // Probes not yet finished. It is set to the candidate count before any probe is spawned, so a
    // probe that ends during its own spawn cannot drive the count to zero too early.
    int pending = 0;
    // The suspended racing coroutine, or null while the race is running. wake clears it, so the
    // coroutine is resumed only once.
    std::coroutine_handle<> waiter;

    void wake() {
        // When nobody is waiting, the race picks up the result on its next pass over finished.
        if (!waiter) return;
        // Resumed from the event loop, never from inside the probe that just finished.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h = std::exchange(waiter, {})] { h.resume(); },
            Qt::QueuedConnection);
    }
};

// The awaiter the race sleeps on until a probe ends. It does not suspend when a result is already
// queued or no probe is left, so the loop never waits for a wake that cannot come.
struct NextFinished {
    std::shared_ptr<Race> race;
    bool await_ready() const noexcept { return !race->finished.empty() || race->pending == 0; }
    void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
    void await_resume() const noexcept {}
};

// The client is held by pointer and must outlive every probe, including probes still running after
// the race has returned.
QCoro::Task<> runProbe(std::shared_ptr<Race> race, Candidate candidate, ApiClient* client) {
    const bool alive =
        co_await probeApiHello(candidate.address, candidate.keyId, candidate.keySecret, *client);
    // The result is queued before pending drops and before the waiter wakes, so the resumed race
    // sees both the result and the new count.
    race->finished.emplace_back(std::move(candidate), alive);
    --race->pending;
    race->wake();
}

// One mirror: the text of a 200 answer, or none.
QCoro::Task<std::optional<QByteArray>> fetchMirror(QNetworkAccessManager& network, QUrl url) {
    QNetworkRequest request(url);
    QNetworkReply* reply = network.get(request);
    // The reply is released through deleteLater on every return path, including the early ones.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });
    // The address list is a small file: the API's bounds hold for it too.
    auto* bounds = new ReplyBounds(reply, kMirrorTimeout, kMirrorTimeout, kApiAnswerBounds);
    co_await reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Any cut by the bounds, any network error, or any status other than 200 gives none. The
    // status reads 0 when no HTTP answer arrived.
    if (bounds->cut() != ReplyBounds::Cut::none || reply->error() != QNetworkReply::NoError || status != 200)
        co_return std::nullopt;
    co_return bounds->takeBody();
}
} // namespace

QCoro::Task<bool> probeApiHello(QString address, QString keyId, QString keySecret, ApiClient& client) {
    const QString base = client.settings().apiBaseUrl;
    // Without a configured base there is nothing to address the probe from, so every candidate
    // counts as dead.
    if (base.isEmpty()) co_return false;
    // Addressed from the configured base so the pipeline's allow-list and substitution apply; the
    // extras make it replace the base with the candidate and sign with the candidate's keys.
    RequestOptions options;
    options.extras.insert(QStringLiteral("api-address"), address);
    options.extras.insert(QStringLiteral("api-key"), keyId);
    options.extras.insert(QStringLiteral("api-key-secret"), keySecret);
    try {
        const Json answer = co_await apiGet(client, base + kProbePath, Json::object(), std::move(options));
        // Alive only when the answer is an object whose data is exactly the boolean true. A
        // missing data, false, or data of another kind such as 1 or "true" counts as dead.
        const auto data = answer.is_object() ? answer.find("data") : answer.end();
        co_return answer.is_object() && data != answer.end() && data->is_boolean() && data->get<bool>();
    } catch (const std::exception& e) {
        logDebug(lcApi()) << "接口地址探测失败:" << redactUrl(QUrl(address))
                          << redactText(QString::fromUtf8(e.what()));
        co_return false;
    }
}

QCoro::Task<bool> raceApiCandidates(Json entries, ApiClient& client) {
    // A group that is not an array loses the race without any probe.
    if (!entries.is_array()) co_return false;
    std::vector<Candidate> candidates;
    for (const Json& entry : entries) {
        // One malformed entry fails the whole group before any probe starts.
        if (!entry.is_object() || !entry.contains("api_address") || !entry["api_address"].is_string())
            co_return false;
        const auto keyId = keyText(entry, "api_key");
        const auto keySecret = keyText(entry, "api_key_secret");
        if (!keyId || !keySecret) co_return false;
        candidates.push_back(
            {QString::fromStdString(entry["api_address"].get<std::string>()), *keyId, *keySecret});
    }
    // An empty group is a lost race with no probes.
    if (candidates.empty()) co_return false;

    auto race = std::make_shared<Race>();
    race->pending = static_cast<int>(candidates.size());
    for (auto& c : candidates)
        spawn(runProbe(race, std::move(c), &client), QStringLiteral("接口地址探测"));

    // Every queued result is drained before pending is checked, and a dead result is dropped for
    // the next one. For example, with three candidates where the first to finish is dead and the
    // second is live, the second wins even while the third is still running.
    for (;;) {
        while (!race->finished.empty()) {
            auto [candidate, alive] = std::move(race->finished.front());
            race->finished.pop_front();
            if (!alive) continue;
            client.setEndpoint({candidate.address, candidate.keyId, candidate.keySecret});
            logInfo(lcApi()) << "选用接口地址:" << redactUrl(QUrl(candidate.address));
            co_return true;
        }
        // All probes have ended and none was alive.
        if (race->pending == 0) co_return false;
        co_await NextFinished{race};
    }
}

QCoro::Task<QString> fetchBackupApiList(InstallSettings settings) {
    const QStringList mirrors = settings.mirrorUrls;
    const QString key = settings.secrets.addressListKey;
    // A network manager local to this coroutine frame, used for every mirror fetch.
    QNetworkAccessManager network;
    // Mirrors are tried in order, one at a time; the first that yields a deciphered text ends the
    // loop.
    for (const QString& mirror : mirrors) {
        const auto text = co_await fetchMirror(network, QUrl(mirror));
        if (!text || text->trimmed().isEmpty()) {
            logDebug(lcApi()) << "备用地址列表不可用:" << redactUrl(QUrl(mirror));
            continue;
        }
        // A file that does not decipher is as good as none: the next mirror may hold a sound copy.
        const auto plain = aesDecrypt(QString::fromLatin1(text->trimmed()), key);
        if (!plain) {
            logDebug(lcApi()) << "备用地址列表无法解密:" << redactUrl(QUrl(mirror));
            continue;
        }
        co_return *plain;
    }
    // No mirror delivered, and the empty text tells the caller to stop.
    co_return QString();
}

QCoro::Task<> discoverApiAddress(ApiClient& client) {
    const InstallSettings settings = client.settings();
    const auto plain = aesDecrypt(settings.secrets.addressList, settings.secrets.addressListKey);
    if (!plain) {
        logWarning(lcApi()) << "内置接口地址列表无法解密";
        co_return;
    }
    auto builtIn = splitAddressList(*plain);
    if (!builtIn) {
        logWarning(lcApi()) << "内置接口地址列表格式错误";
        co_return;
    }
    // The configured base joins the IP group with empty keys, so it competes with the built-in IP
    // addresses in the first race.
    builtIn->ips.push_back(
        Json{{"api_address", settings.apiBaseUrl.toStdString()}, {"api_key", ""}, {"api_key_secret", ""}});
    if (co_await raceApiCandidates(builtIn->ips, client)) co_return;
    // Host names are raced only after every IP candidate has failed.
    if (co_await raceApiCandidates(builtIn->domains, client)) co_return;

    // The backup list is fetched only after both built-in groups have lost.
    const QString backupText = co_await fetchBackupApiList(settings);
    if (backupText.isEmpty()) {
        logWarning(lcApi()) << "没有可用的接口地址, 继续使用当前地址";
        co_return;
    }
    const auto backup = splitAddressList(backupText);
    if (!backup) {
        logWarning(lcApi()) << "备用接口地址列表格式错误";
        co_return;
    }
    if (co_await raceApiCandidates(backup->ips, client)) co_return;
    if (co_await raceApiCandidates(backup->domains, client)) co_return;
    logWarning(lcApi()) << "没有可用的接口地址, 继续使用当前地址";
}

void installApiRediscovery(ApiClient& client) {
    // The hook captures the client by reference, so the client must outlive every rediscovery the
    // hook starts.
    client.setRediscoveryHook([&client]() -> QCoro::Task<> { co_await discoverApiAddress(client); });
}

} // namespace kivo
