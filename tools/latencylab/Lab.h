#pragma once

#include "DelayLine.h"

#include <csignal>
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kivolab {

// The client side's own address, and the node subnet: every address in it is a local address of
// the node side, so a listener may bind any of them without further set-up.
inline constexpr const char* kClientAddress = "10.77.0.1";
inline constexpr const char* kClientSubnet = "10.77.0.0/24";
inline constexpr const char* kNodeSubnet = "10.78.0.0/16";
inline constexpr const char* kDevice = "kvlab";

struct NodeSpec {
    std::uint32_t address = 0;
    int delayMs = 0;
    bool down = false;
    std::vector<std::uint16_t> ports;
};

struct LabLayout {
    std::vector<NodeSpec> nodes;
    int defaultDelayMs = 0;
};

// Reads a description file: {"defaultDelayMs": 0, "nodes": [{"address": "10.78.0.20",
// "delayMs": 20, "down": false, "listen": [443]}]}. Empty text on success, else the reason.
std::string readLayoutFile(const std::string& path, LabLayout& layout);
// Parses one --node argument: ADDRESS,DELAY_MS[,PORT...].
std::string parseNodeArgument(const std::string& text, NodeSpec& node);

// Where every lab keeps its run folder (control socket, state file): $KIVOLAB_RUNTIME_DIR, else
// /run/kivo-latencylab.
std::string runtimeBase();

class Lab {
public:
    Lab();
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    // Removes what labs that died without their teardown left behind, creates this lab's run
    // folder, both namespaces with their devices and routes, and the node listeners. Empty text on
    // success, else the reason.
    std::string setUp(const LabLayout& layout);
    // Forwards packets until the command ends (its exit status is returned) or, without a command,
    // until a signal asks the lab to stop.
    int run(const std::vector<std::string>& command);
    // Ends every process left in the lab's namespaces, closes the devices and removes the run
    // folder. Safe to call twice.
    void tearDown();

    const std::string& runFolder() const { return runDir_; }

private:
    std::string addNodeRoutes(std::uint32_t address);
    std::string setLink(std::uint32_t address, int delayMs, bool down);
    std::string listen(std::uint32_t address, std::uint16_t port);
    void unlisten(std::uint32_t address, std::uint16_t port);
    std::string runIp(int nsFd, const std::vector<std::string>& lines);
    std::string writeState(bool withNamespaces);
    pid_t startCommand(const std::vector<std::string>& command);
    void handleControl(int fd);
    std::string controlLine(const std::string& line);
    void readPackets(int fromFd, bool towardsNode, int toFd);
    void flushDue();
    void reapChildren();
    void endNamespaceMembers();
    void watch(int fd);
    void unwatch(int fd);

    std::string runDir_;
    std::string runId_;
    std::string controlPath_;
    int originalNs_ = -1;
    int clientNs_ = -1;
    int nodeNs_ = -1;
    int clientTun_ = -1;
    int nodeTun_ = -1;
    int epoll_ = -1;
    int signals_ = -1;
    int control_ = -1;
    sigset_t originalMask_{};
    int originalNice_ = 0;
    std::map<int, std::string> controlClients_;
    std::map<std::pair<std::uint32_t, std::uint16_t>, int> listeners_;
    std::map<int, bool> listenerFds_;
    std::map<std::uint32_t, bool> routed_;
    DelayLine line_;
    pid_t command_ = -1;
    int commandStatus_ = 0;
    bool commandDone_ = false;
    int stopSignal_ = 0;
    std::uint64_t forwarded_ = 0;
    std::uint64_t dropped_ = 0;
    bool tornDown_ = false;
};

} // namespace kivolab
