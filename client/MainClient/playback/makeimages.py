# Draws, at twice their size (name@2x.png, which Qt takes itself on screens
# of twice the pixels), the playback bar's switch between local and cloud
# recordings from its geometry, and the grid chooser's two layout icons,
# upright lines on whole pixels whose geometry is their pixels. Run from this
# folder.
import glob
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'tools', 'images'))
from glyph2x import disc, pixels, rounded, write2x

WHITE = (0xFF, 0xFF, 0xFF)


def switch(track, knob_x):
    """A 48 x 24 switch: a track of 78 % cover, its white knob at one end."""
    return [(track + (200,), rounded(4, 2, 45, 23, 10)), (WHITE, disc(knob_x, 12.5, 8))]


if __name__ == '__main__':
    os.chdir(os.path.dirname(os.path.abspath(__file__)))
    folder = 'player/PubSkin/image/VideoCtrl/'
    for name, track in (('', (0x3C, 0x46, 0x5A)), ('_hover', (0x61, 0x86, 0xFF))):
        write2x(folder + 'icn_local_video_switch%s.png' % name, switch(track, 12.5))
        write2x(folder + 'icn_cloud_video_switch%s.png' % name, switch(track, 36.5))
    for path in glob.glob('module/Skin/split/*.png'):
        if '@2x' not in path:
            write2x(path, pixels(path))
