# Draws the alarm page's images at twice their size (Skin/main/name@2x.png,
# which Qt takes itself on screens of twice the pixels) from the geometry of
# their 1x pixels: the paging arrows, the detail view's buttons, the check
# boxes, the filter's funnel and the pictures shown for a message without
# one. (The stand-alone title bar's buttons are never shown: the module is
# always embedded in the host.) Run from this folder; "--check" instead
# counts, for each image, the 1x pixels its geometry does not set as the file
# does.
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', '..', 'tools', 'images'))
from glyph2x import frame, minus, mismatches, polygon, rect, ring, segment, union, write2x

GREY = (0x9D, 0xA8, 0xCC)
BLUE = (0x61, 0x86, 0xFF)
PALE = (0xDD, 0xE1, 0xEE)
WHITE = (0xFF, 0xFF, 0xFF)
DARK = (0x33, 0x33, 0x33)
STATES = {'default': GREY, 'hover': BLUE, 'disable': PALE}


def arrow(left):
    """A paging triangle, pointing right, or left when left is true (12 x 12)."""
    pts = [(3, 1.3), (3, 11.7), (9.95, 6.5)]
    if left:
        pts = [(13 - x, y) for x, y in pts]
    return polygon(pts)


def bar(left):
    return rect(1, 2, 3, 11) if left else rect(10, 2, 12, 11)


def corners(out):
    """The four corner brackets of a full-screen button (20 x 20): pointing
    out of the square, or into it."""
    parts = []
    for sx in (0, 1):
        for sy in (0, 1):
            def at(x0, y0, x1, y1, sx=sx, sy=sy):
                return rect(*(20 - x1 if sx else x0, 20 - y1 if sy else y0, 20 - x0 if sx else x1, 20 - y0 if sy else y1))
            if out:
                parts.append(minus(union(at(0, 0, 7, 3), at(0, 0, 3, 7)), rect(*((19, 19, 20, 20) if sx and sy else
                                                                              (19, 0, 20, 1) if sx else
                                                                              (0, 19, 1, 20) if sy else (0, 0, 1, 1)))))
            else:
                parts.append(union(at(2, 6, 9, 8), at(2, 8, 8, 9), at(6, 2, 9, 8)))
    return union(*parts)


def cover(line):
    """A picture's stand-in: pale ground, a frame and its two diagonals."""
    def layers(w, h):
        return [((0xF5, 0xF7, 0xFF), rect(0, 0, w, h)),
                (line, union(frame(0, 0, w, h, 3), segment(0, 0, w, h, 3.3), segment(w, 0, 0, h, 3.3)))]
    return layers


IMAGES = {}
for state, colour in STATES.items():
    IMAGES['main/icon_firstpage_%s.png' % state] = [(colour, union(bar(True), arrow(True)))]
    IMAGES['main/icon_lastpage_%s.png' % state] = [(colour, union(bar(False), arrow(False)))]
    IMAGES['main/icon_previouspage_%s.png' % state] = [(colour, arrow(True))]
    IMAGES['main/icon_nextpage_%s.png' % state] = [(colour, arrow(False))]
for state, colour in (('default', GREY), ('hover', BLUE)):
    IMAGES['main/icon_sel_%s.png' % state] = [(WHITE, rect(0, 0, 12, 12)), (colour, frame(0, 0, 12, 12, 1))]
IMAGES['main/icon_sel_pre.png'] = [(WHITE, rect(0, 0, 12, 12)), (BLUE, union(frame(0, 0, 12, 12, 1), rect(3, 3, 9, 9)))]
for name, colour in (('default', WHITE), ('hover', BLUE)):
    IMAGES['main/news_icon_fullscreen_%s.png' % name] = [(colour, corners(True))]
    IMAGES['main/news_icon_fullscreen_reduction_%s.png' % name] = [(colour, corners(False))]
    IMAGES['main/news_icon_suspended_%s.png' % name] = [(colour, union(rect(3, 2, 7, 14), rect(9, 2, 13, 14)))]
for name, colour in (('play_1_default', WHITE), ('play_2_hover', BLUE)):
    IMAGES['main/news_icon_%s.png' % name] = [(colour, polygon([(4, 2), (14, 7), (14, 10), (4, 15)]))]
for name, colour in (('shaixuan_1', DARK), ('shaixuan_2', BLUE)):
    IMAGES['main/%s.png' % name] = [(colour, union(polygon([(1, 0), (18, 0), (9.5, 9)]), rect(7, 9, 11, 16)))]
for name, colour in (('default_cover', (0xCF, 0xD4, 0xE5)), ('encrypted', BLUE), ('loading_failed', (0xE0, 0x60, 0x60)),
                     ('overdue', GREY)):
    IMAGES['main/image_%s_314x176.png' % name] = cover(colour)(314, 176)
IMAGES['main/img_nocontent.png'] = [(layer[0], layer[1]) for layer in cover((0xCF, 0xD4, 0xE5))(86, 65)[1:]]
IMAGES['main/img_nochoice.png'] = [(BLUE, ring(48.5, 48.5, 29.9, 34.1))]

if __name__ == '__main__':
    os.chdir(os.path.dirname(os.path.abspath(__file__)) + '/Skin')
    for path, layers in sorted(IMAGES.items()):
        if '--check' in sys.argv:
            print(mismatches(layers, path), path)
        else:
            write2x(path, layers)
