/*
 * Builds a large proxy profile in YAML from the counts in LargeProfileShape: a fixed header, then
 * shape.proxies proxies spread round-robin over 20 regions, then proxy groups, rule providers and
 * shape.rules rules. While writing proxies it collects their names per region and the streaming
 * ones, and the group section lists only those names. The output depends only on the shape.
 */
#include "LargeProfile.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

namespace devbackend {
namespace {

struct Region {
    const char* code;
    const char* name;
    const char* server; // lower-case code as the servers carry it
};

constexpr std::array<Region, 20> kRegions{{
    {"HK", "香港", "hk"},   {"TW", "台湾", "tw"},     {"JP", "日本", "jp"},     {"SG", "新加坡", "sg"},
    {"US", "美国", "us"},   {"KR", "韩国", "kr"},     {"GB", "英国", "gb"},     {"DE", "德国", "de"},
    {"FR", "法国", "fr"},   {"CA", "加拿大", "ca"},   {"AU", "澳大利亚", "au"}, {"NL", "荷兰", "nl"},
    {"RU", "俄罗斯", "ru"}, {"IN", "印度", "in"},     {"TR", "土耳其", "tr"},   {"BR", "巴西", "br"},
    {"AR", "阿根廷", "ar"}, {"MY", "马来西亚", "my"}, {"TH", "泰国", "th"},     {"VN", "越南", "vn"},
}};

// Zero-pads to width, so number(7, 3) gives "007"; a longer number keeps all its digits.
std::string number(int n, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, n);
    return buf;
}

} // namespace

