"""Small PNG images held in memory, one colour per photo number."""

import hashlib
import struct
import zlib

_COLOURS = [(200, 90, 60), (60, 140, 200), (90, 170, 90), (220, 190, 70), (150, 100, 190)]
_SIDE = 8


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def _png(rgb):
    rows = b"".join(b"\x00" + bytes(rgb) * _SIDE for _ in range(_SIDE))
    header = struct.pack(">IIBBBBB", _SIDE, _SIDE, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(rows))
            + _chunk(b"IEND", b""))


# Photo number as it appears in the path ("1".."5") → (bytes, entity tag).
IMAGES = {}
for _number, _colour in enumerate(_COLOURS, start=1):
    _bytes = _png(_colour)
    IMAGES[str(_number)] = (_bytes, '"%s"' % hashlib.sha1(_bytes).hexdigest()[:16])
