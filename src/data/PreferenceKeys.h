#pragma once

#include "base/Json.h"

#include <QByteArrayView>
#include <QString>
#include <span>
#include <type_traits>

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

// The kinds of a typed key beside text, integer and boolean: a JSON map or list, kept as its text.
struct JsonMap {};
struct JsonList {};

enum class OnSignOut { Cleared, Kept };
enum class AtRest { Plain, Protected, ProtectedOnceClear };

template <class T> constexpr PrefShape prefShapeOf() {
    if constexpr (std::is_same_v<T, QString>)
        return PrefShape::Text;
    else if constexpr (std::is_same_v<T, qint64>)
        return PrefShape::Integer;
    else if constexpr (std::is_same_v<T, bool>)
        return PrefShape::Boolean;
    else if constexpr (std::is_same_v<T, JsonMap>)
        return PrefShape::JsonMap;
    else if constexpr (std::is_same_v<T, JsonList>)
        return PrefShape::JsonList;
    else
        static_assert(sizeof(T) == 0, "the store keeps no such kind");
}

// A key with its kind: the store's typed reads and writes take only the kind it names, so a read
// of the wrong kind does not compile.
template <class T> struct Pref {
    // What a read gives and a write takes: the value itself, or the parsed JSON.
    using Value = std::conditional_t<std::is_same_v<T, JsonMap> || std::is_same_v<T, JsonList>, Json, T>;

    constexpr Pref(const char* name, OnSignOut onSignOut, AtRest atRest)
        : key{name, prefShapeOf<T>(), onSignOut == OnSignOut::Kept, atRest != AtRest::Plain,
              atRest == AtRest::ProtectedOnceClear} {}

    PreferenceKey key;

    constexpr const char* name() const { return key.name; }
    QString text() const { return QString::fromLatin1(key.name); }
    // Where a key is named as plain characters (log lines, the file's own tests).
    constexpr operator const char*() const { return key.name; }
    operator QByteArrayView() const { return QByteArrayView(key.name); }
};

