#pragma once

// What the home tab's cards show, decided from the controllers' values: plain functions over plain
// inputs, so every rule is a table in the tests. The views (HomeCardViews.h) feed them and QML binds
// each card's state as one value (cardViews.connect.title).

#include "base/Json.h"
#include "data/RecordControllers.h"
#include "data/Records.h"
#include "screens/LatencyChip.h"

#include <QColor>
#include <QObject>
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
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString subtitle MEMBER subtitle)
    Q_PROPERTY(bool green MEMBER green)
    Q_PROPERTY(bool busy MEMBER busy)
    Q_PROPERTY(bool connectedIcon MEMBER connectedIcon)
public:
    ConnectionPhase phase = ConnectionPhase::Disconnected;
    QString titleKey;
    QString title; // titleKey's text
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
    Q_GADGET
    Q_PROPERTY(QString planName MEMBER planName)
    Q_PROPERTY(bool active MEMBER active)
    Q_PROPERTY(QString statusText MEMBER statusText)
    Q_PROPERTY(bool statusGreen MEMBER statusGreen)
    Q_PROPERTY(QString expiryText MEMBER expiryText)
    Q_PROPERTY(bool runOutShown MEMBER runOutShown)
    Q_PROPERTY(qreal remainingFraction MEMBER remainingFraction)
    Q_PROPERTY(bool remainingTextShown MEMBER remainingTextShown)
    Q_PROPERTY(QString remainingText MEMBER remainingText)
    Q_PROPERTY(qreal resetFraction MEMBER resetFraction)
    Q_PROPERTY(QString resetText MEMBER resetText)
    Q_PROPERTY(bool barsShown MEMBER barsShown)
    Q_PROPERTY(bool buttonsShown MEMBER buttonsShown)
    Q_PROPERTY(bool resetButtonShown MEMBER resetButtonShown)
    Q_PROPERTY(bool resetGapShown MEMBER resetGapShown)
    Q_PROPERTY(QString plansButtonText MEMBER plansButtonText)
    Q_PROPERTY(QString lastUpdateText MEMBER lastUpdateText)
public:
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

struct NodeCardInputs {
    NodeGroupMap groups;
    NodeSelection selection;
    QHash<QString, int> pings;
    // translateServerText for the node's name.
    std::function<QString(const std::optional<QString>&)> serverText;
};

struct NodeCardState {
    Q_GADGET
    Q_PROPERTY(QString nodeName MEMBER nodeName)
    Q_PROPERTY(QString badgeText MEMBER badgeText)
    Q_PROPERTY(bool badgeGreen MEMBER badgeGreen)
    Q_PROPERTY(bool chipShown MEMBER chipShown)
    Q_PROPERTY(QColor chipColor MEMBER chipColor)
    Q_PROPERTY(QString chipText MEMBER chipText)
    Q_PROPERTY(bool chipIcon MEMBER chipIcon)
public:
    std::optional<QString> rawName; // the node at the selection
    QString nodeName;               // its shown name, "--" without one
    QString badgeKey;
    QString badgeText;
    bool badgeGreen = false;
    bool chipShown = false;
    QColor chipColor;
    QString chipText;
    bool chipIcon = false;

    bool operator==(const NodeCardState&) const = default;
};

NodeCardState nodeCardState(const NodeCardInputs& in);

// ---- notices

// The ticker's title of a notice: the server map's "notification_<id>_title" when the platform's
// language is not Chinese and the map holds that key, else the backend's title.
QString noticeTickerTitle(const NoticeInfo& notice, const Json& customTranslations,
                          const QString& platformLanguage);

struct NoticeCardInputs {
    int unread = 0;
    int index = 0;
    std::vector<NoticeInfo> notices; // the unread ones
    Json customTranslations;
    QString platformLanguage;
    bool tall = true;
};

// The header's unread badge and the notice ticker's line.
struct NoticeCardState {
    Q_GADGET
    Q_PROPERTY(bool badgeShown MEMBER badgeShown)
    Q_PROPERTY(QString badgeText MEMBER badgeText)
    Q_PROPERTY(bool tickerShown MEMBER tickerShown)
    Q_PROPERTY(QString tickerTitle MEMBER tickerTitle)
    Q_PROPERTY(int tickerIndex MEMBER tickerIndex)
public:
    bool badgeShown = false;
    QString badgeText;
    bool tickerShown = false;
    QString tickerTitle;
    int tickerIndex = 0;

    bool operator==(const NoticeCardState&) const = default;
};

NoticeCardState noticeCardState(const NoticeCardInputs& in);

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

// The floating promotion button: its image (none: no button) and the web language its link opens.
struct PromotionState {
    Q_GADGET
    Q_PROPERTY(QUrl iconUrl MEMBER iconUrl)
    Q_PROPERTY(bool shown READ shown)
    Q_PROPERTY(QString webLanguage MEMBER webLanguage)
public:
    QUrl iconUrl;
    QString webLanguage = QStringLiteral("en");
    bool shown() const { return !iconUrl.isEmpty(); }

    bool operator==(const PromotionState&) const = default;
};

PromotionState promotionState(const Json& promotionConfig, const QString& platformLanguage);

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
