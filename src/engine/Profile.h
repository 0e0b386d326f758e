#pragma once

// The subscription profile: download (backend, retries, address rediscovery, direct download), the
// clones of optimized nodes, the rule rewrite, the core's check and the hand-over to the core's
// controller.

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <functional>

namespace kivo {

class ApiClient;
class CoreService;

// The name every caller passes ("KivoVPN" lower-cased) and the query item the subscription URL
// carries.
inline constexpr const char* kProfileName = "kivovpn";
inline constexpr const char* kSubscribeFlag = "&flag=kivovpnmeta";
inline constexpr const char* kDirectDownloadAgent = "KivoVPN";

// Downloads the profile `name`.yaml into the core's home folder and hands it to the core, both through
// the service's API client; true when a profile file was applied. A failed download applies the previous file again. One update runs at a
// time per service: a caller that comes while one runs with the same arguments gets its result; one
// with other arguments runs after it. An unreachable core controller reaches the caller as an error.
QCoro::Task<bool> updateProfile(CoreService& core, QString name, QString url);

// Fetches the profile into `path`: two series of three tries through the backend (`api`) with an
// address rediscovery between them, then a direct download. The file is replaced only by a text that
// reads as a YAML mapping within the size limit; true when it was replaced (the clones are then added).
QCoro::Task<bool> downloadProfile(ApiClient& api, QString url, QString path);

// The backend's copy of the subscription, written into `path`; false on any failure.
QCoro::Task<bool> fetchSubscribeContent(ApiClient& api, QString url, QString path);

// Adds the clones of the nodes that have an optimized address (preference OPTIMIZE_IPS). Never fails
// towards its caller; on any problem the file stays as it was.
QCoro::Task<> injectOptimizedNodes(QString path);

// Writes the rule sets out as rules, lets the core check the file and puts it to the core's
// controller; true when the controller answered 204. The core state is read again in every case.
QCoro::Task<bool> applyProfile(CoreService& core, QString file);

// The address discovery run between the two series of tries (by default discoverApiAddress on the
// download's client); tests install their own. An empty function puts the default back.
using ProfileRediscovery = std::function<QCoro::Task<>()>;
void setProfileRediscovery(ProfileRediscovery rediscovery);

// Connect and receive time-outs of the direct download (15 s each; they follow the clock's scale).
void setDirectDownloadTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds receive);

} // namespace kivo
