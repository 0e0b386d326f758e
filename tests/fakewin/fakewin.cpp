// One program standing in for the Windows commands the client runs (netstat, cmd, taskkill, reg,
// netsh, w32tm, net). It is installed under each name; the name it was started by picks the
// command. Every call is appended to the log named by KIVO_FAKEWIN_LOG as one JSON line:
// {"cmd": name, "args": [...]}.
// `reg` keeps its values in the JSON file named by KIVO_FAKEWIN_REGISTRY (the client's system-proxy
// stand-in uses the same file); KIVO_FAKEWIN_REG_DELAY_MS slows it down, KIVO_FAKEWIN_REG_FAIL=1
// makes it fail. `taskkill` really ends the process; `netsh` only answers "Ok.". `w32tm` and `net`
// answer as the Windows time service does; KIVO_FAKEWIN_W32TM_FAIL=1 and KIVO_FAKEWIN_NET_FAIL=1
// make them fail as with a stopped service.

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <strings.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to every posix_spawnp call, so the commands this program starts inherit its environment,
// including the KIVO_FAKEWIN_* variables that pick the log, the registry file and the failure
// switches.
extern char** environ;

namespace {

// Drops everything up to the last slash or backslash, then a final ".exe" in any letter case:
// "/opt/bin/reg.exe" gives "reg". Only names longer than four characters lose the suffix, so a
// bare ".exe" stays as it is. The rest of the name keeps its case, so "REG.EXE" gives "REG".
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

// Nothing is logged when the variable is unset or empty. The replace error handler makes arguments
// with bytes that are not UTF-8 come out with replacement characters instead of making the dump
// throw.
void logCall(const std::string& name, const std::vector<std::string>& args) {
    const char* logPath = std::getenv("KIVO_FAKEWIN_LOG");
    if (!logPath || !*logPath) return;
    const std::string line = nlohmann::json{{"cmd", name}, {"args", args}}.dump(
                                 -1, ' ', false, nlohmann::json::error_handler_t::replace) +
                             "\n";
    // Append mode plus an exclusive flock around the one write keeps each call's line whole when
    // several of these commands run at once, such as cmd and the command it starts. A log that
    // cannot be opened is skipped without a message.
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
    // Only entries whose whole name parses as a positive number are process directories; strtol
    // leaves `end` on the first non-digit, so names such as "self" fail the check.
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (*end || pid <= 0) continue;
        const std::string fdDir = std::string("/proc/") + e->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        // A process whose fd directory cannot be opened is skipped, so its sockets later show PID
        // 0.
        if (!fds) continue;
        while (dirent* f = ::readdir(fds)) {
            char target[128];
            const std::string link = fdDir + "/" + f->d_name;
            // readlink does not end its result with a zero, hence the room left for one and the
            // explicit terminator; a longer target is cut at the buffer size.
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = 0;
            unsigned long inode = 0;
            // emplace keeps the first process seen for an inode, so a socket held by several
            // processes is credited to whichever one readdir returned first.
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
    // A field without a colon prints "?". The port is hex: "1ED1" is 7889.
    const auto colon = hex.find(':');
    if (colon == std::string::npos) return "?";
    const unsigned port = static_cast<unsigned>(std::stoul(hex.substr(colon + 1), nullptr, 16));
    const std::string addr = hex.substr(0, colon);
    char text[INET6_ADDRSTRLEN] = {0};
    if (!v6) {
        in_addr a{};
        // The hex is parsed as one number and stored straight into s_addr, putting the bytes back
        // in the order the kernel printed them from: on a little-endian machine "0100007F" becomes
        // 127.0.0.1.
        a.s_addr = static_cast<in_addr_t>(std::stoul(addr, nullptr, 16));
        ::inet_ntop(AF_INET, &a, text, sizeof text);
        return std::string(text) + ":" + std::to_string(port);
    }
    in6_addr a{};
    // The same is done per 32-bit word for IPv6, eight hex digits each, memcpy keeping host order
    // for every word.
    for (int w = 0; w < 4; ++w) {
        const uint32_t word = static_cast<uint32_t>(std::stoul(addr.substr(w * 8, 8), nullptr, 16));
        std::memcpy(&a.s6_addr[w * 4], &word, 4);
    }
    ::inet_ntop(AF_INET6, &a, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(port);
}

// The first line is a header. Missing columns leave `local` empty and the row is skipped; a file
// that cannot be opened yields no rows.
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
        // Inode 0 is not looked up, so such rows show PID 0, as do sockets whose owner could not
        // be read.
        const int pid = inode != 0 && owner != owners.end() ? owner->second : 0;
        std::printf("  %-6s %-22s %-22s %-15s %d\n", "TCP", windowsAddress(local, v6).c_str(),
                    windowsAddress(remote, v6).c_str(),
                    tcpState(static_cast<unsigned>(std::stoul(state, nullptr, 16))), pid);
    }
}

// The header is followed by the IPv4 rows and then the IPv6 rows, each in the column widths of the
// header; the exit code is 0 in every case.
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
    // A quote toggles quoting and also starts a word, so `""` gives one empty word and `a"b c"d`
    // gives "ab cd". Runs of blanks outside quotes give no empty words.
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

// "<command> | findstr <words>": the command's output lines that contain any of the words, as
// Windows filters them; exit 1 when no line matches. None when the line has no such pipe.
std::optional<int> pipeIntoFindstr(const std::string& line) {
    // A "|" inside double quotes is not a pipe. A second pipe gives none, and the caller then runs
    // the line as one command.
    bool quoted = false;
    size_t bar = std::string::npos;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == '|' && !quoted) {
            if (bar != std::string::npos) return std::nullopt; // one pipe only
            bar = i;
        }
    }
    if (bar == std::string::npos) return std::nullopt;
    std::vector<std::string> left = splitCommandLine(line.substr(0, bar));
    std::vector<std::string> right = splitCommandLine(line.substr(bar + 1));
    // Every word after findstr is taken as a literal pattern, including any that look like
    // options.
    if (left.empty() || right.empty() || strcasecmp(right[0].c_str(), "findstr") != 0) return std::nullopt;
    std::vector<std::string> patterns(right.begin() + 1, right.end());

    int fds[2];
    if (::pipe(fds) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes to the pipe; both original descriptors are closed in the child, so the read
    // below ends when the child exits.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    for (auto& w : left)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int rc = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        std::fprintf(stderr, "'%s' is not recognized as an internal or external command.\n", argv[0]);
        return 1;
    }
    std::string output;
    char buffer[4096];
    // All output is read before waitpid, so a child that fills the pipe cannot stall. The child's
    // exit status is collected but not used: only the matches decide the result.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    bool any = false;
    std::istringstream lines(output);
    // A line is printed once if it contains any non-empty pattern; matching is case-sensitive.
    // "netstat | findstr :7889" exits 1 when no row contains ":7889".
    for (std::string l; std::getline(lines, l);) {
        for (const auto& p : patterns) {
            if (!p.empty() && l.find(p) != std::string::npos) {
                std::printf("%s\n", l.c_str());
                any = true;
                break;
            }
        }
    }
    return any ? 0 : 1;
}

