# Draws the tour bar's icons and the live view's tour button (run from this folder).
import sys, math, os
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', '..', 'tools', 'images'))
from pngwrite import png
def icon(col, shape, n=4):  # shape sampled n x n per pixel: smooth edges
    def f(x, y):
        hits = sum(shape(x + (i + 0.5) / n, y + (j + 0.5) / n) for i in range(n) for j in range(n))
        return col + (round(255 * hits / (n * n)),) if hits else (0, 0, 0, 0)
    return f
def draw(path, w, h, col, shape):  # name.png, and name@2x.png drawn at twice the size
    png(path, w, h, icon(col, shape))
    root, ext = os.path.splitext(path)
    png(root + '@2x' + ext, 2 * w, 2 * h, icon(col, lambda x, y: shape(x / 2, y / 2)))
def tri(x, y, x0, y0, x1, y1, x2, y2):  # inside a triangle
    def s(ax, ay, bx, by):
        return (x - bx) * (ay - by) - (ax - bx) * (y - by)
    a, b, c = s(x0, y0, x1, y1), s(x1, y1, x2, y2), s(x2, y2, x0, y0)
    return not ((a < 0 or b < 0 or c < 0) and (a > 0 or b > 0 or c > 0))
white = (0xFF, 0xFF, 0xFF)
# bar buttons 20x20, white on the bar's dark buttons
draw('Skin/TurningWnd/icon_skip_nor.png', 20, 20, white, lambda x, y: tri(x, y, 4, 4, 4, 16, 13, 10) or (13 <= x <= 15.5 and 4 <= y <= 16))
draw('Skin/TurningWnd/icn_suspended_lunxun_nor.png', 20, 20, white, lambda x, y: 4 <= y <= 16 and (5 <= x <= 8 or 12 <= x <= 15))
draw('Skin/TurningWnd/icn_play_lunxun_nor.png', 20, 20, white, lambda x, y: tri(x, y, 6, 4, 6, 16, 16, 10))
draw('Skin/TurningWnd/icn_stop_nor.png', 20, 20, white, lambda x, y: 5 <= x <= 15 and 5 <= y <= 15)
# tour button 20x20: two arrows chasing each other round a circle
def head(x, y, deg):  # arrowhead on the ring at deg, pointing clockwise
    t = math.radians(deg)
    ux, uy, tx, ty = math.cos(t), math.sin(t), -math.sin(t), math.cos(t)
    return tri(x, y, 10 + 3.6 * ux, 10 + 3.6 * uy, 10 + 9.2 * ux, 10 + 9.2 * uy,
               10 + 6.4 * ux + 4 * tx, 10 + 6.4 * uy + 4 * ty)
def cycle(x, y):
    r = math.hypot(x - 10, y - 10)
    a = math.degrees(math.atan2(y - 10, x - 10)) % 360
    ring = 5.5 <= r <= 7.3 and not (a <= 30 or 150 <= a <= 210 or a >= 330)
    return ring or head(x, y, 330) or head(x, y, 150)
draw('../module/Skin/TurningWnd/tool_icon_lunxun_default.png', 20, 20, (0x77, 0x7F, 0x9A), cycle)
draw('../module/Skin/TurningWnd/tool_icon_lunxun_hover.png', 20, 20, (0x61, 0x88, 0xFF), cycle)
draw('../module/Skin/TurningWnd/tool_icon_lunxun_dis.png', 20, 20, (0xC8, 0xCC, 0xD8), cycle)
