/*
 * Exposes C++ types declared elsewhere to QML through QML_FOREIGN wrappers, without touching the
 * types themselves. Two namespaces are published by name, three types as lower-case value types,
 * and four as singletons whose create functions hand QML an object made on the C++ side.
 * BrightnessFollower and RootRouteObserver become named QML elements.
 */
#pragma once

// The root's, the theme's and the navigation's C++ types as QML sees them (QML_FOREIGN).

#include "shell/AppNotifier.h"
#include "shell/AppTheme.h"
#include "shell/AppTypography.h"
#include "shell/BrightnessFollower.h"
#include "shell/ColorScheme.h"
#include "shell/PageControllers.h"
#include "shell/QmlEngine.h"
#include "shell/RootRoutes.h"
#include "shell/Router.h"

#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace kivo::qml {

namespace ThemeTypeForeign {
// Q_NAMESPACE gives this wrapper the meta-object that QML_FOREIGN_NAMESPACE needs, so the enums of
// kivo::ThemeTypeNs are reached in QML under the name ThemeType.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(kivo::ThemeTypeNs)
QML_NAMED_ELEMENT(ThemeType)
} // namespace ThemeTypeForeign

namespace MyTextTypeForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(kivo::MyTextTypeNs)
QML_NAMED_ELEMENT(MyTextType)
} // namespace MyTextTypeForeign

// A QML value type name must begin with a lower-case letter, hence colorScheme, themeColorPair and
// themeData.
struct ColorSchemeForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ColorScheme)
    QML_VALUE_TYPE(colorScheme)
};

struct ThemeColorPairForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ThemeColorPair)
    QML_VALUE_TYPE(themeColorPair)
};

struct ThemeDataForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ThemeData)
    QML_VALUE_TYPE(themeData)
};

struct AppThemeForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppTheme)
    QML_NAMED_ELEMENT(AppTheme)
    QML_SINGLETON
public:
    // QML calls this static create for the singleton; it does not make an AppTheme but returns the
    // one exposedToQml holds for this engine.
    static AppTheme* create(QQmlEngine* engine, QJSEngine*) { return exposedToQml<AppTheme>(engine); }
};

struct AppTypographyForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppTypography)
    QML_NAMED_ELEMENT(AppTypography)
    QML_SINGLETON
public:
    static AppTypography* create(QQmlEngine* engine, QJSEngine*) { return exposedToQml<AppTypography>(engine); }
};

struct RouterForeign {
    Q_GADGET
    QML_FOREIGN(kivo::Router)
    QML_NAMED_ELEMENT(Router)
    QML_SINGLETON
public:
    static Router* create(QQmlEngine* engine, QJSEngine*) { return exposedToQml<Router>(engine); }
};

// The root's factory; a host without the composition root gets one that gives no page a controller.
struct PageControllersForeign {
    Q_GADGET
    QML_FOREIGN(kivo::PageControllers)
    QML_NAMED_ELEMENT(PageControllers)
    QML_SINGLETON
public:
    static PageControllers* create(QQmlEngine* engine, QJSEngine*) {
        // The controller factory the root handed to this engine is preferred; only when there is
        // none is the fallback made.
        if (auto* given = givenToQml<PageControllers>(engine)) return given;
        struct None : PageControllers {
            using PageControllers::PageControllers;
            QObject* forRoute(const QString&) override { return nullptr; }
            QObject* forTab(int, QObject*) override { return nullptr; }
        };
        // The fallback is parented to the engine, and both of its lookups return null, so every
        // route and tab page gets no controller.
        return new None(engine);
    }
};

struct BrightnessFollowerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::BrightnessFollower)
    QML_NAMED_ELEMENT(BrightnessFollower)
};

struct RootRouteObserverForeign {
    Q_GADGET
    QML_FOREIGN(kivo::RootRouteObserver)
    QML_NAMED_ELEMENT(RootRouteObserver)
};

} // namespace kivo::qml
