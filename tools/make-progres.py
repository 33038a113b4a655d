#!/usr/bin/env python3
"""Writes PROGRES.gif, the panel's search animation: a row of squares with a
light running along it. No imaging library needed: the frames are written
with literal LZW codes and a clear code before the table would grow.

    tools/make-progres.py Lumidar/resources/PROGRES.gif
"""
import struct
import sys

W, H, SQUARES, FRAMES = 48, 16, 6, 12
PALETTE = [(255, 255, 255), (200, 205, 215), (90, 150, 220), (20, 70, 160)]
MIN_CODE = 7  # codes are 8 bits wide, one byte each
CLEAR, EOI = 1 << MIN_CODE, (1 << MIN_CODE) + 1
RUN = 120     # literal codes between clears; the table stays below 256


def frame(n):
    pixels = bytearray(W * H)
    size, gap = 6, 2
    left = (W - SQUARES * size - (SQUARES - 1) * gap) // 2
    top = (H - size) // 2
    lit = n % FRAMES
    for i in range(SQUARES):
        # the light moves to and fro; its neighbours glow
        pos = lit if lit < SQUARES else FRAMES - lit - 1
        colour = 3 if i == pos else 2 if abs(i - pos) == 1 else 1
        for y in range(top, top + size):
            for x in range(left + i * (size + gap), left + i * (size + gap) + size):
                pixels[y * W + x] = colour
    return pixels


def lzw_literal(pixels):
    codes = bytearray()
    for i in range(0, len(pixels), RUN):
        codes.append(CLEAR)
        codes.extend(pixels[i:i + RUN])
    codes.append(EOI)
    out = bytearray([MIN_CODE])
    for i in range(0, len(codes), 255):
        block = codes[i:i + 255]
        out.append(len(block))
        out.extend(block)
    out.append(0)
    return out


def main(path):
    gif = bytearray(b"GIF89a")
    gif += struct.pack("<HHBBB", W, H, 0xF1, 0, 0)  # global table of 4 colours
    for r, g, b in PALETTE:
        gif += bytes([r, g, b])
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for n in range(FRAMES):
        gif += b"\x21\xF9\x04\x05" + struct.pack("<H", 8) + b"\x00\x00"  # 80 ms, transparent 0
        gif += b"\x2C" + struct.pack("<HHHHB", 0, 0, W, H, 0)
        gif += lzw_literal(frame(n))
    gif += b"\x3B"
    with open(path, "wb") as f:
        f.write(gif)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "PROGRES.gif")
