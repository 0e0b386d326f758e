/*
 * Measures this computer's own download speed, with no proxy, against the speed-test service whose
 * two addresses the client is built with. measureBaselineSpeed drives SpeedTestClient in order.
 * fetchConfig reads the client position and the test settings, fetchServers lists the servers
 * sorted by distance from that position, bestServers times a latency file on the nearest few and
 * re-sorts them by latency, and downloadMbps runs parallel streams of image files from the first
 * of them. Each step builds its own network manager. A failed set-up gives 0, and a failed
 * download gives the fallback speed.
 */
#include "engine/SpeedTest.h"

#include "base/Clock.h"
#include "base/Logging.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace kivo {
namespace {

using Later = void (*)(QObject*);
void deleteSoon(QObject* o) {
    if (o) o->deleteLater();
}
// A reply finishes inside its own abort; the frame that awaits it may end right then, so replies and
// their manager are deleted only once control is back in the event loop.
using Owned = std::unique_ptr<QObject, Later>;

// make lets a caller supply the manager, and a plain one is built otherwise. Redirects are not
// followed, so a 3xx answer fails the 200 check in fetchDocument.
std::unique_ptr<QNetworkAccessManager, Later> newNetwork(const NetworkMaker& make) {
    std::unique_ptr<QNetworkAccessManager, Later> network(make ? make() : new QNetworkAccessManager,
                                                          deleteSoon);
    // The baseline is this computer's own line: never through a proxy.
    network->setProxy(QNetworkProxy::NoProxy);
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return network;
}

void abortSoon(QNetworkReply* reply) {
    // Queued to the event loop, so the reply's finish is not delivered from inside the slot that
    // asked for the abort.
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

int httpStatus(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool webAddress(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// A small document of the network, whole, within `timeout`.
QCoro::Task<QByteArray> fetchDocument(QNetworkAccessManager& network, QUrl url,
                                      std::chrono::milliseconds timeout) {
    if (!webAddress(url)) throw SpeedTestError("no usable address: " + url.toString().toStdString());
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    Owned owned(reply, deleteSoon);
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    Clock::makePrecise(timer);
    // The slot lives in reply's context and goes away with it. timedOut is tested first
    // afterwards, so a timeout is reported as such and not as the abort error it causes.
    QObject::connect(&timer, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        abortSoon(reply);
    });
    timer.start(Clock::scaledTimeout(timeout));
    co_await reply;
    timer.stop();
    if (timedOut) throw SpeedTestError("no answer in time from " + redactUrl(url).toStdString());
    // Any status but 200 fails, a redirect included; the status reads 0 when no HTTP answer came.
    if (reply->error() != QNetworkReply::NoError || httpStatus(reply) != 200)
        throw SpeedTestError("HTTP " + std::to_string(httpStatus(reply)) + " " +
                             reply->errorString().toStdString());
    co_return reply->readAll();
}

double number(const QXmlStreamAttributes& a, QLatin1String name, double fallback = 0) {
    bool ok = false;
    const double v = a.value(name).toDouble(&ok);
    // NaN and infinities count as unreadable, so a bad coordinate becomes the fallback and never
    // enters a distance.
    return ok && std::isfinite(v) ? v : fallback;
}

int count(const QXmlStreamAttributes& a, QLatin1String name, int fallback, int low, int high) {
    bool ok = false;
    const int v = a.value(name).toInt(&ok);
    // Only a parsed value is clamped, and an unreadable one keeps the fallback. For example,
    // threadcount="99" becomes the high bound, while threadcount="x" keeps the current value.
    return ok ? std::clamp(v, low, high) : fallback;
}

double distanceKm(double lat1, double lon1, double lat2, double lon2) {
    constexpr double radius = 6371;
    const auto rad = [](double d) { return d * std::numbers::pi / 180; };
    const double dlat = rad(lat2 - lat1);
    const double dlon = rad(lon2 - lon1);
    const double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
                     std::cos(rad(lat1)) * std::cos(rad(lat2)) * std::sin(dlon / 2) * std::sin(dlon / 2);
    // The haversine great-circle distance on a 6371 km sphere. For example, two points one degree
    // of latitude apart on one meridian give 2π·6371/360 ≈ 111.2 km.
    return 2 * radius * std::atan2(std::sqrt(h), std::sqrt(1 - h));
}

QUrl besideServer(const SpeedTestServer& server, const QString& file, const QString& tag) {
    // The file is resolved against the server's address, so for a url ending in
    // /speedtest/upload.php it becomes /speedtest/latency.txt. setQuery then replaces any query
    // with x=tag alone.
    QUrl url = server.url.resolved(QUrl(file));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("x"), tag);
    url.setQuery(query);
    return url;
}

// The download's shared state: the files still to fetch, the bytes so far, the streams' replies.
struct DownloadRun {
    QList<QUrl> files;
    // The shared index every stream takes its next file from, so no file is fetched twice. The
    // streams run on one event loop, so the post-increment needs no lock.
    int next = 0;
    qint64 bytes = 0;
    qint64 startMs = 0;
    // The planned test length; once it has passed, the streams stop starting new files.
    qint64 lengthMs = 0;
    bool timedOut = false;
    // The replies in flight, kept so the cap timer can abort them; a deleted reply reads as null
    // through its QPointer.
    QList<QPointer<QNetworkReply>> active;
};

QCoro::Task<> runStream(std::shared_ptr<DownloadRun> run, QNetworkAccessManager* network) {
    // Time is checked only before a file starts. A running file completes, so the run can last
    // past lengthMs until the cap timer aborts it.
    while (!run->timedOut && run->next < run->files.size() &&
           Clock::steadyMs() - run->startMs < run->lengthMs) {
        QNetworkRequest request(run->files[run->next++]);
        QNetworkReply* reply = network->get(request);
        Owned owned(reply, deleteSoon);
        run->active << reply;
        // Only a file the server really sends counts, never the text of an error page.
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [run, reply] {
            const qint64 n = reply->readAll().size();
            if (httpStatus(reply) == 200) run->bytes += n;
        });
        co_await reply;
        // Counts what arrived after the last readyRead; readyRead already drained the earlier
        // parts with readAll, so no byte is counted twice.
        if (httpStatus(reply) == 200) run->bytes += reply->readAll().size();
        run->active.removeAll(reply);
    }
}

} // namespace

