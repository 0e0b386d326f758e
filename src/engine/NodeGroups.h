#pragma once

#include "data/RecordControllers.h"

#include <QString>
#include <stdexcept>
#include <string>

namespace kivo {

// A profile whose country groups cannot be keyed.
class NodeGroupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The profile's per-country groups are named this, followed by the Chinese country name.
inline constexpr const char16_t* kCountryGroupPrefix = u"自动选择-国家-";

// The node groups of a profile text: one group per country group, keyed by its region code, in
// profile order; every proxy filed into its country's group. An empty text gives an empty map.
// Throws NodeGroupError (or YAML::Exception) when the text does not read or a country is unknown.
NodeGroupMap parseProxyGroupsText(const std::string& text);
// The same, from the profile file at `path`.
NodeGroupMap parseProxyGroups(const QString& path);

// The group that a node name is filed in: of the groups whose Chinese name the node name contains,
// the one with the longest name ("印度尼西亚 01" is Indonesia's even when India comes first); ties go
// to the earlier group. -1 when the name contains no group's name.
int groupForNodeName(const NodeGroupMap& groups, const QString& nodeName);

} // namespace kivo
