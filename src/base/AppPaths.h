#pragma once

#include <QString>

namespace kivo {

// The application-support folder (created on first use). KIVOVPN_DATA_DIR overrides it for tests
// and the demo, so a run never touches the user's real state.
QString appDataDir();
// The temporary folder for downloads.
QString appTempDir();
// Full path of the running executable, and its folder.
QString executablePath();
QString executableDir();
// The folder of the installed assets: KIVOVPN_ASSETS_DIR, else "assets" beside the executable.
QString assetsDir();

} // namespace kivo
