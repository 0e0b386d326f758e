#pragma once

// What the home tab's cards show, decided from the controllers' values: plain functions over plain
// inputs, so every rule is a table in the tests. The views (HomeCardViews.h) feed them and QML binds
// their results.

#include "base/Json.h"
#include "data/RecordControllers.h"
#include "data/Records.h"
#include "screens/LatencyChip.h"

#include <QString>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <optional>

namespace kivo {

inline constexpr qreal kTallLayoutMinHeight = 800;
inline constexpr qint64 kBytesPerGB = 1073741824;
inline constexpr double kManualRefreshMinSeconds = 60;

// The tall layout (notice ticker, the subscription card's bars and buttons) from the window height
// chosen at start-up.
bool isTallLayout(qreal windowHeight);

// ---- connect card

enum class ConnectionPhase { Initialising, TestingNode, Connecting, Disconnecting, Connected, Disconnected };

struct ConnectCardInputs {
    bool starting = false;
    bool checking = false;
    bool switching = false;
    bool switchingOn = true;
    bool connected = false;
    qint64 connectedSeconds = 0;
};

struct ConnectCardState {
    ConnectionPhase phase = ConnectionPhase::Disconnected;
    QString titleKey;
    QString subtitle;
    bool green = false; // the green fill; otherwise the theme's card colour
    bool busy = false;  // the turning busy icon in the primary colour
    // The idle icon: connected (theme text colour) or not (red).
    bool connectedIcon = false;

    bool operator==(const ConnectCardState&) const = default;
};

ConnectCardState connectCardState(const ConnectCardInputs& in);
// HH:MM:SS, each part at least two digits; the hours are not wrapped at a day.
QString formatConnectedTime(qint64 seconds);

// ---- mode pickers

struct ModeItem {
    QString titleKey;
    QString explanationKey;
    int iconSet = 0; // IconSet: 0 Feather, 1 Font Awesome, 2 Material
    int iconCode = 0;
    bool current = false;
    qreal gapAfter = 0;
};

struct ModeLabel {
    QString titleKey;
    int iconSet = 0;
    int iconCode = 0;
};

// The routing-mode picker (rule or global) and the capture-mode picker (system proxy, then TUN).
QList<ModeItem> routingModeItems(bool ruleMode);
QList<ModeItem> captureModeItems(bool tunMode);
ModeLabel routingModeLabel(bool ruleMode);
ModeLabel captureModeLabel(bool tunMode);

// ---- subscription card

struct SubscriptionInputs {
    std::optional<UserInfo> user;
    std::optional<SubscribeInfo> subscription;
    bool planActive = true;
    bool trafficLeft = true;
    bool tall = true;
    qint64 lastRefreshMs = 0;
    // translateServerText for the plan name (none gives "--").
    std::function<QString(const std::optional<QString>&)> serverText;
};

struct SubscriptionCardState {
    QString planName;
    bool active = false;      // the status icon: green check or red cross
    QString statusText;       // "active" / "inactive"
    bool statusGreen = false; // status and expiry colour
    QString expiryText;
    bool runOutShown = false;
    qreal remainingFraction = 0;
    bool remainingTextShown = false;
    QString remainingText;
    qreal resetFraction = 0;
    QString resetText;
    bool barsShown = false;
    bool buttonsShown = false;
    bool resetButtonShown = false;
    bool resetGapShown = false;
    QString plansButtonText;
    QString lastUpdateText;

    bool operator==(const SubscriptionCardState&) const = default;
};

SubscriptionCardState subscriptionCardState(const SubscriptionInputs& in);
// Local time as "yyyy-MM-dd HH:mm:ss".
QString formatLocalTime(qint64 msSinceEpoch);

// ---- selected-node card

struct NodeSelection {
    int group = 0;
    int node = 0;
    bool operator==(const NodeSelection&) const = default;
};

// The selection put back inside the groups: a group outside them becomes 0, a node index below 0 or
// past the (corrected) group's list becomes 0. None when there are no groups (nothing to correct).
std::optional<NodeSelection> correctedSelection(const NodeGroupMap& groups, NodeSelection selection);
// The node at the selection; none when there are no groups or no node there.
std::optional<QString> selectedNodeName(const NodeGroupMap& groups, NodeSelection selection);

struct NodeKindBadge {
    QString key;
    bool green = false; // otherwise the primary colour
    bool operator==(const NodeKindBadge&) const = default;
};

// The node-kind badge of a raw node name: optimized (the name holds `optimizedMarker`, the current
// text of "optimized_node"), then transit ("中转"), then standard.
NodeKindBadge nodeKindBadge(const QString& rawName, const QString& optimizedMarker);

// ---- notices

// The ticker's title of a notice: the server map's "notification_<id>_title" when the platform's
// language is not Chinese and the map holds that key, else the backend's title.
QString noticeTickerTitle(const NoticeInfo& notice, const Json& customTranslations,
                          const QString& platformLanguage);

// ---- promotion

// "zh" when the platform's language code contains "zh", else "en".
QString promotionWebLanguage(const QString& platformLanguage);
// The promotion entry of a web language, or an empty object.
Json promotionEntry(const Json& promotionConfig, const QString& webLanguage);
// The floating icon's address: only an http or https `float_icon` with a host; else empty.
QUrl promotionIconUrl(const Json& entry);
// The address the promotion button opens. The sign-in token goes along (as the query item "token")
// only to an http or https address whose host is one of `trustedHosts`; any other http or https
// address opens without it; an address of any other kind opens nothing (empty).
QUrl promotionLinkUrl(const QString& url, const QString& token, const QStringList& trustedHosts);

// ---- home tour

struct TourStep {
    int order = 0;
    QString anchor; // objectName of the anchored view
    QString textKey;
};
const QList<TourStep>& homeTourSteps();
// "next" on steps 0 to 7, "finish" on step 8.
QString homeTourButtonKey(int order);

} // namespace kivo
