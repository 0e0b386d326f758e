#pragma once

// What the profile tab shows of money and how its web-panel links find their host.

#include <QString>
#include <optional>

namespace kivo {

// Cents as the money unit followed by the amount in its shortest form, a whole amount keeping
// ".0" (1234 -> "12.34", 100 -> "1.0", 5 -> "0.05"); "--" without a value.
QString moneyText(std::optional<qint64> cents, const QString& unit, const QString& suffix = {});

// The quick-login host rule: every occurrence of the link's host in the link becomes "user." and
// the site's host; path, query and the one-time token stay. None when the link has no host; a site
// without a host gives way to `fallbackSite`, and none when that has none either.
std::optional<QString> panelLinkOnSiteHost(const QString& link, const QString& site,
                                           const QString& fallbackSite);

} // namespace kivo
