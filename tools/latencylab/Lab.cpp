/*
 * Builds a two-sided network lab and runs a command in it. setUp creates two anonymous network
 * namespaces, each with a TUN device, plus routes, node listeners and a Unix control socket, and
 * records the run in lab.json. run loops on epoll: it moves packets between the TUN devices
 * through the DelayLine, accepts probes, answers control lines and reaps children until a stop
 * signal arrives or the command exits. tearDown ends every process left in either namespace,
 * closes the descriptors and removes the run folder. setUp also sweeps up folders that dead labs
 * left behind.
 */
#include "Lab.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sched.h>
#include <set>
#include <sstream>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kivolab {
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The start time of a process (clock ticks since boot), which tells a live lab from a new process
// that reuses a dead one's id.
std::string startTimeOf(pid_t pid) {
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    // The command name in field 2 may itself contain ')' or spaces, so parsing starts after the
    // last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Field 22 of stat; the text after ") " starts at field 3.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    // A process that no longer exists yields empty text.
    return field;
}

std::string namespaceId(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    // Device and inode together identify a namespace, so two paths naming the same namespace give
    // the same text.
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string namespaceIdOfFd(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::vector<pid_t> allProcesses() {
    std::vector<pid_t> pids;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* entry = readdir(dir)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            // Only names made entirely of digits are pids. Names like self make strtol stop before
            // the end and are skipped.
            if (end && *end == '\0' && pid > 0) pids.push_back(pid_t(pid));
        }
        closedir(dir);
    }
    return pids;
}

