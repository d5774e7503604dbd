#!/usr/bin/env python3
"""Reads and writes the compressed block stream with Python's zlib alone, as
an outside check of the stream's block format.

  inflate STREAM RAW      checks every block header and the trailer, inflates
                          block by block and writes the raw bytes to RAW
  deflate RAW STREAM N..  cuts RAW into blocks of the sizes N (used in turn),
                          compresses them at the levels 0, 1, 6 and 9 in turn
                          and writes the blocks and the trailer to STREAM

Block: u32 raw length U (1..65536), u32 stored length C (1..72101), C bytes of
zlib data. Trailer: u32 0, u32 0, u32 0xEDEDEDED. Little-endian.
"""
import struct
import sys
import zlib

BLOCK = 65536
CAPACITY = BLOCK + BLOCK // 10 + 12
TRAILER = struct.pack("<III", 0, 0, 0xEDEDEDED)


def inflate(stream_path, raw_path):
    data = open(stream_path, "rb").read()
    out = bytearray()
    at = 0
    while True:
        if at + 8 > len(data):
            sys.exit("block header cut at %d" % at)
        raw_length, stored_length = struct.unpack_from("<II", data, at)
        if raw_length == 0:
            break
        if raw_length > BLOCK or not 1 <= stored_length <= CAPACITY:
            sys.exit("bad header U=%d C=%d at %d" % (raw_length, stored_length, at))
        at += 8
        block = zlib.decompress(data[at:at + stored_length])
        if len(block) != raw_length:
            sys.exit("block at %d inflates to %d, not %d" % (at, len(block), raw_length))
        out += block
        at += stored_length
    if data[at:] != TRAILER:
        sys.exit("the stream does not end with exactly the trailer at %d" % at)
    open(raw_path, "wb").write(out)


def deflate(raw_path, stream_path, sizes):
    data = open(raw_path, "rb").read()
    levels = [0, 1, 6, 9]
    out = bytearray()
    at = 0
    turn = 0
    while at < len(data):
        block = data[at:at + sizes[turn % len(sizes)]]
        stored = zlib.compress(block, levels[turn % len(levels)])
        out += struct.pack("<II", len(block), len(stored)) + stored
        at += len(block)
        turn += 1
    out += TRAILER
    open(stream_path, "wb").write(out)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "inflate":
        inflate(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 5 and sys.argv[1] == "deflate":
        sizes = [int(n) for n in sys.argv[4:]]
        if any(not 1 <= n <= BLOCK for n in sizes):
            sys.exit("block sizes lie in 1..%d" % BLOCK)
        deflate(sys.argv[2], sys.argv[3], sizes)
    else:
        sys.exit(__doc__)


main()
