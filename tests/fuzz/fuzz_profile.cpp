// libFuzzer target for the subscription profile: arbitrary text (deep nesting, aliases, huge scalars,
// broken UTF-8) must never crash or hang the reader, the writer or the rewrites, whatever they write
// must read again as a profile, and the one-pass rewrite must give the bytes of the two steps. After
// one round (a plain scalar the writer must quote comes back quoted) the writer is a fixed point: its
// output written again comes back byte for byte.

#include "engine/ProfileRewrite.h"

#include <QList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <yaml-cpp/yaml.h>

using namespace kivo;

namespace {

// Small enough that alias bombs stop quickly, large enough for every seed.
constexpr std::size_t kLimit = 256 * 1024;

[[noreturn]] void broken(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s\n--- output ---\n%s\n", what, text.c_str());
    std::abort();
}

void mustRead(const char* stage, const std::string& out) {
    const QString problem = profileTextProblem(out);
    if (!problem.isEmpty())
        broken((std::string(stage) + " wrote a text that does not read: " + problem.toStdString()).c_str(),
               out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::string written;
    try {
        written = emitProfile(parseProfile(text, kLimit), kLimit);
    } catch (const ProfileError&) {
        return 0; // refused with a reason: that is the expected answer to most inputs
    }
    try {
        const std::string again = emitProfile(parseProfile(written, 4 * kLimit), 4 * kLimit);
        const std::string third = emitProfile(parseProfile(again, 4 * kLimit), 4 * kLimit);
        if (third != again) broken("the writer's output changes when written again", third);
    } catch (const ProfileError& e) {
        broken((std::string("the writer's output does not read: ") + e.what()).c_str(), written);
    }

    static const QList<OptimizedIp> ips = {{QStringLiteral("HK"), QStringLiteral("1.2.3.4")},
                                           {QStringLiteral("US"), QStringLiteral("5.6.7.8")}};
    static const QString marker = QStringLiteral("⚡优化线路");
    std::string clones;
    try {
        clones = withOptimizedNodes(text, ips, marker);
        mustRead("the clones", clones);
    } catch (const ProfileError&) {
    }
    static const RuleSetPayloads payloads = {
        {"ads", {"example.com", "DOMAIN,ads.example", "10.0.0.0/8,no-resolve"}},
        {"cn", {"+.cn", "1.2.3.0/24"}}};
    const std::string rules = inlineRuleSets(text, payloads);
    if (!rules.empty()) mustRead("the rule rewrite", rules);

    // The update's one reading gives what the two steps give one after the other (not for the
    // megabytes an alias can write out: reading them twice more would take the run's time).
    if (clones.size() > 4 * kLimit || rules.size() > 4 * kLimit) return 0;
    const std::string twice = clones.empty() ? rules : inlineRuleSets(clones, payloads);
    const std::string expected = twice.empty() ? clones : twice;
    const std::string once = rewriteProfile(text, ips, marker, payloads);
    if (once != expected) broken("the one-pass rewrite differs from the two steps", once);
    return 0;
}
