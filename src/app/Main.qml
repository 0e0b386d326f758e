import QtQuick
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Account
import KivoVPN.Store

// The client's one window. The root view is loaded once the start-up sequence runs it; a view that
// fails to build is replaced by the no-internet page.
Window {
    id: window
    objectName: "mainWindow"
    visible: false
    color: "transparent"
    title: AppInfo.appName

    property bool rootStarted: false
    // The root view's file; a test points it at a view that fails to build.
    property url rootSource: "RootApp.qml"

    Loader {
        id: rootLoader
        objectName: "rootLoader"
        anchors.fill: parent
        active: window.rootStarted
        source: window.rootSource
    }

    Loader {
        id: errorView
        objectName: "errorView"
        anchors.fill: parent
        active: rootLoader.status === Loader.Error
        source: "Shell/NoInternetPage.qml"
    }

    // While a dialog or sheet is open it has the keyboard, on every page.
    DialogKeyGuard { objectName: "dialogKeyGuard" }

    // overlays
    MessageHost {}
    UpgradeDialog {}
    OpenUrlFailedDialog {}
    NoticePopupDialog {}
    InviteAlertDialog {}
    InviteShareSheet {}
    TimeSyncAlert {}
    TermsDialog {}
    EmergencyNoticeDialog {}
}