// The registry of the stand-in: a JSON file (KIVO_FAKEWIN_REGISTRY) shared with the client's
// system-proxy stand-in, {"<key, lower case>": {"<value name, lower case>": {name, type, data}}}.
// Without that variable `reg` only records its call.
std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Gives the full hive name in query output, whatever the case of the "hkcu\" prefix.
std::string longKey(const std::string& key) {
    if (lower(key.substr(0, 5)) == "hkcu\\") return "HKEY_CURRENT_USER\\" + key.substr(5);
    return key;
}

// Folds both spellings of the hive and all letter case into one JSON key, so
// "HKEY_CURRENT_USER\Software\X" and "hkcu\software\x" address the same values.
std::string normalKey(const std::string& key) {
    std::string k = key;
    if (lower(k.substr(0, 18)) == "hkey_current_user\\") k = "HKCU\\" + k.substr(18);
    return lower(k);
}

const char* kRegNotFound = "ERROR: The system was unable to find the specified registry key or value.\n";

int reg(const std::vector<std::string>& args) {
    // The delay comes before the failure switch, so a call can be both slow and failing.
    if (const char* delay = std::getenv("KIVO_FAKEWIN_REG_DELAY_MS"); delay && *delay)
        ::usleep(static_cast<useconds_t>(std::atoi(delay)) * 1000);
    if (const char* fail = std::getenv("KIVO_FAKEWIN_REG_FAIL"); fail && *fail == '1') {
        std::fprintf(stderr, "ERROR: Access is denied.\n");
        return 1;
    }
    // Without a registry file every call succeeds silently, even one with bad arguments, since the
    // argument checks come later.
    const char* path = std::getenv("KIVO_FAKEWIN_REGISTRY");
    if (!path || !*path) return 0;
    if (args.size() < 2) {
        std::fprintf(stderr, "ERROR: Invalid syntax.\n");
        return 1;
    }
    const std::string op = lower(args[0]);
    const std::string key = args[1];
    std::string name, type = "REG_SZ", data;
    bool hasName = false, hasData = false;
    // Flags are matched in any case; a flag in the last position, with no value after it, is
    // ignored, and a repeated flag overrides the earlier one. The type stays REG_SZ unless /t is
    // given.
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string flag = lower(args[i]);
        if (flag == "/v" && i + 1 < args.size()) {
            name = args[++i];
            hasName = true;
        } else if (flag == "/t" && i + 1 < args.size()) {
            type = args[++i];
        } else if (flag == "/d" && i + 1 < args.size()) {
            data = args[++i];
            hasData = true;
        }
    }
    // Each operation needs /v, so a query or delete without a value name is refused.
    if (!hasName) {
        std::fprintf(stderr, "ERROR: Invalid syntax.\n");
        return 1;
    }

    // The lock lives in its own file so the registry file can be replaced by rename while the lock
    // is held. Holding it across read, change and write keeps concurrent calls from losing each
    // other's updates.
    const std::string lockPath = std::string(path) + ".lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return 1;
    ::flock(lock, LOCK_EX);
    nlohmann::ordered_json all = nlohmann::ordered_json::object();
    {
        std::ifstream in(path);
        if (in) {
            // Parsing with exceptions off gives a discarded value on bad JSON; it is not an
            // object, so a corrupt or empty file reads as an empty registry.
            all = nlohmann::ordered_json::parse(in, nullptr, false);
            if (!all.is_object()) all = nlohmann::ordered_json::object();
        }
    }
    const std::string k = normalKey(key);
    const std::string v = lower(name);
    int rc = 0;
    bool changed = false;
    if (op == "query") {
        if (!all.contains(k) || !all[k].contains(v)) {
            std::fputs(kRegNotFound, stderr);
            rc = 1;
        } else {
            const auto& value = all[k][v];
            std::string text;
            // Integers are printed as lower-case hex with a "0x" prefix: stored 1 prints "0x1".
            // Anything else must be a string.
            if (value["data"].is_number_integer())
                text = [&] {
                    char hex[32];
                    std::snprintf(hex, sizeof hex, "0x%llx",
                                  static_cast<unsigned long long>(value["data"].get<long long>()));
                    return std::string(hex);
                }();
            else
                text = value["data"].get<std::string>();
            std::printf("\n%s\n    %s    %s    %s\n\n", longKey(key).c_str(),
                        value["name"].get<std::string>().c_str(), value["type"].get<std::string>().c_str(),
                        text.c_str());
        }
    } else if (op == "add") {
        nlohmann::ordered_json value{{"name", name}, {"type", type}};
        if (type == "REG_DWORD") {
            // strtoll with base 0 reads decimal, "0x" hex and leading-zero octal, so "/d 16" and
            // "/d 0x10" both store 16; without /d the value is 0. Other types keep the /d text,
            // empty when it is absent.
            const std::string d = hasData ? data : "0";
            value["data"] = static_cast<long long>(std::strtoll(d.c_str(), nullptr, 0));
        } else {
            value["data"] = data;
        }
        // An existing value with the same name in any case is replaced, and the spelling of the
        // latest call is the one shown by query.
        if (!all.contains(k)) all[k] = nlohmann::ordered_json::object();
        all[k][v] = value;
        changed = true;
    } else if (op == "delete") {
        if (!all.contains(k) || !all[k].contains(v)) {
            std::fputs(kRegNotFound, stderr);
            rc = 1;
        } else {
            all[k].erase(v);
            changed = true;
        }
    } else {
        std::fprintf(stderr, "ERROR: Invalid syntax.\n");
        rc = 1;
    }
    // Only a successful add or delete rewrites the file; a query or an error leaves it as it was.
    if (changed) {
        // A write cut short (a full disk) must not replace the registry with half a file.
        const std::string tmp = std::string(path) + ".tmp";
        std::ofstream out(tmp, std::ios::trunc);
        out << all.dump(2);
        out.close();
        if (!out || ::rename(tmp.c_str(), path) != 0) {
            ::unlink(tmp.c_str());
            std::fprintf(stderr, "ERROR: The registry could not be written.\n");
            rc = 1;
        } else {
            std::printf("The operation completed successfully.\n");
        }
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return rc;
}

