#include "data/PreferenceKeys.h"


namespace kivo {
namespace {
// name, shape, kept over sign-out, protected at rest, stored in clear by earlier versions
constexpr PreferenceKey kKeys[] = {
    {pref::USER_INFO, PrefShape::JsonMap, false, false},
    {pref::USER_CONFIG, PrefShape::JsonMap, false, false},
    // Its subscription URL alone downloads the user's whole profile.
    {pref::USER_SUBSCRIBE, PrefShape::JsonMap, false, true, true},
    {pref::SERVER_PLANS, PrefShape::JsonList, false, false},
    {pref::SERVER_NODE_LIST, PrefShape::JsonList, false, false},
    {pref::NOTICE, PrefShape::JsonList, false, false},
    {pref::NOTICE_READ_ID_LIST, PrefShape::JsonList, false, false},
    {pref::ORDER_LIST, PrefShape::JsonList, false, false},
    {pref::SHOULD_SHOW_NOTICE, PrefShape::Boolean, false, false},
    {pref::HOME_REFRESH_TIME, PrefShape::Integer, false, false},
    {pref::PLANS_REFRESH_TIME, PrefShape::Integer, false, false},
    {pref::MY_REFRESH_TIME, PrefShape::Integer, false, false},
    {pref::NODES_REFRESH_TIME, PrefShape::Integer, false, false},
    {pref::NOTICE_REFRESH_TIME, PrefShape::Integer, false, false},
    {pref::PROMOTION_REFRESH_TIME, PrefShape::Integer, false, false},
    {pref::VERSION_REFRESH_TIME, PrefShape::Integer, false, false},
    {pref::IP_DB_UPDATE_TIME, PrefShape::Integer, false, false},
    {pref::CONNECT_TIMESTAMP, PrefShape::Integer, false, false},
    {pref::TUN_MODE, PrefShape::Boolean, false, false},
    {pref::SELECT_SERVER_MODE, PrefShape::Boolean, false, false},
    {pref::SELECT_SERVER_GROUP_INDEX, PrefShape::Integer, false, false},
    {pref::SELECT_SERVER_INDEX, PrefShape::Integer, false, false},
    {pref::SELECT_SERVER_NAME, PrefShape::Text, false, false},
    {pref::SERVER_NAME_PING_MAP, PrefShape::JsonMap, false, false},
    {pref::SERVER_GROUP_AVG_PING_MAP, PrefShape::JsonMap, false, false},
    {pref::SERVER_NAME_ENTITY_MAP, PrefShape::JsonMap, false, false},
    {pref::OPTIMIZE_IPS, PrefShape::JsonMap, false, false},
    {pref::OPTIMIZE_IPS_DATA, PrefShape::JsonMap, false, false},
    {pref::WINDOWS_TUN_INIT, PrefShape::Boolean, false, false},
    {pref::system_proxy, PrefShape::Boolean, false, false},
    {pref::yaml, PrefShape::Text, false, false},
    {pref::http_port, PrefShape::Integer, false, false},
    {pref::socks_port, PrefShape::Integer, false, false},
    {pref::mixed_port, PrefShape::Integer, false, false},
    {pref::theme_mode, PrefShape::Text, false, false},
    {pref::lang_code, PrefShape::Text, false, false},
    {pref::boot_window_hide, PrefShape::Boolean, false, false},
    {pref::AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE, PrefShape::Boolean, true, false},
    {pref::LATEST_OFFICIAL_WEBSITE, PrefShape::Text, false, false},
    {pref::IS_FIRST_OPEN, PrefShape::Boolean, false, false},
    {pref::FIRST_TIME_OPEN_HOME, PrefShape::Boolean, true, false},
    {pref::FIRST_TIME_OPEN_NODES, PrefShape::Boolean, true, false},
    {pref::NEVER_SHOW_TUN_WARN, PrefShape::Boolean, false, false},
    {pref::token, PrefShape::Text, false, true},
    {pref::auth_data, PrefShape::Text, false, true},
    {pref::USER_EMAIL, PrefShape::Text, true, false},
    {pref::USER_PASSWORD, PrefShape::Text, true, true},
    {pref::REG_COUNT, PrefShape::Integer, true, false},
    {pref::AGREE_IOS_VPN_PROFILE, PrefShape::Boolean, true, false},
    {pref::NEVER_SHOW_INVITE_DIALOG, PrefShape::Boolean, false, false},
};
} // namespace

std::span<const PreferenceKey> preferenceKeys() { return kKeys; }

const PreferenceKey* findPreferenceKey(QStringView name) {
    for (const auto& k : kKeys) {
        if (name == QLatin1String(k.name)) return &k;
    }
    return nullptr;
}

} // namespace kivo
