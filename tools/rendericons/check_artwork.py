#!/usr/bin/env python3
"""Checks the rendered artwork in a program data folder: every picture the program
loads is there, is a well-formed file of its format at its size, and the toolbar's
disabled and hover looks really differ from the normal one."""

import struct
import sys
from pathlib import Path

TOOLBAR = [(name, 40, 40) for name in (
    "add", "remove", "rotateRight", "rotateLeft", "edit", "upload", "uploadStop",
    "album", "exit", "screen")] + [("more", 16, 10)]
STATES = ("ImageOut", "ImageDis", "ImageOver")
# Toolbar and tray pictures come at 1x and, for dense screens, at 2x under Qt's "@2x" name.
SCALES = (1, 2)
SCALE_TAGS = {1: "", 2: "@2x"}
TRAY_FRAMES = 8
APP_SIZES = (16, 24, 32, 48, 64, 128, 256)
SERVICES = ("catbox", "litterbox", "0x0", "imgbb", "freeimage", "default")
SERVICE_SIZES = (16, 24, 32, 48)


class Bad(Exception):
    pass


def skip_sub_blocks(data, pos):
    while True:
        if pos >= len(data):
            raise Bad("data ends inside a block")
        size = data[pos]
        pos += 1
        if size == 0:
            return pos
        pos += size


def read_gif(data):
    """Walks the whole block structure; returns (width, height, palette, transparent)."""
    if data[:6] not in (b"GIF87a", b"GIF89a"):
        raise Bad("no GIF signature")
    width, height, flags = struct.unpack_from("<HHB", data, 6)
    pos = 13
    palette = []
    if flags & 0x80:
        count = 2 << (flags & 7)
        palette = [tuple(data[pos + 3 * i:pos + 3 * i + 3]) for i in range(count)]
        pos += 3 * count
    transparent = None
    frames = 0
    while True:
        if pos >= len(data):
            raise Bad("no trailer")
        kind = data[pos]
        if kind == 0x3B:
            break
        if kind == 0x21:
            label = data[pos + 1]
            if label == 0xF9 and data[pos + 3] & 1:
                transparent = data[pos + 6]
            pos = skip_sub_blocks(data, pos + 2)
        elif kind == 0x2C:
            x, y, w, h, local = struct.unpack_from("<HHHHB", data, pos + 1)
            if x + w > width or y + h > height:
                raise Bad("frame outside the picture")
            pos += 10
            if local & 0x80:
                pos += 3 * (2 << (local & 7))
            pos = skip_sub_blocks(data, pos + 1)
            frames += 1
        else:
            raise Bad(f"unknown block 0x{kind:02x}")
    if frames != 1:
        raise Bad(f"{frames} frames instead of 1")
    return width, height, palette, transparent


def read_png(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise Bad("no PNG signature")
    width, height, depth, colour = struct.unpack_from(">IIBB", data, 16)
    if colour != 6 or depth != 8:
        raise Bad(f"not 8-bit RGBA (depth {depth}, colour type {colour})")
    if not data.endswith(b"IEND\xaeB`\x82"):
        raise Bad("no IEND chunk")
    return width, height


def read_ico(data):
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        raise Bad("no icon header")
    sizes = []
    for i in range(count):
        w, h, _, _, _, bits, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        size = w or 256
        if offset + length > len(data):
            raise Bad(f"entry {i} runs past the end")
        header, bw, bh, _, bpp = struct.unpack_from("<IiiHH", data, offset)
        if header != 40 or bw != size or bh != 2 * size or bpp != 32 or bits != 32:
            raise Bad(f"entry {i}: bitmap header does not match a {size} pixel 32-bit entry")
        mask_stride = (size + 31) // 32 * 4
        if length != 40 + size * size * 4 + mask_stride * size:
            raise Bad(f"entry {i}: length {length} does not fit its bitmap")
        pixels = data[offset + 40:offset + 40 + size * size * 4]
        for p in range(0, len(pixels), 4):
            b, g, r, a = pixels[p:p + 4]
            # The service box treats pure red as transparent.
            if a == 255 and (r, g, b) == (255, 0, 0):
                raise Bad(f"entry {i}: opaque pure red pixel")
        if pixels[3] != 0:
            raise Bad(f"entry {i}: corner pixel is not transparent")
        sizes.append((w or 256, h or 256))
    return sizes


def check(data_dir):
    images, icons = data_dir / "images", data_dir / "icons"
    failures = []

    def run(path, fn):
        try:
            return fn(path.read_bytes())
        except FileNotFoundError:
            failures.append(f"{path}: missing")
        except (Bad, struct.error, IndexError) as error:
            failures.append(f"{path}: {error}")
        return None

    for (name, width, height), scale in [(t, s) for s in SCALES for t in TOOLBAR]:
        width, height, tag = width * scale, height * scale, SCALE_TAGS[scale]
        looks = {}
        for state in STATES:
            path = images / f"{name}{state}{tag}.gif"
            gif = run(path, read_gif)
            if gif is None:
                continue
            if gif[:2] != (width, height):
                failures.append(f"{path}: {gif[0]}x{gif[1]}, expected {width}x{height}")
            if gif[3] is None:
                failures.append(f"{path}: no transparent colour")
            looks[state] = (path.read_bytes(), gif)
        if len(looks) != len(STATES):
            continue
        normal = looks["ImageOut"][0]
        for state in ("ImageDis", "ImageOver"):
            if looks[state][0] == normal:
                failures.append(f"{name}{state}{tag}.gif is the same picture as {name}ImageOut{tag}.gif")
        _, _, palette, transparent = looks["ImageDis"][1]
        coloured = [c for i, c in enumerate(palette) if i != transparent and max(c) - min(c) > 8]
        if coloured:
            failures.append(f"{name}ImageDis{tag}.gif keeps colour {coloured[0]}, expected greys")

    for scale in SCALES:
        tray, side, tag = [], 32 * scale, SCALE_TAGS[scale]
        for frame in range(TRAY_FRAMES):
            path = images / f"tray{frame}{tag}.png"
            size = run(path, read_png)
            if size is not None:
                if size != (side, side):
                    failures.append(f"{path}: {size}, expected {side}x{side}")
                tray.append(path.read_bytes())
        if len(set(tray)) != len(tray):
            failures.append(f"tray frames{tag} repeat: the animation would stand still")

    for size in APP_SIZES:
        path = images / f"lumenbox-{size}.png"
        got = run(path, read_png)
        if got is not None and got != (size, size):
            failures.append(f"{path}: {got}, expected {size}x{size}")

    for service in SERVICES:
        path = icons / f"{service}.ico"
        sizes = run(path, read_ico)
        if sizes is not None and sizes != [(s, s) for s in SERVICE_SIZES]:
            failures.append(f"{path}: entries {sizes}, expected {SERVICE_SIZES}")

    if (data_dir / "artwork").exists():
        failures.append(f"{data_dir / 'artwork'}: the SVG sources were copied as program data")
    return failures


def main():
    if len(sys.argv) != 2:
        print("usage: check_artwork.py <data folder>", file=sys.stderr)
        return 2
    failures = check(Path(sys.argv[1]))
    for failure in failures:
        print(failure)
    print("artwork: " + ("ok" if not failures else f"{len(failures)} problem(s)"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