// taskkill /F /PID n [/PID m ...]: really ends those processes.
int taskkill(const std::vector<std::string>& args) {
    // Every "/PID n" pair is collected and other flags such as /F are ignored. A PID that is not a
    // number parses as 0 and is then reported as not found.
    std::vector<long> pids;
    for (size_t i = 0; i < args.size(); ++i)
        if (lower(args[i]) == "/pid" && i + 1 < args.size())
            pids.push_back(std::strtol(args[++i].c_str(), nullptr, 10));
    if (pids.empty()) {
        std::fprintf(stderr, "ERROR: Invalid syntax.\n");
        return 1;
    }
    int rc = 0;
    for (long pid : pids) {
        // SIGKILL gives the process no chance to clean up. A failure sets exit 128 but the
        // remaining PIDs are still tried.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0) {
            std::printf("SUCCESS: The process with PID %ld has been terminated.\n", pid);
        } else {
            std::fprintf(stderr, "ERROR: The process \"%ld\" not found.\n", pid);
            rc = 128;
        }
    }
    return rc;
}

// netsh: the call is in the log; Windows answers "Ok.".
int netsh() {
    std::printf("Ok.\n\n");
    return 0;
}

// Only the first character counts: "1" and "10" are on; "0" and empty are off.
bool envFlag(const char* name) {
    const char* v = std::getenv(name);
    return v && *v == '1';
}

