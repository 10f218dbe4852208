#!/usr/bin/env python3
"""Reads and writes the user-profile file c:\\QualityProfil.dat on its own, from the file's
description, to check the program's reader and writer against a second implementation.

Layout (little-endian): a 32-bit count, then per record the name as an archived string (one
length byte n below 255, otherwise 0xFF and a 16-bit length, then n bytes without a
terminator), a 32-bit user flag and thirteen 32-bit numbers.

  quality_profiles.py read FILE         prints the records as JSON
  quality_profiles.py write FILE JSON   writes the records given as JSON

A record in JSON: {"name": "<bytes in hex>", "user": int, "numbers": [13 ints]}.
"""
import json
import struct
import sys

NUMBERS = 13


def read(data):
    pos = 0
    (count,) = struct.unpack_from("<I", data, pos)
    pos += 4
    records = []
    for _ in range(count):
        (length,) = struct.unpack_from("<B", data, pos)
        pos += 1
        if length == 0xFF:
            (length,) = struct.unpack_from("<H", data, pos)
            pos += 2
        name = data[pos:pos + length]
        if len(name) != length:
            raise ValueError("name runs past the end of the file")
        pos += length
        values = struct.unpack_from("<%di" % (1 + NUMBERS), data, pos)
        pos += 4 * (1 + NUMBERS)
        records.append({"name": name.hex(), "user": values[0], "numbers": list(values[1:])})
    if pos != len(data):
        raise ValueError("%d bytes after the last record" % (len(data) - pos))
    return records


def write(records):
    out = bytearray(struct.pack("<I", len(records)))
    for r in records:
        name = bytes.fromhex(r["name"])
        if len(name) < 0xFF:
            out += struct.pack("<B", len(name))
        else:
            out += struct.pack("<BH", 0xFF, len(name))
        out += name
        out += struct.pack("<%di" % (1 + NUMBERS), r["user"], *r["numbers"])
    return bytes(out)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "read":
        with open(sys.argv[2], "rb") as f:
            print(json.dumps(read(f.read())))
    elif len(sys.argv) == 4 and sys.argv[1] == "write":
        with open(sys.argv[2], "wb") as f:
            f.write(write(json.loads(sys.argv[3])))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
