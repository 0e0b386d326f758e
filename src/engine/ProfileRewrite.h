#pragma once

// The subscription profile as text: checks, the clones of nodes with an optimized address and the rule
// sets written out as rules, each written by the YAML writer (engine/YamlWriter.h). Pure functions: no
// files, no event loop.

#include "engine/ProfileError.h"

#include <QList>
#include <QString>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace YAML {
class Node;
}

namespace kivo {

// No profile grows past this, neither as downloaded nor once its aliases are written out.
inline constexpr std::size_t kMaxProfileBytes = std::size_t(32) * 1024 * 1024;

// The limit downloads are held to: kMaxProfileBytes, unless a test set a smaller one (0 restores it).
std::size_t profileSizeLimit();
void setProfileSizeLimitForTests(std::size_t bytes);

// Names of clones written by an earlier run.
inline constexpr const char* kOldCloneMarkerZh = "优化线路";
inline constexpr const char* kOldCloneMarkerEn = "OptimizedNode";
inline constexpr const char* kStreamingMarker = "流媒体";
inline constexpr const char* kRelayMarker = "中转";
inline constexpr const char* kStreamingCloneSuffix = "-流媒体优化";

// Parses a profile; throws ProfileError when the text is empty, too large, not YAML, not a mapping,
// or would expand past kMaxProfileBytes through its aliases.
YAML::Node parseProfile(const std::string& text, std::size_t limit = kMaxProfileBytes);
// Why a downloaded text cannot replace the profile; empty when it can.
QString profileTextProblem(const std::string& text, std::size_t limit = kMaxProfileBytes);

// A parsed profile written again by the YAML writer (writeYamlMapping): throws ProfileError when it is
// not a mapping or past `limit`.
std::string emitProfile(const YAML::Node& root, std::size_t limit = kMaxProfileBytes);

// One entry of OptimizedIpMap: region code and the optimized address of that region.
struct OptimizedIp {
    QString code;
    QString ip;
};

// The profile with the clones of the nodes of every region in `ips` (in their order), named with
// `marker` (the translation of "optimized_node"); clones of an earlier run are dropped first. Throws
// ProfileError on a profile it cannot read.
std::string withOptimizedNodes(const std::string& text, const QList<OptimizedIp>& ips, const QString& marker);

// Provider name to the entries of its payload.
using RuleSetPayloads = std::map<std::string, std::vector<std::string>>;

// The rules of a profile that uses rule providers, with each RULE-SET rule replaced by the rules of
// its provider's payload and rules with an empty field dropped. Empty when the profile has no
// `rule-providers` or cannot be rewritten: the file then stays as it is.
std::string inlineRuleSets(const std::string& text, const RuleSetPayloads& payloads = {});
// The profile as an update leaves it, from one reading of the text: the clones of withOptimizedNodes
// (when `ips` is not empty), then the rules of inlineRuleSets, byte for byte what the second gives on
// the text the first one wrote. Empty when neither step can rewrite the text: it then stays as it is.
std::string rewriteProfile(const std::string& text, const QList<OptimizedIp>& ips, const QString& marker,
                           const RuleSetPayloads& payloads = {});
// The rule one payload entry becomes under `policy`.
std::string payloadRule(const std::string& entry, const std::string& policy);

} // namespace kivo
