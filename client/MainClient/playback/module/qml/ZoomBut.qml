import QtQuick 2.12

// An image button with the faces "normal", "hover", "press" and "disable".
Item {
    id: but
    property string normalSrc
    property string hoverSrc
    property string pressSrc: hoverSrc
    property string disableSrc: normalSrc
    property bool pressedOnce: false
    signal pressBut()
    width: 16
    height: 16

    Image {
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        source: !but.enabled ? but.disableSrc
              : (area.containsMouse ? but.hoverSrc : (but.pressedOnce ? but.pressSrc : but.normalSrc))
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            but.pressedOnce = true
            but.pressBut()
        }
    }
}
