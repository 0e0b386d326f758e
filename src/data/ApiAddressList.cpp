/*
 * Sorts the `apis` entries of a decoded address list into IP-address and host-name arrays, copying
 * each entry whole as JSON; bad text or any malformed entry gives no list at all, never a partial
 * one.
 */
#include "data/ApiAddressList.h"

#include <QRegularExpression>

namespace kivo {

bool isIpApiAddress(const QString& address) {
    static const QRegularExpression ip(QStringLiteral("\\d+\\.\\d+\\.\\d+\\.\\d+"));
    return ip.match(address).hasMatch();
}

std::optional<SplitList> splitAddressList(const QString& plain) {
    // The `false` argument makes a parse failure return a discarded value instead of throwing,
    // which the object test below rejects.
    const Json list = Json::parse(plain.toStdString(), nullptr, false);
    if (!list.is_object() || !list.contains("apis") || !list["apis"].is_array()) return std::nullopt;
    SplitList out;
    for (const Json& entry : list["apis"]) {
        if (!entry.is_object() || !entry.contains("api_address") || !entry["api_address"].is_string())
            return std::nullopt;
        const QString address = QString::fromStdString(entry["api_address"].get<std::string>());
        (isIpApiAddress(address) ? out.ips : out.domains).push_back(entry);
    }
    return out;
}

} // namespace kivo
