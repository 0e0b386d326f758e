// libFuzzer target for the subscription profile: arbitrary text (deep nesting, aliases, huge scalars,
// broken UTF-8) must never crash or hang the reader, the writer or the rewrites, whatever they write
// must read again as a profile, and the one-pass rewrite must give the bytes of the two steps. After
// one round (a plain scalar the writer must quote comes back quoted) the writer is a fixed point: its
// output written again comes back byte for byte.
//
// The writer's output read again is the input's tree: every node's kind, tag, scalar text and place.
// The differences the writer intends, and no others:
// - aliases are written out, so a node used twice is written twice (the trees compare by value);
// - flow collections become block ones, quoting styles change, null is written "null" (none of it
//   shows in the tree);
// - a plain scalar that cannot be written plain is written quoted, its tag "!" for "?": only a text
//   that reads as a string anyway (no boolean or number to yaml-cpp's own conversions).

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

bool readsAsString(const std::string& text) {
    const YAML::Node n(text);
    bool b;
    long long i;
    unsigned long long u;
    double d;
    return !YAML::convert<bool>::decode(n, b) && !YAML::convert<long long>::decode(n, i) &&
           !YAML::convert<unsigned long long>::decode(n, u) && !YAML::convert<double>::decode(n, d);
}

const char* kindName(const YAML::Node& n) {
    switch (n.Type()) {
    case YAML::NodeType::Null: return "null";
    case YAML::NodeType::Scalar: return "scalar";
    case YAML::NodeType::Sequence: return "list";
    case YAML::NodeType::Map: return "map";
    default: return "undefined";
    }
}

// Where the two trees part, as a path of keys and indexes; empty when they do not.
std::string difference(const YAML::Node& in, const YAML::Node& out, const std::string& at) {
    if (in.Type() != out.Type())
        return at + ": a " + kindName(in) + " came back as a " + kindName(out);
    if (in.IsNull()) return {};
    const bool requoted = in.IsScalar() && in.Tag() == "?" && out.Tag() == "!" && readsAsString(in.Scalar());
    if (in.Tag() != out.Tag() && !requoted) return at + ": tag " + in.Tag() + " came back as " + out.Tag();
    if (in.IsScalar()) return in.Scalar() == out.Scalar() ? std::string() : at + ": the text changed";
    if (in.size() != out.size()) return at + ": the number of entries changed";
    auto i = in.begin();
    auto o = out.begin();
    for (std::size_t n = 0; i != in.end(); ++i, ++o, ++n) {
        const std::string here = at + "/" + std::to_string(n);
        std::string d = in.IsMap() ? difference(i->first, o->first, here + "(key)") : std::string();
        if (d.empty()) d = in.IsMap() ? difference(i->second, o->second, here) : difference(*i, *o, here);
        if (!d.empty()) return d;
    }
    return {};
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
    YAML::Node input;
    try {
        input = parseProfile(text, kLimit);
        written = emitProfile(input, kLimit);
    } catch (const ProfileError&) {
        return 0; // refused with a reason: that is the expected answer to most inputs
    }
    try {
        const std::string lost = difference(input, parseProfile(written, 4 * kLimit), "");
        if (!lost.empty()) broken(("the writer's output is not the input's tree at " + lost).c_str(), written);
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
