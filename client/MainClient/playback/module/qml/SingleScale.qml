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
    Canvas {
        id: ticks
        y: 15
        width: Math.max(1, Math.ceil(seg.width))
        height: 15
        renderTarget: Canvas.Image
        onWidthChanged: requestPaint()
        Connections {
            target: seg
            function onIsFirstChanged() { ticks.requestPaint() }
        }
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.fillStyle = "#a5abbd"
            var w = width
            ctx.fillRect(w - 1, 0, 1, 15)
            for (var k = 1; k < 5; ++k)
                ctx.fillRect(Math.floor(w * k / 5), 8, 1, 7)
            if (seg.isFirst)
                ctx.fillRect(1, 0, 1, 15)
        }
    }
}
