// kivo-latencylab: a delay line between two network namespaces of its own, so that connects to
// node addresses take real, chosen time. See README.md beside this file.
#include "Lab.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

const char* kUsage =
    "usage:\n"
    "  kivo-latencylab [--config FILE] [--node ADDRESS,DELAY_MS[,PORT...]]... [--down ADDRESS]...\n"
    "                  [--exit-with-parent] [-- COMMAND [ARGS...]]\n"
    "      sets up the lab, runs COMMAND on the client side and tears the lab down when it ends\n"
    "      (its exit status is the lab's); without COMMAND, serves until SIGTERM or SIGINT\n"
    "  kivo-latencylab node [--lab DIR] -- COMMAND [ARGS...]     runs COMMAND on the node side\n"
    "  kivo-latencylab client [--lab DIR] -- COMMAND [ARGS...]   runs COMMAND on the client side\n"
    "  kivo-latencylab ctl [--lab DIR] delay|down|up|listen|unlisten|stats ...\n"
    "DIR defaults to $KIVOLAB_DIR, which the lab sets for COMMAND.\n";

constexpr int kSkip = 77; // what CTest's SKIP_RETURN_CODE of the lab's tests names

// Prints the optional message and the usage text to stderr and returns 2, the exit status for
// malformed arguments.
int usage(const std::string& message) {
    if (!message.empty()) std::fprintf(stderr, "kivo-latencylab: %s\n", message.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

// Reports to stderr under the tool's name and returns code, so callers can return it straight from
// main.
int fail(const std::string& message, int code = 1) {
    std::fprintf(stderr, "kivo-latencylab: %s\n", message.c_str());
    return code;
}

// Takes --lab DIR only when it is the first argument and removes both words from args, so what
// remains is the command or control line; otherwise it falls back to $KIVOLAB_DIR, and an empty
// result means no lab was named.
std::string labFolder(std::vector<std::string>& args) {
    if (args.size() >= 2 && args[0] == "--lab") {
        std::string dir = args[1];
        args.erase(args.begin(), args.begin() + 2);
        return dir;
    }
    const char* env = std::getenv("KIVOLAB_DIR");
    return env ? env : "";
}

// A lab counts as running only if DIR/lab.json opens, parses as JSON and has a nodeNetns key; a
// parse error is caught and treated like a missing file.
bool readState(const std::string& dir, nlohmann::json& state) {
    std::ifstream in(dir + "/lab.json");
    if (!in) return false;
    try {
        state = nlohmann::json::parse(in);
        return state.contains("nodeNetns");
    } catch (...) {
        return false;
    }
}

// node / client: step into one side of a running lab and exec the command there.
int enterSide(const std::string& side, std::vector<std::string> args) {
    const std::string dir = labFolder(args);
    // A single leading -- is dropped, so both "client -- cmd" and "client cmd" work.
    if (!args.empty() && args[0] == "--") args.erase(args.begin());
    if (args.empty()) return usage(side + " wants a command");
    nlohmann::json state;
    if (dir.empty() || !readState(dir, state)) return fail("no running lab at '" + dir + "' (--lab DIR)");
    const std::string path = state[side + "Netns"].get<std::string>();
    // The descriptor is closed once setns succeeds, because the switch of the network namespace
    // stays in effect and carries over into the exec'd command.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0)
        return fail("cannot enter the " + side + " side: " + std::strerror(errno));
    close(fd);
    // KIVOLAB_SIDE lets the command tell which side it was started on.
    setenv("KIVOLAB_SIDE", side.c_str(), 1);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // execvp returns only on failure; 127 matches the shell's status for a command that cannot be
    // run.
    execvp(argv[0], argv.data());
    return fail("cannot run " + args[0] + ": " + std::strerror(errno), 127);
}

int control(std::vector<std::string> args) {
    const std::string dir = labFolder(args);
    nlohmann::json state;
    if (dir.empty() || !readState(dir, state)) return fail("no running lab at '" + dir + "' (--lab DIR)");
    std::string line;
    for (const auto& a : args)
        line += (line.empty() ? "" : " ") + a;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The socket path comes from the state file's control key; snprintf cuts it to fit sun_path.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", state["control"].get<std::string>().c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return fail(std::string("cannot reach the lab: ") + std::strerror(errno));
    line += "\n";
    if (write(fd, line.data(), line.size()) != ssize_t(line.size())) return fail("cannot send to the lab");
    std::string reply;
    char c;
    // Reads the reply one byte at a time up to the first newline or the end of the stream;
    // anything after the newline is ignored.
    while (read(fd, &c, 1) == 1 && c != '\n')
        reply += c;
    close(fd);
    std::printf("%s\n", reply.c_str());
    // Exit status is 0 only when the reply starts with "ok".
    return reply.rfind("ok", 0) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Subcommands are recognised only as the first argument; anything else is parsed as the lab's
    // own options.
    if (!args.empty() && (args[0] == "node" || args[0] == "client"))
        return enterSide(args[0], {args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "ctl") return control({args.begin() + 1, args.end()});

    kivolab::LabLayout layout;
    std::vector<std::string> command;
    bool exitWithParent = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option whose value is missing fails its hasValue test and falls through to the
        // unknown-argument error.
        const bool hasValue = i + 1 < args.size();
        if (a == "--") {
            // Everything after -- is the command, taken verbatim even when it looks like an
            // option.
            command.assign(args.begin() + long(i) + 1, args.end());
            break;
        } else if (a == "--config" && hasValue) {
            if (auto e = kivolab::readLayoutFile(args[++i], layout); !e.empty()) return usage(e);
        } else if (a == "--node" && hasValue) {
            kivolab::NodeSpec node;
            if (auto e = kivolab::parseNodeArgument(args[++i], node); !e.empty()) return usage(e);
            layout.nodes.push_back(node);
        } else if (a == "--down" && hasValue) {
            kivolab::NodeSpec node;
            if (auto e = kivolab::parseNodeArgument(args[++i] + ",0", node); !e.empty()) return usage(e);
            node.down = true;
            layout.nodes.push_back(node);
        } else if (a == "--exit-with-parent") {
            exitWithParent = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            return usage("unknown argument: " + a);
        }
    }
    // A test that starts a lab of its own and crashes takes the lab with it.
    if (exitWithParent) prctl(PR_SET_PDEATHSIG, SIGTERM);

    kivolab::Lab lab;
    if (auto e = lab.setUp(layout); !e.empty()) {
        // tearDown runs even after a failed setUp to remove whatever part was already created.
        lab.tearDown();
        // Without root the failure exits 77, so CTest reports the test as skipped instead of
        // failed.
        return fail(e, geteuid() != 0 ? kSkip : 1);
    }
    if (command.empty()) {
        // Only in serving mode is the run folder printed and flushed, so a parent reading stdout
        // can pick up KIVOLAB_DIR before the lab blocks in run.
        std::printf("KIVOLAB_DIR=%s\n", lab.runFolder().c_str());
        std::fflush(stdout);
    }
    return lab.run(command);
}
