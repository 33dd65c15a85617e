import QtQuick 2.12

// One segment of the scale: its left label, the day's closing label on the
// last segment, and its ticks.
Item {
    id: seg
    property string leftLabel
    property bool isFirst: false
    property bool isLast: false
    property int txtPixSz: 12
    property string txtFam: "Microsoft YaHei"
    height: 30

    Text {
        x: seg.isFirst ? -14 : -17
        y: 0
        text: seg.leftLabel
        font.pixelSize: seg.txtPixSz
        font.family: seg.txtFam
        color: "#767e99"
    }
    Text {
        visible: seg.isLast
        anchors.right: parent.right
        anchors.rightMargin: -14
        y: 0
        text: "00:00"
        font.pixelSize: seg.txtPixSz
        font.family: seg.txtFam
        color: "#767e99"
    }
    // The ticks: a full one at the right edge (and at the left on the first
    // segment), four short ones between. Plain rectangles: nothing to paint
    // again when the segment moves or changes its width.
    Item {
        y: 15
        width: Math.max(1, Math.ceil(seg.width))
        height: 15
        Rectangle { x: parent.width - 1; width: 1; height: 15; color: "#a5abbd" }
        Rectangle { visible: seg.isFirst; x: 1; width: 1; height: 15; color: "#a5abbd" }
        Repeater {
            model: 4
            Rectangle { x: Math.floor(parent.width * (index + 1) / 5); y: 8; width: 1; height: 7; color: "#a5abbd" }
        }
    }
}
