#pragma once

namespace kivo {

// What the choice of the window's renderer looks at.
struct GraphicsFacts {
    bool linuxDesktop = false;  // built for Linux (X11 or Wayland), not Windows
    bool rendererGiven = false; // QT_QUICK_BACKEND or QSG_RHI_BACKEND set by whoever started us
    bool hasGpuDevice = false;  // a GPU render node (/dev/dri/renderD*) exists
};

enum class GraphicsChoice { QtDefault, Software };

// Without a GPU, Linux's OpenGL is Mesa's llvmpipe: it loads LLVM (about 50 MB resident) and
// compiles shaders at each start, for a small 2D window that Qt Quick's software renderer draws
// as well. Windows keeps Qt's default (Direct3D, which falls back by itself), and a renderer named
// in the environment is left to Qt.
GraphicsChoice chooseGraphics(const GraphicsFacts& facts);

// Applies the choice for this machine's facts; before the application object exists.
void selectGraphicsBackend();

} // namespace kivo