SpeedTestConfig parseSpeedTestConfig(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    SpeedTestConfig config;
    bool sawSettings = false;
    while (!reader.atEnd()) {
        reader.readNext();
        // Only start elements matter. An attribute missing from them leaves the SpeedTestConfig
        // default, because each fallback is the current value.
        if (!reader.isStartElement()) continue;
        const QStringView name = reader.name();
        const QXmlStreamAttributes a = reader.attributes();
        if (name == QLatin1String("settings")) {
            sawSettings = true;
        } else if (name == QLatin1String("client")) {
            config.lat = number(a, QLatin1String("lat"));
            config.lon = number(a, QLatin1String("lon"));
        } else if (name == QLatin1String("server-config")) {
            config.threads =
                count(a, QLatin1String("threadcount"), config.threads, 1, SpeedTestClient::kMaxStreams);
            const QStringList ids =
                a.value(QLatin1String("ignoreids")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (const QString& id : ids)
                config.ignoreIds.insert(id.trimmed());
        } else if (name == QLatin1String("download")) {
            config.testLengthSecs = count(a, QLatin1String("testlength"), config.testLengthSecs, 1, 30);
            config.threadsPerUrl = count(a, QLatin1String("threadsperurl"), config.threadsPerUrl, 1, 8);
        }
    }
    // Without a settings element the document is not taken as a configuration, even when it is
    // well-formed XML; empty input fails this way too.
    if (reader.hasError() || !sawSettings)
        throw SpeedTestError("the speed-test configuration does not read: " +
                             reader.errorString().toStdString());
    return config;
}

QList<SpeedTestServer> parseSpeedTestServers(const QByteArray& xml, const SpeedTestConfig& config) {
    QXmlStreamReader reader(xml);
    QList<SpeedTestServer> servers;
    bool sawList = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) continue;
        if (reader.name() == QLatin1String("servers")) sawList = true;
        if (reader.name() != QLatin1String("server")) continue;
        const QXmlStreamAttributes a = reader.attributes();
        SpeedTestServer s;
        s.id = a.value(QLatin1String("id")).toString();
        s.name = a.value(QLatin1String("name")).toString();
        s.sponsor = a.value(QLatin1String("sponsor")).toString();
        s.url = QUrl(a.value(QLatin1String("url")).toString());
        s.lat = number(a, QLatin1String("lat"));
        s.lon = number(a, QLatin1String("lon"));
        // Addresses from the network are used only as web addresses.
        if (!webAddress(s.url) || config.ignoreIds.contains(s.id)) continue;
        s.distanceKm = distanceKm(config.lat, config.lon, s.lat, s.lon);
        servers << s;
    }
    if (reader.hasError() || !sawList)
        throw SpeedTestError("the speed-test server list does not read: " +
                             reader.errorString().toStdString());
    std::stable_sort(servers.begin(), servers.end(),
                     [](const auto& a, const auto& b) { return a.distanceKm < b.distanceKm; });
    return servers;
}

