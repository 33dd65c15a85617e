# Flat glyphs drawn from their geometry, for the scripts that draw an icon's
# name@2x.png beside its hand-set 1x pixels. A glyph is a list of layers
# (colour, shape), later layers over earlier ones; a shape answers whether a
# point lies inside it, in the 1x icon's pixel coordinates (x to the right,
# y down, pixel edges on whole numbers). At twice the size each pixel is the
# cover of 4 x 4 samples, so slopes and curves get smooth edges and upright
# edges on half pixels stay sharp. sampled1x() draws the glyph as the 1x
# pixels were set (one sample at each pixel's centre): a script checks with it
# that its geometry is the 1x icon's.
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pngread
import pngwrite


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def frame(x0, y0, x1, y1, w, r=0):
    """An outline w thick inside the rectangle, its outer corners of radius r."""
    outer = rounded(x0, y0, x1, y1, r) if r else rect(x0, y0, x1, y1)
    inner = rounded(x0 + w, y0 + w, x1 - w, y1 - w, max(r - w, 0)) if r > w else rect(x0 + w, y0 + w, x1 - w, y1 - w)
    return lambda x, y: outer(x, y) and not inner(x, y)


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def disc(cx, cy, r):
    return ring(cx, cy, 0, r)


def segment(ax, ay, bx, by, w, round_ends=False):
    """A stroke w wide from a to b; square ends at a and b, or round ones."""
    dx, dy = bx - ax, by - ay
    length = math.hypot(dx, dy)
    ux, uy = dx / length, dy / length

    def inside(x, y):
        t = (x - ax) * ux + (y - ay) * uy
        d = abs((x - ax) * uy - (y - ay) * ux)
        if 0 <= t <= length:
            return d <= w / 2
        if not round_ends:
            return False
        ex, ey = (ax, ay) if t < 0 else (bx, by)
        return (x - ex) ** 2 + (y - ey) ** 2 <= w * w / 4
    return inside


def polygon(points):
    """Inside a simple polygon (even-odd rule)."""
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
            if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                hit = not hit
        return hit
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


def pixels(path):
    """The layers of a 1x image made only of upright lines and blocks on
    whole pixels: its geometry is its pixels, so twice the size doubles them."""
    _, _, rows = pngread.read(path)
    cells = {}
    for y, row in enumerate(rows):
        for x, colour in enumerate(row):
            if colour[3]:
                cells.setdefault(colour, set()).add((x, y))
    return [(colour, lambda x, y, at=at: (int(x), int(y)) in at) for colour, at in cells.items()]


def _over(layers, points):
    """Colour (premultiplied sums) of the layers over the given sample points."""
    r = g = b = a = 0.0
    for x, y in points:
        cr = cg = cb = ca = 0.0
        for colour, shape in layers:
            if shape(x, y):
                alpha = (colour[3] if len(colour) > 3 else 255) / 255
                cr = colour[0] * alpha + cr * (1 - alpha)
                cg = colour[1] * alpha + cg * (1 - alpha)
                cb = colour[2] * alpha + cb * (1 - alpha)
                ca = alpha + ca * (1 - alpha)
        r, g, b, a = r + cr, g + cg, b + cb, a + ca
    n = len(points)
    if a == 0:
        return (0, 0, 0, 0)
    return (round(r / a), round(g / a), round(b / a), round(255 * a / n))


def drawn(layers, w, h, scale, n=4):
    """The glyph at scale times its size, n x n samples a pixel: fn(x, y)."""
    offsets = [(i + 0.5) / n for i in range(n)]

    def pixel(x, y):
        return _over(layers, [((x + i) / scale, (y + j) / scale) for i in offsets for j in offsets])
    return pixel


def sampled1x(layers, w, h):
    return [[_over(layers, [(x + 0.5, y + 0.5)]) for x in range(w)] for y in range(h)]


def mismatches(layers, path):
    """Pixels where the glyph sampled as the 1x pixels were set differs from the file."""
    w, h, rows = pngread.read(path)
    mine = sampled1x(layers, w, h)
    bad = 0
    for y in range(h):
        for x in range(w):
            p, q = rows[y][x], mine[y][x]
            if abs(p[3] - q[3]) > 8 or (p[3] and q[3] and max(abs(p[k] - q[k]) for k in range(3)) > 8):
                bad += 1
    return bad


def write2x(path, layers):
    """name@2x.png beside the 1x file path, of the glyph at twice the 1x size."""
    w, h, _ = pngread.read(path)
    root, ext = os.path.splitext(path)
    pixel = drawn(layers, w, h, 2)
    rows = [[pixel(x, y) for x in range(2 * w)] for y in range(2 * h)]
    pngwrite.png(root + '@2x' + ext, 2 * w, 2 * h, lambda x, y: rows[y][x])
