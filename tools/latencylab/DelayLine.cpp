/*
 * Implements the delay line. push reads the node's address from the IPv4 header and looks up that
 * address's link, which decides between a drop and a delay; the packet is then queued with its due
 * time. pop hands packets out earliest due first, and ties go in arrival order by sequence number.
 * The file also holds the monotonic clock and the IPv4 text conversions, which keep addresses in
 * host byte order.
 */
#include "DelayLine.h"

#include <arpa/inet.h>
#include <ctime>

namespace kivolab {

Nanos monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Nanos(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::optional<std::uint32_t> parseIpv4(const std::string& text) {
    in_addr addr{};
    if (inet_pton(AF_INET, text.c_str(), &addr) != 1) return std::nullopt;
    return ntohl(addr.s_addr);
}

std::string ipv4Text(std::uint32_t address) {
    in_addr addr{htonl(address)};
    char buffer[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr, buffer, sizeof buffer);
    return buffer;
}

const DelayLine::Link* DelayLine::link(std::uint32_t address) const {
    auto it = links_.find(address);
    return it == links_.end() ? nullptr : &it->second;
}

bool DelayLine::push(std::vector<std::uint8_t> bytes, bool towardsNode, int outFd, Nanos now) {
    // IPv4 only: the lab's addresses are IPv4, and the kernels' own IPv6 chatter has nowhere to go.
    if (bytes.size() < 20 || (bytes[0] >> 4) != 4) return false;
    // In an IPv4 header, bytes 12 to 15 are the source address and bytes 16 to 19 the destination.
    const std::size_t offset = towardsNode ? 16 : 12;
    const std::uint32_t address = (std::uint32_t(bytes[offset]) << 24) |
                                  (std::uint32_t(bytes[offset + 1]) << 16) |
                                  (std::uint32_t(bytes[offset + 2]) << 8) | std::uint32_t(bytes[offset + 3]);
    // An address with no link of its own gets the default delay and is never dropped.
    Nanos delay = defaultDelay_;
    if (const Link* l = link(address)) {
        if (l->down) return false;
        delay = l->delay;
    }
    queue_.push(Packet{now + delay, sequence_++, outFd, std::move(bytes)});
    return true;
}

DelayLine::Packet DelayLine::pop() {
    // priority_queue::top() is const; the packet is moved out before the pop discards it.
    Packet packet = std::move(const_cast<Packet&>(queue_.top()));
    queue_.pop();
    return packet;
}

} // namespace kivolab