// w32tm: the time service's tool, as far as the clock repair uses it.
int w32tm(const std::vector<std::string>& args) {
    // The failure switch is checked before the arguments and is reported on stdout with exit 1.
    if (envFlag("KIVO_FAKEWIN_W32TM_FAIL")) {
        std::printf("The following error occurred: The service has not been started. (0x80070426)\n");
        return 1;
    }
    // Only the first argument picks the answer; the rest, such as configuration values, are
    // ignored.
    const std::string op = args.empty() ? "" : lower(args[0]);
    if (op == "/unregister") {
        std::printf("W32Time successfully unregistered.\n");
    } else if (op == "/register") {
        std::printf("W32Time successfully registered.\n");
    } else if (op == "/config") {
        std::printf("The command completed successfully.\n");
    } else if (op == "/resync") {
        std::printf("Sending resync command to local computer\nThe command completed successfully.\n");
    } else {
        std::fprintf(stderr, "The parameter is incorrect. (0x80070057)\n");
        return 1;
    }
    return 0;
}

// net start|stop w32time.
int net(const std::vector<std::string>& args) {
    // The syntax check comes before the failure switch, so a bad call reports syntax even when
    // failure is switched on. A forced failure exits 2, with the stop or start message.
    const std::string op = args.empty() ? "" : lower(args[0]);
    const std::string service = args.size() > 1 ? lower(args[1]) : "";
    if ((op != "start" && op != "stop") || service != "w32time") {
        std::fprintf(stderr, "The syntax of this command is:\n\nNET\n");
        return 1;
    }
    if (envFlag("KIVO_FAKEWIN_NET_FAIL")) {
        std::fprintf(stderr, op == "stop"
                                 ? "The Windows Time service is not started.\n\nMore help is available by "
                                   "typing NET HELPMSG 3521.\n"
                                 : "System error 5 has occurred.\n\nAccess is denied.\n");
        return 2;
    }
    if (op == "stop")
        std::printf(
            "The Windows Time service is stopping.\nThe Windows Time service was stopped successfully.\n\n");
    else
        std::printf(
            "The Windows Time service is starting.\nThe Windows Time service was started successfully.\n\n");
    return 0;
}

