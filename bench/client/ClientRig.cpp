/*
 * Sets up everything a client benchmark run needs and then runs programs in it. The constructor
 * works in a fixed order: a temporary folder, a time server on its own thread (the constructor
 * blocks until it has the server's address), a copy of the build's settings that points at that
 * server, then a display and the dev backend. ok() is true only when every step succeeded.
 * dataFolder and copyOfFolder prepare client data folders inside the temporary folder, and
 * environment turns the display, settings and build paths into a process environment. run starts a
 * program with that environment and collects its "frame" lines and peak memory.
 */
#include "ClientRig.h"

#include "../common/Clocks.h"

#include "base/Json.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "support/NtpServer.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <future>

namespace kivo::bench {
namespace {

// Waits for a line starting with `prefix` on the process's output; the line, or empty.
QByteArray waitForLine(QProcess& p, const QByteArray& prefix, int ms) {
    // Drains every complete line before waiting again and drops lines that do not match. Each wait
    // lasts up to 100 ms, so the deadline can be overrun by about that much.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        while (p.canReadLine()) {
            const QByteArray line = p.readLine().trimmed();
            if (line.startsWith(prefix)) return line;
        }
        // This is checked after the drain, so a matching line written just before the process
        // exited is still returned.
        if (p.state() == QProcess::NotRunning) return {};
        p.waitForReadyRead(100);
    }
    return {};
}

} // namespace

// Takes the values by copy so that sorting leaves the caller's vector alone. For example, {3,1,2}
// sorts to 1,2,3 and gives values[1] = 2, while {4,1,3,2} gives (2+3)/2 = 2.5.
double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Once the process is gone its status file cannot be opened, so the result is 0. run relies on
// this and keeps an earlier reading in that case.
qint64 peakRssKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// The checks run in order: QSG_RHI_BACKEND wins over QT_QUICK_BACKEND, and only with neither set
// does the presence of a render node under /dev/dri decide.
QString ClientRig::rendererNote() {
    const QByteArray rhi = qgetenv("QSG_RHI_BACKEND");
    const QByteArray quick = qgetenv("QT_QUICK_BACKEND");
    if (!rhi.isEmpty()) return QStringLiteral("QSG_RHI_BACKEND=%1 (both programs)").arg(QString::fromLatin1(rhi));
    if (!quick.isEmpty()) return QStringLiteral("QT_QUICK_BACKEND=%1 (both programs)").arg(QString::fromLatin1(quick));
    // QDir::System is needed because device nodes are not regular files and would not be listed
    // otherwise.
    if (QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty())
        return QStringLiteral("Qt Quick's software renderer (no GPU; both programs)");
    return QStringLiteral("Qt's default (a GPU; both programs)");
}

QString ClientRig::loadNote() {
    QFile f(QStringLiteral("/proc/loadavg"));
    // Gives the first three space-separated fields of /proc/loadavg, the 1, 5 and 15 minute
    // averages, or "unknown" when the file is unreadable or shorter than that.
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() >= 3 ? QString::fromLatin1(parts[0] + ' ' + parts[1] + ' ' + parts[2]) : QStringLiteral("unknown");
}

QString ClientRig::buildDir() const { return QString::fromUtf8(KIVO_BENCH_BUILD_DIR); }
QString ClientRig::client() const {
    // KIVO_BENCH_CLIENT names another build of the client (a copy from before a change), run with
    // this build's assets and fakes.
    const QString other = qEnvironmentVariable("KIVO_BENCH_CLIENT");
    return other.isEmpty() ? buildDir() + QStringLiteral("/kivovpn") : other;
}
std::vector<Contender> ClientRig::contenders() const {
    // "this build" is always at index 0, and "before" is appended only when KIVO_BENCH_BEFORE is
    // set.
    std::vector<Contender> all{{QStringLiteral("this build"), client()}};
    const QString before = qEnvironmentVariable("KIVO_BENCH_BEFORE");
    if (!before.isEmpty()) all.push_back({QStringLiteral("before"), before});
    return all;
}
QString ClientRig::emptyWindow() const {
    return buildDir() + QStringLiteral("/bench/client/bench_empty_window");
}

