import QtQuick
import KivoVPN.Shell.Theme

// The app's text: IBM Plex Sans in the sizes and weights of AppTypography, plain text only.
//
//   text              the string shown (always plain text: server texts never become markup)
//   kind              MyTextType.BodyMedium by default; picks size, weight and spacing. The kinds
//                     TitleLarge and TitleSmall default to weight 700, LabelLarge to height 1.2.
//   size              font size; overrides the kind's (unset: NaN)
//   weight            declared weight 100..900, drawn one step lighter by the weight table (unset: 0)
//   textColor         the colour (unset: the base theme's on-background). Give colours here, not
//                     in `color`, so that dimmed and faded apply.
//   lineHeightFactor  line height as a multiple of the size, a fixed height per line (unset: NaN)
//   letterSpacingValue overrides the spacing (unset: NaN; the default is 0.15)
//   decoration        AppText.None, AppText.Underline or AppText.LineThrough
//   dimmed            draws the colour at alpha 160 (wins over faded)
//   faded             draws the colour at alpha 200
//   horizontalAlignment, maximumLineCount, elide, wrapMode: as on Text (wrapMode Text.Wrap by default)
//
//   AppText { text: I18n.tr("connected", I18n.revision); kind: MyTextType.TitleMedium; weight: 700 }
Text {
    id: label

    enum Decoration { None, Underline, LineThrough }

    property int kind: MyTextType.BodyMedium
    property real size: NaN
    property int weight: 0
    property var textColor: undefined
    property real lineHeightFactor: NaN
    property real letterSpacingValue: NaN
    property int decoration: AppText.None
    property bool dimmed: false
    property bool faded: false

    // The constructors' fixed values of the Part's kinds.
    readonly property int effectiveWeight: weight > 0 ? weight
        : (kind === MyTextType.TitleLarge || kind === MyTextType.TitleSmall ? 700 : 0)
    readonly property real effectiveHeight: !isNaN(lineHeightFactor) ? lineHeightFactor
        : (kind === MyTextType.LabelLarge ? 1.2 : NaN)

    // Re-evaluated on every theme change (AppTheme.changed) through AppTheme.dark.
    readonly property var style: AppTypography.textStyle(kind, size, effectiveWeight, textColor, effectiveHeight,
                                                         letterSpacingValue, dimmed, faded, AppTheme.dark ? 1 : 0)

    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: style.color
    font.family: style.family
    font.pixelSize: style.pixelSize
    font.weight: style.weight > 0 ? style.weight : Font.Normal
    font.letterSpacing: style.letterSpacing
    font.wordSpacing: style.wordSpacing
    font.underline: decoration === AppText.Underline
    font.strikeout: decoration === AppText.LineThrough
    lineHeightMode: style.lineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
    lineHeight: style.lineHeight > 0 ? style.lineHeight : 1.0
    // With a fixed line height Text still ends at the last line's own glyph box, which reaches
    // below the line by an amount that depends on the font and the size; the padding takes it back
    // so that n lines are exactly n × height.
    // Set on each new layout, not bound: a binding would read the layout it changes.
    function fitLines() {
        bottomPadding = style.lineHeight > 0 ? lineCount * lineHeight - contentHeight : 0
    }
    onContentHeightChanged: fitLines()
    onLineCountChanged: fitLines()
    Component.onCompleted: fitLines()
}
