import QtQuick 2.12

// A filled triangle pointing down.
Canvas {
    property color fillColor: "#3a3a3a"
    renderTarget: Canvas.Image
    onPaint: {
        var ctx = getContext("2d")
        ctx.reset()
        ctx.fillStyle = fillColor
        ctx.beginPath()
        ctx.moveTo(0, 0)
        ctx.lineTo(width, 0)
        ctx.lineTo(width / 2, height)
        ctx.closePath()
        ctx.fill()
    }
}
