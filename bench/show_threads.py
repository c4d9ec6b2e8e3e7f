#!/usr/bin/env python3
"""Runs a command and says where its CPU went, thread by thread.

    show_threads.py [--out FILE] -- COMMAND [ARGS...]

The command runs with this program's standard input, output and error (a terminal, say), so that it behaves
as it would alone. Every 50 ms its threads are looked at in /proc: CPU (user + system) and the times each one
went to sleep and was woken again (voluntary context switches), and the others (preempted: involuntary).
What a thread did between the last look and its end is not seen: at most 50 ms of it. Also noted: the shared
libraries the process has mapped, looked at every second. This program's own CPU is not the command's: time it
alone, not this. When the command has ended the figures go to FILE (or to
standard error), per thread by name (threads of one name summed), with the whole process's CPU as the kernel
counts it (wait4) beside them.

The command's exit status is this program's.
"""
import os
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")
INTERVAL = 0.05
MAPS_INTERVAL = 1.0


def read_thread(pid, tid):
    """(name, cpu seconds, voluntary, involuntary) of one thread, or None once it is gone."""
    base = f"/proc/{pid}/task/{tid}"
    try:
        with open(f"{base}/stat") as f:
            stat = f.read()
        with open(f"{base}/status") as f:
            status = f.read()
    except OSError:
        return None
    name = stat[stat.index("(") + 1:stat.rindex(")")]
    fields = stat[stat.rindex(")") + 2:].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime
    voluntary = involuntary = 0
    for line in status.splitlines():
        if line.startswith("voluntary_ctxt_switches:"):
            voluntary = int(line.split()[1])
        elif line.startswith("nonvoluntary_ctxt_switches:"):
            involuntary = int(line.split()[1])
    return name, cpu, voluntary, involuntary


def libraries(pid):
    try:
        with open(f"/proc/{pid}/maps") as f:
            paths = {line.split()[-1] for line in f if len(line.split()) >= 6}
    except OSError:
        return None
    return sorted(p for p in paths if ".so" in os.path.basename(p))


def main():
    args = sys.argv[1:]
    out_path = None
    if len(args) >= 2 and args[0] == "--out":
        out_path, args = args[1], args[2:]
    if args[:1] == ["--"]:
        args = args[1:]
    if not args:
        sys.exit(__doc__)

    started = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            os.execvp(args[0], args)
        finally:
            os._exit(127)

    threads = {}  # tid: (name, cpu, voluntary, involuntary, first seen, last seen)
    libs = None
    maps_due = 0.0
    while True:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            break
        now = time.monotonic()
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            tids = []
        for tid in tids:
            seen = read_thread(pid, tid)
            if seen:
                first = threads[tid][4] if tid in threads else now
                threads[tid] = seen + (first, now)
        if now >= maps_due:
            libs = libraries(pid) or libs
            maps_due = now + MAPS_INTERVAL
        time.sleep(INTERVAL)
    wall = time.monotonic() - started

    by_name = {}
    for name, cpu, voluntary, involuntary, first, last in threads.values():
        entry = by_name.setdefault(name, [0, 0.0, 0, 0, 0.0])
        entry[0] += 1
        entry[1] += cpu
        entry[2] += voluntary
        entry[3] += involuntary
        entry[4] += last - first
    lines = [f"{' '.join(args)}: {wall:.1f} s wall; the process: {usage.ru_utime:.2f} s user + "
             f"{usage.ru_stime:.2f} s system, peak RSS {usage.ru_maxrss / 1024:.1f} MB; "
             f"{len(libs or [])} shared libraries mapped"]
    lines.append(f"  {'thread':<16} {'count':>5} {'CPU s':>7} {'alive s':>8} {'wakeups':>8} {'per s':>7} "
                 f"{'preempted':>9}")
    for name, (count, cpu, voluntary, involuntary, alive) in sorted(by_name.items(), key=lambda i: -i[1][1]):
        rate = voluntary / alive if alive > 0 else 0
        lines.append(f"  {name:<16} {count:>5} {cpu:>7.2f} {alive:>8.1f} {voluntary:>8} {rate:>7.0f} {involuntary:>9}")
    lines.append("  libraries: " + " ".join(os.path.basename(p) for p in (libs or [])))
    text = "\n".join(lines) + "\n"
    if out_path:
        with open(out_path, "w") as f:
            f.write(text)
    else:
        sys.stderr.write(text)
    code = os.waitstatus_to_exitcode(status)
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