SpeedTestClient::SpeedTestClient(QUrl configUrl, QUrl serversUrl, NetworkMaker makeNetwork)
    : configUrl_(std::move(configUrl))
    , serversUrl_(std::move(serversUrl))
    , makeNetwork_(std::move(makeNetwork)) {}

QCoro::Task<SpeedTestConfig> SpeedTestClient::fetchConfig() {
    auto network = newNetwork(makeNetwork_);
    const QByteArray xml = co_await fetchDocument(*network, configUrl_, kListTimeout);
    co_return parseSpeedTestConfig(xml);
}

QCoro::Task<QList<SpeedTestServer>> SpeedTestClient::fetchServers(SpeedTestConfig config) {
    auto network = newNetwork(makeNetwork_);
    const QByteArray xml = co_await fetchDocument(*network, serversUrl_, kListTimeout);
    QList<SpeedTestServer> servers = parseSpeedTestServers(xml, config);
    if (servers.isEmpty()) throw SpeedTestError("the speed-test server list names no usable server");
    co_return servers;
}

QCoro::Task<QList<SpeedTestServer>> SpeedTestClient::bestServers(QList<SpeedTestServer> servers) {
    auto network = newNetwork(makeNetwork_);
    // Only the nearest kRankedServers are timed, or fewer when the list is shorter.
    QList<SpeedTestServer> ranked = servers.mid(0, kRankedServers);
    bool anyAnswered = false;
    for (SpeedTestServer& server : ranked) {
        qint64 total = 0;
        for (int i = 0; i < kLatencyTries; ++i) {
            const qint64 start = Clock::steadyMs();
            bool answered = false;
            try {
                const QByteArray text =
                    co_await fetchDocument(*network,
                                           besideServer(server, QStringLiteral("latency.txt"),
                                                        QStringLiteral("%1.%2").arg(Clock::nowMs()).arg(i)),
                                           kLatencyTimeout);
                answered = text.trimmed() == "test=test";
            } catch (const SpeedTestError&) {
            }
            // A failed or wrong answer costs kFailedLatencyMs. For example, with three tries of 40
            // ms, 60 ms and a failure, the latency is (100 + kFailedLatencyMs) / 3 in integer
            // division.
            total += answered ? Clock::steadyMs() - start : kFailedLatencyMs;
            anyAnswered = anyAnswered || answered;
        }
        server.latencyMs = total / kLatencyTries;
    }
    // One answered try on any server is enough; a server that never answered keeps the penalty as
    // its latency.
    if (!anyAnswered) throw SpeedTestError("no speed-test server answered");
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.latencyMs < b.latencyMs; });
    co_return ranked;
}

