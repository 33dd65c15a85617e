# Draws name@2x.png beside each name.png given, for icons that no script of
# ours draws: flat glyphs whose edges are smoothed by their coverage. The
# coverage is taken as a field that varies smoothly between pixel centres
# (Catmull-Rom), and each edge is drawn again where that field crosses one
# half, one pixel wide at the doubled size: the outline keeps its sub-pixel
# place and comes out as sharp as the original, not twice as soft as a
# doubled bitmap. A half-transparent fill keeps its opacity: coverage is
# measured against the most opaque pixel around. Colours are carried over as they are (premultiplied while
# they are interpolated); where two colours of the picture meet inside it (a
# white glyph on a blue disc, a window of a drawn building) the edge between
# them is drawn again in the same way, one pixel wide: between the two most
# different colours of the four pixels around, when the sixteen around those
# lie between the two (an edge, not a gradient, which keeps its smooth
# interpolation); so does an alpha that falls off over several pixels (a
# shadow). Run: python3 sharp2x.py FILE.png...
import os, sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pngread, pngwrite


def catmull(p0, p1, p2, p3, t):
    return p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)))


def doubled(w, h, rows):
    # premultiplied planes in 0..1
    a = [[px[3] / 255 for px in row] for row in rows]
    c = [[[px[k] / 255 * px[3] / 255 for px in row] for row in rows] for k in range(3)]

    def at(plane, x, y):
        return plane[min(max(y, 0), h - 1)][min(max(x, 0), w - 1)]

    def sample(plane, fx, fy):
        x0, y0 = int(fx // 1), int(fy // 1)
        tx, ty = fx - x0, fy - y0
        cols = [catmull(at(plane, x0 - 1, y), at(plane, x0, y), at(plane, x0 + 1, y), at(plane, x0 + 2, y), tx)
                for y in range(y0 - 1, y0 + 3)]
        return catmull(cols[0], cols[1], cols[2], cols[3], ty)

    def softEdge(fx, fy):
        # A shadow's or a glow's fall-off: the alpha around changes further
        # than between the four pixels around, as a gradient does, and keeps
        # its smooth interpolation.
        x0, y0 = int(fx // 1), int(fy // 1)
        cell = [at(a, x0 + i, y0 + j) for i in (0, 1) for j in (0, 1)]
        lo, hi = min(cell), max(cell)
        if hi - lo < 0.02:
            return False
        around = [at(a, x0 + i, y0 + j) for i in (-1, 0, 1, 2) for j in (-1, 0, 1, 2)]
        return min(around) < lo - 0.25 * (hi - lo) or max(around) > hi + 0.25 * (hi - lo)

    def colour(x, y):
        x, y = min(max(x, 0), w - 1), min(max(y, 0), h - 1)
        al = a[y][x]
        return (c[0][y][x] / al, c[1][y][x] / al, c[2][y][x] / al) if al > 0.5 else None

    def sharpened(rgb, fx, fy):
        x0, y0 = int(fx // 1), int(fy // 1)
        cell = [p for p in (colour(x0 + i, y0 + j) for i in (0, 1) for j in (0, 1)) if p]
        if len(cell) < 2:
            return rgb
        d2, ca, cb = max(((sum((p[k] - q[k]) ** 2 for k in range(3)), p, q) for p in cell for q in cell),
                         key=lambda t: t[0])
        if d2 < 0.2 ** 2:
            return rgb
        axis = [cb[k] - ca[k] for k in range(3)]

        def along(p):
            return sum((p[k] - ca[k]) * axis[k] for k in range(3)) / d2

        around = [p for p in (colour(x0 + i, y0 + j) for i in (-1, 0, 1, 2) for j in (-1, 0, 1, 2)) if p]
        if min(along(p) for p in around) < -0.25 or max(along(p) for p in around) > 1.25:
            return rgb
        t = along(rgb)
        steep = min(max((t - 0.5) * 2 + 0.5, 0.0), 1.0)
        return [rgb[k] + (steep - t) * axis[k] for k in range(3)]

    out = []
    for y in range(2 * h):
        row = []
        for x in range(2 * w):
            # the centre of the doubled pixel, in the original's pixel-centre coordinates
            fx, fy = (x + 0.5) / 2 - 0.5, (y + 0.5) / 2 - 0.5
            near = max(at(a, int(round(fx)) + i, int(round(fy)) + j) for i in (-1, 0, 1) for j in (-1, 0, 1))
            cov = min(max(sample(a, fx, fy), 0.0), near)
            alpha = near * min(max((cov / near - 0.5) * 2 + 0.5, 0.0), 1.0) if near > 0 else 0.0
            if softEdge(fx, fy):
                alpha = cov
            if alpha <= 0:
                row.append((0, 0, 0, 0))
                continue
            rgb = [sample(c[k], fx, fy) / cov if cov > 1e-6 else 0.0 for k in range(3)]
            rgb = sharpened(rgb, fx, fy)
            row.append(tuple(round(min(max(v, 0.0), 1.0) * 255) for v in rgb) + (round(alpha * 255),))
        out.append(row)
    return out


if __name__ == '__main__':
    for path in sys.argv[1:]:
        if '@2x' in path:  # a 2x file of a glob, not a picture to draw again
            continue
        w, h, rows = pngread.read(path)
        big = doubled(w, h, rows)
        root, ext = os.path.splitext(path)
        pngwrite.png(root + '@2x' + ext, 2 * w, 2 * h, lambda x, y: big[y][x])
