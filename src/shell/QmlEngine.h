#pragma once

#include "base/Worker.h"

#include <QByteArrayView>
#include <initializer_list>

class QJSEngine;
class QMetaObject;
class QObject;
class QQmlEngine;

namespace kivo {

class AppServices;
struct AppControllers;

// Makes the app's QML module importable in an engine (the app's own and the tests'), and gives it
// the controller that makes asynchronous pages a slice at a time (SteadyIncubation).
void prepareQmlEngine(QQmlEngine& engine);

// Starts compiling the QML files at these paths under the app's root module (a lower module's file
// under its folder: "Shell/SplashPage.qml"), with every type they use, on the engine's loader
// thread; a later synchronous load of them finds them compiled. The components are children of
// `owner`.
void preloadQml(QQmlEngine& engine, std::initializer_list<const char*> files, QObject* owner);

// Where the window is to draw through OpenGL: loads the GL driver and sets it up on a worker, with a
// context that is thrown away. The driver's loading is the largest part of a window's creation, and
// the window's own context, made later on the UI thread, finds it done. Finished before the window
// is created; elsewhere nothing to wait for.
WorkerResult<void> warmGraphicsDriver();

// Gives an engine the objects that its QML singletons are: the module's singleton of a class is the
// object of that class given here, never one QML builds. QML asks once per engine, on first use, so
// the start-up gives them before it creates the window.
void exposeToQml(QQmlEngine& engine, QObject* object);
// The same under the name of a class it derives from: the module's singleton of an interface
// (PageControllers) is the implementation given last.
void exposeToQml(QQmlEngine& engine, QObject* object, const QMetaObject& as);
void exposeToQml(QQmlEngine& engine, AppServices& services);
// The seven app-wide controllers, as constructed: the same objects the registry gets.
void exposeToQml(QQmlEngine& engine, const AppControllers& controllers);

// The object of that class given to the engine, owned by C++; null, with a log line, when none was.
QObject* exposedToQml(QJSEngine* engine, const QMetaObject& meta);
template <class T> T* exposedToQml(QJSEngine* engine) {
    return static_cast<T*>(exposedToQml(engine, T::staticMetaObject));
}

// The same, null and quiet when none was given: for a page factory that a test host may leave to QML
// (the factory QML builds then has no wires).
QObject* givenToQml(QJSEngine* engine, const QMetaObject& meta);
template <class T> T* givenToQml(QJSEngine* engine) {
    return static_cast<T*>(givenToQml(engine, T::staticMetaObject));
}

} // namespace kivo
