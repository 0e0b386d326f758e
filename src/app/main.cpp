#include "screens/home/HomeController.h"
#include "shell/Startup.h"
#include "store/NoticesSetup.h"

#include <QtQml/QQmlExtensionPlugin>

// The app's QML module is linked in statically.
Q_IMPORT_QML_PLUGIN(KivoVPNPlugin)

int main(int argc, char** argv) {
    // The areas above the shell join here, before the start-up runs.
    kivo::installNoticesArea();
    kivo::HomeHooks home = kivo::homeHooks();
    home.maybeShowNoticePopup = [](kivo::HomeController*) { kivo::startNoticePopupCheck(); };
    kivo::setHomeHooks(std::move(home));
    return kivo::runClient(argc, argv);
}
