#pragma once

// A YAML writer over yaml-cpp nodes that keeps what the core reads: key order, block style with
// two-space indentation, the type of every scalar and the tag of every node. Plain scalars stay
// plain where they read back as the same text, quoted ones stay quoted (strings), tags are kept on
// scalars, maps and lists alike; aliases are written out. The caller writes the lines it builds
// itself (a rewritten list, a key of its own) beside the nodes it copies.

#include "engine/ProfileError.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace YAML {
class Node;
}

namespace kivo {

// A map or list written with a tag of its own ("!" included); untagged ones read with "?".
bool hasExplicitTag(const YAML::Node& n);
// The tag as written before a node ("!!str", "!local", "!<verbatim>"), then a space.
void appendTag(std::string& out, const std::string& tag);
// A tag of the whole document goes on a document start line ("--- !tag").
void appendDocumentTag(std::string& out, const YAML::Node& root);

// A mapping as a whole document: its tag on a "---" line, then its entries at the left margin.
// Throws ProfileError when the node is not a mapping or the text would grow past `limit` bytes.
std::string writeYamlMapping(const YAML::Node& root, std::size_t limit);

class YamlWriter {
public:
    // An entry of a rewritten list: a node of the source, or a text of ours.
    struct Entry {
        const YAML::Node* node = nullptr;
        std::string text;
    };

    // Appends to `out`; past `limit` bytes check() throws ProfileError. `settled`: write what a second
    // round over the written text would give (a plain text that must be quoted comes back quoted, and
    // a quoted text is written single-quoted when it can be), so that two rewrites done on one reading
    // give the bytes of the second one done on the first one's text.
    YamlWriter(std::string& out, std::size_t limit, bool settled = false);

    void indent(int n);
    // A scalar node as it reads back: its text, quoting and tag. Throws ProfileError on a collection.
    void scalar(const YAML::Node& n);
    // A text of ours that must read back as a string.
    void text(const std::string& s);
    // "key:", in the explicit form ("? key" and ":" below) when the key is too long for the implicit one.
    void key(const YAML::Node& k, int ind, bool indentFirst);
    void key(const std::string& k, int ind, bool indentFirst);
    // What follows "key:" or "- ".
    void value(const YAML::Node& v, int ind, bool afterDash);
    // The tag of a map or list to the end of the current line ("key: !tag", "- !tag"); whether one
    // was written, and the content then starts on the next line.
    bool tagLine(const YAML::Node& collection, bool afterDash);
    void map(const YAML::Node& m, int ind, bool indentFirst);
    void seq(const YAML::Node& s, int ind, bool indentFirst);
    void item(const YAML::Node& v, int ind, bool indentFirst);
    void item(const Entry& e, int ind);
    // "key:" and a list of entries on the lines below ("key: []" when empty), with the tag of the list
    // it replaces.
    void list(const YAML::Node& k, const YAML::Node& source, const std::vector<Entry>& entries, int ind,
              bool indentFirst);
    void check() const;

private:
    bool plain(std::string_view s) const;

    std::string& out_;
    std::size_t limit_;
    bool settled_;
};

} // namespace kivo
