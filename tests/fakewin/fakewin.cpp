// One program standing in for the Windows commands the client runs (netstat, cmd, taskkill, reg,
// netsh, w32tm, net). It is installed under each name; the name it was started by picks the
// command. Every call is appended to the log named by KIVO_FAKEWIN_LOG as one JSON line:
// {"cmd": name, "args": [...]}.

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string baseName(std::string path) {
    if (auto slash = path.find_last_of("/\\"); slash != std::string::npos) path = path.substr(slash + 1);
    if (path.size() > 4) {
        std::string ext = path.substr(path.size() - 4);
        for (auto& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".exe") path.resize(path.size() - 4);
    }
    return path;
}

void logCall(const std::string& name, const std::vector<std::string>& args) {
    const char* logPath = std::getenv("KIVO_FAKEWIN_LOG");
    if (!logPath || !*logPath) return;
    const std::string line = nlohmann::json{{"cmd", name}, {"args", args}}.dump(
                                 -1, ' ', false, nlohmann::json::error_handler_t::replace) +
                             "\n";
    const int fd = ::open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ::flock(fd, LOCK_EX);
    const ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

// Socket inode -> owning process id, from /proc/*/fd where readable.
std::map<unsigned long, int> socketOwners() {
    std::map<unsigned long, int> owners;
    DIR* proc = ::opendir("/proc");
    if (!proc) return owners;
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (*end || pid <= 0) continue;
        const std::string fdDir = std::string("/proc/") + e->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds) continue;
        while (dirent* f = ::readdir(fds)) {
            char target[128];
            const std::string link = fdDir + "/" + f->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = 0;
            unsigned long inode = 0;
            if (std::sscanf(target, "socket:[%lu]", &inode) == 1)
                owners.emplace(inode, static_cast<int>(pid));
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return owners;
}

const char* tcpState(unsigned st) {
    switch (st) {
    case 0x01:
        return "ESTABLISHED";
    case 0x02:
        return "SYN_SENT";
    case 0x03:
        return "SYN_RECEIVED";
    case 0x04:
        return "FIN_WAIT_1";
    case 0x05:
        return "FIN_WAIT_2";
    case 0x06:
        return "TIME_WAIT";
    case 0x07:
        return "CLOSED";
    case 0x08:
        return "CLOSE_WAIT";
    case 0x09:
        return "LAST_ACK";
    case 0x0A:
        return "LISTENING";
    case 0x0B:
        return "CLOSING";
    default:
        return "UNKNOWN";
    }
}

// "0100007F:1ED1" (IPv4) or 32 hex digits (IPv6), both in the kernel's word order, as Windows
// prints them: "127.0.0.1:7889", "[::1]:7889".
std::string windowsAddress(const std::string& hex, bool v6) {
    const auto colon = hex.find(':');
    if (colon == std::string::npos) return "?";
    const unsigned port = static_cast<unsigned>(std::stoul(hex.substr(colon + 1), nullptr, 16));
    const std::string addr = hex.substr(0, colon);
    char text[INET6_ADDRSTRLEN] = {0};
    if (!v6) {
        in_addr a{};
        a.s_addr = static_cast<in_addr_t>(std::stoul(addr, nullptr, 16));
        ::inet_ntop(AF_INET, &a, text, sizeof text);
        return std::string(text) + ":" + std::to_string(port);
    }
    in6_addr a{};
    for (int w = 0; w < 4; ++w) {
        const uint32_t word = static_cast<uint32_t>(std::stoul(addr.substr(w * 8, 8), nullptr, 16));
        std::memcpy(&a.s6_addr[w * 4], &word, 4);
    }
    ::inet_ntop(AF_INET6, &a, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(port);
}

void printTable(const char* file, bool v6, const std::map<unsigned long, int>& owners) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string slot, local, remote, state, queues, timer, retrans, uid, timeout;
        unsigned long inode = 0;
        row >> slot >> local >> remote >> state >> queues >> timer >> retrans >> uid >> timeout >> inode;
        if (local.empty()) continue;
        const auto owner = owners.find(inode);
        const int pid = inode != 0 && owner != owners.end() ? owner->second : 0;
        std::printf("  %-6s %-22s %-22s %-15s %d\n", "TCP", windowsAddress(local, v6).c_str(),
                    windowsAddress(remote, v6).c_str(),
                    tcpState(static_cast<unsigned>(std::stoul(state, nullptr, 16))), pid);
    }
}

int netstat() {
    const auto owners = socketOwners();
    std::printf("\nActive Connections\n\n  Proto  Local Address          Foreign Address        State        "
                "   PID\n");
    printTable("/proc/net/tcp", false, owners);
    printTable("/proc/net/tcp6", true, owners);
    return 0;
}

// Splits a command line at blanks outside double quotes; the quotes themselves are dropped.
std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// cmd /c <line>: the line's words are run as one command found on PATH (no shell of our own).
int cmd(const std::vector<std::string>& args) {
    if (args.empty() || (args[0] != "/c" && args[0] != "/C")) return 0;
    std::string line;
    for (size_t i = 1; i < args.size(); ++i)
        line += (i > 1 ? " " : "") + args[i];
    std::vector<std::string> words = splitCommandLine(line);
    if (words.empty()) return 0;
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "'%s' is not recognized as an internal or external command.\n", argv[0]);
        return 1;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string name = baseName(argc > 0 ? argv[0] : "");
    std::vector<std::string> args(argv + 1, argv + argc);
    logCall(name, args);
    if (name == "netstat") return netstat();
    if (name == "cmd") return cmd(args);
    return 0;
}
