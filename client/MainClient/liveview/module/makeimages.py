# Draws the live view's bottom bar icons (批量抓图, 批量关闭, 全屏显示 and its
# way back, the layout button) and the layout chooser's icons at twice their
# size (name@2x.png, which Qt takes itself on screens of twice the pixels),
# from the geometry of their 1x pixels. The chooser's grids and the layout
# button are upright lines on whole pixels: their geometry is their pixels.
# Run from this folder; "--check" prints instead, for the icons drawn from
# shapes, how far their cover reduced to 1x lies from the 1x file's (mean and
# largest difference of alpha).
import glob
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', '..', 'tools', 'images'))
from glyph2x import drawn, frame, pixels, rect, ring, segment, union, write2x
import pngread

STATES = {'default': (0x77, 0x7F, 0x9A), 'hover': (0x61, 0x88, 0xFF), 'dis': (0xC8, 0xCC, 0xD8)}


def brackets(c):
    """Four corner brackets of two strokes each, 2 wide and 6.3 long, on the
    lines x, y = c (3: pointing out of the square, 8: into it), each stroke
    of 60 % cover over the other where they meet (20 x 20)."""
    strokes = []
    for sx in (0, 1):
        for sy in (0, 1):
            def at(x0, y0, x1, y1, sx=sx, sy=sy):
                return rect(20 - x1 if sx else x0, 20 - y1 if sy else y0, 20 - x0 if sx else x1, 20 - y0 if sy else y1)
            strokes += [at(c - 1, 2.35, c + 1, 8.65), at(2.35, c - 1, 8.65, c + 1)]
    return strokes


SHAPES = {
    'tool_icon_camera': [union(frame(2, 6, 18, 16, 1), rect(7, 4, 13, 6), ring(10, 11, 2.4, 3.6))],
    'tool_icon_close': [union(frame(2, 3, 18, 17, 1), segment(5.6, 6.7, 14.4, 13.3, 1.3),
                              segment(14.4, 6.7, 5.6, 13.3, 1.3))],
    'tool_icon_fullscreen': brackets(3),
    'tool_icon_exitfullscreen': brackets(8),
}
IMAGES = {}
for name, shapes in SHAPES.items():
    for state, colour in STATES.items():
        path = 'PubSkin/image/%s_%s.png' % (name, state)
        cover = 153 if 'fullscreen' in name else 255
        if os.path.exists(os.path.join(os.path.dirname(os.path.abspath(__file__)), path)):
            IMAGES[path] = [(colour + (cover,), shape) for shape in shapes]


def alpha_distance(path, layers):
    w, h, rows = pngread.read(path)
    big = drawn(layers, w, h, 2)
    diffs = [abs(sum(big(2 * x + i, 2 * y + j)[3] for i in (0, 1) for j in (0, 1)) / 4 - rows[y][x][3])
             for y in range(h) for x in range(w)]
    return sum(diffs) / len(diffs), max(diffs)


if __name__ == '__main__':
    os.chdir(os.path.dirname(os.path.abspath(__file__)))
    if '--check' in sys.argv:
        for path, layers in sorted(IMAGES.items()):
            print('%.2f %.0f %s' % (alpha_distance(path, layers) + (path,)))
        sys.exit(0)
    for path, layers in IMAGES.items():
        write2x(path, layers)
    for path in glob.glob('PubSkin/image/tool_icon_splitscreen_*.png') + glob.glob('Skin/split/*.png'):
        if '@2x' not in path:
            write2x(path, pixels(path))
