#!/usr/bin/env python3
"""Writes the seeds that sit exactly at the stream's three limits and one unit past them,
in the turn stream target's run encoding (0xFE, unit, 3-byte count). Usage: make_long_seeds.py long_seeds"""
import os
import sys

UNITS = {"x": (0, 1), "é": (1, 1), "€": (2, 1), "😀": (3, 2)}  # selector, UTF-16 units each
END = b'event: scene\ndata: {"success":true,"data":{"turn_head":"h"}}\n\nevent: done\ndata: {"status":200}\n\n'


def run(unit, units):
    sel, per = UNITS[unit]
    assert units % per == 0
    return b"\xfe" + bytes([sel]) + (units // per).to_bytes(3, "big")


def line_seed(unit, extra):
    head, tail = b'data: {"text":"', b'"}'
    body = b"event: delta\n" + head + run(unit, 524288 - len(head) - len(tail) + extra) + tail + b"\n\n" + END
    return b"\x00" + body


def frame_seed(extra):
    # Two data lines joined by a line feed between JSON tokens; a comment inside does not count.
    a_head, b_head, b_tail = b'data: {"text":"', b'data: "block_id":"', b'"}'
    a_run = 524288 - len(a_head) - 2  # '",' closes line A
    b_run = 1048576 - len(b"event: delta") - 524288 - len(b_head) - len(b_tail) + extra
    body = (b"event: delta\n" + a_head + run("x", a_run) + b'",\n: keep-alive\n' + b_head + run("é", b_run) +
            b_tail + b"\n\n" + END)
    return b"\x05" + body


def stream_seed(extra):
    end_data = len(b'{"success":true,"data":{"turn_head":"h"}}') + len(b'{"status":200}')
    head, tail = b'{"text":"', b'"}'
    left = 4194304 - end_data + extra
    frames = b""
    while left > 0:
        value = min(left, 500000)
        frames += b"event: delta\ndata: " + head + run("😀" if (value - len(head) - len(tail)) % 2 == 0 else "x",
                                                      value - len(head) - len(tail)) + tail + b"\n\n"
        left -= value
    return b"\x2a" + frames + END


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "line_at_limit": line_seed("x", 0),
        "line_past_limit": line_seed("x", 1),
        "line_at_limit_3_byte_units": line_seed("€", 0),
        "line_past_limit_3_byte_units": line_seed("€", 1),
        "line_past_limit_surrogates": line_seed("😀", 1),
        "frame_at_limit": frame_seed(0),
        "frame_past_limit": frame_seed(1),
        "stream_at_limit": stream_seed(0),
        "stream_past_limit": stream_seed(1),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


main()
