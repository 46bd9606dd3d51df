#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures korband's download against the line and prints the figures.

Run after building (cmake -S . -B build && cmake --build build -j8):
    bench/download.py [build]

A file set of 64 KB of data is downloaded through kavsim paced at 9600 baud,
at 38400 baud (HIGH), and at 38400 baud with every reply held back 16 ms (a
USB adapter's latency timer). For each run the table gives korband's wall
time, the least time the session can take, their ratio, and korband's CPU
time as a share of its wall time. The least time is the wire time of every
byte of the exchange in both directions (10 bits a byte, at the speed of the
moment, counted from kavsim's wire log) plus the pauses korband and the
device must make: 100 ms after the port is set up, 100 ms and 4000 ms after
the speed change, the erase, and 2000 ms after the closing ESC (which travels
during that pause and is not counted again). Then an unpaced kavsim takes a
32 MB set (best of three runs): the payload rate of the block phase (wall
time less the 2.1 s of pauses; MB = 10^6 bytes) and korband's CPU time a
block, set against the pseudo-terminal's own limit (bench/pty_floor: an
eager host and an instant device exchanging the same frames).

korband runs on a pseudo-terminal, as at a user's terminal, so its progress
and spinner are drawn as they would be. The script measures korband itself:
kavsim runs this script as its COMMAND, which starts korband and takes its
resource usage when it ends.
"""
import json
import os
import pty
import subprocess
import sys
import tempfile
import threading
import time

BITS_PER_BYTE = 10
BASE_BAUD = 9600
HIGH_BAUD = 38400
SETTLE_S = 0.100
SPEED_CHANGE_S = 4.000
CLOSING_S = 2.000
ERASE_MS = 200
BLOCK = 1024
ESC_LINE = "> 1B"

PACED_RUNS = [
    # name, high, reply delay in ms
    ("9600", False, 0),
    ("38400 (HIGH)", True, 0),
    ("38400, 16 ms latency", True, 16),
]


def write_set(folder, files, blocks_per_file):
    """Files of 1024-byte blocks at consecutive addresses, the first block of
    each carrying an information record; korband stamps their checksums."""
    names = []
    payload = bytes((i * 13) & 0xFF for i in range(BLOCK))
    for f in range(files):
        base = 0x00100000 + f * blocks_per_file * BLOCK
        first = bytes(8) + b"\x01\x00\x00\x00" + f"bench {f}".encode() + b"\x00"
        first += bytes(BLOCK - len(first))
        parts = [base.to_bytes(4, "little") + BLOCK.to_bytes(4, "little") + first]
        for i in range(1, blocks_per_file):
            parts.append((base + i * BLOCK).to_bytes(4, "little") + BLOCK.to_bytes(4, "little") + payload)
        name = f"FW{f:02d}.BLK"
        with open(os.path.join(folder, name), "wb") as out:
            out.write(b"".join(parts))
        names.append(name)
    with open(os.path.join(folder, "set.lst"), "w") as out:
        out.write("\r\n".join(names) + "\r\n")
    return files * blocks_per_file * BLOCK


def measure_child(result_path, command):
    """Runs command on a fresh pseudo-terminal and writes its status, wall
    time and CPU time to result_path."""
    master, slave = pty.openpty()
    shown = []
    drain = threading.Thread(target=lambda: drain_terminal(master, shown))
    drain.start()
    start = time.monotonic()
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave, close_fds=True)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    os.close(slave)
    drain.join()
    os.close(master)
    with open(result_path, "w") as out:
        json.dump({"status": child.returncode, "wall": wall, "cpu": usage.ru_utime + usage.ru_stime,
                   "screen": b"".join(shown).decode("latin-1")}, out)
    return child.returncode


def drain_terminal(master, shown):
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: the last writer has closed the terminal
            return
        if not chunk:
            return
        shown.append(chunk)


def wire_bytes(wire_log, high):
    """Bytes on the line at 9600 and at 38400, and the number of replies.
    The speed changes after the device's answer to F (0x46)."""
    slow = fast = replies = 0
    switched = False
    asked_high = False
    with open(wire_log) as log:
        lines = [line.strip() for line in log if line.strip()]
    if lines and lines[-1] == ESC_LINE:
        lines.pop()
    for line in lines:
        count = len(line.split()) - 1
        if switched:
            fast += count
        else:
            slow += count
        if line.startswith("<"):
            replies += 1
            if high and asked_high and line == "< 06":
                switched = True
        asked_high = line == "> 46"
    return slow, fast, replies, switched


def least_seconds(slow, fast, switched):
    wire = slow * BITS_PER_BYTE / BASE_BAUD + fast * BITS_PER_BYTE / (HIGH_BAUD if switched else BASE_BAUD)
    pauses = SETTLE_S + CLOSING_S + ERASE_MS / 1000 + (SETTLE_S + SPEED_CHANGE_S if switched else 0)
    return wire + pauses


def run_download(build, folder, high, sim_options):
    result = os.path.join(folder, "result.json")
    command = [os.path.join(build, "tools/kavsim/kavsim"), *sim_options, "--",
               sys.executable, os.path.abspath(__file__), "--measure", result, "--",
               os.path.join(build, "korband"), "{port}", "set.lst"] + (["high"] if high else [])
    done = subprocess.run(command, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    with open(result) as data:
        measured = json.load(data)
    if done.returncode != 0 or measured["status"] != 0 or "All OK !!!" not in measured["screen"]:
        sys.exit(f"the download failed (status {measured['status']}):\n{measured['screen']}\n{done.stdout.decode()}")
    return measured


def paced(build, folder, name, high, delay_ms):
    wire_log = os.path.join(folder, "wire.txt")
    options = ["--wire-log", wire_log, "--erase-ms", str(ERASE_MS), "--reply-delay-ms", str(delay_ms)]
    measured = run_download(build, folder, high, options)
    slow, fast, replies, switched = wire_bytes(wire_log, high)
    if switched != high:
        sys.exit(f"{name}: the speed change {'did not' if high else 'should not'} happen")
    least = least_seconds(slow, fast, switched)
    wall = measured["wall"]
    print(f"{name:<22} {slow + fast:>8,} {wall:>9.3f} {least:>9.3f} {wall / least:>8.4f} "
          f"{measured['cpu'] * 1000:>8.1f} {measured['cpu'] / wall * 100:>7.3f}")
    if delay_ms:
        delays = replies * delay_ms / 1000
        print(f"{'':<22} {replies} replies x {delay_ms} ms = {delays:.3f} s; "
              f"wall / (least + delays) = {wall / (least + delays):.4f}")


def unpaced(build, folder, payload):
    blocks = payload // BLOCK
    runs = [run_download(build, folder, False, ["--no-pace", "--erase-ms", "0"]) for _ in range(3)]
    best = min(runs, key=lambda run: run["wall"])
    seconds = best["wall"] - SETTLE_S - CLOSING_S
    print(f"\n{'unpaced':<22} {payload / 1e6:.1f} MB in {blocks} blocks: {seconds:.3f} s without the pauses, "
          f"{payload / 1e6 / seconds:.2f} MB/s, {seconds / blocks * 1e6:.1f} us a block, "
          f"korband CPU {best['cpu'] / blocks * 1e6:.1f} us a block")
    floor = min((subprocess.run([os.path.join(build, "bench/pty_floor"), str(blocks)], check=True,
                                stdout=subprocess.PIPE).stdout.decode().strip() for _ in range(3)),
                key=lambda line: float(line.split()[0]))
    print(f"{'pseudo-terminal alone':<22} {floor}")


def main():
    if len(sys.argv) > 3 and sys.argv[1] == "--measure" and sys.argv[3] == "--":
        sys.exit(measure_child(sys.argv[2], sys.argv[4:]))
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    print(f"{'run':<22} {'bytes':>8} {'wall s':>9} {'least s':>9} {'ratio':>8} {'CPU ms':>8} {'CPU %':>7}")
    with tempfile.TemporaryDirectory() as folder:
        write_set(folder, 4, 16)
        subprocess.run([os.path.join(build, "korband"), "SetCRC", "set.lst"], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL)
        for name, high, delay_ms in PACED_RUNS:
            paced(build, folder, name, high, delay_ms)
    with tempfile.TemporaryDirectory() as folder:
        payload = write_set(folder, 16, 2048)
        subprocess.run([os.path.join(build, "korband"), "SetCRC", "set.lst"], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL)
        unpaced(build, folder, payload)


if __name__ == "__main__":
    main()
