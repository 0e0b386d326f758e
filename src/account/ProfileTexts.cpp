/*
 * Formats optional cent amounts for display and moves a web-panel link onto the site's panel host.
 * The link's host comes from a strict URL parse; "user." plus the site's host (or the fallback's)
 * then replaces that host everywhere in the link text.
 */
#include "account/ProfileTexts.h"

#include "base/Money.h"

#include <QUrl>

namespace kivo {

QString moneyText(std::optional<qint64> cents, const QString& unit, const QString& suffix) {
    if (!cents) return QStringLiteral("--");
    return unit + shortMoneyAmount(*cents) + suffix;
}

namespace {
QString hostOf(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    // An address that fails strict parsing gives an empty host, which the caller reads as having
    // no host.
    return url.isValid() ? url.host() : QString();
}
} // namespace

std::optional<QString> panelLinkOnSiteHost(const QString& link, const QString& site,
                                           const QString& fallbackSite) {
    const QString linkHost = hostOf(link);
    if (linkHost.isEmpty()) return std::nullopt;
    QString siteHost = hostOf(site);
    if (siteHost.isEmpty()) siteHost = hostOf(fallbackSite);
    if (siteHost.isEmpty()) return std::nullopt;
    QString out = link;
    // The parsed host is lower case; the link keeps the case it was sent with.
    out.replace(linkHost, QStringLiteral("user.") + siteHost, Qt::CaseInsensitive);
    return out;
}

} // namespace kivo
