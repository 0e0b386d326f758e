/*
 * Exposes the kit's C++ types to QML by foreign registration. Each empty namespace or gadget here
 * names an existing kivo type with QML_FOREIGN or QML_FOREIGN_NAMESPACE and gives it its QML name,
 * so the kivo types carry no registration macros themselves. Enum namespaces become QML enum
 * groups, KitSpacing becomes a value type, and Kit, IconGlyphs and FlagImages become singletons.
 */
#pragma once

// The shared views' C++ types as QML sees them (QML_FOREIGN).

#include "shell/kit/DialogKeyGuard.h"
#include "shell/kit/IconGlyphs.h"
#include "shell/kit/KitGeometry.h"
#include "shell/kit/MyShadow.h"

#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace kivo::qml {

namespace MyButtonTypeForeign {
// Q_NAMESPACE gives this wrapper the meta-object that QML_FOREIGN_NAMESPACE needs; the enum keys
// themselves come from kivo::MyButtonTypeNs.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(kivo::MyButtonTypeNs)
QML_NAMED_ELEMENT(MyButtonType)
} // namespace MyButtonTypeForeign

namespace MyShadowPositionForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(kivo::MyShadowPositionNs)
QML_NAMED_ELEMENT(MyShadowPosition)
} // namespace MyShadowPositionForeign

namespace IconSetForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(kivo::IconSetNs)
QML_NAMED_ELEMENT(IconSet)
} // namespace IconSetForeign

// QML value type names must begin in lower case, hence kitSpacing; Kit.spacing returns values of
// this type.
struct KitSpacingForeign {
    Q_GADGET
    QML_FOREIGN(kivo::KitSpacing)
    QML_VALUE_TYPE(kitSpacing)
};

// As a named element, MyShadow can be written inline in QML, as in shadow: MyShadow { ... }.
struct MyShadowForeign {
    Q_GADGET
    QML_FOREIGN(kivo::MyShadow)
    QML_NAMED_ELEMENT(MyShadow)
};

struct DashedOutlinePainterForeign {
    Q_GADGET
    QML_FOREIGN(kivo::DashedOutlinePainter)
    QML_NAMED_ELEMENT(DashedOutlinePainter)
};

struct RipplePainterForeign {
    Q_GADGET
    QML_FOREIGN(kivo::RipplePainter)
    QML_NAMED_ELEMENT(RipplePainter)
};

struct GradientDiscForeign {
    Q_GADGET
    QML_FOREIGN(kivo::GradientDisc)
    QML_NAMED_ELEMENT(GradientDisc)
};

struct DialogKeyGuardForeign {
    Q_GADGET
    QML_FOREIGN(kivo::DialogKeyGuard)
    QML_NAMED_ELEMENT(DialogKeyGuard)
};

struct CornerMaskForeign {
    Q_GADGET
    QML_FOREIGN(kivo::CornerMask)
    QML_NAMED_ELEMENT(CornerMask)
};

struct BoxShadowForeign {
    Q_GADGET
    QML_FOREIGN(kivo::BoxShadow)
    QML_NAMED_ELEMENT(BoxShadow)
};

// Kit's constructor has a defaulted parent argument, so the QML engine can create the single
// instance itself.
struct KitForeign {
    Q_GADGET
    QML_FOREIGN(kivo::Kit)
    QML_NAMED_ELEMENT(Kit)
    QML_SINGLETON
};

struct IconGlyphsForeign {
    Q_GADGET
    QML_FOREIGN(kivo::IconGlyphs)
    QML_NAMED_ELEMENT(IconGlyphs)
    QML_SINGLETON
};

struct FlagImagesForeign {
    Q_GADGET
    QML_FOREIGN(kivo::FlagImages)
    QML_NAMED_ELEMENT(FlagImages)
    QML_SINGLETON
};

} // namespace kivo::qml
