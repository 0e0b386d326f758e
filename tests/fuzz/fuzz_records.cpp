// libFuzzer target for the record readers: arbitrary bytes must never crash, hang or leak, and every
// record that reads must come back equal through its map and text forms.

#include "data/Records.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace kivo;

namespace {

[[noreturn]] void broken(const char* record, const char* what) {
    std::fprintf(stderr, "%s: %s\n", record, what);
    std::abort();
}

// Reads `j` as record `R`; a RecordError is a refusal and is ignored, while a record that reads
// must equal itself read back from its map form.
template <class R> void fromMap(const Json& j) {
    try {
        const R r = R::fromMap(j);
        if (!(R::fromMap(r.toMap()) == r)) broken(R::recordName, "map form does not read back equal");
        // Checked per type at compile time: only records with a `toJsonText` member also take the
        // text round trip.
        if constexpr (requires { r.toJsonText(); }) {
            if (!(R::fromJsonText(r.toJsonText()) == r))
                broken(R::recordName, "text form does not read back equal");
        }
    } catch (const RecordError&) {
    }
}

template <class R> void fromText(std::string_view text) {
    try {
        (void)R::fromJsonText(text);
    } catch (const RecordError&) {
    }
}

template <class R> void list(const Json& j) {
    try {
        (void)recordListFromJson<R>(j);
    } catch (const RecordError&) {
    }
}

// The fold calls `fromMap` for each type in the pack's order; list readers get only arrays.
template <class... R> void all(const Json& j) {
    (fromMap<R>(j), ...);
    if (j.is_array()) (list<R>(j), ...);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The text readers take the raw bytes before any parse, so input that is not JSON still
    // reaches them.
    fromText<UserInfo>(text);
    fromText<OrderInfo>(text);
    // With exceptions off, bad JSON becomes a discarded value instead of throwing, and the run
    // ends there.
    const Json j = Json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return 0;
    all<UserInfo, SubscribeInfo, PlanInfo, ServerInfo, NoticeInfo, CommonConfig, AppConfig, OrderInfo,
        CouponInfo, PaymentMethodInfo, LoginResult>(j);
    // Answers usually arrive wrapped: {"data": {...}} or {"data": [...]}.
    if (j.is_object() && j.contains("data")) {
        all<UserInfo, SubscribeInfo, PlanInfo, ServerInfo, NoticeInfo, CommonConfig, AppConfig, OrderInfo,
            CouponInfo, PaymentMethodInfo, LoginResult>(j["data"]);
    }
    return 0;
}
