#!/usr/bin/env python3
"""speckle.py PICTURE.png...: the share of pixels whose grey level (Rec. 601 luma, 0-255)
differs from the median of its 3x3 neighbourhood by more than 40, over the pixels that
have all eight neighbours. Salt-and-pepper noise shows up here; smooth gradients and
clean edges do not. Reads 8-bit RGB or RGBA PNG files (what mandelscope writes)."""
import struct
import sys
import zlib


def read_png(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError(path + ': not a PNG file')
    at, idat = 8, b''
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(path + ': only 8-bit RGB or RGBA, not interlaced')
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([round(0.299 * line[i] + 0.587 * line[i + 1] + 0.114 * line[i + 2])
                     for i in range(0, stride, channels)])
        previous = line
    return width, height, rows


def speckle(path):
    width, height, grey = read_png(path)
    noisy = 0
    for y in range(1, height - 1):
        above, here, below = grey[y - 1], grey[y], grey[y + 1]
        for x in range(1, width - 1):
            block = sorted(above[x - 1:x + 2] + here[x - 1:x + 2] + below[x - 1:x + 2])
            if abs(here[x] - block[4]) > 40:
                noisy += 1
    return noisy / max(1, (width - 2) * (height - 2))


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for name in sys.argv[1:]:
        print(f'{100 * speckle(name):.2f}% {name}')
