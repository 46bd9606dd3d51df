#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures the file tools on large file sets and prints the figures.

Run after building (cmake -S . -B build && cmake --build build -j8):
    bench/file_tools.py [path/to/korband]

DispReg over 10,000, 100,000 and 1,000,000 scattered blocks (time per block
must stay flat: no quadratic growth), and SetCRC over a 64 MB file set
(MB/s from the page cache).
"""
import os
import random
import struct
import subprocess
import sys
import tempfile
import time

KORBAND = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/korband")
FILES = 10


def write_set(folder, blocks_per_file, make_blocks):
    names = []
    for f in range(FILES):
        name = f"F{f}.BLK"
        with open(os.path.join(folder, name), "wb") as out:
            out.write(make_blocks(f, blocks_per_file))
        names.append(name)
    with open(os.path.join(folder, "set.lst"), "w") as out:
        out.write("\n".join(names) + "\n")


def scattered(total):
    """Blocks of 16 bytes on a 32-byte grid, in random order, spread over the
    files so that no two blocks touch: every block is a region of its own."""
    slots = list(range(total))
    random.Random(1).shuffle(slots)
    per_file = total // FILES

    def make(f, _count):
        data = bytes(16)
        parts = []
        for slot in slots[f * per_file:(f + 1) * per_file]:
            parts.append(struct.pack("<II", slot * 32, 16) + data)
        return b"".join(parts)

    return per_file, make


def contiguous(megabytes):
    per_file = megabytes * 1024 // FILES

    def make(f, count):
        base = 0x01000000 + f * count * 1024
        first = bytes(8) + b"\x01\x00\x00\x00" + b"bench\x00"
        first += bytes(1024 - len(first))
        parts = [struct.pack("<II", base, 1024) + first]
        payload = bytes(range(256)) * 4
        for i in range(1, count):
            parts.append(struct.pack("<II", base + i * 1024, 1024) + payload)
        return b"".join(parts)

    return per_file, make


def run(folder, word):
    start = time.perf_counter()
    done = subprocess.run([KORBAND, word, "set.lst"], cwd=folder, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{word} ended with status {done.returncode}: {done.stderr.decode()}")
    return elapsed


def best_of(count, folder, word):
    return min(run(folder, word) for _ in range(count))


def main():
    print(f"{'command':<8} {'file set':>22} {'time':>9} {'per unit':>16}")
    for total in (10_000, 100_000, 1_000_000):
        with tempfile.TemporaryDirectory() as folder:
            per_file, make = scattered(total)
            write_set(folder, per_file, make)
            elapsed = best_of(3, folder, "DispReg")
            print(f"{'DispReg':<8} {total:>15,} blocks {elapsed:>8.3f}s {elapsed / total * 1e9:>10.0f} ns/blk")
    with tempfile.TemporaryDirectory() as folder:
        megabytes = 64
        per_file, make = contiguous(megabytes)
        write_set(folder, per_file, make)
        total = sum(os.path.getsize(os.path.join(folder, f"F{f}.BLK")) for f in range(FILES))
        run(folder, "SetCRC")  # fills the page cache
        elapsed = best_of(3, folder, "SetCRC")
        print(f"{'SetCRC':<8} {total / 2**20:>18.1f} MB {elapsed:>8.3f}s {total / 2**20 / elapsed:>11.0f} MB/s")


if __name__ == "__main__":
    main()
