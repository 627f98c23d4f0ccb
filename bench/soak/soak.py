#!/usr/bin/env python3
"""Soak run: one velorn-cli --sim process runs a generated script of random actions while the
virtual G2's faults are switched on at random (the hidden --sim-faults option). It reports the
resident memory at 10 %, 50 % and 100 % of the script, and fails on a crash, a sanitizer report,
a hang (the time-out) or memory that grows by 5 % or more from 10 % to 100 %.

    bench/soak/soak.py build/cli/velorn-cli [--actions 100000] [--seed 1] [--timeout 1800]
    ASAN_OPTIONS=quarantine_size_mb=16 bench/soak/soak.py build-asan/cli/velorn-cli

Under AddressSanitizer the memory grows until its quarantine of freed blocks is full (256 MB by
default); a small quarantine lets the growth check speak of the program instead.

The script marks the three points with a send of bytes that nothing else sends; the runner reads
the log as it comes and, at each mark, stops reading and samples /proc: the program is held on
the full pipe meanwhile, so the sample is taken at the mark and not later.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

MARKS = {10: "7E 7E 0A", 50: "7E 7E 32", 100: "7E 7E 64"}


def slot(r):
    return r.choice("ABCD0123")


def random_action(r, files):
    kind = r.randrange(100)
    if kind < 12:
        return f"version {r.choice('ABCD01234')}"
    if kind < 24:
        return f"download {slot(r)}" + (f" {r.randrange(256)}" if r.random() < 0.3 else "")
    if kind < 30:
        return f"upload {slot(r)} \"{r.choice(files['upload'])}\""
    if kind < 36:
        return f"save {slot(r)} \"{files['save']}\" --force"
    if kind < 46:
        return "poll"
    if kind < 54:
        return "send " + " ".join(f"{r.randrange(256):02X}" for _ in range(r.randrange(1, 12)))
    if kind < 60:
        return f"select-slot {slot(r)}"
    if kind < 66:
        return f"variation {slot(r)} {r.randrange(8)}"
    if kind < 70:
        return f"perf-mode {r.randrange(2)}"
    if kind < 74:
        return f"perf-settings {r.randrange(256)}"
    if kind < 78:
        return f"patch-name {slot(r)} {r.randrange(256)}"
    if kind < 88:
        return "param {} {} {} {} {} {}".format(slot(r), r.randrange(3), r.randrange(256),
                                                 r.randrange(256), r.randrange(128), r.randrange(8))
    if kind < 92:
        return "list"
    if kind < 95:
        return "init"
    if kind < 97:
        return f"init-mode {r.randrange(256)}"
    if kind < 99:
        return "init-seq"
    return f"backup \"{files['backup']}\" --force"


def write_script(path, count, seed, files):
    r = random.Random(seed)
    marks = {count * p // 100: text for p, text in MARKS.items()}
    with open(path, "w") as script:
        for i in range(1, count + 1):
            script.write(random_action(r, files) + "\n")
            if i in marks:
                script.write(f"send {marks[i]}\n")
        # Output enough after the last mark that the program waits on the pipe while it is
        # sampled, instead of exiting first.
        # The faults cut some sequences short, so a good many.
        script.write("init-seq\n" * 40)


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli")
    parser.add_argument("--actions", type=int, default=100000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=1800.0)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="velorn-soak-")
    try:
        seed_file = os.path.join(work, "seed.velpatch")
        # A real patch to upload, saved from the virtual G2 before the faults come on.
        subprocess.run([args.cli, "--sim", "-e", "download B", "-e", f"save B {seed_file}"],
                       stdout=subprocess.DEVNULL, check=True)
        empty = os.path.join(work, "empty.x")
        open(empty, "w").close()
        files = {"upload": [seed_file, empty, os.path.join(work, "missing.x")],
                 "save": os.path.join(work, "saved.velpatch"),
                 "backup": os.path.join(work, "backup")}
        script = os.path.join(work, "soak.txt")
        write_script(script, args.actions, args.seed, files)

        # A sanitizer report gets a status of its own; options given by the caller (such as a
        # smaller quarantine, which otherwise fills for the first few hundred megabytes) follow.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = "exitcode=99:detect_leaks=1:" + os.environ.get("ASAN_OPTIONS", "")
        env["UBSAN_OPTIONS"] = ("halt_on_error=1:exitcode=99:print_stacktrace=1:" +
                                os.environ.get("UBSAN_OPTIONS", ""))
        started = time.monotonic()
        err_path = os.path.join(work, "stderr")
        with open(err_path, "wb") as err:
            proc = subprocess.Popen([args.cli, "--sim-faults", str(args.seed), "--script", script],
                                    stdout=subprocess.PIPE, stderr=err, env=env)
        hung = threading.Event()

        def watchdog():
            if proc.poll() is None:
                hung.set()
                proc.kill()

        timer = threading.Timer(args.timeout, watchdog)
        timer.start()
        samples = {}
        wanted = {f"000000 - 00 08 01 {text} ": p for p, text in MARKS.items()}
        lines = 0
        for raw in proc.stdout:
            lines += 1
            line = raw.decode("latin-1")
            for prefix, percent in wanted.items():
                if line.startswith(prefix) and percent not in samples:
                    samples[percent] = (rss_kib(proc.pid), time.monotonic() - started)
        status = proc.wait()
        timer.cancel()
        elapsed = time.monotonic() - started
        with open(err_path, "rb") as err:
            errors = err.read().decode("utf-8", "replace")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    failures = [l for l in errors.splitlines() if l.startswith("velorn-cli: script line")]
    print(f"actions: {args.actions} (seed {args.seed}), log lines: {lines}, "
          f"failed actions: {len(failures)}, time: {elapsed:.1f} s, exit status: {status}")
    for percent in sorted(MARKS):
        rss, at = samples.get(percent, (-1, -1))
        print(f"RSS at {percent:3d} %: {rss} KiB (at {at:.1f} s)")
    ok = True
    if hung.is_set():
        print(f"FAIL: no end within {args.timeout:.0f} s (hang)")
        ok = False
    if status not in (0, 1):
        print(f"FAIL: exit status {status} (a crash or a sanitizer report)")
        ok = False
    if "Sanitizer" in errors or "runtime error:" in errors:
        print("FAIL: sanitizer report:\n" + "\n".join(
            l for l in errors.splitlines() if not l.startswith("velorn-cli:"))[:4000])
        ok = False
    if len(samples) != len(MARKS) or any(rss < 0 for rss, _ in samples.values()):
        print("FAIL: not every mark was reached")
        ok = False
    else:
        growth = (samples[100][0] - samples[10][0]) / samples[10][0] * 100
        print(f"RSS growth from 10 % to 100 %: {growth:+.2f} %")
        if growth >= 5:
            print("FAIL: resident memory grows by 5 % or more after warm-up")
            ok = False
    print("PASS" if ok else "FAIL")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
