#pragma once

// Money amounts as the pages show them. The backend counts in cents (64-bit integers); the texts
// are built from those digits, never through a floating-point number, so every value reads exactly
// and never in exponent form.

#include <QString>
#include <QtGlobal>

namespace kivo {

// Cents divided by 100 in its shortest form, a whole amount keeping ".0" (1990 -> "19.9",
// 2000 -> "20.0", 1234 -> "12.34", -150 -> "-1.5").
QString shortMoneyAmount(qint64 cents);
// Cents divided by 100 with exactly two decimals (1990 -> "19.90").
QString twoDecimalMoneyAmount(qint64 cents);

} // namespace kivo
