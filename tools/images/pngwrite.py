# Writes an RGBA PNG whose pixel (x, y) is fn(x, y) -> (r, g, b, a); used by
# the scripts that draw the programs' built-in images.
import zlib, struct, os


def png(path, w, h, fn):
    raw = bytearray()
    for y in range(h):
        raw += b'\x00'
        for x in range(w):
            raw += bytes(fn(x, y))

    def chunk(t, d):
        c = struct.pack('>I', len(d)) + t + d
        return c + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) \
        + chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b'')
    if os.path.dirname(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, 'wb').write(data)
