#pragma once

#include <cstdint>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

namespace kivolab {

using Nanos = std::int64_t;

Nanos monotonicNow();
std::optional<std::uint32_t> parseIpv4(const std::string& text);
std::string ipv4Text(std::uint32_t address);

// Per-address one-way delays and the packets waiting for their due time. A packet towards a node
// waits for the node's delay, and so does the node's answer, so one round trip takes twice it.
class DelayLine {
public:
    struct Link {
        Nanos delay = 0;
        bool down = false;
    };
    struct Packet {
        Nanos due = 0;
        std::uint64_t sequence = 0;
        int outFd = -1;
        std::vector<std::uint8_t> bytes;
    };

    void setLink(std::uint32_t address, Link link) { links_[address] = link; }
    const Link* link(std::uint32_t address) const;
    void setDefaultDelay(Nanos delay) { defaultDelay_ = delay; }

    // Queues an IP packet read from one side. `towardsNode` picks the node's address: the
    // destination of a packet from the client side, the source of one from the node side.
    // Returns false when the packet is dropped (not IPv4, or the node's link is down).
    bool push(std::vector<std::uint8_t> bytes, bool towardsNode, int outFd, Nanos now);

    bool empty() const { return queue_.empty(); }
    Nanos nextDue() const { return queue_.top().due; }
    // Takes the earliest packet; call only when not empty.
    Packet pop();
    std::size_t size() const { return queue_.size(); }

private:
    struct Later {
        bool operator()(const Packet& a, const Packet& b) const {
            return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
        }
    };

    std::unordered_map<std::uint32_t, Link> links_;
    Nanos defaultDelay_ = 0;
    std::priority_queue<Packet, std::vector<Packet>, Later> queue_;
    std::uint64_t sequence_ = 0;
};

} // namespace kivolab
