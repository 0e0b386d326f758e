/*
 * Writes a yaml-cpp node tree as block-style YAML text for a profile, choosing plain,
 * single-quoted or double-quoted form per scalar so the text reads back as the same value and tag.
 * writeYamlMapping is the entry: it emits an optional document tag, then YamlWriter walks the
 * mapping through map, key, value, seq and item, appending to a caller-owned string. Nesting
 * indents by two spaces per level. After each value or list, check throws ProfileError once the
 * output passes the limit. The settled flag picks single or double quotes for untagged plain
 * scalars that cannot stay plain.
 */
#include "engine/YamlWriter.h"

#include <algorithm>
#include <cctype>
#include <yaml-cpp/yaml.h>

namespace kivo {
namespace {

// yaml-cpp gives a quoted scalar the tag "!" and an untagged plain one "?"; scalar() tells these
// apart from real tags.
const std::string kNonSpecific = "!"; // a quoted scalar
const std::string kPlain = "?";

bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

// Bytes that must not appear in a plain scalar: C0 controls, DEL, and the UTF-8 of NEL, the C1
// controls, the line and paragraph separators and the byte-order mark.
bool hasUnprintable(std::string_view s) {
    // The 0xC2 test flags a two-byte sequence whose second byte is at most 0x9F, that is U+0080 to
    // U+009F.
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return true;
        if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9))
            return true;
        if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBB &&
            static_cast<unsigned char>(s[i + 2]) == 0xBF)
            return true;
    }
    return false;
}

// Whether the text reads back as the same text when written plain in block context.
bool safePlain(std::string_view s) {
    // An empty text would read as null, so it is never plain; texts over 1000 bytes are always
    // quoted.
    if (s.empty() || s.size() > 1000) return false;
    const char first = s.front();
    if (std::string_view("[]{},#&*!|>'\"%@`").find(first) != std::string_view::npos) return false;
    // "-x" stays plain, while "- x" or a lone "-" would start a sequence item, so they are quoted.
    if ((first == '-' || first == '?' || first == ':') && (s.size() == 1 || s[1] == ' ' || s[1] == '\t'))
        return false;
    if (s.starts_with("---") || s.starts_with("...")) return false;
    if (first == ' ' || first == '\t' || s.back() == ' ' || s.back() == '\t' || s.back() == ':') return false;
    // "a: b" would read as a mapping and "a #b" would lose its tail as a comment, so both are
    // quoted.
    if (contains(s, ": ") || contains(s, ":\t") || contains(s, " #") || contains(s, "\t#")) return false;
    return !hasUnprintable(s);
}

// Whether a plain text could read as something other than a string (null, boolean, number, date)
// under the YAML 1.1 or 1.2 rules: such strings are written quoted.
bool mayReadAsNonString(std::string_view s) {
    // The first-character test is broad: "1.5", ".inf" and "~" count, and so does "-abc". Words
    // are compared lower-cased, so "Yes" matches "yes".
    if (s.empty()) return true;
    const char first = s.front();
    if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.' || first == '~')
        return true;
    std::string lower(s);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::vector<std::string_view> words = {"null", "true", "false", "yes", "no", "on",
                                                        "off",  "y",    "n",     "=",   "<<"};
    return std::find(words.begin(), words.end(), lower) != words.end();
}