ClientRig::ClientRig(const QString& data) {
    // If the temporary folder could not be made, nothing is started and ok_ stays false.
    if (!dir_.isValid()) return;
    std::promise<QString> address;
    // The NtpServer lives and answers on this thread's own event loop, which runs until the
    // destructor calls quit.
    ntp_.reset(QThread::create([&address] {
        test::NtpServer ntp;
        address.set_value(ntp.address());
        QEventLoop().exec();
    }));
    ntp_->start();
    // Blocks until the thread has set the address. The promise lives on this stack frame, and the
    // thread does not touch it again after set_value.
    ntpAddress_ = address.get_future().get();
    // The dev settings with a time server that answers at once: without internet access the clock
    // check would wait for each public one in turn.
    QFile in(buildDir() + QStringLiteral("/kivovpn-settings.json"));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no settings in %s: build the client first\n", qPrintable(buildDir()));
        return;
    }
    Json settings = Json::parse(in.readAll().toStdString());
    // Replaces the settings' whole list of time servers with the local one alone.
    settings["ntpServers"] = Json::array({ntpAddress_.toStdString()});
    // settings_ is set only once the build's settings have been read; startBackend and environment
    // both use this path.
    settings_ = dir_.filePath(QStringLiteral("settings.json"));
    QFile out(settings_);
    if (!out.open(QIODevice::WriteOnly)) return;
    out.write(QByteArray::fromStdString(settings.dump(2)));
    out.close();
    // The && means the backend is not started when no display could be had.
    ok_ = startDisplay() && startBackend(data);
}

ClientRig::~ClientRig() {
    ntp_->quit();
    ntp_->wait();
    // The backend is stopped before Xvfb. Each process gets up to 3 s to end after terminate
    // before it is killed, and the last wait reaps a killed process. A null entry, for example
    // Xvfb when DISPLAY was already set, is skipped.
    for (auto* p : {backend_.get(), xvfb_.get()}) {
        if (!p) continue;
        p->terminate();
        if (!p->waitForFinished(3000)) p->kill();
        p->waitForFinished(1000);
    }
}

bool ClientRig::startDisplay() {
    // An existing DISPLAY is used as it is, and xvfb_ then stays null.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        display_ = qEnvironmentVariable("DISPLAY");
        displayNote_ = QStringLiteral("the display %1").arg(display_);
        return true;
    }
    // -displayfd 1: Xvfb picks a free display and writes its number once it is ready. -noreset: by
    // default the server sets itself up anew when its last client goes, and a client connecting
    // in that moment (the next run, started as the last one ended) waited for its setup reply for
    // ever, its request unread.
    xvfb_ = std::make_unique<QProcess>();
    xvfb_->setProcessChannelMode(QProcess::SeparateChannels);
    xvfb_->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                          QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!xvfb_->waitForStarted(5000)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return false;
    }
    QElapsedTimer t;
    t.start();
    QByteArray number;
    // Keeps reading until a newline arrives, 10 s pass or Xvfb exits. An output of "99\n" ends the
    // loop and yields the display ":99".
    while (t.elapsed() < 10000 && !number.endsWith('\n') && xvfb_->state() == QProcess::Running) {
        xvfb_->waitForReadyRead(100);
        number += xvfb_->readAllStandardOutput();
    }
    // Empty output means Xvfb timed out or exited before naming a display.
    if (number.trimmed().isEmpty()) {
        std::fprintf(stderr, "Xvfb gave no display\n");
        return false;
    }
    display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    displayNote_ = QStringLiteral("Xvfb %1").arg(display_);
    return true;
}

bool ClientRig::startBackend(const QString& data) {
    // The dev settings' own port: inside the lab this loopback is ours alone.
    const Json settings = [this] {
        QFile f(settings_);
        f.open(QIODevice::ReadOnly);
        return Json::parse(f.readAll().toStdString());
    }();
    const QUrl api(QString::fromStdString(settings.value("apiBaseUrl", std::string())));
    backend_ = std::make_unique<QProcess>();
    // The backend's stderr goes straight to this process's stderr, while its stdout stays readable
    // for waitForLine.
    backend_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString demoData = QString::fromUtf8(KIVO_BENCH_SOURCE_DIR) + QStringLiteral("/devbackend/demo-data.json");
    backend_->start(buildDir() + QStringLiteral("/kivo-devbackend"),
                    {QStringLiteral("--settings"), settings_, QStringLiteral("--data"),
                     data.isEmpty() ? demoData : data, QStringLiteral("--port"), QString::number(api.port()),
                     QStringLiteral("--exit-with-stdin")});
    // Start-up counts as done only when a line beginning with "listening" arrives within 10 s.
    if (waitForLine(*backend_, "listening", 10000).isEmpty()) {
        std::fprintf(stderr, "the dev backend did not start on port %d\n", api.port());
        return false;
    }
    return true;
}

QString ClientRig::dataFolder(const QString& name, bool signedIn) {
    const QString folder = dir_.filePath(name);
    // An unsigned folder is just an empty directory: the client's first start.
    QDir().mkpath(folder);
    if (!signedIn) return folder;
    // The sign-in's values are sealed with the key the data folder keeps: written as the client
    // would, with that folder as its own.
    qputenv("KIVOVPN_DATA_DIR", folder.toUtf8());
    // Points this process's preference store at the folder's preferences.json, so the writes below
    // land in the client's file.
    resetPreferenceStoreForTests(QDir(folder).filePath(QStringLiteral("preferences.json")));
    test::runTask([]() -> QCoro::Task<> {
        co_await setStringPreference(QString::fromLatin1(pref::token), QStringLiteral("demo-token-0001"));
        co_await setStringPreference(QString::fromLatin1(pref::auth_data), QStringLiteral("demo-auth-0001"));
        co_await setPreference(QString::fromLatin1(pref::AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE), true);
        co_await (co_await getPreferenceStore())->flush();
    });
    // Afterwards the store is moved to a file of the rig's own, so no later preference write from
    // this process reaches a client folder.
    qunsetenv("KIVOVPN_DATA_DIR");
    resetPreferenceStoreForTests(dir_.filePath(QStringLiteral("rig-preferences.json")));
    return folder;
}

