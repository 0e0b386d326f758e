#include "shell/Startup.h"

#include <QGuiApplication>

namespace kivo {
int runClient(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    return 0;
}
} // namespace kivo
