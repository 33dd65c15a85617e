# Draws the title bar's logo at twice its size (mainpage/logo_tavlo@2x.png,
# which Qt takes itself on screens of twice the pixels): a blue rounded
# square with a white ring, as the 24 x 24 one (run from this folder).
import sys, math, os
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', '..', 'tools', 'images'))
from pngwrite import png


def logo(x, y):  # in the 24 x 24 logo's pixels
    cx = min(max(x, 1 + 5), 23 - 5); cy = min(max(y, 1 + 5), 23 - 5)
    if (x - cx) ** 2 + (y - cy) ** 2 > 25:
        return None
    return (0xFF, 0xFF, 0xFF) if 2.3 <= math.hypot(x - 12, y - 12) <= 5 else (0x3E, 0x80, 0xFF)


def sampled(shape, scale, n=4):  # mean of n x n samples per pixel
    def f(x, y):
        hits = [shape((x + (i + 0.5) / n) / scale, (y + (j + 0.5) / n) / scale) for i in range(n) for j in range(n)]
        hits = [c for c in hits if c]
        if not hits:
            return (0, 0, 0, 0)
        return tuple(round(sum(c[k] for c in hits) / len(hits)) for k in range(3)) + (round(255 * len(hits) / (n * n)),)
    return f


png('mainpage/logo_tavlo@2x.png', 48, 48, sampled(logo, 2))
