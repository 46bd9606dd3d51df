#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures kavblk's conversion of a large Intel HEX file and prints the figures.

Run after building (cmake -S . -B build && cmake --build build -j8):
    bench/convert.py [build]

A 16 MiB image of random bytes at 0x00800000, written by srec_cat as Intel HEX
with 32 data bytes a record (38 MiB), is converted to a block file by kavblk
and, in the same run and on the same file, to a binary by objcopy
(-I ihex -O binary) and by srec_cat. Each tool runs five times, the runs of
the three interleaved, from the page cache; the table gives the best and the
median wall time and the peak resident memory of each. Target: kavblk takes
no longer than objcopy.
"""
import os
import random
import subprocess
import sys
import tempfile
import time

IMAGE = 16 << 20
BASE = 0x00800000
RUNS = 5


def timed(words, folder):
    start = time.perf_counter()
    child = subprocess.Popen(words, cwd=folder, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{words[0]} failed with status {status}")
    return wall, usage.ru_maxrss / 1024


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    kavblk = os.path.join(build, "tools", "kavblk", "kavblk")
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "image.bin"), "wb") as out:
            out.write(random.Random(1).randbytes(IMAGE))
        subprocess.run(["srec_cat", "image.bin", "-binary", "-offset", hex(BASE), "-o", "image.hex", "-intel",
                        "-obs=32"], cwd=folder, check=True)
        hex_size = os.path.getsize(os.path.join(folder, "image.hex"))
        tools = {
            "kavblk (to a block file)": [kavblk, "image.hex", "-o", "image.blk"],
            "objcopy -I ihex -O binary": ["objcopy", "-I", "ihex", "-O", "binary", "image.hex", "objcopy.bin"],
            "srec_cat (to a binary)": ["srec_cat", "image.hex", "-intel", "-o", "srec_cat.bin", "-binary"],
        }
        figures = {name: [] for name in tools}
        for _ in range(RUNS):
            for name, words in tools.items():
                figures[name].append(timed(words, folder))
        print(f"Intel HEX of a {IMAGE >> 20} MiB image: {hex_size:,} bytes ({hex_size / (1 << 20):.1f} MiB), "
              f"best and median of {RUNS} runs")
        print(f"| tool | best s | median s | peak memory MiB |")
        print(f"|---|---:|---:|---:|")
        for name, runs in figures.items():
            walls = sorted(wall for wall, _ in runs)
            memory = max(rss for _, rss in runs)
            print(f"| {name} | {walls[0]:.3f} | {walls[len(walls) // 2]:.3f} | {memory:.0f} |")
        best = {name: min(wall for wall, _ in runs) for name, runs in figures.items()}
        ratio = best["kavblk (to a block file)"] / best["objcopy -I ihex -O binary"]
        print(f"kavblk / objcopy (best): {ratio:.2f} (target: at most 1.00)")


if __name__ == "__main__":
    main()