void appendDoubleQuoted(std::string& out, std::string_view s) {
    out += '"';
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case 0:
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                static const char* hex = "0123456789ABCDEF";
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                       static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
                // A C1 control (U+0080 to U+009F); a lone 0xC2 before another byte stays as it is.
                static const char* hex = "0123456789ABCDEF";
                const auto d = static_cast<unsigned char>(s[++i]);
                out += "\\x";
                out += hex[d >> 4];
                out += hex[d & 15];
            } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                       (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
                        static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
                out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\L" : "\\P";
                i += 2;
            } else if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBB &&
                       static_cast<unsigned char>(s[i + 2]) == 0xBF) {
                out += "\\uFEFF";
                i += 2;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// Single quotes have no escapes, so any unprintable byte sends the text to double quotes; inside
// single quotes a quote is doubled, so it's becomes 'it''s'.
void appendQuoted(std::string& out, std::string_view s) {
    if (hasUnprintable(s)) return appendDoubleQuoted(out, s);
    out += '\'';
    for (char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
}

// "tag:yaml.org,2002:str" gives "!!str", "!custom" stays as it is, and "tag:example" gives
// "!<tag:example>".
void appendTagText(std::string& out, const std::string& tag) {
    static const std::string core = "tag:yaml.org,2002:";
    // "!!" needs a suffix; the bare core prefix is written verbatim.
    if (tag.starts_with(core) && tag.size() > core.size()) {
        out += "!!";
        out += tag.substr(core.size());
    } else if (tag.starts_with("!")) {
        out += tag;
    } else {
        out += "!<";
        out += tag;
        out += '>';
    }
}

constexpr size_t kMaxImplicitKeyBytes = 1024;

// Bytes that make a stream start read as UTF-16 (its byte-order marks): yaml-cpp picks the encoding
// from the first bytes of a text.
bool startsAsUtf16(std::string_view s) {
    return s.starts_with("\xFE\xFF") || s.starts_with("\xFF\xFE");
}

} // namespace

void appendTag(std::string& out, const std::string& tag) {
    appendTagText(out, tag);
    out += ' ';
}

// An empty tag or "?" means the source had no tag; "!" counts as explicit and is written back as
// "!".
bool hasExplicitTag(const YAML::Node& n) {
    return !n.Tag().empty() && n.Tag() != kPlain;
}

// A tagged root gives "--- !tag" and a newline, or a space when the mapping is empty so that "{}"
// follows on the same line.
void appendDocumentTag(std::string& out, const YAML::Node& root) {
    if (!hasExplicitTag(root)) return;
    out += "--- ";
    appendTagText(out, root.Tag());
    out += root.size() == 0 ? " " : "\n";
}

std::string writeYamlMapping(const YAML::Node& root, size_t limit) {
    if (!root.IsMap()) throw ProfileError("the profile is not a mapping");
    std::string out;
    appendDocumentTag(out, root);
    // Block style cannot write an empty mapping, so it becomes flow "{}".
    if (root.size() == 0) return out + "{}\n";
    YamlWriter w(out, limit);
    w.map(root, 0, true);
    return out;
}

YamlWriter::YamlWriter(std::string& out, size_t limit, bool settled)
    : out_(out)
    , limit_(limit)
    , settled_(settled) {}

void YamlWriter::indent(int n) {
    out_.append(static_cast<size_t>(n), ' ');
}

// Null is checked before IsScalar, so a null key or value writes "null". A "?" scalar keeps its
// plain form when plain() allows, else is quoted per settled_. A "!" or empty tag is always quoted
// so it stays a string. Any other tag is written first, then the value, plain only when safePlain
// holds.
void YamlWriter::scalar(const YAML::Node& n) {
    if (n.IsNull()) {
        out_ += "null";
        return;
    }
    if (!n.IsScalar()) throw ProfileError("a key is not a scalar");
    const std::string& tag = n.Tag();
    const std::string& value = n.Scalar();
    if (tag == kPlain) {
        if (plain(value))
            out_ += value;
        else if (settled_)
            appendQuoted(out_, value);
        else
            appendDoubleQuoted(out_, value);
    } else if (tag == kNonSpecific || tag.empty()) {
        appendQuoted(out_, value);
    } else {
        appendTag(out_, tag);
        if (safePlain(value))
            out_ += value;
        else
            appendQuoted(out_, value);
    }
}

// Entry strings carry no tag, so they are quoted whenever they could read as something else:
// "true" and "8080" become 'true' and '8080'.
void YamlWriter::text(const std::string& s) {
    if (plain(s) && !mayReadAsNonString(s))
        out_ += s;
    else
        appendQuoted(out_, s);
}

void YamlWriter::key(const YAML::Node& k, int ind, bool indentFirst) {
    if (indentFirst) indent(ind);
    // The start offset lets "? " be inserted before the key once its written length is known.
    const size_t start = out_.size();
    scalar(k);
    // A key longer than 1024 bytes reads back only in the explicit form: "? key", then ":" below.
    if (out_.size() - start > kMaxImplicitKeyBytes) {
        out_.insert(start, "? ");
        out_ += '\n';
        indent(ind);
    }
    out_ += ':';
}

void YamlWriter::key(const std::string& k, int ind, bool indentFirst) {
    if (indentFirst) indent(ind);
    text(k);
    out_ += ':';
}

// Under a key, an untagged non-empty map gives "key:" and a newline, then indented children. After
// a dash, the first child shares the dash's line ("- a: 1") unless a tag took that line. Empty
// collections stay inline as "{}" or "[]" with their tag, and scalars follow one space after the
// key.
void YamlWriter::value(const YAML::Node& v, int ind, bool afterDash) {
    if ((v.IsMap() || v.IsSequence()) && v.size() > 0) {
        // A tag stands on the line of the key or dash, the content on the lines below.
        const bool tagged = tagLine(v, afterDash);
        if (!afterDash && !tagged) out_ += '\n';
        const bool below = !afterDash || tagged;
        if (v.IsMap())
            map(v, ind + 2, below);
        else
            seq(v, ind + 2, below);
    } else {
        if (!afterDash) out_ += ' ';
        if (v.IsMap() || v.IsSequence()) {
            if (hasExplicitTag(v)) appendTag(out_, v.Tag());
            out_ += v.IsMap() ? "{}" : "[]";
        } else {
            scalar(v);
        }
        out_ += '\n';
    }
    check();
}

// True means the tag and its newline are written, so the caller adds no newline and must indent
// the first child.
bool YamlWriter::tagLine(const YAML::Node& collection, bool afterDash) {
    if (!hasExplicitTag(collection)) return false;
    if (!afterDash) out_ += ' ';
    appendTagText(out_, collection.Tag());
    out_ += '\n';
    return true;
}

void YamlWriter::map(const YAML::Node& m, int ind, bool indentFirst) {
    bool first = true;
    for (auto it = m.begin(); it != m.end(); ++it) {
        // Only the first key may share a dash's line; every later key is indented.
        key(it->first, ind, indentFirst || !first);
        value(it->second, ind, false);
        first = false;
    }
}

void YamlWriter::seq(const YAML::Node& s, int ind, bool indentFirst) {
    bool first = true;
    for (auto it = s.begin(); it != s.end(); ++it) {
        item(*it, ind, indentFirst || !first);
        first = false;
    }
}

void YamlWriter::item(const YAML::Node& v, int ind, bool indentFirst) {
    if (indentFirst) indent(ind);
    out_ += "- ";
    value(v, ind, true);
}

void YamlWriter::item(const Entry& e, int ind) {
    if (e.node) return item(*e.node, ind, true);
    indent(ind);
    out_ += "- ";
    text(e.text);
    out_ += '\n';
}

// Writes the key, then the caller's entries, but keeps the source node's tag: no entries gives
// "key: !tag []", otherwise each entry is an indented "- " line.
void YamlWriter::list(const YAML::Node& k, const YAML::Node& source, const std::vector<Entry>& entries,
                      int ind, bool indentFirst) {
    key(k, ind, indentFirst);
    if (entries.empty()) {
        out_ += ' ';
        if (hasExplicitTag(source)) appendTag(out_, source.Tag());
        out_ += "[]\n";
        return;
    }
    if (!tagLine(source, false)) out_ += '\n';
    for (const auto& e : entries)
        item(e, ind + 2);
    check();
}

// Checked only after whole values, so the text may pass the limit by one value before the throw,
// and the partial text stays in the caller's string.
void YamlWriter::check() const {
    if (out_.size() > limit_) throw ProfileError("the profile would grow past its size limit");
}

// Whether the text can be written plain here: at the start of the output it must not look like a
// byte-order mark.
bool YamlWriter::plain(std::string_view s) const {
    return safePlain(s) && !(out_.empty() && startsAsUtf16(s));
}

} // namespace kivo
