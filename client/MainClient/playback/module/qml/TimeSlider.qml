import QtQuick 2.12

// The playback time line: a scale bar with the zoom buttons and one row per
// pane. The module drives it only through the functions below and hears
// its two signals.
Rectangle {
    id: root
    objectName: "TimeSlider"
    width: 1110
    height: 60
    color: "#f2f2f2"

    property int nCurMult: 0
    property int nScaWth: 900
    property int nSgleScaWth: 75
    property int nScaLftRgtWth: 32
    property int nLftWth: 80
    property int nCurSelIdx: 0
    property int nCurSelTm: 0
    property string strNote: "请选择设备进行查看"
    property string strFirWrgNt
    property string strSecWrgNt
    property string strThiWrgNt
    property string strFourWrgNt
    property int txtPixSz: 12
    property string txtFam: "Microsoft YaHei"
    // The width of the whole day on the scale (W) and the scroll offset (s).
    property real nScaleW: 900
    property real nScaleX: 0
    readonly property var segCounts: [12, 24, 48, 96, 144, 288]

    signal tmPtMvOrPresed(int nTm, int nIdx)
    signal clkDateBtn(int nIdx, string strDate, string strCamName)

    function rowAt(nIdx) {
        if (nIdx < 1 || nIdx > 4)
            return null
        return rows.itemAt(nIdx - 1)
    }
    function setErrText(nIdx, text) {
        if (nIdx === 1) strFirWrgNt = text
        else if (nIdx === 2) strSecWrgNt = text
        else if (nIdx === 3) strThiWrgNt = text
        else if (nIdx === 4) strFourWrgNt = text
    }

    function initRecdRec(jsonStr, nIdx, nSelIdx) {
        nCurSelIdx = nSelIdx
        var row = rowAt(nIdx)
        if (!row)
            return 0
        var list = []
        try {
            var parsed = JSON.parse(jsonStr)
            if (Array.isArray(parsed))
                list = parsed
        } catch (e) {
            list = []
        }
        row.noteShown = false
        row.faceShown = true
        var face = row.face
        face.loadSegments(list)
        face.nNameAndSldBlkIdx = nIdx
        if (list.length > 0) {
            face.vTm = Number(list[0].startTime)
            face.placeAt(face.vTm, false)
            face.pointer.visible = true
            face.nIfPlaying = 1
            return 0
        }
        return -1
    }
    function stopRecdRec(nIdx) {
        var row = rowAt(nIdx)
        if (!row)
            return
        row.errVariant = false
        row.noteShown = true
        row.faceShown = false
        row.face.nIfPlaying = 0
        row.face.clearSegments()
        row.face.nNameAndSldBlkIdx = -1
    }
    function setPtToPlayTime(nTime, nIdx, strTm) {
        var row = rowAt(nIdx)
        if (!row || row.face.m_bMousePressed)
            return
        if (nTime === 0) {
            row.face.pointer.visible = false
            row.faceShown = false
            row.noteShown = true
            row.face.nIfPlaying = 0
            row.face.bubbleText = strTm
            return
        }
        row.face.moveToPlayTime(nTime, strTm)
    }
    function setRecdLftShowDate(nIdx, strMonDay, date, strName) {
        var row = rowAt(nIdx)
        if (!row)
            return
        row.face.monDayTxt = strMonDay
        row.face.strDate = date
        row.face.strCaName = strName
        row.face.idxTxt = nIdx
    }
    function setTmSldHgt(nHgt) {
        height = nHgt
        var row = rowAt(2)
        if (nHgt > 60) {
            row.faceShown = row.face.nIfPlaying === 1
            row.noteShown = !row.faceShown
        }
    }
    function resetScalWthWithRate(nOld, nNew) {
        var r = nNew / nOld
        nScaWth = Math.floor(nScaWth * r)
        nSgleScaWth = Math.floor(nScaWth / 12)
        nScaleW = nScaleW * r
        nScaleX = nScaleX * r
        for (var i = 1; i <= 4; ++i) {
            var face = rowAt(i).face
            face.nPlyBegLftX = Math.floor(face.nPlyBegLftX * r)
            if (face.vTm > 0)
                face.placeAt(face.vTm, false)
        }
    }
    function rsSetSldWthAndScaWthWithRate(nSldWth, nOld, nNew) {
        width = nSldWth
        resetScalWthWithRate(nOld, nNew)
    }
    function setCurSelIdx(nIdx) {
        nCurSelIdx = nIdx
    }
    function setShowWrgNt(nIdx, nIfSel, strNt) {
        if (nIfSel !== 0)
            nCurSelIdx = nIdx
        var row = rowAt(nIdx)
        if (!row)
            return
        setErrText(nIdx, strNt)
        row.errText = strNt
        row.errVariant = true
        row.noteShown = true
    }
    function setShwNoPlay(nIdx) {
        var row = rowAt(nIdx)
        if (row)
            row.errVariant = false
    }

    function zoomStep(delta) {
        var level = nCurMult + delta
        if (level < 0 || level > 5)
            return
        nCurMult = level
        var w = segCounts[level] * nSgleScaWth
        var s
        var sel = rowAt(nCurSelIdx)
        if (sel && sel.faceVisible) {
            var t = sel.face.vTm
            nCurSelTm = t
            var p = t * w / 86400
            if (p <= nScaWth / 2)
                s = 0
            else if (w - p <= nScaWth / 2)
                s = nScaWth - w
            else
                s = nScaWth / 2 - p
        } else {
            nCurSelIdx = 0
            s = (nScaWth - w) / 2
        }
        if (level === 0)
            s = 0
        nScaleW = w
        nScaleX = s
        for (var i = 1; i <= 4; ++i) {
            var face = rowAt(i).face
            face.nOldSegNum = segCounts[level]
            face.nPlyBegLftX = Math.floor(s)
            face.placeAt(face.vTm, level === 0)
        }
    }

    // Scale bar.
    Rectangle {
        x: 0; y: 0
        width: parent.width
        height: 33
        color: "#f3f3f3"
        Rectangle { x: 0; y: 1; width: parent.width; height: 1; color: "#dee1e8" }
        Rectangle { x: 0; y: parent.height - 2; width: parent.width; height: 1; color: "#a5abbd" }
        ZoomBut {
            id: zoomIn
            objectName: "zoomIn"
            x: 11; y: 8
            enabled: root.nCurMult < 5
            normalSrc: "qrc:/Skin/TmSld/icon_amplification_default.png"
            hoverSrc: "qrc:/Skin/TmSld/icon_amplification_hover.png"
            disableSrc: "qrc:/Skin/TmSld/icon_amplification_dis.png"
            onPressBut: root.zoomStep(1)
        }
        ZoomBut {
            id: zoomOut
            objectName: "zoomOut"
            x: 37; y: 8
            enabled: root.nCurMult > 0
            normalSrc: "qrc:/Skin/TmSld/icon_narrow_default.png"
            hoverSrc: "qrc:/Skin/TmSld/icon_narrow_hover.png"
            disableSrc: "qrc:/Skin/TmSld/icon_narrow_dis.png"
            onPressBut: root.zoomStep(-1)
        }
        Item {
            id: scaleArea
            x: root.nLftWth
            y: 2
            width: root.nScaWth + root.nScaLftRgtWth
            height: 31
            clip: true
            TimeScale {
                id: timeScale
                x: dragArea.pressed ? dragArea.dragX : root.nScaleX
                width: root.nScaleW
                nSegNum: root.segCounts[root.nCurMult]
                nCurMult: root.nCurMult
                viewWidth: scaleArea.width
                slotWidth: root.nSgleScaWth
                txtPixSz: root.txtPixSz
                txtFam: root.txtFam
            }
            MouseArea {
                id: dragArea
                anchors.fill: parent
                enabled: root.nCurMult > 0
                cursorShape: root.nCurMult > 0 ? Qt.OpenHandCursor : Qt.ArrowCursor
                property real pressMouse: 0
                property real startX: 0
                property real dragX: 0
                onPressed: {
                    pressMouse = mouse.x
                    startX = root.nScaleX
                    dragX = startX
                }
                onPositionChanged: dragX = startX + mouse.x - pressMouse
                onReleased: {
                    var s = startX + mouse.x - pressMouse
                    if (s > 0)
                        s = 0
                    if (s < root.nScaWth - root.nScaleW)
                        s = root.nScaWth - root.nScaleW
                    root.nScaleX = s
                    for (var i = 1; i <= 4; ++i) {
                        var face = root.rowAt(i).face
                        face.nPlyBegLftX = Math.floor(s)
                        face.pointer.x += s - startX
                        face.applyVisibility()
                    }
                }
            }
        }
    }

    // Rows 1..4: the note face below, the time-line face above it.
    Repeater {
        id: rows
        model: 4
        delegate: Item {
            id: rowItem
            property int rowNo: index + 1
            property bool noteShown: rowNo !== 2
            property bool faceShown: false
            property bool errVariant: false
            property string errText
            readonly property bool rowOpen: rowNo !== 2 || root.height > 60
            readonly property bool faceVisible: faceShown && rowOpen
            property alias face: faceItem
            objectName: "row" + rowNo
            x: 0
            y: 33 + index * 26
            width: root.width
            height: 26

            Rectangle {
                id: noteFace
                objectName: "noteFace"
                anchors.fill: parent
                visible: rowItem.noteShown && rowItem.rowOpen
                color: "#ffffff"
                Image {
                    x: 0; y: 0; width: 18; height: 18
                    fillMode: Image.PreserveAspectFit
                    source: "qrc:/Skin/TmSld/" + rowItem.rowNo + (root.nCurSelIdx === rowItem.rowNo ? ".png" : "_nor.png")
                }
                Text {
                    objectName: "plainNote"
                    visible: !rowItem.errVariant
                    x: 52
                    width: parent.width - 52
                    height: parent.height
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: root.strNote
                    font.pixelSize: root.txtPixSz
                    font.family: root.txtFam
                    color: "#767e99"
                }
                Text {
                    visible: rowItem.errVariant
                    x: 12; y: 5; width: 36
                    text: faceItem.monDayTxt
                    font.pixelSize: 12
                    color: "#767e99"
                }
                ZoomBut {
                    visible: rowItem.errVariant
                    x: 48; y: 3
                    normalSrc: "qrc:/Skin/TmSld/icon_calendar_default.png"
                    hoverSrc: "qrc:/Skin/TmSld/icon_calendar_hover.png"
                    onPressBut: root.clkDateBtn(rowItem.rowNo - 1, faceItem.strDate, faceItem.strCaName)
                }
                Text {
                    objectName: "errNote"
                    visible: rowItem.errVariant
                    x: 64
                    width: parent.width - 64 - 12
                    height: parent.height
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: rowItem.errText
                    font.pixelSize: root.txtPixSz
                    font.family: root.txtFam
                    color: "#fb4848"
                }
            }
            NameAndSldBlk {
                id: faceItem
                objectName: ["noteAndSldFir", "noteAndSldSec", "noteAndSldThi", "noteAndSldFour"][index]
                host: root
                rowNo: rowItem.rowNo
                width: parent.width
                visible: rowItem.faceVisible
            }
            Rectangle {
                visible: rowItem.rowNo < 4 && (rowItem.rowNo !== 1 || root.height > 60)
                x: 0; y: 25; width: parent.width; height: 1
                color: "#dee1eb"
                z: 12
            }
        }
    }
}