QCoro::Task<double> SpeedTestClient::downloadMbps(SpeedTestServer server, SpeedTestConfig config,
                                                  std::chrono::milliseconds cap) {
    auto network = newNetwork(makeNetwork_);
    auto run = std::make_shared<DownloadRun>();
    // Each size is listed threadsPerUrl times, each copy with its own tag. For example, two sizes
    // and threadsPerUrl 2 give four files, with both copies of the first size first.
    for (int size : kImageSizes)
        for (int i = 0; i < config.threadsPerUrl; ++i)
            run->files << besideServer(server, QStringLiteral("random%1x%1.jpg").arg(size),
                                       QStringLiteral("%1.%2").arg(Clock::nowMs()).arg(i));
    run->startMs = Clock::steadyMs();
    run->lengthMs = qint64(config.testLengthSecs) * 1000;

    QTimer capTimer;
    capTimer.setSingleShot(true);
    Clock::makePrecise(capTimer);
    QObject::connect(&capTimer, &QTimer::timeout, &capTimer, [run] {
        run->timedOut = true;
        for (const auto& reply : run->active)
            if (reply) abortSoon(reply);
    });
    // The cap bounds the whole run, independently of lengthMs. When it fires, every reply still in
    // flight is aborted and the result is a SpeedTestTimeout.
    capTimer.start(Clock::scaled(cap));

    std::vector<QCoro::Task<>> streams;
    for (int i = 0; i < std::clamp(config.threads, 1, kMaxStreams); ++i)
        streams.push_back(runStream(run, network.get()));
    // Every stream is started before the first await, and awaiting them in turn returns once the
    // last one has ended.
    for (auto& stream : streams)
        co_await std::move(stream);
    capTimer.stop();

    if (run->timedOut) throw SpeedTestTimeout("the speed test ran past its time limit");
    // At least 1 ms, so the rate below never divides by zero.
    const qint64 elapsed = std::max<qint64>(1, Clock::steadyMs() - run->startMs);
    if (run->bytes <= 0) throw SpeedTestError("the speed-test server sent nothing");
    // Bits over seconds: for example, 25,000,000 bytes in 10,000 ms give 200 / 10 = 20 Mbit/s.
    co_return double(run->bytes) * 8 / 1e6 / (double(elapsed) / 1000);
}

QCoro::Task<double> measureBaselineSpeed(SpeedTestClient& client) {
    SpeedTestConfig config;
    QList<SpeedTestServer> best;
    try {
        config = co_await client.fetchConfig();
        best = co_await client.bestServers(co_await client.fetchServers(config));
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "speed test set-up failed:" << QString::fromUtf8(e.what());
        // A failed set-up returns 0, unlike a failed download below, which returns the fallback
        // speed.
        co_return 0.0;
    }
    double mbps = kBaselineFallbackMbps;
    try {
        // best is not empty here, because bestServers throws when no server answered and
        // fetchServers throws when none is listed.
        logInfo(lcEngine()) << "speed test server" << best.first().sponsor << best.first().name
                            << redactUrl(best.first().url) << best.first().latencyMs << "ms";
        mbps = co_await client.downloadMbps(best.first(), config, kBaselineTimeout);
        logInfo(lcEngine()) << "speed test download" << mbps << "Mbit/s";
    } catch (const std::exception& e) {
        logWarning(lcEngine()) << "speed test download failed, using" << kBaselineFallbackMbps
                               << "Mbit/s:" << QString::fromUtf8(e.what());
        mbps = kBaselineFallbackMbps;
    }
    // Megabits divided by 8 give megabytes per second; for example, 20 Mbit/s returns 2.5.
    co_return mbps / 8;
}

} // namespace kivo
