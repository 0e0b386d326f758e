#include "shell/QmlEngine.h"

#include "base/Logging.h"
#include "data/AppController.h"
#include "data/RecordControllers.h"
#include "shell/AppServices.h"
#include "shell/SteadyIncubation.h"

#include <QGuiApplication>
#include <QHash>
#include <QOpenGLContext>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

namespace kivo {
namespace {
// The objects given to one engine, by class name; a child of the engine.
class QmlObjects : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QHash<QByteArray, QPointer<QObject>> objects;
};

QmlObjects* objectsOf(QJSEngine* engine, bool create) {
    auto* found = engine->findChild<QmlObjects*>(QString(), Qt::FindDirectChildrenOnly);
    if (!found && create) found = new QmlObjects(engine);
    return found;
}
} // namespace

void prepareQmlEngine(QQmlEngine& engine) {
    // Where the app's module lives inside the binary (Qt 6.4 does not search it by default).
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Before the window is made, which would otherwise install Qt's own (tied to its frames and
    // absent from a test's plain engine).
    if (!engine.incubationController()) SteadyIncubation::install(engine);
}

void preloadQml(QQmlEngine& engine, std::initializer_list<const char*> files, QObject* owner) {
    for (const char* file : files)
        new QQmlComponent(&engine, QUrl(QStringLiteral("qrc:/qt/qml/KivoVPN/") + QLatin1String(file)),
                          QQmlComponent::Asynchronous, owner);
}

WorkerResult<void> warmGraphicsDriver() {
    // X11 loads and sets the GL driver up when the first window is created; elsewhere (the tests'
    // offscreen platform, Direct3D) there is nothing to warm.
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL ||
        QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return startOnWorker([] {
        QOpenGLContext context;
        context.setFormat(QSurfaceFormat::defaultFormat());
        if (!context.create()) logInfo(lcShell()) << "no OpenGL context to warm the driver with";
    });
}

void exposeToQml(QQmlEngine& engine, QObject* object) {
    if (!object) return;
    objectsOf(&engine, true)->objects.insert(object->metaObject()->className(), object);
}

void exposeToQml(QQmlEngine& engine, QObject* object, const QMetaObject& as) {
    if (!object || !object->metaObject()->inherits(&as)) return;
    objectsOf(&engine, true)->objects.insert(as.className(), object);
}

void exposeToQml(QQmlEngine& engine, AppServices& services) {
    for (QObject* object :
         std::initializer_list<QObject*>{&services.appInfo, &services.theme, &services.typography,
                                         &services.notifier, &services.router, &services.translations,
                                         &services.messages, &services.openUrl, &services.lifecycle,
                                         &services.upgrade, &services.splashDialogs})
        exposeToQml(engine, object);
}

void exposeToQml(QQmlEngine& engine, const AppControllers& controllers) {
    for (QObject* object : std::initializer_list<QObject*>{
             controllers.app, controllers.user, controllers.subscribe, controllers.server, controllers.plan,
             controllers.notice, controllers.order})
        exposeToQml(engine, object);
}

QObject* givenToQml(QJSEngine* engine, const QMetaObject& meta) {
    QObject* object = nullptr;
    if (QmlObjects* objects = engine ? objectsOf(engine, false) : nullptr)
        object = objects->objects.value(meta.className());
    if (object) QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

QObject* exposedToQml(QJSEngine* engine, const QMetaObject& meta) {
    QObject* object = givenToQml(engine, meta);
    if (!object) {
        logError(lcShell()) << "QML asked for" << meta.className() << "before the start-up gave it one";
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

} // namespace kivo

#include "QmlEngine.moc"
