#include "shell/Startup.h"

#include <QtQml/QQmlExtensionPlugin>

// The app's QML module is linked in statically.
Q_IMPORT_QML_PLUGIN(KivoVPNPlugin)

int main(int argc, char** argv) { return kivo::runClient(argc, argv); }
