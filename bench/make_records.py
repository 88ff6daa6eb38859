#!/usr/bin/env python3
"""Writes a binary bench.RecordBatch (bench/records.drune) of about SIZE bytes.

Usage: make_records.py SIZE_MB OUTPUT

The records have the shape that generated_records_bench fills in: ids and
times, money amounts with two decimals, scores, a status, short strings, a
few tags and one to three positions.
"""

import random
import struct
import sys


def varint(value):
    value &= (1 << 64) - 1
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def key(number, wire_type):
    return varint(number << 3 | wire_type)


def length_delimited(number, payload):
    return key(number, 2) + varint(len(payload)) + payload


def record(rng, index):
    out = bytearray()
    out += key(1, 0) + varint(index + 1)
    created = 1700000000000 + rng.randrange(100000000)
    out += key(2, 0) + varint(created)
    out += key(3, 0) + varint(created + rng.randrange(1000000))
    out += key(4, 1) + struct.pack("<d", rng.randrange(1000000) / 100.0)
    out += key(5, 1) + struct.pack("<d", rng.randrange(100000000) / 100.0 - 500000.0)
    out += key(6, 5) + struct.pack("<f", rng.randrange(1000) / 10.0)
    out += key(7, 5) + struct.pack("<f", rng.randrange(100) / 100.0)
    out += key(8, 0) + varint(rng.randrange(2))
    out += key(9, 0) + varint(1 + rng.randrange(3))
    out += length_delimited(10, b"customer %d" % rng.randrange(100000))
    out += length_delimited(11, b"user%d@example.com" % rng.randrange(100000))
    out += length_delimited(12, rng.choice([b"DE", b"FR", b"US", b"JP", b"BR"]))
    for _ in range(rng.randrange(6)):
        out += key(13, 0) + varint(rng.randrange(500))
    for _ in range(1 + rng.randrange(3)):
        position = (key(1, 1) + struct.pack("<d", -90.0 + rng.randrange(18000000) / 100000.0)
                    + key(2, 1) + struct.pack("<d", -180.0 + rng.randrange(36000000) / 100000.0)
                    + key(3, 5) + struct.pack("<f", rng.randrange(5000) / 100.0))
        out += length_delimited(14, position)
    return bytes(out)


def main():
    size = int(float(sys.argv[1]) * 1000 * 1000)
    rng = random.Random(7)
    written = 0
    index = 0
    with open(sys.argv[2], "wb") as output:
        while written < size:
            entry = length_delimited(1, record(rng, index))
            output.write(entry)
            written += len(entry)
            index += 1


if __name__ == "__main__":
    main()