// Every key the program uses, once: its name in the file (which must not change), its kind,
// whether a sign-out keeps it (the values that belong to the computer, not the account), and
// whether it is kept only in protected form. ProtectedOnceClear: earlier versions stored it in clear.
// clang-format off
#define KIVO_PREFERENCE_KEYS(X)                                                                      \
    X(USER_INFO,                             "USER_INFO",                 JsonMap,  Cleared, Plain)     \
    X(USER_CONFIG,                           "USER_CONFIG",               JsonMap,  Cleared, Plain)     \
    /* Its subscription URL alone downloads the user's whole profile. */                             \
    X(USER_SUBSCRIBE,                        "USER_SUBSCRIBE",            JsonMap,  Cleared, ProtectedOnceClear) \
    X(SERVER_PLANS,                          "SERVER_PLANS",              JsonList, Cleared, Plain)     \
    X(SERVER_NODE_LIST,                      "SERVER_NODE_LIST",          JsonList, Cleared, Plain)     \
    X(NOTICE,                                "NOTICE",                    JsonList, Cleared, Plain)     \
    X(NOTICE_READ_ID_LIST,                   "NOTICE_READ_ID_LIST",       JsonList, Cleared, Plain)     \
    X(ORDER_LIST,                            "ORDER_LIST",                JsonList, Cleared, Plain)     \
    X(SHOULD_SHOW_NOTICE,                    "SHOULD_SHOW_NOTICE",        bool,     Cleared, Plain)     \
    X(HOME_REFRESH_TIME,                     "HOME_REFRESH_TIME",         qint64,   Cleared, Plain)     \
    X(PLANS_REFRESH_TIME,                    "PLANS_REFRESH_TIME",        qint64,   Cleared, Plain)     \
    X(MY_REFRESH_TIME,                       "MY_REFRESH_TIME",           qint64,   Cleared, Plain)     \
    X(NODES_REFRESH_TIME,                    "NODES_REFRESH_TIME",        qint64,   Cleared, Plain)     \
    X(NOTICE_REFRESH_TIME,                   "NOTICE_REFRESH_TIME",       qint64,   Cleared, Plain)     \
    X(PROMOTION_REFRESH_TIME,                "PROMOTION_REFRESH_TIME",    qint64,   Cleared, Plain)     \
    X(VERSION_REFRESH_TIME,                  "VERSION_REFRESH_TIME",      qint64,   Cleared, Plain)     \
    X(IP_DB_UPDATE_TIME,                     "IP_DB_UPDATE_TIME",         qint64,   Cleared, Plain)     \
    X(CONNECT_TIMESTAMP,                     "CONNECT_TIMESTAMP",         qint64,   Cleared, Plain)     \
    X(TUN_MODE,                              "TUN_MODE",                  bool,     Cleared, Plain)     \
    X(SELECT_SERVER_MODE,                    "SELECT_SERVER_MODE",        bool,     Cleared, Plain)     \
    X(SELECT_SERVER_GROUP_INDEX,             "SELECT_SERVER_GROUP_INDEX", qint64,   Cleared, Plain)     \
    X(SELECT_SERVER_INDEX,                   "SELECT_SERVER_INDEX",       qint64,   Cleared, Plain)     \
    X(SELECT_SERVER_NAME,                    "SELECT_SERVER_NAME",        QString,  Cleared, Plain)     \
    X(SERVER_NAME_PING_MAP,                  "SERVER_NAME_PING_MAP",      JsonMap,  Cleared, Plain)     \
    X(SERVER_GROUP_AVG_PING_MAP,             "SERVER_GROUP_AVG_PING_MAP", JsonMap,  Cleared, Plain)     \
    X(SERVER_NAME_ENTITY_MAP,                "SERVER_NAME_ENTITY_MAP",    JsonMap,  Cleared, Plain)     \
    X(OPTIMIZE_IPS,                          "OPTIMIZE_IPS",              JsonMap,  Cleared, Plain)     \
    X(OPTIMIZE_IPS_DATA,                     "OPTIMIZE_IPS_DATA",         JsonMap,  Cleared, Plain)     \
    X(WINDOWS_TUN_INIT,                      "WINDOWS_TUN_INIT",          bool,     Cleared, Plain)     \
    X(system_proxy,                          "system_proxy",              bool,     Cleared, Plain)     \
    X(yaml,                                  "yaml",                      QString,  Cleared, Plain)     \
    X(http_port,                             "http-port",                 qint64,   Cleared, Plain)     \
    X(socks_port,                            "socks-port",                qint64,   Cleared, Plain)     \
    X(mixed_port,                            "mixed-port",                qint64,   Cleared, Plain)     \
    X(theme_mode,                            "theme_mode",                QString,  Cleared, Plain)     \
    X(lang_code,                             "lang_code",                 QString,  Cleared, Plain)     \
    X(boot_window_hide,                      "boot_window_hide",          bool,     Cleared, Plain)     \
    X(AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE, "AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE", bool, Kept, Plain) \
    X(LATEST_OFFICIAL_WEBSITE,               "LATEST_OFFICIAL_WEBSITE",   QString,  Cleared, Plain)     \
    X(IS_FIRST_OPEN,                         "IS_FIRST_OPEN",             bool,     Cleared, Plain)     \
    X(FIRST_TIME_OPEN_HOME,                  "FIRST_TIME_OPEN_HOME",      bool,     Kept,    Plain)     \
    X(FIRST_TIME_OPEN_NODES,                 "FIRST_TIME_OPEN_NODES",     bool,     Kept,    Plain)     \
    X(NEVER_SHOW_TUN_WARN,                   "NEVER_SHOW_TUN_WARN",       bool,     Cleared, Plain)     \
    X(token,                                 "token",                     QString,  Cleared, Protected) \
    X(auth_data,                             "auth_data",                 QString,  Cleared, Protected) \
    X(USER_EMAIL,                            "USER_EMAIL",                QString,  Kept,    Plain)     \
    X(USER_PASSWORD,                         "USER_PASSWORD",             QString,  Kept,    Protected) \
    X(REG_COUNT,                             "REG_COUNT",                 qint64,   Kept,    Plain)     \
    X(AGREE_IOS_VPN_PROFILE,                 "AGREE_IOS_VPN_PROFILE",     bool,     Kept,    Plain)     \
    X(NEVER_SHOW_INVITE_DIALOG,              "NEVER_SHOW_INVITE_DIALOG",  bool,     Cleared, Plain)
// clang-format on

namespace pref {
#define KIVO_DECLARE_PREFERENCE_KEY(id, name, kind, onSignOut, atRest)                                       \
    inline constexpr Pref<kind> id{name, OnSignOut::onSignOut, AtRest::atRest};
KIVO_PREFERENCE_KEYS(KIVO_DECLARE_PREFERENCE_KEY)
#undef KIVO_DECLARE_PREFERENCE_KEY
} // namespace pref

// The table of every key with its shape; keys outside it are refused by the store.
std::span<const PreferenceKey> preferenceKeys();
const PreferenceKey* findPreferenceKey(QStringView name);

} // namespace kivo