// Declared ahead because orElse and cmd call it and it calls orElse back.
int runLine(const std::string& line);

// "<left> || <right>": the right side runs only when the left one fails. None without "||".
std::optional<int> orElse(const std::string& line) {
    bool quoted = false;
    // The first unquoted "||" splits the line, and the right part is run as a whole line again, so
    // "a || b || c" runs a, then "b || c" when a fails. A left side that exits 0 returns 0 without
    // running the right side.
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (!quoted && line[i] == '|' && line[i + 1] == '|') {
            const int rc = runLine(line.substr(0, i));
            return rc == 0 ? 0 : runLine(line.substr(i + 2));
        }
    }
    return std::nullopt;
}

// cmd /c <line>: the line's words are run as one command found on PATH (no shell of our own).
int cmd(const std::vector<std::string>& args) {
    // Without exactly "/c" or "/C" first, nothing runs and the exit code is 0. The remaining
    // arguments are joined with single spaces to rebuild the line.
    if (args.empty() || (args[0] != "/c" && args[0] != "/C")) return 0;
    std::string line;
    for (size_t i = 1; i < args.size(); ++i)
        line += (i > 1 ? " " : "") + args[i];
    return runLine(line);
}

// "||" is looked for before any single pipe, so a line with both splits at "||" first.
int runLine(const std::string& line) {
    if (auto either = orElse(line)) return *either;
    if (auto piped = pipeIntoFindstr(line)) return *piped;
    std::vector<std::string> words = splitCommandLine(line);
    if (words.empty()) return 0;
    // echo prints the raw line from five characters past its first non-blank one, keeping spacing
    // and quotes: "echo  a" prints " a", and a bare "echo" prints an empty line.
    if (lower(words[0]) == "echo") {
        const auto at = line.find_first_not_of(" \t");
        std::printf("%s\n",
                    at == std::string::npos || line.size() <= at + 5 ? "" : line.substr(at + 5).c_str());
        return 0;
    }
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp searches PATH, so a name such as "reg" found there can start this same program
    // again. A command that ends by a signal yields exit 1.
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "'%s' is not recognized as an internal or external command.\n", argv[0]);
        return 1;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

// Every call is logged before dispatch, even under a name that matches no command, which then
// exits 0. The comparison is case-sensitive.
int main(int argc, char** argv) {
    const std::string name = baseName(argc > 0 ? argv[0] : "");
    std::vector<std::string> args(argv + 1, argv + argc);
    logCall(name, args);
    if (name == "netstat") return netstat();
    if (name == "cmd") return cmd(args);
    if (name == "reg") return reg(args);
    if (name == "taskkill") return taskkill(args);
    if (name == "netsh") return netsh();
    if (name == "w32tm") return w32tm(args);
    if (name == "net") return net(args);
    return 0;
}
