# Draws the application centre's built-in images (run from this folder).
import sys, math, os
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'tools', 'images'))
import pngwrite


def png(path, w, h, fn):  # fn is sampled at pixel centres
    pngwrite.png(path, w, h, lambda x, y: fn(x + 0.5, y + 0.5))
    # and again at twice the size for screens of twice the pixels (name@2x.png,
    # which Qt takes itself), each pixel the mean of 4 x 4 samples
    n = 4
    def big(x, y):
        hits = [fn((x + (i + 0.5) / n) / 2, (y + (j + 0.5) / n) / 2) for i in range(n) for j in range(n)]
        a = sum(c[3] for c in hits)
        if a == 0:
            return (0, 0, 0, 0)
        return tuple(round(sum(c[k] * c[3] for c in hits) / a) for k in range(3)) + (round(a / (n * n)),)
    root, ext = os.path.splitext(path)
    pngwrite.png(root + '@2x' + ext, 2 * w, 2 * h, big)
def rr(x, y, w, h, r):  # inside rounded rect
    cx = min(max(x, r), w - r); cy = min(max(y, r), h - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
def icon(col, shape):
    def f(x, y):
        return col + (255,) if shape(x, y) else (0, 0, 0, 0)
    return f
blue = (0x61, 0x86, 0xFF)
# platform marks 16x16
png('Skin/MainFrame/icn_pc.png', 16, 16, icon(blue, lambda x, y: (2 <= x <= 14 and 3 <= y <= 11 and not (4 <= x <= 12 and 5 <= y <= 9)) or (6 <= x <= 10 and 12 <= y <= 14)))
png('Skin/MainFrame/icn_phone.png', 16, 16, icon(blue, lambda x, y: 4 <= x <= 12 and 1 <= y <= 15 and not (6 <= x <= 10 and 3 <= y <= 12)))
png('Skin/MainFrame/icn_web.png', 16, 16, icon(blue, lambda x, y: 5.5 <= math.hypot(x - 8, y - 8) <= 7.5 or abs(x - 8) < 1 or abs(y - 8) < 1))
# built-in entries 60x60
def tile(col, inner):
    def f(x, y):
        if not rr(x, y, 60, 60, 10):
            return (0, 0, 0, 0)
        return (255, 255, 255, 255) if inner(x, y) else col + (255,)
    return f
png('Skin/MainFrame/icn_yingyongguanli.png', 60, 60, tile((0x61, 0x86, 0xFF), lambda x, y: any(abs(x - cx) < 7 and abs(y - cy) < 7 for cx in (21, 39) for cy in (21, 39))))
png('Skin/MainFrame/icn_chengyuanguanli.png', 60, 60, tile((0x52, 0xC4, 0x1B), lambda x, y: math.hypot(x - 30, y - 22) < 8 or (y > 34 and y < 46 and abs(x - 30) < 14)))
png('Skin/MainFrame/icn_qiyeshezhi.png', 60, 60, tile((0xFA, 0x8C, 0x16), lambda x, y: 8 < math.hypot(x - 30, y - 30) < 14 or (abs(x - 30) < 3 and abs(y - 30) < 18) or (abs(y - 30) < 3 and abs(x - 30) < 18)))
png('Skin/MainFrame/icn_default_company.png', 28, 28, icon((0xB4, 0xC2, 0xE8), lambda x, y: math.hypot(x - 14, y - 14) <= 14 and not (9 <= x <= 19 and 8 <= y <= 21 and (int(x) % 4 == 1 and int(y) % 4 == 1))))
# alarm card placeholders 125x70
def cover(bg, mark):
    def f(x, y):
        return mark(x, y) if mark(x, y) else bg
    return f
grey = (0xEE, 0xF0, 0xF5, 255)
png('public/include/Image/AlarmWnd/image_default_cover.png', 125, 70, cover(grey, lambda x, y: (0xC2, 0xC8, 0xD6, 255) if (abs(x - 62) < 14 and abs(y - 35) < 10 and not math.hypot(x - 62, y - 35) < 5) else None))
png('public/include/Image/AlarmWnd/image_encrypted.png', 125, 70, cover(grey, lambda x, y: (0x9D, 0xA8, 0xCC, 255) if ((abs(x - 62) < 10 and 33 <= y <= 47) or (6 <= math.hypot(x - 62, y - 33) <= 8 and y < 33)) else None))
png('public/include/Image/AlarmWnd/image_loading_failed.png', 125, 70, cover(grey, lambda x, y: (0xFB, 0x48, 0x48, 255) if (abs((x - 62) - (y - 35)) < 2 or abs((x - 62) + (y - 35)) < 2) and abs(x - 62) < 10 else None))
# card close button 20x20
def cross(col):
    return lambda x, y: col if (abs((x - 10) - (y - 10)) < 1.2 or abs((x - 10) + (y - 10)) < 1.2) and abs(x - 10) < 5 else (0, 0, 0, 0)
png('Skin/PushWnd/icn_x_black.png', 20, 20, cross((0x33, 0x33, 0x33, 255)))
png('Skin/PushWnd/icn_x_hover.png', 20, 20, cross((0x61, 0x86, 0xFF, 255)))
png('Skin/PushWnd/icn_x_click.png', 20, 20, cross((0x3A, 0x5C, 0xD6, 255)))
