#pragma once

// What the client benchmarks share: a display, the dev backend on the dev settings' port, a time
// server that answers at once, a settings file and data folders for the client, and one client run
// with its frame marks and peak memory. Runs inside the latency lab: the client's start-up ends the
// processes on the core's fixed ports, and only the lab's own loopback keeps that from reaching
// other programs of this machine.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kivo::bench {

// A client build measured: this build's, or a copy of an earlier build's (KIVO_BENCH_BEFORE).
struct Contender {
    QString name;    // "this build", "before"
    QString program; // the executable
};

struct Run {
    std::map<QString, double> frames; // mark -> ms since exec
    qint64 peakRssKb = 0;             // VmHWM
    bool finished = false;            // ended by itself (after its quit mark)
};

class ClientRig {
public:
    // Starts Xvfb when there is no display, the time server and the dev backend over `data` (a
    // file; empty: the demo data).
    explicit ClientRig(const QString& data = {});
    ~ClientRig();
    bool ok() const { return ok_; }
    QString buildDir() const;
    QString displayNote() const { return displayNote_; }
    // The renderer both programs draw with: the client's choice, which the empty window makes too.
    static QString rendererNote();
    // The machine's load averages (1, 5, 15 min), to print beside the figures.
    static QString loadNote();

    // A data folder: empty (a first start), or signed in as the demo user with the terms agreed.
    QString dataFolder(const QString& name, bool signedIn);
    // Another data folder with the files of `from` (its key and sealed values among them): the
    // values are sealed with the key this process read first, so a second signed-in folder is a
    // copy of the first.
    QString copyOfFolder(const QString& name, const QString& from);

    // Starts `program` with the client's environment, KIVO_BENCH_FRAMES = quitAfter and the exec
    // time; reads its frame lines until it ends or `limitMs` passed (then it is ended), reading its
    // VmHWM last of all. With `whileRunning`, called every 100 ms with the process id, true ends it.
    Run run(const QString& program, const QStringList& arguments, const QString& dataFolder,
            const QString& quitAfter, int limitMs, const std::function<bool(qint64 pid, const Run&)>& whileRunning = {});

    QString client() const;
    // The clients to measure in each round: this build's, and when KIVO_BENCH_BEFORE names an
    // earlier build's executable, that one too, in the same rounds so both meet the same load.
    std::vector<Contender> contenders() const;
    QString emptyWindow() const;
    // What `run` gives a program: the display, the data folder, the settings, the fake commands.
    QProcessEnvironment environment(const QString& dataFolder) const;

private:
    bool startDisplay();
    bool startBackend(const QString& data);

    QTemporaryDir dir_;
    std::unique_ptr<QProcess> xvfb_;
    std::unique_ptr<QProcess> backend_;
    std::unique_ptr<QThread> ntp_; // answers on a loop of its own: the rig waits blocking
    QString ntpAddress_;
    QString display_;
    QString settings_;
    QString displayNote_;
    bool ok_ = false;
};

double median(std::vector<double> values);
// VmHWM of a running process in kB, 0 when it cannot be read.
qint64 peakRssKb(qint64 pid);

} // namespace kivo::bench
