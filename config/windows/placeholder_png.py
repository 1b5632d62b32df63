"""Writes a plain square PNG (RGBA, a green block on transparent ground) to
stand in for an icon image until the real artwork is in icons/.

    python3 placeholder_png.py SIZE OUTPUT
"""
import struct
import sys
import zlib


def chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def main() -> None:
    size, output = int(sys.argv[1]), sys.argv[2]
    margin = size // 8
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # filter: none
        for x in range(size):
            inside = margin <= x < size - margin and margin <= y < size - margin
            rows += bytes((0x5D, 0x9E, 0x3A, 0xFF)) if inside else bytes(4)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(output, "wb") as f:
        f.write(png)


main()