QString ClientRig::copyOfFolder(const QString& name, const QString& from) {
    const QString folder = dir_.filePath(name);
    QDir().mkpath(folder);
    const QDir source(from);
    // Only the top-level files are copied. QFile::copy does not overwrite, so a name used twice
    // keeps the older files.
    for (const QString& file : source.entryList(QDir::Files))
        QFile::copy(source.filePath(file), QDir(folder).filePath(file));
    return folder;
}

QProcessEnvironment ClientRig::environment(const QString& dataFolder) const {
    // Starts from this process's environment.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    // QT_QPA_PLATFORM is removed so a platform set for the benchmark process does not reach the
    // client, which then draws on DISPLAY.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("KIVOVPN_DATA_DIR"), dataFolder);
    env.insert(QStringLiteral("KIVOVPN_SETTINGS"), settings_);
    // A client copied elsewhere (an earlier build's) finds this build's core and assets.
    env.insert(QStringLiteral("KIVOVPN_CORE_DIR"), buildDir());
    env.insert(QStringLiteral("KIVOVPN_ASSETS_DIR"), buildDir() + QStringLiteral("/assets"));
    // The Windows commands the client runs are the fakes, the system proxy a file of the run.
    env.insert(QStringLiteral("PATH"), buildDir() + QStringLiteral("/fakewin/bin:") + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("KIVO_FAKEWIN_REGISTRY"), QDir(dataFolder).filePath(QStringLiteral("registry.json")));
    env.insert(QStringLiteral("KIVO_FAKEWIN_LOG"), QDir(dataFolder).filePath(QStringLiteral("commands.log")));
    return env;
}

Run ClientRig::run(const QString& program, const QStringList& arguments, const QString& dataFolder,
                   const QString& quitAfter, int limitMs,
                   const std::function<bool(qint64, const Run&)>& whileRunning) {
    QProcessEnvironment env = environment(dataFolder);
    // The frame mark after which the program quits, such as "splash", "home" or "window"; "none"
    // never matches, so the process ends by the callback or the limit.
    env.insert(QStringLiteral("KIVO_BENCH_FRAMES"), quitAfter);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // Appends, so every run in one data folder adds to the same stderr.log.
    p.setStandardErrorFile(QDir(dataFolder).filePath(QStringLiteral("stderr.log")), QIODevice::Append);
    // The exec time, taken just before the start: the fork and exec count for both programs alike.
    env.insert(QStringLiteral("KIVO_BENCH_EXEC_NS"), QString::number(wallNanos()));
    // The environment is set a second time so that the timestamp is taken as late as possible
    // before start.
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Run r;
    // A program that does not start yields an empty Run, and finished stays false.
    if (!p.waitForStarted(5000)) return r;
    const qint64 pid = p.processId();
    QElapsedTimer t;
    t.start();
    bool ended = false;
    while (t.elapsed() < limitMs) {
        p.waitForReadyRead(100);
        while (p.canReadLine()) {
            // A line "frame home 812.3" stores frames["home"] = 812.3. Other lines are ignored,
            // and a repeated mark overwrites the earlier value.
            const QList<QByteArray> f = p.readLine().trimmed().split(' ');
            if (f.size() == 3 && f[0] == "frame") r.frames[QString::fromLatin1(f[1])] = f[2].toDouble();
        }
        // Output is read before this check, so frame lines written just before exit are kept.
        if (p.state() == QProcess::NotRunning) {
            ended = true;
            break;
        }
        // VmHWM only grows, so the latest nonzero reading is the peak, and a 0 from a vanished
        // process does not erase it.
        if (const qint64 kb = peakRssKb(pid)) r.peakRssKb = kb;
        if (whileRunning && whileRunning(pid, r)) break;
    }
    if (!ended) {
        // The peak is read once more before stopping the process, since it cannot be read after it
        // is gone.
        if (const qint64 kb = peakRssKb(pid)) r.peakRssKb = kb;
        p.terminate();
        if (!p.waitForFinished(5000)) p.kill();
        p.waitForFinished(2000);
    }
    // finished is true only for a process that ended by itself with code 0. A stop by the callback
    // or by the limit leaves it false.
    r.finished = ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return r;
}

} // namespace kivo::bench