std::string largeProfileText(const LargeProfileShape& shape) {
    std::string out;
    // Only a capacity hint, about 200 bytes per proxy and 60 per rule, to limit reallocation while
    // appending.
    out.reserve(static_cast<size_t>(shape.proxies) * 200 + static_cast<size_t>(shape.rules) * 60);
    out += "mixed-port: 7890\n"
           "allow-lan: false\n"
           "mode: rule\n"
           "log-level: info\n"
           "ipv6: false\n"
           "external-controller: 127.0.0.1:9090\n"
           "dns:\n"
           "  enable: true\n"
           "  ipv6: false\n"
           "  nameserver:\n"
           "    - 223.5.5.5\n"
           "    - 'https://doh.pub/dns-query'\n"
           "proxies:\n";

    std::vector<std::vector<std::string>> byRegion(kRegions.size());
    std::vector<std::string> streaming;
    // Proxy i goes to region i % 20 with ordinal n = i / 20 + 1. For i = 45 that is region 5, KR,
    // with n = 3, and since 3 % 25 == 3 the name is "韩国 KR-003 中转".
    for (int i = 0; i < shape.proxies; ++i) {
        const Region& r = kRegions[static_cast<size_t>(i) % kRegions.size()];
        const int n = i / static_cast<int>(kRegions.size()) + 1;
        std::string name = std::string(r.name) + " " + r.code + "-" + number(n, 3);
        if (n % 10 == 0) name += " 流媒体";
        if (n % 25 == 3) name += " 中转";
        byRegion[static_cast<size_t>(i) % kRegions.size()].push_back(name);
        if (n % 10 == 0) streaming.push_back(name);
        const std::string server = std::string(r.server) + number(n, 3) + ".nodes.example.net";
        // The protocol rotates by index: ss in block form, vmess as a flow map, trojan in block
        // form.
        switch (i % 3) {
        case 0:
            out += "  - name: " + name + "\n    type: ss\n    server: " + server +
                   "\n    port: " + std::to_string(10000 + i) +
                   "\n    cipher: aes-256-gcm\n    password: \"" + number(i, 6) + "\"\n    udp: true\n";
            break;
        case 1:
            out += "  - {name: " + name + ", type: vmess, server: " + server +
                   ", port: 443, uuid: " + "b831381d-6324-4d53-ad4f-8cda48b3" + number(i, 4) +
                   ", alterId: 0, cipher: auto, tls: true, skip-cert-verify: false, network: ws, " +
                   "ws-opts: {path: /ws, headers: {Host: " + server + "}}}\n";
            break;
        default:
            out += "  - name: " + name + "\n    type: trojan\n    server: " + server +
                   "\n    port: 443\n    password: 'true'\n    sni: " + server + "\n    alpn:\n      - h2\n" +
                   "      - http/1.1\n";
            break;
        }
    }

    out += "proxy-groups:\n";
    // These two groups plus one per region make 22, so the service loop below adds shape.groups -
    // 22 groups, or none when shape.groups is 22 or less.
    const int fixedGroups = 2;
    const int regionGroups = static_cast<int>(kRegions.size());
    out += "  - name: 🚀 节点选择\n    type: select\n    proxies:\n      - ♻️ 自动选择\n";
    for (const Region& r : kRegions)
        out += std::string("      - ") + "🌐 " + r.name + "\n";
    out += "      - DIRECT\n";
    out += "  - name: ♻️ 自动选择\n    type: url-test\n    url: http://www.gstatic.com/generate_204\n"
           "    interval: 300\n    tolerance: 50\n    proxies:\n";
    // front() needs every region to hold a proxy, so shape.proxies must be at least 20.
    for (size_t k = 0; k < kRegions.size(); ++k)
        out += "      - " + byRegion[k].front() + "\n";
    for (size_t k = 0; k < kRegions.size(); ++k) {
        out += std::string("  - name: 🌐 ") + kRegions[k].name + "\n    type: select\n    proxies:\n";
        for (const auto& name : byRegion[k])
            out += "      - " + name + "\n";
    }
    // The rest: service groups over the streaming nodes and slices of the regions.
    for (int g = 0; g < shape.groups - fixedGroups - regionGroups; ++g) {
        out +=
            "  - name: 🎬 服务 " + number(g + 1, 2) + "\n    type: select\n    proxies:\n      - 🚀 节点选择\n";
        // Service group g takes every third streaming node starting at g % 3; for g = 4 that is
        // indices 1, 4, 7 and so on, followed by the first 20 nodes of region g % 20.
        for (size_t s = static_cast<size_t>(g) % 3; s < streaming.size(); s += 3)
            out += "      - " + streaming[s] + "\n";
        const auto& region = byRegion[static_cast<size_t>(g) % kRegions.size()];
        for (size_t s = 0; s < region.size() && s < 20; ++s)
            out += "      - " + region[s] + "\n";
    }

    out += "rule-providers:\n";
    const std::array<const char*, 4> providers{"reject", "proxy", "direct", "streaming"};
    for (const char* p : providers)
        out += std::string("  ") + p +
               ":\n    type: http\n    behavior: domain\n    url: https://rules.example.net/" + p +
               ".txt\n    path: ./ruleset/" + p + ".yaml\n    interval: 86400\n";
    out += "rules:\n";
    const std::array<const char*, 4> kinds{"DOMAIN-SUFFIX", "DOMAIN", "DOMAIN-KEYWORD", "IP-CIDR"};
    for (int i = 0; i < shape.rules; ++i) {
        // Every 50th rule is a RULE-SET line, with providers cycling: i = 0 reject, 50 proxy, 100
        // direct, 150 streaming, 200 reject again.
        if (i % 50 == 0) {
            out += std::string("  - RULE-SET,") + providers[static_cast<size_t>(i / 50) % providers.size()] +
                   ",🚀 节点选择\n";
            continue;
        }
        const char* kind = kinds[static_cast<size_t>(i) % kinds.size()];
        if (std::string_view(kind) == "IP-CIDR")
            out += "  - IP-CIDR,10." + std::to_string(i % 256) + "." + std::to_string(i / 256) +
                   ".0/24,DIRECT,no-resolve\n";
        else
            out += std::string("  - ") + kind + ",site" + number(i, 5) + ".example.com,🚀 节点选择\n";
    }
    // The final GEOIP and MATCH lines close the list, so a connection that no earlier rule matches
    // still has a target.
    out += "  - GEOIP,CN,DIRECT\n  - MATCH,🚀 节点选择\n";
    return out;
}

} // namespace devbackend
