#pragma once

#include <QObject>
#include <QString>
#include <QUrl>


namespace kivo {

// App-wide values set once at start: the window height the pages lay out for, the platform name
// sent to the support chat, and the app's version information.
class AppInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal windowHeight READ windowHeight NOTIFY windowHeightChanged)
    Q_PROPERTY(QString platformName READ platformName CONSTANT)
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString buildNumber READ buildNumber CONSTANT)
public:
    static constexpr qreal kDefaultWindowHeight = 800;

    using QObject::QObject;

    qreal windowHeight() const { return windowHeight_; }
    void setWindowHeight(qreal h);
    QString platformName() const { return QStringLiteral("windows"); }
    QString appName() const { return QStringLiteral("KivoVPN"); }
    QString version() const;
    QString buildNumber() const;
    // An installed asset ("images/splash_large.png") as a file URL.
    Q_INVOKABLE static QUrl assetUrl(const QString& relativePath);

signals:
    void windowHeightChanged();

private:
    qreal windowHeight_ = kDefaultWindowHeight;
};

} // namespace kivo
