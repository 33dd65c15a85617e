import QtQuick 2.12

// One recording bar: 1 continuous (blue), 2 event (orange), others not drawn.
Rectangle {
    property int recdType: 0
    height: 6
    color: recdType === 1 ? "#37a3ff" : (recdType === 2 ? "#ff9a23" : "transparent")
}
