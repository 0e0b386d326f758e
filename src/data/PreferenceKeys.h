#pragma once

#include <QString>

#include <span>

namespace kivo {

enum class PrefKind { Text, Integer, Boolean, Real };
// How a value is kept in the file: JSON maps and lists are text.
enum class PrefShape { Text, Integer, Boolean, JsonMap, JsonList };

struct PreferenceKey {
    const char* name;
    PrefShape shape;
    bool keptOverSignOut;
    bool protectedAtRest; // stored only through the platform's data protection
    // Earlier versions stored it in clear: such a value is read once and written back protected.
    bool clearBefore = false;
};

// Every key the program uses, once. The names are the stored file's names and must not change.
namespace pref {
inline constexpr const char* USER_INFO = "USER_INFO";
inline constexpr const char* USER_CONFIG = "USER_CONFIG";
inline constexpr const char* USER_SUBSCRIBE = "USER_SUBSCRIBE";
inline constexpr const char* SERVER_PLANS = "SERVER_PLANS";
inline constexpr const char* SERVER_NODE_LIST = "SERVER_NODE_LIST";
inline constexpr const char* NOTICE = "NOTICE";
inline constexpr const char* NOTICE_READ_ID_LIST = "NOTICE_READ_ID_LIST";
inline constexpr const char* ORDER_LIST = "ORDER_LIST";
inline constexpr const char* SHOULD_SHOW_NOTICE = "SHOULD_SHOW_NOTICE";
inline constexpr const char* HOME_REFRESH_TIME = "HOME_REFRESH_TIME";
inline constexpr const char* PLANS_REFRESH_TIME = "PLANS_REFRESH_TIME";
inline constexpr const char* MY_REFRESH_TIME = "MY_REFRESH_TIME";
inline constexpr const char* NODES_REFRESH_TIME = "NODES_REFRESH_TIME";
inline constexpr const char* NOTICE_REFRESH_TIME = "NOTICE_REFRESH_TIME";
inline constexpr const char* PROMOTION_REFRESH_TIME = "PROMOTION_REFRESH_TIME";
inline constexpr const char* VERSION_REFRESH_TIME = "VERSION_REFRESH_TIME";
inline constexpr const char* IP_DB_UPDATE_TIME = "IP_DB_UPDATE_TIME";
inline constexpr const char* CONNECT_TIMESTAMP = "CONNECT_TIMESTAMP";
inline constexpr const char* TUN_MODE = "TUN_MODE";
inline constexpr const char* SELECT_SERVER_MODE = "SELECT_SERVER_MODE";
inline constexpr const char* SELECT_SERVER_GROUP_INDEX = "SELECT_SERVER_GROUP_INDEX";
inline constexpr const char* SELECT_SERVER_INDEX = "SELECT_SERVER_INDEX";
inline constexpr const char* SELECT_SERVER_NAME = "SELECT_SERVER_NAME";
inline constexpr const char* SERVER_NAME_PING_MAP = "SERVER_NAME_PING_MAP";
inline constexpr const char* SERVER_GROUP_AVG_PING_MAP = "SERVER_GROUP_AVG_PING_MAP";
inline constexpr const char* SERVER_NAME_ENTITY_MAP = "SERVER_NAME_ENTITY_MAP";
inline constexpr const char* OPTIMIZE_IPS = "OPTIMIZE_IPS";
inline constexpr const char* OPTIMIZE_IPS_DATA = "OPTIMIZE_IPS_DATA";
inline constexpr const char* WINDOWS_TUN_INIT = "WINDOWS_TUN_INIT";
inline constexpr const char* system_proxy = "system_proxy";
inline constexpr const char* yaml = "yaml";
inline constexpr const char* http_port = "http-port";
inline constexpr const char* socks_port = "socks-port";
inline constexpr const char* mixed_port = "mixed-port";
inline constexpr const char* theme_mode = "theme_mode";
inline constexpr const char* lang_code = "lang_code";
inline constexpr const char* boot_window_hide = "boot_window_hide";
inline constexpr const char* AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE = "AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE";
inline constexpr const char* LATEST_OFFICIAL_WEBSITE = "LATEST_OFFICIAL_WEBSITE";
inline constexpr const char* IS_FIRST_OPEN = "IS_FIRST_OPEN";
inline constexpr const char* FIRST_TIME_OPEN_HOME = "FIRST_TIME_OPEN_HOME";
inline constexpr const char* FIRST_TIME_OPEN_NODES = "FIRST_TIME_OPEN_NODES";
inline constexpr const char* NEVER_SHOW_TUN_WARN = "NEVER_SHOW_TUN_WARN";
inline constexpr const char* token = "token";
inline constexpr const char* auth_data = "auth_data";
inline constexpr const char* USER_EMAIL = "USER_EMAIL";
inline constexpr const char* USER_PASSWORD = "USER_PASSWORD";
inline constexpr const char* REG_COUNT = "REG_COUNT";
inline constexpr const char* AGREE_IOS_VPN_PROFILE = "AGREE_IOS_VPN_PROFILE";
inline constexpr const char* NEVER_SHOW_INVITE_DIALOG = "NEVER_SHOW_INVITE_DIALOG";
} // namespace pref

// The table of every key with its shape; keys outside it are refused by the store.
std::span<const PreferenceKey> preferenceKeys();
const PreferenceKey* findPreferenceKey(QStringView name);

} // namespace kivo
