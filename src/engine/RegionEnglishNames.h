#pragma once

#include <QString>

namespace kivo {

// The English country name the backend expects for a region code (the optimized addresses are asked
// for by that name); empty when the code has none.
QString regionEnglishName(const QString& code);
// How many region codes have a name.
int regionEnglishNameCount();

} // namespace kivo
