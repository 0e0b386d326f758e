#include "base/Money.h"

namespace kivo {
namespace {
// The sign, the whole units and the cents of an amount.
struct Split {
    QString sign;
    quint64 whole;
    int cents;
};
Split split(qint64 cents) {
    const bool negative = cents < 0;
    // The magnitude as unsigned, so the smallest value does not overflow.
    const quint64 magnitude = negative ? quint64(0) - quint64(cents) : quint64(cents);
    return {negative ? QStringLiteral("-") : QString(), magnitude / 100, int(magnitude % 100)};
}
} // namespace

QString shortMoneyAmount(qint64 cents) {
    const Split m = split(cents);
    QString fraction;
    if (m.cents % 10 == 0)
        fraction = QString::number(m.cents / 10);
    else
        fraction = QStringLiteral("%1").arg(m.cents, 2, 10, QLatin1Char('0'));
    return m.sign + QString::number(m.whole) + QLatin1Char('.') + fraction;
}

QString twoDecimalMoneyAmount(qint64 cents) {
    const Split m = split(cents);
    return m.sign + QString::number(m.whole) + QLatin1Char('.') +
           QStringLiteral("%1").arg(m.cents, 2, 10, QLatin1Char('0'));
}

} // namespace kivo
