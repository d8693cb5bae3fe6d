#!/usr/bin/env python3
"""Draws the 16x16 pictures of the location tree (run once; the PNG files are kept)."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


class Canvas:
    def __init__(self):
        self.px = [[(0, 0, 0, 0)] * 16 for _ in range(16)]

    def dot(self, x, y, c):
        if 0 <= x < 16 and 0 <= y < 16:
            self.px[y][x] = c + (255,) if len(c) == 3 else c

    def rect(self, x0, y0, x1, y1, fill, edge=None):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                border = x in (x0, x1) or y in (y0, y1)
                self.dot(x, y, edge if (edge and border) else fill)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.dot(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def disc(self, cx, cy, r, fill, edge=None):
        for y in range(16):
            for x in range(16):
                d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
                if d <= r:
                    self.dot(x, y, edge if (edge and d > r - 1) else fill)

    def png(self, name):
        raw = b"".join(b"\0" + b"".join(struct.pack("4B", *p) for p in row) for row in self.px)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0))
        data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(os.path.join(HERE, name + ".png"), "wb") as f:
            f.write(data)


BLACK, WHITE, GREY = (40, 40, 40), (250, 250, 250), (150, 150, 150)
RED, GREEN, BLUE = (200, 40, 40), (40, 160, 60), (40, 90, 200)
YELLOW, ORANGE, VIOLET, TEAL = (230, 190, 30), (230, 120, 20), (140, 60, 180), (20, 150, 150)


def arrow(c, outgoing, colour):
    # A small arrow in the lower right corner: pointing right (outgoing) or left (incoming).
    c.line(9, 13, 15, 13, colour)
    if outgoing:
        c.line(13, 11, 15, 13, colour); c.line(13, 15, 15, 13, colour)
    else:
        c.line(11, 11, 9, 13, colour); c.line(11, 15, 9, 13, colour)


def district():
    c = Canvas(); c.rect(1, 6, 6, 14, (200, 170, 120), BLACK); c.rect(8, 2, 14, 14, (180, 180, 200), BLACK)
    for y in (4, 7, 10):
        c.dot(10, y, BLUE); c.dot(12, y, BLUE)
    return c


def street():
    c = Canvas(); c.rect(0, 5, 15, 10, GREY, BLACK)
    for x in range(1, 15, 4):
        c.line(x, 8, x + 1, 8, WHITE)
    return c


def house():
    c = Canvas(); c.rect(3, 7, 12, 14, (220, 200, 160), BLACK)
    c.line(1, 8, 8, 1, RED); c.line(8, 1, 15, 8, RED); c.rect(6, 10, 8, 14, (120, 80, 40))
    return c


def lift(colour, mark=None):
    c = Canvas(); c.rect(3, 1, 12, 14, colour, BLACK); c.line(8, 2, 8, 13, BLACK)
    c.line(5, 5, 6, 4, WHITE); c.line(6, 4, 7, 5, WHITE); c.line(9, 10, 10, 11, WHITE); c.line(10, 11, 11, 10, WHITE)
    if mark:
        c.disc(12, 12, 3, mark, BLACK)
    return c


def subnet(default):
    c = Canvas(); c.disc(7.5, 7.5, 6.5, (120, 170, 230), BLACK)
    c.line(1, 7, 14, 7, BLACK); c.line(7, 1, 7, 14, BLACK)
    if default:
        c.disc(12, 12, 3, YELLOW, BLACK)
    return c


def node(admin, own):
    c = Canvas(); c.rect(1, 3, 14, 12, GREEN if admin else GREY, BLACK)
    for x in (4, 7, 10):
        c.rect(x, 6, x + 1, 9, BLACK)
    if own:
        c.rect(11, 0, 15, 4, YELLOW, BLACK)
    return c


def bus_slot(program):
    c = Canvas(); c.rect(2, 1, 13, 14, (90, 90, 120), BLACK)
    for y in (3, 6, 9, 12):
        c.line(4, y, 11, y, YELLOW)
    if program:
        c.disc(12, 12, 3, RED, BLACK)
    return c


def device32():
    c = Canvas(); c.rect(3, 3, 12, 12, TEAL, BLACK); c.rect(6, 6, 9, 9, WHITE)
    return c


def linked(colour, outgoing, letter_dots=(), program=False):
    c = Canvas(); c.rect(1, 1, 11, 10, colour, BLACK)
    for (x, y) in letter_dots:
        c.dot(x, y, WHITE)
    arrow(c, outgoing, BLACK)
    if program:
        c.dot(14, 1, RED); c.dot(14, 2, RED); c.dot(15, 1, RED); c.dot(15, 2, RED)
    return c


def link_target():
    c = Canvas(); c.line(1, 8, 12, 8, BLUE); c.line(9, 5, 12, 8, BLUE); c.line(9, 11, 12, 8, BLUE)
    c.disc(13, 8, 2, BLUE)
    return c


def unknown():
    c = Canvas(); c.rect(2, 1, 13, 14, (220, 220, 220), BLACK)
    for (x, y) in [(6, 4), (7, 3), (8, 3), (9, 4), (9, 5), (8, 6), (7, 7), (7, 8), (7, 11)]:
        c.dot(x, y, RED)
    return c


def update():
    c = lift((200, 200, 200), GREEN); c.line(12, 10, 12, 14, WHITE); c.line(10, 12, 14, 12, WHITE)
    return c


DOTS = [(4, 4), (5, 4), (6, 4), (4, 7), (5, 7), (6, 7)]
ICONS = {
    "district": district(), "street": street(), "house": house(),
    "lift1": lift((120, 160, 220)), "lift2": lift((120, 200, 140)), "lift3": lift((220, 170, 100)),
    "lift": lift((190, 190, 190)), "update": update(),
    "subnet": subnet(False), "subnet_default": subnet(True),
    "node": node(True, False), "node_own": node(True, True),
    "node_noadmin": node(False, False), "node_noadmin_own": node(False, True),
    "bus_slot": bus_slot(False), "bus_slot_program": bus_slot(True), "slot_device32": device32(),
    "dvn_out": linked(BLUE, True), "dvn_in": linked(BLUE, False),
    "chzt_out": linked(ORANGE, True), "chzt_in": linked(ORANGE, False),
    "net_out": linked(GREEN, True), "net_in": linked(GREEN, False),
    "gsm_out": linked(VIOLET, True), "gsm_in": linked(VIOLET, False),
    "eth_out": linked(TEAL, True), "eth_in": linked(TEAL, False),
    "eth_out_program": linked(TEAL, True, program=True), "eth_in_program": linked(TEAL, False, program=True),
    "pstn_out": linked(VIOLET, True, DOTS), "pstn_in": linked(VIOLET, False, DOTS),
    "radio_out": linked(RED, True), "radio_in": linked(RED, False),
    "link_target": link_target(), "unknown_slot": unknown(),
}

if __name__ == "__main__":
    for name, canvas in ICONS.items():
        canvas.png(name)
    with open(os.path.join(HERE, "icons.qrc"), "w") as f:
        f.write('<!DOCTYPE RCC>\n<RCC version="1.0">\n<qresource prefix="/icons">\n')
        for name in ICONS:
            f.write(f"  <file>{name}.png</file>\n")
        f.write("</qresource>\n</RCC>\n")
