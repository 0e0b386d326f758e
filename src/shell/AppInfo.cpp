#include "shell/AppInfo.h"

namespace kivo {

void AppInfo::setWindowHeight(qreal h) {
    if (qFuzzyCompare(h, windowHeight_)) return;
    windowHeight_ = h;
    emit windowHeightChanged();
}

QString AppInfo::version() const { return QStringLiteral(KIVO_VERSION); }
QString AppInfo::buildNumber() const { return version().section(QLatin1Char('.'), -1); }

} // namespace kivo