bool environHas(pid_t pid, const std::string& entry) {
    const std::string env = readText("/proc/" + std::to_string(pid) + "/environ");
    std::size_t start = 0;
    while (start < env.size()) {
        const auto end = env.find('\0', start);
        // The environment holds NUL-separated entries, and the whole entry must match, so
        // KIVOLAB_RUN=ab does not match KIVOLAB_RUN=abc.
        if (env.compare(start, (end == std::string::npos ? env.size() : end) - start, entry) == 0)
            return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// Processes in the given network namespaces; with `marker`, only those whose environment holds it.
std::vector<pid_t> membersOf(const std::set<std::string>& namespaces, const std::string& marker) {
    std::vector<pid_t> found;
    for (pid_t pid : allProcesses()) {
        // The lab itself is left out so it never signals itself.
        if (pid == getpid()) continue;
        if (!namespaces.count(namespaceId("/proc/" + std::to_string(pid) + "/ns/net"))) continue;
        if (!marker.empty() && !environHas(pid, marker)) continue;
        found.push_back(pid);
    }
    return found;
}

void reapAny() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// SIGTERM, a grace period, then SIGKILL for whatever still runs.
void endProcesses(const std::function<std::vector<pid_t>()>& find) {
    // Each signal gets up to 200 rounds of 10 ms, about two seconds, before the next one. The
    // members are found again each round, so processes that appear meanwhile are caught as well.
    for (int sig : {SIGTERM, SIGKILL}) {
        auto pids = find();
        if (pids.empty()) return;
        for (pid_t pid : pids)
            kill(pid, sig);
        for (int i = 0; i < 200; ++i) {
            // Exited children of the lab are reaped here so they do not linger while the list is
            // checked again.
            reapAny();
            if (find().empty()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

std::string randomId() {
    unsigned char bytes[8] = {};
    std::ifstream random("/dev/urandom", std::ios::binary);
    random.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    char text[17] = {};
    for (int i = 0; i < 8; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return text;
}

bool writeFileAtomically(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    {
        // The text goes to a .tmp file beside the target, which is then renamed over it, so a
        // reader of lab.json sees either the whole old file or the whole new one.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

// A run folder whose lab died without its teardown: ends the processes it left in its namespaces
// and removes the folder. A lab that still runs, or one of another pid namespace (whose ids mean
// nothing here), is left alone. Namespace inode numbers can be reused once a namespace is gone, so
// a process is ended only when it also carries the dead run's marker in its environment.
void cleanStaleRun(const fs::path& dir) {
    Json state;
    try {
        state = Json::parse(readText((dir / "lab.json").string()));
    } catch (...) {
        // A folder whose state was never written: its lab died within its first steps, before
        // anything ran in a namespace. Old enough, it is removed.
        std::error_code ec;
        const auto age = fs::file_time_type::clock::now() - fs::last_write_time(dir, ec);
        if (!ec && age > std::chrono::seconds(60)) fs::remove_all(dir, ec);
        return;
    }
    // Pids of another pid namespace cannot be checked from here.
    if (state.value("pidNamespace", "") != namespaceId("/proc/self/ns/pid")) return;
    const pid_t pid = state.value("pid", 0);
    // The same pid with the same start time means the lab still runs. A reused pid has a different
    // start time.
    if (pid > 0 && startTimeOf(pid) == state.value("startTime", "")) return;
    const std::string marker = "KIVOLAB_RUN=" + state.value("runId", "");
    std::set<std::string> namespaces;
    for (const char* key : {"clientNetnsId", "nodeNetnsId"})
        if (state.contains(key)) namespaces.insert(state[key].get<std::string>());
    // Processes are ended only when both the namespace ids and a run id were recorded. A state
    // written before the namespaces existed just has its folder removed.
    if (!namespaces.empty() && state.value("runId", "") != "")
        endProcesses([&] { return membersOf(namespaces, marker); });
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void cleanStaleRuns(const std::string& base) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(base, ec))
        if (entry.is_directory() && entry.path().filename().string().rfind("lab-", 0) == 0)
            cleanStaleRun(entry.path());
}

std::string checkNodeAddress(std::uint32_t address) {
    // Any address in the client side's /24 is refused, whatever its last byte.
    const std::uint32_t client = *parseIpv4(kClientAddress) & 0xFFFFFF00u;
    if ((address & 0xFFFFFF00u) == client) return ipv4Text(address) + " is the lab's client side";
    if ((address >> 24) == 127 || (address >> 28) >= 14 || address == 0)
        return ipv4Text(address) + " cannot be a node address";
    return {};
}

bool inNodeSubnet(std::uint32_t address) {
    return (address & 0xFFFF0000u) == *parseIpv4("10.78.0.0");
}

std::string parseNodeJson(const Json& item, NodeSpec& node) {
    if (!item.is_object() || !item.contains("address") || !item["address"].is_string())
        return "a node needs an \"address\"";
    const auto address = parseIpv4(item["address"].get<std::string>());
    if (!address) return "not an IPv4 address: " + item["address"].get<std::string>();
    node.address = *address;
    if (auto e = checkNodeAddress(node.address); !e.empty()) return e;
    node.delayMs = item.value("delayMs", 0);
    node.down = item.value("down", false);
    // A delay must lie between 0 and 600000 ms, which is ten minutes.
    if (node.delayMs < 0 || node.delayMs > 600000) return "delayMs out of range at " + ipv4Text(node.address);
    if (item.contains("listen"))
        for (const auto& port : item["listen"]) {
            // get<int> throws on a value that is not a number, and readLayoutFile's catch reports
            // it with the path.
            const int p = port.get<int>();
            if (p <= 0 || p > 65535) return "bad port at " + ipv4Text(node.address);
            node.ports.push_back(std::uint16_t(p));
        }
    return {};
}

} // namespace

std::string readLayoutFile(const std::string& path, LabLayout& layout) {
    std::ifstream in(path);
    if (!in) return "cannot read " + path;
    try {
        Json doc = Json::parse(in);
        // Missing keys give a default delay of zero and no nodes. The first bad node ends parsing,
        // with the path put in front of the message.
        layout.defaultDelayMs = doc.value("defaultDelayMs", 0);
        for (const auto& item : doc.value("nodes", Json::array())) {
            NodeSpec node;
            if (auto e = parseNodeJson(item, node); !e.empty()) return path + ": " + e;
            layout.nodes.push_back(node);
        }
    } catch (const std::exception& e) {
        return path + ": " + e.what();
    }
    return {};
}

std::string parseNodeArgument(const std::string& text, NodeSpec& node) {
    std::vector<std::string> parts;
    std::stringstream s(text);
    for (std::string part; std::getline(s, part, ',');)
        parts.push_back(part);
    if (parts.size() < 2) return "--node wants ADDRESS,DELAY_MS[,PORT...]: " + text;
    Json item{{"address", parts[0]}, {"listen", Json::array()}};
    try {
        item["delayMs"] = std::stoi(parts[1]);
        for (std::size_t i = 2; i < parts.size(); ++i)
            item["listen"].push_back(std::stoi(parts[i]));
    } catch (...) {
        return "--node wants numbers for the delay and the ports: " + text;
    }
    return parseNodeJson(item, node);
}

std::string runtimeBase() {
    // An empty variable counts as unset.
    if (const char* dir = std::getenv("KIVOLAB_RUNTIME_DIR"); dir && *dir) return dir;
    return "/run/kivo-latencylab";
}

Lab::Lab() = default;
Lab::~Lab() {
    // tearDown runs only once, so a lab that run has already torn down does nothing here.
    tearDown();
}

std::string Lab::setUp(const LabLayout& layout) {
    if (geteuid() != 0) return "the latency lab needs root (it creates network namespaces and TUN devices)";
    // A thousand node listeners need more descriptors than the usual soft limit.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        // Raises the soft limit to the hard limit. A failure is ignored and the old limit stays.
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }

    const std::string base = runtimeBase();
    std::error_code ec;
    fs::create_directories(base, ec);
    // Mode 0700 keeps the runtime base, with its control sockets and state files, to its owner.
    chmod(base.c_str(), 0700);
    // Stale runs are swept before this run's folder exists, so the sweep never sees it.
    cleanStaleRuns(base);
    std::string templ = base + "/lab-XXXXXX";
    if (!mkdtemp(templ.data())) return errnoText("cannot create a run folder in " + base);
    runDir_ = templ;
    runId_ = randomId();
    // A first state without namespaces lets a later sweep recognise this run even if the lab dies
    // during setup.
    if (auto e = writeState(false); !e.empty()) return e;

    // Signals arrive through a descriptor; children get the original mask back before they exec.
    sigset_t mask;
    sigemptyset(&mask);
    for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaddset(&mask, sig);
    // These signals are blocked before signalfd so they arrive on the descriptor instead of taking
    // their default actions. The old mask is kept for children.
    sigprocmask(SIG_BLOCK, &mask, &originalMask_);
    // A write to a closed pipe or socket then fails with EPIPE instead of ending the lab.
    signal(SIGPIPE, SIG_IGN);
    signals_ = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    // Orphans of the command come to the lab, which reaps them and ends them at teardown.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The delay line keeps its due times on a busy machine too; the command runs at the nice value
    // the lab was started with.
    errno = 0;
    originalNice_ = getpriority(PRIO_PROCESS, 0);
    // getpriority can legitimately return -1, so errno is cleared first to tell a real value from
    // an error. For example, nice 0 becomes -10, and nice -15 is held at -20.
    if (errno == 0) setpriority(PRIO_PROCESS, 0, std::max(-20, originalNice_ - 10));

    originalNs_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (originalNs_ < 0) return errnoText("cannot open this network namespace");
    // Both namespaces are anonymous: the lab's descriptors keep them, so nothing named is left on
    // the machine when the lab dies, however it dies.
    for (auto [ns, tun] : {std::pair{&clientNs_, &clientTun_}, std::pair{&nodeNs_, &nodeTun_}}) {
        // unshare moves the lab itself into a fresh namespace. The namespace and TUN descriptors
        // are opened inside it, and setns then takes the lab back, so every pass ends in the
        // original namespace.
        if (unshare(CLONE_NEWNET) != 0) return errnoText("cannot create a network namespace");
        *ns = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        *tun = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // errno is saved before setns can overwrite it, so the open failure is reported with its
        // own error.
        const int openErrno = errno;
        if (*tun >= 0) {
            ifreq ifr{};
            ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
            std::strncpy(ifr.ifr_name, kDevice, IFNAMSIZ - 1);
            if (ioctl(*tun, TUNSETIFF, &ifr) != 0) {
                const std::string e = errnoText("cannot create the TUN device");
                setns(originalNs_, CLONE_NEWNET);
                return e;
            }
        }
        setns(originalNs_, CLONE_NEWNET);
        if (*ns < 0 || *tun < 0) {
            errno = openErrno;
            return errnoText("cannot open /dev/net/tun");
        }
    }
    // The state is written again with the namespace ids so a sweep can find processes left in
    // them.
    if (auto e = writeState(true); !e.empty()) return e;

    // The client side gets the client address on its TUN device and a route to the node subnet
    // through that device.
    if (auto e = runIp(clientNs_,
                       {"link set lo up", std::string("addr add ") + kClientAddress + "/24 dev " + kDevice,
                        std::string("link set ") + kDevice + " up",
                        std::string("route add ") + kNodeSubnet + " dev " + kDevice});
        !e.empty())
        return e;
    // On the node side, the node subnet is a local route on lo, so every address in it accepts
    // connections without being assigned to an interface. Answers go back out through the TUN
    // device.
    if (auto e = runIp(nodeNs_, {"link set lo up", std::string("link set ") + kDevice + " up",
                                 std::string("route add ") + kClientSubnet + " dev " + kDevice,
                                 std::string("route add local ") + kNodeSubnet + " dev lo"});
        !e.empty())
        return e;

    line_.setDefaultDelay(Nanos(layout.defaultDelayMs) * 1'000'000);
    for (const NodeSpec& node : layout.nodes) {
        // The first failure in a node's link or listeners aborts setup.
        if (auto e = setLink(node.address, node.delayMs, node.down); !e.empty()) return e;
        for (auto port : node.ports)
            if (auto e = listen(node.address, port); !e.empty()) return e;
    }

    controlPath_ = runDir_ + "/control.sock";
    control_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must hold the path plus its NUL, so a longer run folder path cannot be bound.
    if (controlPath_.size() >= sizeof addr.sun_path) return "run folder path too long: " + runDir_;
    std::strcpy(addr.sun_path, controlPath_.c_str());
    if (control_ < 0 || bind(control_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(control_, 16) != 0)
        return errnoText("cannot open the control socket");

    // The epoll set is made last, so listeners opened above are added here from listenerFds_.
    // Later calls to listen add their own descriptors.
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    for (int fd : {signals_, clientTun_, nodeTun_, control_})
        watch(fd);
    for (const auto& [fd, _] : listenerFds_)
        watch(fd);
    return {};
}

std::string Lab::writeState(bool withNamespaces) {
    Json state{{"pid", getpid()},
               {"startTime", startTimeOf(getpid())},
               {"pidNamespace", namespaceId("/proc/self/ns/pid")},
               {"runId", runId_}};
    if (withNamespaces) {
        const std::string self = "/proc/" + std::to_string(getpid()) + "/fd/";
        // The namespaces are anonymous, so they are reached through this process's descriptor
        // paths, which work only while the lab runs.
        state["clientNetns"] = self + std::to_string(clientNs_);
        state["nodeNetns"] = self + std::to_string(nodeNs_);
        state["clientNetnsId"] = namespaceIdOfFd(clientNs_);
        state["nodeNetnsId"] = namespaceIdOfFd(nodeNs_);
        state["control"] = runDir_ + "/control.sock";
        state["clientAddress"] = kClientAddress;
        state["nodeSubnet"] = kNodeSubnet;
    }
    if (!writeFileAtomically(runDir_ + "/lab.json", state.dump(2) + "\n"))
        return errnoText("cannot write " + runDir_ + "/lab.json");
    return {};
}

std::string Lab::runIp(int nsFd, const std::vector<std::string>& lines) {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return errnoText("pipe");
    const pid_t pid = fork();
    if (pid < 0) return errnoText("fork");
    if (pid == 0) {
        // The child gets back the original signal mask so ip runs with ordinary signal handling.
        sigprocmask(SIG_SETMASK, &originalMask_, nullptr);
        // Exit codes 126 and 127 mark a failed setns and a failed exec.
        if (setns(nsFd, CLONE_NEWNET) != 0) _exit(126);
        dup2(in[0], STDIN_FILENO);
        // In batch mode, ip reads one command per line from stdin, so all the lines run in one
        // process.
        execlp("ip", "ip", "-batch", "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes its read end so ip sees the end of input once the write end closes.
    close(in[0]);
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(in[1], text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += std::size_t(n);
    }
    close(in[1]);
    int status = 0;
    // The wait is retried when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "ip failed (" + std::to_string(WEXITSTATUS(status)) + ") on: " + lines.front() +
               (lines.size() > 1 ? " ..." : "");
    return {};
}

std::string Lab::addNodeRoutes(std::uint32_t address) {
    // Each outside address gets its routes once, and routed_ remembers it across setLink and
    // listen calls.
    if (inNodeSubnet(address) || routed_.count(address)) return {};
    const std::string host = ipv4Text(address) + "/32";
    // The client side sends the /32 through its TUN device and the node side accepts it as local,
    // just as with the node subnet.
    if (auto e = runIp(clientNs_, {"route add " + host + " dev " + kDevice}); !e.empty()) return e;
    if (auto e = runIp(nodeNs_, {"route add local " + host + " dev lo"}); !e.empty()) return e;
    routed_[address] = true;
    return {};
}

std::string Lab::setLink(std::uint32_t address, int delayMs, bool down) {
    if (auto e = checkNodeAddress(address); !e.empty()) return e;
    if (auto e = addNodeRoutes(address); !e.empty()) return e;
    // Milliseconds become nanoseconds here: 40 ms becomes 40000000 ns.
    line_.setLink(address, {Nanos(delayMs) * 1'000'000, down});
    return {};
}

std::string Lab::listen(std::uint32_t address, std::uint16_t port) {
    // Listening again on the same address and port does nothing and reports success.
    if (listeners_.count({address, port})) return {};
    if (auto e = addNodeRoutes(address); !e.empty()) return e;
    // A socket belongs to the namespace it was created in; the lab steps in for that one call.
    if (setns(nodeNs_, CLONE_NEWNET) != 0) return errnoText("cannot enter the node side");
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The lab goes back to the original namespace at once, whether or not socket succeeded.
    setns(originalNs_, CLONE_NEWNET);
    if (fd < 0) return errnoText("socket");
    const int one = 1;
    // SO_REUSEADDR lets a port closed by unlisten be bound again at once.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1024) != 0) {
        const std::string e = errnoText("cannot listen on " + ipv4Text(address) + ":" + std::to_string(port));
        close(fd);
        return e;
    }
    listeners_[{address, port}] = fd;
    listenerFds_[fd] = true;
    // During setUp, epoll_ is still -1, so the descriptor is added there in bulk instead.
    if (epoll_ >= 0) watch(fd);
    return {};
}

void Lab::unlisten(std::uint32_t address, std::uint16_t port) {
    auto it = listeners_.find({address, port});
    if (it == listeners_.end()) return;
    unwatch(it->second);
    listenerFds_.erase(it->second);
    close(it->second);
    listeners_.erase(it);
}

void Lab::watch(int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
}

void Lab::unwatch(int fd) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

pid_t Lab::startCommand(const std::vector<std::string>& command) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string selfFd = "/proc/" + std::to_string(getpid()) + "/fd/";
    const pid_t parent = getpid();
    const pid_t pid = fork();
    // The parent returns the child's pid; everything after this runs only in the child.
    if (pid != 0) return pid;
    sigprocmask(SIG_SETMASK, &originalMask_, nullptr);
    setpriority(PRIO_PROCESS, 0, originalNice_);
    // The command should not outlive a lab that is killed outright; a later run ends what is left.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the lab died before PR_SET_PDEATHSIG took effect, the parent is already another process,
    // and the command does not start.
    if (getppid() != parent) _exit(125);
    if (setns(clientNs_, CLONE_NEWNET) != 0) _exit(126);
    // KIVOLAB_RUN is also the marker a later sweep requires before it ends a stray process.
    setenv("KIVOLAB_RUN", runId_.c_str(), 1);
    setenv("KIVOLAB_DIR", runDir_.c_str(), 1);
    setenv("KIVOLAB_CONTROL", controlPath_.c_str(), 1);
    setenv("KIVOLAB_CLIENT_NETNS", (selfFd + std::to_string(clientNs_)).c_str(), 1);
    setenv("KIVOLAB_NODE_NETNS", (selfFd + std::to_string(nodeNs_)).c_str(), 1);
    setenv("KIVOLAB_CLIENT_ADDRESS", kClientAddress, 1);
    setenv("KIVOLAB_BIN", self.c_str(), 1);
    setenv("KIVOLAB_SIDE", "client", 1);
    std::vector<char*> argv;
    for (const auto& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execvp searches PATH. On failure the child reports the error and exits 127.
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "kivo-latencylab: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
}

int Lab::run(const std::vector<std::string>& command) {
    if (!command.empty()) command_ = startCommand(command);
    std::vector<epoll_event> events(64);
    // The loop ends on a stop signal or, when a command was started, when that command exits.
    while (!stopSignal_ && !commandDone_) {
        timespec timeout{};
        timespec* wait = nullptr;
        if (!line_.empty()) {
            // The wait lasts only until the earliest queued packet is due and is never negative.
            // With an empty queue it waits with no limit.
            const Nanos left = std::max<Nanos>(0, line_.nextDue() - monotonicNow());
            timeout.tv_sec = left / 1'000'000'000;
            timeout.tv_nsec = left % 1'000'000'000;
            wait = &timeout;
        }
        // epoll_pwait2 takes a timeout in nanoseconds, the same resolution as the delay line.
        const int n = epoll_pwait2(epoll_, events.data(), int(events.size()), wait, nullptr);
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            const int fd = events[std::size_t(i)].data.fd;
            if (fd == signals_) {
                signalfd_siginfo info{};
                // Every queued signal is read. SIGCHLD only leads to a reap, while any other
                // signal stops the loop, and the last one read is the one that counts.
                while (read(signals_, &info, sizeof info) == sizeof info)
                    if (info.ssi_signo != SIGCHLD) stopSignal_ = int(info.ssi_signo);
                reapChildren();
            } else if (fd == clientTun_) {
                // Packets from the client side travel towards a node, so their destination picks
                // the link.
                readPackets(clientTun_, true, nodeTun_);
            } else if (fd == nodeTun_) {
                readPackets(nodeTun_, false, clientTun_);
            } else if (fd == control_) {
                while (true) {
                    const int client = accept4(control_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (client < 0) break;
                    controlClients_[client] = {};
                    watch(client);
                }
            } else if (listenerFds_.count(fd)) {
                // A node listener only completes connects: the probe closes at once.
                while (true) {
                    const int conn = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (conn < 0) break;
                    close(conn);
                }
            } else if (controlClients_.count(fd)) {
                handleControl(fd);
            }
        }
        // Runs after every wake-up, whether it came from events or from the timeout.
        flushDue();
    }
    tearDown();
    // A stop signal gives 128 plus its number, so SIGTERM (15) gives 143. Otherwise the result is
    // the command's exit status, or 128 plus the signal that ended it.
    if (stopSignal_ && !commandDone_) return 128 + stopSignal_;
    if (command.empty()) return 0;
    if (WIFEXITED(commandStatus_)) return WEXITSTATUS(commandStatus_);
    if (WIFSIGNALED(commandStatus_)) return 128 + WTERMSIG(commandStatus_);
    return 1;
}

void Lab::readPackets(int fromFd, bool towardsNode, int toFd) {
    const Nanos now = monotonicNow();
    // 64 KiB holds any IPv4 packet, and at most 256 packets are read per wake-up, which caps the
    // work one side can cause.
    std::vector<std::uint8_t> buffer(65536);
    for (int i = 0; i < 256; ++i) {
        const ssize_t n = read(fromFd, buffer.data(), buffer.size());
        if (n <= 0) break;
        // All packets of one batch share a single read time as the start of their delay.
        if (!line_.push(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n), towardsNode, toFd,
                        now))
            ++dropped_;
    }
}

void Lab::flushDue() {
    const Nanos now = monotonicNow();
    // Every packet due by now is sent, earliest first; later ones wait for the next timeout.
    while (!line_.empty() && line_.nextDue() <= now) {
        const auto packet = line_.pop();
        // A device whose link is down (or gone during teardown) refuses the write: the packet is
        // lost, as on a cut line, and the lab carries on.
        if (write(packet.outFd, packet.bytes.data(), packet.bytes.size()) == ssize_t(packet.bytes.size()))
            ++forwarded_;
        else
            ++dropped_;
    }
}

void Lab::handleControl(int fd) {
    char buffer[4096];
    auto& pending = controlClients_[fd];
    while (true) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            pending.append(buffer, std::size_t(n));
            continue;
        }
        // EAGAIN means everything available has been read. Any other result, 0 or an error, is
        // treated as the client closing.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        // Closed by the other end.
        unwatch(fd);
        close(fd);
        controlClients_.erase(fd);
        return;
    }
    // Each complete line ending in a newline gets one reply line. A partial line stays in pending
    // until the next read.
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string reply = controlLine(pending.substr(0, end)) + "\n";
        pending.erase(0, end + 1);
        // MSG_NOSIGNAL keeps a client that has gone away from raising SIGPIPE.
        send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
}

std::string Lab::controlLine(const std::string& line) {
    std::istringstream in(line);
    std::string verb, addressText;
    in >> verb;
    if (verb == "stats")
        return "ok forwarded=" + std::to_string(forwarded_) + " dropped=" + std::to_string(dropped_) +
               " queued=" + std::to_string(line_.size());
    if (verb == "ping") return "ok";
    in >> addressText;
    const auto address = parseIpv4(addressText);
    if (!address) return "error: not an IPv4 address: " + addressText;
    const DelayLine::Link* current = line_.link(*address);
    // up and down keep the current delay, and delay keeps the current down state, so each verb
    // changes only its own part. An unknown address counts as 0 ms and up.
    const int currentMs = current ? int(current->delay / 1'000'000) : 0;
    std::string e;
    if (verb == "delay") {
        int ms = -1;
        if (!(in >> ms) || ms < 0) return "error: delay wants ADDRESS MS";
        e = setLink(*address, ms, current && current->down);
    } else if (verb == "down" || verb == "up") {
        e = setLink(*address, currentMs, verb == "down");
    } else if (verb == "listen" || verb == "unlisten") {
        int port = 0;
        if (!(in >> port) || port <= 0 || port > 65535) return "error: " + verb + " wants ADDRESS PORT";
        if (verb == "listen")
            e = listen(*address, std::uint16_t(port));
        else
            unlisten(*address, std::uint16_t(port));
    } else {
        return "error: unknown command: " + verb;
    }
    return e.empty() ? "ok" : "error: " + e;
}

void Lab::reapChildren() {
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        // Other children, such as orphans the lab adopted as subreaper, are reaped and discarded.
        if (pid == command_) {
            commandStatus_ = status;
            commandDone_ = true;
        }
    }
}

void Lab::endNamespaceMembers() {
    std::set<std::string> namespaces;
    // The namespace ids are read while the descriptors are still open, before they are closed
    // below.
    for (int fd : {clientNs_, nodeNs_})
        if (fd >= 0) namespaces.insert(namespaceIdOfFd(fd));
    if (namespaces.empty()) return;
    endProcesses([&] { return membersOf(namespaces, {}); });
}

void Lab::tearDown() {
    if (tornDown_) return;
    tornDown_ = true;
    // The command gets SIGTERM and up to 300 rounds of 10 ms, three seconds, to exit before
    // SIGKILL.
    if (command_ > 0 && !commandDone_) {
        kill(command_, SIGTERM);
        for (int i = 0; i < 300 && !commandDone_; ++i) {
            int status = 0;
            if (waitpid(command_, &status, WNOHANG) == command_) {
                commandStatus_ = status;
                commandDone_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!commandDone_) {
            kill(command_, SIGKILL);
            waitpid(command_, &commandStatus_, 0);
            commandDone_ = true;
        }
    }
    // Whatever the command left running in either namespace goes with the lab.
    endNamespaceMembers();
    reapAny();
    for (auto& [_, fd] : listeners_)
        close(fd);
    listeners_.clear();
    listenerFds_.clear();
    for (auto& [fd, _] : controlClients_)
        close(fd);
    controlClients_.clear();
    // Each descriptor is closed once and set to -1. Closing the namespace descriptors lets the
    // anonymous namespaces go away once no process is left in them.
    for (int* fd :
         {&control_, &epoll_, &clientTun_, &nodeTun_, &clientNs_, &nodeNs_, &originalNs_, &signals_})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    if (!runDir_.empty()) {
        std::error_code ec;
        // Removing the folder also removes lab.json and the socket, so a later sweep finds nothing
        // of this run.
        fs::remove_all(runDir_, ec);
    }
}

} // namespace kivolab
