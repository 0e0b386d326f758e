#pragma once

// A record described once, as a table of fields that both the strict reader and the map writer walk,
// in table order. A field names its member, its JSON key and its rule (required, or none, or a default);
// its kind follows from the member's type:
//   qint64 integer, QString text, bool boolean, QDateTime time (whole Unix seconds in JSON),
//   QStringList list of texts, std::vector<qint64> list of integers, Json any, a record (fromMap/toMap).
// A kind the type cannot tell apart (integers or numeric texts) is named as a template argument:
//   orNone<IntegersOrNumericTexts>("surplus_order_ids", &OrderInfo::surplus_order_ids)

#include "base/Json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace kivo {

// A read that failed; the message names the record and the field.
class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The kind of a JSON value as error messages name it: "integer", "real", "string", "boolean", "array",
// "object" or "null".
inline const char* jsonKindName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "object";
    case Json::value_t::array:
        return "array";
    case Json::value_t::string:
        return "string";
    case Json::value_t::boolean:
        return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer";
    case Json::value_t::number_float:
        return "real";
    case Json::value_t::binary:
        return "binary";
    case Json::value_t::discarded:
        return "invalid";
    }
    return "invalid";
}

namespace fields {

// The record being read, for failures that name it: "UserInfo.banned: expected integer, got string".
class Where {
public:
    explicit Where(const char* record)
        : record_(record) {}

    [[noreturn]] void fail(std::string_view field, std::string_view what) const {
        std::string message = record_;
        message += '.';
        message += field;
        message += ": ";
        message += what;
        throw RecordError(message);
    }
    [[noreturn]] void kindError(std::string_view field, std::string_view expected, const Json& got) const {
        fail(field, std::string("expected ") + std::string(expected) + ", got " + jsonKindName(got));
    }
    static std::string indexed(std::string_view field, std::size_t i) {
        return std::string(field) + "[" + std::to_string(i) + "]";
    }

private:
    const char* record_;
};

// Each kind reads one present, non-null JSON value strictly and writes its value back.

struct Integer {
    using Value = qint64;
    static constexpr const char* listName = "list of integers";
    // Reals are refused, 1.0 too; `expected` names the kind in the message.
    static qint64 read(const Where& w, std::string_view field, const Json& v,
                       std::string_view expected = "integer") {
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
                w.fail(field, "integer out of range");
            }
            return static_cast<qint64>(u);
        }
        if (v.is_number_integer()) return v.get<std::int64_t>();
        w.kindError(field, expected, v);
    }
    static Json write(qint64 n) { return n; }
};

struct Text {
    using Value = QString;
    static constexpr const char* listName = "list of texts";
    static QString read(const Where& w, std::string_view field, const Json& v) {
        if (!v.is_string()) w.kindError(field, "text", v);
        return QString::fromStdString(v.get_ref<const std::string&>());
    }
    static Json write(const QString& s) { return s.toStdString(); }
};

struct Boolean {
    using Value = bool;
    static bool read(const Where& w, std::string_view field, const Json& v) {
        if (!v.is_boolean()) w.kindError(field, "boolean", v);
        return v.get<bool>();
    }
    static Json write(bool b) { return b; }
};

// Whole Unix seconds, kept as the local date-time of that instant; written back truncated to seconds.
struct Time {
    using Value = QDateTime;
    // Beyond this a seconds count times 1000 no longer fits in 64 bits.
    static constexpr qint64 maxSeconds = std::numeric_limits<qint64>::max() / 1000;
    static QDateTime read(const Where& w, std::string_view field, const Json& v) {
        const qint64 seconds = Integer::read(w, field, v, "time in whole seconds");
        if (seconds > maxSeconds || seconds < -maxSeconds) w.fail(field, "time out of range");
        QDateTime t = QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::LocalTime);
        if (!t.isValid()) w.fail(field, "time out of range");
        return t;
    }
    static Json write(const QDateTime& t) {
        if (!t.isValid()) return nullptr;
        return t.toMSecsSinceEpoch() / 1000;
    }
};

// Taken as it comes. "any" values are copied, compared and encoded recursively, so a hostile answer
// must not nest deep enough to exhaust the stack.
struct Any {
    using Value = Json;
    static constexpr int maxDepth = 64;
    static Json read(const Where& w, std::string_view field, const Json& v) {
        std::vector<std::pair<const Json*, int>> todo{{&v, 0}};
        while (!todo.empty()) {
            auto [value, depth] = todo.back();
            todo.pop_back();
            if (!value->is_structured()) continue;
            if (depth >= maxDepth) w.fail(field, "value nested too deeply");
            for (const auto& child : *value)
                todo.emplace_back(&child, depth + 1);
        }
        return v;
    }
    static Json write(const Json& j) { return j; }
};

// An integer that may also arrive as a text holding a decimal integer ("12", "-3", "+4").
struct IntegerOrNumericText {
    using Value = qint64;
    static constexpr const char* listName = "list of integers";
    static qint64 read(const Where& w, std::string_view field, const Json& v) {
        if (!v.is_string()) return Integer::read(w, field, v, "integer or numeric text");
        std::string_view s = v.get_ref<const std::string&>();
        if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
        qint64 n = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
            w.fail(field, "expected integer or numeric text, got a text that is not an integer");
        }
        return n;
    }
    static Json write(qint64 n) { return n; }
};

