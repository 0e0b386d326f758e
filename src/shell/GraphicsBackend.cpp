/*
 * Decides at start-up between Qt's default renderer and Qt Quick's software renderer from three
 * facts about the machine, and applies the software choice.
 */
#include "shell/GraphicsBackend.h"

#include <QDir>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace kivo {

GraphicsChoice chooseGraphics(const GraphicsFacts& facts) {
    // Any one fact keeps Qt's default, so only a Linux build with no renderer named and no render
    // node gets Software.
    if (!facts.linuxDesktop || facts.rendererGiven || facts.hasGpuDevice) return GraphicsChoice::QtDefault;
    return GraphicsChoice::Software;
}

namespace {
GraphicsFacts factsOfThisMachine() {
    GraphicsFacts facts;
#if defined(Q_OS_LINUX)
    facts.linuxDesktop = true;
#endif
    facts.rendererGiven =
        !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND");
    facts.hasGpuDevice =
        !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
    return facts;
}
} // namespace

void selectGraphicsBackend() {
    if (chooseGraphics(factsOfThisMachine()) == GraphicsChoice::Software) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // Otherwise X11's platform plugin still opens GLX, which loads the GL driver and LLVM.
        if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
}

} // namespace kivo
