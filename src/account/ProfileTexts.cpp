#include "account/ProfileTexts.h"

#include <QLocale>
#include <QUrl>

namespace kivo {

QString moneyText(std::optional<qint64> cents, const QString& unit, const QString& suffix) {
    if (!cents) return QStringLiteral("--");
    QString amount = QString::number(double(*cents) / 100.0, 'g', QLocale::FloatingPointShortest);
    if (!amount.contains(QLatin1Char('.')) && !amount.contains(QLatin1Char('e')))
        amount += QStringLiteral(".0");
    return unit + amount + suffix;
}

namespace {
QString hostOf(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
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
    out.replace(linkHost, QStringLiteral("user.") + siteHost);
    return out;
}

} // namespace kivo
