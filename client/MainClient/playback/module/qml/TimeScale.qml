import QtQuick 2.12

// The 24-hour scale: one SingleScale per segment of the zoom level, with the
// label lists of all six levels built once. From level 1 up it can be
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
    Component.onCompleted: buildLabels()

    Row {
        x: 16
        Repeater {
            model: tscale.labelLists.length > 0 ? tscale.labelLists[tscale.nCurMult] : []
            delegate: SingleScale {
                width: tscale.segWidth
                leftLabel: modelData
                isFirst: index === 0
                isLast: index === tscale.nSegNum - 1
                txtPixSz: tscale.txtPixSz
                txtFam: tscale.txtFam
            }
        }
    }
}