// A JSON array whose every element reads as Element; a failure names the element's index.
template <class Element, class Container> struct ListOf {
    using Value = Container;
    static Container read(const Where& w, std::string_view field, const Json& v) {
        if (!v.is_array()) w.kindError(field, Element::listName, v);
        Container out;
        out.reserve(static_cast<decltype(out.size())>(v.size()));
        for (std::size_t i = 0; i < v.size(); ++i)
            out.push_back(Element::read(w, Where::indexed(field, i), v[i]));
        return out;
    }
    static Json write(const Container& list) {
        Json a = Json::array();
        for (const auto& item : list)
            a.push_back(Element::write(item));
        return a;
    }
};

using IntegersOrNumericTexts = ListOf<IntegerOrNumericText, std::vector<qint64>>;

// A nested record, written as its map form.
template <class R> struct Nested {
    using Value = R;
    static R read(const Where& w, std::string_view field, const Json& v) {
        if (!v.is_object()) w.kindError(field, "object", v);
        try {
            return R::fromMap(v);
        } catch (const RecordError& e) {
            w.fail(field, e.what());
        }
    }
    static Json write(const R& r) { return r.toMap(); }
};

template <class V> struct KindOf;
template <> struct KindOf<qint64> { using type = Integer; };
template <> struct KindOf<QString> { using type = Text; };
template <> struct KindOf<bool> { using type = Boolean; };
template <> struct KindOf<QDateTime> { using type = Time; };
template <> struct KindOf<Json> { using type = Any; };
template <> struct KindOf<QStringList> { using type = ListOf<Text, QStringList>; };
template <> struct KindOf<std::vector<qint64>> { using type = ListOf<Integer, std::vector<qint64>>; };
template <class R>
requires requires(const Json& j, const R& r) {
    R::fromMap(j);
    r.toMap();
}
struct KindOf<R> {
    using type = Nested<R>;
};

// The kind named by the table, else the one of the member's type.
template <class Named, class V> struct KindFor { using type = Named; };
template <class V> struct KindFor<void, V> { using type = typename KindOf<V>::type; };

enum class Rule {
    Required,  // absent or null fails the read: "Record.field: missing"
    OrNone,    // absent or null reads as none (an empty optional), written back as null
    OrDefault, // absent or null reads as the field's fallback
};

// No fallback given: an absent value reads as the kind's empty value (0, the empty text, the empty
// list, null).
struct EmptyValue {};

// Only literal values are kept, so a table is a constant and is ready before any static initialiser
// could read a record.
template <Rule rule, class R, class M, class K, class Fallback = EmptyValue> struct Field {
    const char* key;
    M R::*member;
    [[no_unique_address]] Fallback fallback; // OrDefault only
};

template <class K = void, class R, class V> constexpr auto required(const char* key, V R::*member) {
    return Field<Rule::Required, R, V, typename KindFor<K, V>::type>{key, member, {}};
}
template <class K = void, class R, class V>
constexpr auto orNone(const char* key, std::optional<V> R::*member) {
    return Field<Rule::OrNone, R, std::optional<V>, typename KindFor<K, V>::type>{key, member, {}};
}
template <class K = void, class R, class V> constexpr auto orDefault(const char* key, V R::*member) {
    return Field<Rule::OrDefault, R, V, typename KindFor<K, V>::type>{key, member, {}};
}
template <class K = void, class R, class V>
constexpr auto orDefault(const char* key, V R::*member, std::type_identity_t<V> fallback) {
    return Field<Rule::OrDefault, R, V, typename KindFor<K, V>::type, V>{key, member, fallback};
}
// An any field: the value as it comes, absent and null reading as null.
template <class R> constexpr auto asIs(const char* key, Json R::*member) {
    return orDefault(key, member);
}

// The member, or nullptr when it is absent or null.
inline const Json* present(const Json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return nullptr;
    return &*it;
}

template <Rule rule, class R, class M, class K, class Fallback>
void readField(const Where& w, const Json& map, R& record, const Field<rule, R, M, K, Fallback>& f) {
    const Json* v = present(map, f.key);
    if constexpr (rule == Rule::Required) {
        if (!v) w.fail(f.key, "missing");
    }
    M& member = record.*f.member;
    if (v)
        member = K::read(w, f.key, *v);
    else if constexpr (rule == Rule::OrNone)
        member = std::nullopt;
    else if constexpr (std::is_same_v<Fallback, EmptyValue>)
        member = M{};
    else
        member = f.fallback;
}

template <Rule rule, class R, class M, class K, class Fallback>
void writeField(Json& map, const R& record, const Field<rule, R, M, K, Fallback>& f) {
    const M& member = record.*f.member;
    if constexpr (rule == Rule::OrNone) {
        map[f.key] = member ? K::write(*member) : Json(nullptr);
    } else {
        map[f.key] = K::write(member);
    }
}

// Reads every field in table order; the first failure fails the whole record.
template <class R, class... F> R readRecord(const Json& map, const std::tuple<F...>& table) {
    if (!map.is_object()) {
        throw RecordError(std::string(R::recordName) + ": expected object, got " + jsonKindName(map));
    }
    const Where w(R::recordName);
    R record;
    std::apply([&](const F&... f) { (readField(w, map, record, f), ...); }, table);
    return record;
}

// Writes every field in table order, so the keys come out in that order.
template <class R, class... F> Json writeRecord(const R& record, const std::tuple<F...>& table) {
    Json map = Json::object();
    std::apply([&](const F&... f) { (writeField(map, record, f), ...); }, table);
    return map;
}

} // namespace fields
} // namespace kivo
