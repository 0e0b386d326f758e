/*
 * Keeps the window height, signalling only on a real change, and derives the build number and
 * asset file URLs from the version and assets folder.
 */
#include "shell/AppInfo.h"

#include "base/AppPaths.h"

#include <QDir>

namespace kivo {

void AppInfo::setWindowHeight(qreal h) {
    if (qFuzzyCompare(h, windowHeight_)) return;
    windowHeight_ = h;
    emit windowHeightChanged();
}

QString AppInfo::version() const { return QStringLiteral(KIVO_VERSION); }
// The last dot-separated part: "2.3.41" gives "41".
QString AppInfo::buildNumber() const { return version().section(QLatin1Char('.'), -1); }

QUrl AppInfo::assetUrl(const QString& relativePath) {
    return QUrl::fromLocalFile(QDir(assetsDir()).filePath(relativePath));
}

} // namespace kivo
