#include "engine/OrderedJson.h"

#include <unordered_set>
#include <vector>

namespace kivo {
namespace {

// Builds the value from the reader's events like Json::parse's own builder, except that an
// object's members are appended without a look-up; whether a key came twice is checked once the
// object is complete.
class Builder {
public:
    explicit Builder(Json& root)
        : root_(root) {}

    bool null() { return value(nullptr); }
    bool boolean(bool v) { return value(v); }
    bool number_integer(Json::number_integer_t v) { return value(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(v); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return value(v); }
    bool string(Json::string_t& v) { return value(std::move(v)); }
    bool binary(Json::binary_t& v) { return value(std::move(v)); }

    bool start_object(std::size_t) {
        open_.push_back(place(Json::value_t::object));
        return true;
    }
    bool key(Json::string_t& k) {
        auto& members = open_.back()->get_ref<Json::object_t&>();
        members.Container::emplace_back(std::move(k), nullptr);
        member_ = &members.back().second;
        return true;
    }
    bool end_object() {
        settleRepeatedKeys(open_.back()->get_ref<Json::object_t&>());
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        open_.push_back(place(Json::value_t::array));
        return true;
    }
    bool end_array() {
        open_.pop_back();
        return true;
    }
    template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception& e) {
        throw e;
    }

private:
    template <class V> bool value(V&& v) {
        place(std::forward<V>(v));
        return true;
    }

    // Where a new value goes: the root, the end of the open array, or the member just named.
    template <class V> Json* place(V&& v) {
        if (open_.empty()) {
            root_ = Json(std::forward<V>(v));
            return &root_;
        }
        if (open_.back()->is_array()) {
            auto& items = open_.back()->get_ref<Json::array_t&>();
            items.emplace_back(std::forward<V>(v));
            return &items.back();
        }
        *member_ = Json(std::forward<V>(v));
        return member_;
    }

    static bool hasRepeatedKey(const Json::object_t::Container& members) {
        const std::size_t n = members.size();
        if (n < 2) return false;
        if (n <= 16) {
            for (std::size_t i = 1; i < n; ++i)
                for (std::size_t j = 0; j < i; ++j)
                    if (members[i].first == members[j].first) return true;
            return false;
        }
        // The object is complete, so its keys stay where they are while the set points at them.
        std::unordered_set<std::string_view> seen;
        seen.reserve(n);
        for (const auto& member : members)
            if (!seen.insert(member.first).second) return true;
        return false;
    }

    // As Json::parse has it: a key keeps the place where it came first and takes its last value.
    static void settleRepeatedKeys(Json::object_t& members) {
        if (!hasRepeatedKey(members)) return;
        Json::object_t settled;
        for (auto& member : members)
            settled[member.first] = std::move(member.second);
        members = std::move(settled);
    }

    Json& root_;
    std::vector<Json*> open_;
    Json* member_ = nullptr;
};

} // namespace

Json parseOrderedJson(std::string_view text) {
    Json root;
    Builder builder(root);
    Json::sax_parse(text.begin(), text.end(), &builder);
    return root;
}

} // namespace kivo
