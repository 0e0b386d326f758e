pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import KivoVPN.Shell.Theme
import KivoVPN.Shell.Kit
import KivoVPN.Shell
import KivoVPN.Store

// The plans tab (tab 2 of the main frame): the plans that can be bought, each a card with its
// periods, coupon field and buy button; the custom-plan card first when the app configuration
// offers it. The state lives in PlansPageController, so it survives switching tabs.
//
//   PlansPage { controller: PageControllers.forTab(PageControllers.Plans, frame) }   in the tab frame
//   PlansPage { controller: someController }                                       in a test
Rectangle {
    id: page
    objectName: "plansPage"

    // The registered one (made on first use, again after a removal).
    required property PlansPageController controller

    readonly property var scheme: AppTheme.baseTheme.colorScheme

    color: AppTheme.theme.scaffoldBackgroundColor

    // The focus leaves the coupon fields before a buy check runs.
    function buy(index) {
        page.forceActiveFocus()
        page.controller.onBuyPressed(index)
    }

    IndeterminateLine {
        objectName: "plansProgress"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        z: 2
        visible: page.controller !== null && page.controller.isLoading
        running: visible
    }

    PageLoadingSkeleton {
        objectName: "plansSkeleton"
        anchors.fill: parent
        visible: page.controller === null || page.controller.isFirstLoad
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 8
        spacing: 4
        visible: page.controller !== null && !page.controller.isFirstLoad

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            spacing: 0
            AppText {
                objectName: "plansTitle"
                text: Translations.tr("plan_list", Translations.revision)
                kind: MyTextType.TitleLarge
                wrapMode: Text.NoWrap
            }
            AppButton {
                objectName: "plansHelpButton"
                kind: MyButtonType.Text
                padding: 6
                pressAction: () => page.showExplainSheet()
                StoreIcon { name: "help_outline"; size: 22; color: page.scheme.primary }
            }
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "plansRefreshButton"
                kind: MyButtonType.Text
                padding: 6
                pressAction: () => page.controller.onPlansRefreshTapped()
                StoreIcon {
                    id: refreshIcon
                    name: "refresh"
                    size: 22
                    color: page.scheme.primary
                    RotationAnimator on rotation {
                        running: page.controller !== null && page.controller.isLoading
                        from: 0
                        to: 360
                        duration: 2000
                        loops: Animation.Infinite
                        onStopped: refreshIcon.rotation = 0
                    }
                }
            }
        }

        ListView {
            id: list
            objectName: "plansList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 0
            topMargin: 8
            // The last card scrolls clear of the frame's floating tab bar (60 px, 16 above the edge).
            bottomMargin: 96
            // No cards before the page has its width: a card first laid out at no width keeps its
            // wrapped texts' taller heights (the layouts miss the later change).
            model: page.controller && page.width > 0 ? page.controller.planModel : null
            boundsBehavior: Flickable.DragOverBounds

            readonly property bool pulled: contentY < originY - topMargin - 64
            onDragEnded: if (pulled) page.controller.onPlansPulledToRefresh()

            // Above the first card, seen while the list is pulled down.
            StoreIcon {
                objectName: "plansPullIndicator"
                x: (list.width - width) / 2
                y: list.originY - list.topMargin - height - 16
                name: "arrow_downward"
                size: 22
                color: page.scheme.primary
                opacity: Math.min(1, Math.max(0, (list.originY - list.topMargin - list.contentY) / 64))
                rotation: list.pulled ? 180 : 0
                Behavior on rotation { NumberAnimation { duration: 120 } }
            }

            delegate: Item {
                id: item
                required property int index
                required property string kind
                required property var model

                readonly property bool custom: item.kind === "custom"

                // The page's width: the column gives the list its own only after the first cards.
                width: page.width
                height: (item.custom ? customCard.height : planCard.height) + 16

                CustomPlanCard {
                    id: customCard
                    objectName: item.custom ? "customPlanCard" : ""
                    x: 16
                    width: item.width - 32
                    visible: item.custom
                    onChatPressed: page.controller.openGuestSupportChat()
                }
                PlanCard {
                    id: planCard
                    objectName: item.custom ? "" : "planCard_" + item.model.planId
                    x: 16
                    width: item.width - 32
                    visible: !item.custom
                    planId: item.custom ? 0 : item.model.planId
                    name: item.custom ? "" : item.model.name
                    trafficText: item.custom ? "" : item.model.trafficText
                    resetPriceText: item.custom ? "" : item.model.resetPriceText
                    resetCycleText: item.custom ? "" : item.model.resetCycleText
                    isCurrentPlan: !item.custom && item.model.isCurrentPlan
                    currentPlanActive: page.controller.currentPlanActive
                    hasDetails: !item.custom && item.model.hasDetails
                    periods: item.custom ? [] : item.model.periods
                    selectedIndex: page.controller.selectedPeriodIndex
                    couponText: item.custom ? "" : item.model.couponText
                    couponError: item.custom ? "" : item.model.couponError
                    busy: !item.custom && item.model.busy
                    buyLabel: item.custom ? "" : item.model.buyLabel
                    onPeriodChosen: (index, key) => page.controller.choosePeriod(index, key)
                    onCouponEdited: (text) => page.controller.setCouponText(planId, text)
                    onBuyPressed: page.buy(item.model.planIndex)
                    onDetailsRequested: page.showDetailSheet(planId)
                }
            }
        }
    }

    // The two sheets and the warning are made the first time they open: their texts are laid out
    // as they are made, which the tab's first switch paid for.
    property PlanExplainDialog explainSheet: null
    property PlanDetailSheet detailSheet: null
    property SubscribeWarningDialog warning: null
    Component { id: explainSheetMaker; PlanExplainDialog {} }
    Component { id: detailSheetMaker; PlanDetailSheet {} }
    Component {
        id: warningMaker
        SubscribeWarningDialog { onConfirmed: page.controller.confirmPlanOrder(planId) }
    }
    function showExplainSheet() {
        if (!page.explainSheet) page.explainSheet = explainSheetMaker.createObject(page)
        page.explainSheet.show()
    }
    function showDetailSheet(planId) {
        if (!page.detailSheet) page.detailSheet = detailSheetMaker.createObject(page)
        page.detailSheet.planName = page.controller.planNameOf(planId)
        page.detailSheet.features = page.controller.featuresOf(planId)
        page.detailSheet.show()
    }

    Connections {
        target: page.controller
        function onWarningRequested(planId, text) {
            if (!page.warning) page.warning = warningMaker.createObject(page)
            page.warning.planId = planId
            page.warning.text = text
            page.warning.open()
        }
    }
}
