# Reads an 8-bit PNG (grey, RGB, palette, with alpha or not; not interlaced)
# into rows of (r, g, b, a); used by the scripts that draw the @2x images.
import zlib, struct
def read(path):
    """(width, height, rows of (r, g, b, a) tuples)"""
    d = open(path, 'rb').read()
    assert d[:8] == b'\x89PNG\r\n\x1a\n', path
    i = 8; idat = b''; plte = None; trns = None
    while i < len(d):
        n, t = struct.unpack('>I4s', d[i:i+8]); c = d[i+8:i+8+n]; i += 12 + n
        if t == b'IHDR': w, h, bd, ct, _, _, il = struct.unpack('>IIBBBBB', c)
        elif t == b'IDAT': idat += c
        elif t == b'PLTE': plte = c
        elif t == b'tRNS': trns = c
    assert bd == 8 and il == 0, (path, bd, il)
    ch = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ct]
    raw = zlib.decompress(idat); stride = w * ch; out = []; prev = bytearray(stride); p = 0
    for y in range(h):
        f = raw[p]; p += 1; line = bytearray(raw[p:p+stride]); p += stride
        for x in range(stride):
            a = line[x - ch] if x >= ch else 0; b = prev[x]; c = prev[x - ch] if x >= ch else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                pr = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pr) & 255
        out.append(line); prev = line
    px = []
    for line in out:
        row = []
        for x in range(w):
            v = line[x*ch:(x+1)*ch]
            if ct == 6: row.append(tuple(v))
            elif ct == 2: row.append(tuple(v) + (255,))
            elif ct == 0: row.append((v[0],)*3 + (255,))
            elif ct == 4: row.append((v[0],)*3 + (v[1],))
            elif ct == 3:
                k = v[0]; a = trns[k] if trns and k < len(trns) else 255
                row.append(tuple(plte[3*k:3*k+3]) + (a,))
        px.append(row)
    return w, h, px
