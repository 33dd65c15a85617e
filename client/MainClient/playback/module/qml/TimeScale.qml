import QtQuick 2.12

// The 24-hour scale: SingleScale segments of the zoom level, with the label
// lists of all six levels built once. From level 1 up it can be
// dragged sideways; the owner clamps and applies the offset on release.
Item {
    id: tscale
    property int nSegNum: 12
    property int nCurMult: 0
    property real segWidth: width / nSegNum
    property var labelLists: []
    property int txtPixSz: 12
    property string txtFam: "Microsoft YaHei"
    property real pressX: 0
    property real pressOffset: 0
    property bool dragging: false
    signal dragEnded(real finalX, real startX)
    height: 30

    function buildLabels() {
        var steps = [120, 60, 30, 15, 10, 5]
        var lists = []
        for (var l = 0; l < steps.length; ++l) {
            var n = 1440 / steps[l]
            var list = []
            for (var i = 0; i < n; ++i) {
                var m = i * steps[l]
                var h = Math.floor(m / 60)
                var mm = m % 60
                list.push((h < 10 ? "0" : "") + h + ":" + (mm < 10 ? "0" : "") + mm)
            }
            lists.push(list)
        }
        labelLists = lists
    }

    // Only the segments inside the visible window exist; they move along
    // with the offset, so a zoom step or a drag touches a dozen items. The
    // number of slots follows the window and the width of one segment (the
    // same at every zoom level) and never shrinks: a zoom step, which changes
    // the level and the day's width one after the other, or the end of the
    // day never makes the items anew. A slot past the last segment is hidden.
    property real viewWidth: 932
    property real slotWidth: 75
    readonly property int firstShown: Math.max(0, Math.floor((-x - 16) / segWidth) - 1)
    readonly property int slotsNeeded: Math.ceil(viewWidth / Math.max(1, slotWidth)) + 3
    property int slotCount: 0
    onSlotsNeededChanged: if (slotsNeeded > slotCount) slotCount = slotsNeeded
    Component.onCompleted: {
        buildLabels()
        slotCount = slotsNeeded
    }

    Item {
        x: 16
        Repeater {
            model: tscale.slotCount
            delegate: SingleScale {
                readonly property int seg: tscale.firstShown + index
                visible: seg < tscale.nSegNum
                x: seg * tscale.segWidth
                width: tscale.segWidth
                leftLabel: {
                    var list = tscale.labelLists.length > 0 ? tscale.labelLists[tscale.nCurMult] : null
                    return list && seg < list.length ? list[seg] : ""
                }
                isFirst: seg === 0
                isLast: seg === tscale.nSegNum - 1
                txtPixSz: tscale.txtPixSz
                txtFam: tscale.txtFam
            }
        }
    }
}
