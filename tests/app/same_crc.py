#!/usr/bin/python3
"""Replaces a file by other bytes with the same CRC-32.

usage: same_crc.py FILE REPLACEMENT
FILE gets the bytes of REPLACEMENT followed by four bytes chosen so that the
CRC-32 of the whole equals FILE's former CRC-32: a package swapped on a
server that a checksum alone cannot tell from the published one.
"""
import sys
import zlib

POLY = 0xEDB88320
TABLE = []
for n in range(256):
    c = n
    for _ in range(8):
        c = (c >> 1) ^ POLY if c & 1 else c >> 1
    TABLE.append(c)
# The top byte of each table entry is unique: it tells which entry a step used.
BY_TOP_BYTE = {entry >> 24: n for n, entry in enumerate(TABLE)}


def suffix(prefix, target):
    """Four bytes that bring the CRC-32 of `prefix` to `target`."""
    register = target ^ 0xFFFFFFFF
    for _ in range(4):
        n = BY_TOP_BYTE[register >> 24]
        register = (((register ^ TABLE[n]) << 8) | n) & 0xFFFFFFFF
    state = zlib.crc32(prefix) ^ 0xFFFFFFFF
    return (register ^ state).to_bytes(4, "little")


def main():
    target_path, replacement_path = sys.argv[1:3]
    with open(target_path, "rb") as f:
        target = zlib.crc32(f.read())
    with open(replacement_path, "rb") as f:
        data = f.read()
    data += suffix(data, target)
    assert zlib.crc32(data) == target
    with open(target_path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
