import QtQuick 2.12

// The time-line face of one row: index badge, date, calendar button, the
// record strip with its bars, the pointer and its time bubble.
Rectangle {
    id: blk
    property var host
    property int rowNo: 1
    property real vTm: 0
    property int nPlyBegLftX: 0
    property int nOldSegNum: 12
    property int nNameAndSldBlkIdx: -1
    property int nIfPlaying: 0
    property string monDayTxt
    property string strDate
    property string strCaName
    property int idxTxt: 1
    property string strLftIdxImgSrc: "qrc:/Skin/TmSld/" + rowNo + (host.nCurSelIdx === rowNo ? ".png" : "_nor.png")
    property bool m_bMousePressed: false
    property int nMidLineHgt: rowNo === 4 ? 400 : 120
    property bool bubbleSticky: false
    // The recordings as {startTime, stopTime, recdType}, as the host gave them.
    property var segList: []
    readonly property int segCount: segList.length
    // The same packed for drawing, three numbers a recording: start, stop,
    // type. One array instead of an object per recording: no conversions
    // while painting and little for the collector to walk.
    property var segPacked: null
    property alias pointer: ptr
    property alias bubbleText: bubbleTxt.text
    readonly property int nTmPtBegX: host.nLftWth + 9
    readonly property int stripLeft: 97
    readonly property real scaleW: host.nScaleW
    readonly property real scaleX: host.nScaleX
    height: 26
    color: "#ffffff"

    function barColour(type) {
        return type === 1 ? "#37a3ff" : (type === 2 ? "#ff9a23" : "")
    }
    function timeText(t) {
        if (t <= 0 || t >= 86400)
            return "00:00:00"
        var s = Math.floor(t)
        var h = Math.floor(s / 3600)
        var m = Math.floor((s % 3600) / 60)
        var sec = s % 60
        return (h < 10 ? "0" : "") + h + ":" + (m < 10 ? "0" : "") + m + ":" + (sec < 10 ? "0" : "") + sec
    }
    function timeAt(d) {
        return (Math.abs(scaleX) + d) * 86400 / scaleW
    }
    function applyVisibility() {
        var left = ptr.x
        if (Math.abs(left - (nTmPtBegX - 2)) < 1e-6) {
            ptr.x = nTmPtBegX
            left = ptr.x
        }
        ptr.visible = left >= nTmPtBegX - 2 && left + 8 <= stripLeft + host.nScaWth
    }
    // Puts the pointer at time t; at level 0 its centre stays inside the window.
    function placeAt(t, clampToWindow) {
        var x = t * scaleW / 86400 + scaleX + nTmPtBegX
        if (clampToWindow)
            x = Math.max(stripLeft, Math.min(x + 8, stripLeft + host.nScaWth)) - 8
        ptr.x = x
        applyVisibility()
    }
    function loadSegments(list) {
        var packed = new Float64Array(list.length * 3)
        for (var i = 0; i < list.length; ++i) {
            packed[3 * i] = Number(list[i].startTime)
            packed[3 * i + 1] = Number(list[i].stopTime)
            packed[3 * i + 2] = Number(list[i].recdType)
        }
        segPacked = packed
        segList = list
        bars.requestPaint()
    }
    function clearSegments() {
        segPacked = null
        segList = []
        bars.requestPaint()
    }
    onScaleWChanged: bars.requestPaint()
    onScaleXChanged: bars.requestPaint()
    // A hidden row is not painted; it catches up when it shows again.
    onVisibleChanged: if (visible) bars.requestPaint()
    function moveToPlayTime(nTime, strTm) {
        ptr.visible = true
        ptr.x += (nTime - vTm) * scaleW / 86400
        vTm = nTime
        applyVisibility()
        bubbleTxt.text = strTm
    }

    Image {
        x: 0; y: 0; width: 18; height: 18
        fillMode: Image.PreserveAspectFit
        source: blk.strLftIdxImgSrc
    }
    Text {
        x: 12; y: 5; width: 36
        text: blk.monDayTxt
        font.pixelSize: 12
        font.family: host.txtFam
        color: "#767e99"
    }
    ZoomBut {
        x: 48; y: 3
        normalSrc: "qrc:/Skin/TmSld/icon_calendar_default.png"
        hoverSrc: "qrc:/Skin/TmSld/icon_calendar_hover.png"
        onPressBut: host.clkDateBtn(blk.rowNo - 1, blk.strDate, blk.strCaName)
    }

    Item {
        id: strip
        x: blk.stripLeft
        y: 10
        width: host.nScaWth + host.nScaLftRgtWth
        height: 16
        clip: true
        // The bars: one canvas the width of the window, only the visible part drawn.
        Canvas {
            id: bars
            width: parent.width
            height: 6
            renderTarget: Canvas.Image
            // Bars of one colour that touch or lie less than half a pixel
            // apart are drawn as one: at the whole-day scale a day of a
            // thousand short recordings is a few dozen rectangles.
            onPaint: {
                var ctx = getContext("2d")
                ctx.clearRect(0, 0, width, height)
                var d = blk.segPacked
                if (!d || !blk.visible)
                    return
                var k = blk.scaleW / 86400
                var s = blk.scaleX
                var right = width
                var runType = 0
                var runL = 0
                var runR = 0
                for (var i = 0; i < d.length; i += 3) {
                    var type = d[i + 2]
                    if (type !== 1 && type !== 2)
                        continue
                    var l = s + d[i] * k
                    var r = Math.max(s + d[i + 1] * k, l + 1)
                    if (r < 0 || l > right)
                        continue
                    if (type === runType && l - runR < 0.5 && r - runL > -0.5) {
                        runL = Math.min(runL, l)
                        runR = Math.max(runR, r)
                        continue
                    }
                    if (runType !== 0)
                        ctx.fillRect(runL, 0, runR - runL, 6)
                    if (type !== runType)
                        ctx.fillStyle = blk.barColour(type)
                    runType = type
                    runL = l
                    runR = r
                }
                if (runType !== 0)
                    ctx.fillRect(runL, 0, runR - runL, 6)
            }
        }
        MouseArea {
            id: stripArea
            x: Math.max(0, blk.scaleX)
            width: Math.max(0, Math.min(strip.width, blk.scaleX + blk.scaleW) - x)
            height: parent.height
            cursorShape: Qt.OpenHandCursor
            onPressed: {
                var sx = mouse.x + x
                var d = sx === 0 ? 0 : sx + 2
                var t = blk.timeAt(d)
                ptr.x = blk.stripLeft + sx - 8
                ptr.visible = true
                blk.vTm = t
                bubbleTxt.text = blk.timeText(t)
                blk.bubbleSticky = true
                host.tmPtMvOrPresed(Math.floor(t), blk.nNameAndSldBlkIdx)
            }
        }
    }

    Rectangle {
        id: guide
        visible: ptrArea.pressed
        width: 1
        height: blk.nMidLineHgt
        x: ptr.x + 8
        y: 0
        scale: 2
        color: "#00bfff"
        opacity: 0.4
        z: 9
    }

    Item {
        id: ptr
        x: blk.nTmPtBegX
        y: 0
        width: 16
        height: 26
        z: 10
        visible: false
        scale: ptrArea.pressed ? 1.5 : 1.0
        Image {
            anchors.centerIn: parent
            width: 7; height: 26
            fillMode: Image.PreserveAspectFit
            source: "qrc:/Skin/TmSld/needle.png"
        }
        MouseArea {
            id: ptrArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.OpenHandCursor
            function follow(mouse) {
                var p = mapToItem(blk, mouse.x, mouse.y)
                var centre = Math.max(blk.stripLeft, Math.min(p.x, blk.stripLeft + host.nScaWth))
                ptr.x = centre - 8
                var d = centre === blk.stripLeft ? 0 : centre - blk.stripLeft + 2
                return blk.timeAt(d)
            }
            onExited: {
                if (!pressed)
                    blk.bubbleSticky = false
            }
            onPressed: blk.m_bMousePressed = true
            onPositionChanged: {
                if (!pressed)
                    return
                var t = follow(mouse)
                blk.vTm = t
                bubbleTxt.text = blk.timeText(t)
            }
            onReleased: {
                var t = follow(mouse)
                blk.vTm = t
                bubbleTxt.text = blk.timeText(t)
                blk.bubbleSticky = false
                blk.m_bMousePressed = false
                host.tmPtMvOrPresed(Math.floor(t), blk.nNameAndSldBlkIdx)
            }
        }
    }

    Item {
        id: bubble
        x: ptr.x - 22
        y: -34
        width: 62
        height: 34
        z: 11
        visible: (blk.bubbleSticky || ptrArea.containsMouse || ptrArea.pressed) && ptr.visible
        Rectangle {
            width: 62; height: 20
            radius: 2
            color: "#4b5163"
            Text {
                id: bubbleTxt
                anchors.centerIn: parent
                color: "#ffffff"
                font.pixelSize: 12
                text: "00:00:00"
            }
        }
        Triangle {
            x: 25; y: 20
            width: 12; height: 12
        }
    }
}
