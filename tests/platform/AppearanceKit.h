#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace kivo::test {

// A light application palette, so that whatever the palette decides reads as light.
inline void useLightPalette() {
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    QGuiApplication::setPalette(light);
}

} // namespace kivo::test
