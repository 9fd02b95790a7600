#!/usr/bin/env python3
"""Starts the app many times with a 20-message chat open, closes its window at
a random moment, and counts exits that are not clean and sanitizer reports.

Meant for a build made with -DVERBISLE_SANITIZE=address or thread, under a
display (closing the window needs X; python3-xlib from Debian):

    xvfb-run -a -s '-screen 0 1600x1000x24' scripts/start_many.py build-asan --runs 300

Half the starts get a fresh copy of a home seeded by `bench_chatpage home`,
the other half the home of the start before, as a user's later starts would.
They draw with the software renderer and OpenGL in turn, and are closed
between 0.5 and 5 s after the window appears: before, during and after the
warm-up that builds and drops a sample message. --busy spins that many processes and --parallel starts that many at
once, to load the machine. Logs of failed starts are kept in --logs; reports
are grouped by the top frames of their first two stacks, frames of the
project's own code first. ThreadSanitizer reads scripts/tsan_suppressions.txt.
"""
import argparse
import collections
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from Xlib import X, display, protocol

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RENDERERS = {"software": ("QT_QUICK_BACKEND", "software"),
             "opengl": ("QSG_RHI_BACKEND", "opengl")}
# Generous: an instrumented start on a loaded machine is slow.
WINDOW_TIMEOUT_S = 120
EXIT_TIMEOUT_S = 60
REPORT_START = re.compile(r"^(==\d+==ERROR: AddressSanitizer|WARNING: ThreadSanitizer)")
# "#1 0x7f.. in f() /src/a.cpp:12:3" (ASan) or "#1 f() /src/a.cpp:12 (lib+0x1f)" (TSan).
FRAME = re.compile(r"^\s*#\d+ (?:0x[0-9a-f]+ in )?(.+?) (\S+?)(?::(\d+))?(?::\d+)?(?: \((\S+)\))?$")
OUR_FOLDERS = re.compile(r"/(app|host|bench|tools|tests)/")


def sanitizer_of(build):
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith("VERBISLE_SANITIZE:"):
                return line.split("=", 1)[1].strip()
    return ""


def sanitizer_env(sanitizer):
    if sanitizer == "address":
        # Leaks are off: Qt is built without frame pointers, so the stacks of
        # its allocations stop inside it, and the slow unwinder makes a start
        # with OpenGL take minutes.
        return {"ASAN_OPTIONS": "detect_leaks=0:detect_stack_use_after_return=1"}
    if sanitizer == "thread":
        # Qt is not built with ThreadSanitizer: it sees Qt's calls to malloc,
        # free and memcpy but not the futex-based QMutex and atomics that order
        # them, so those calls are not checked (Qt's pthread calls still are).
        suppressions = os.path.join(SOURCE, "scripts", "tsan_suppressions.txt")
        return {"TSAN_OPTIONS": f"ignore_noninstrumented_modules=1:suppressions={suppressions}"}
    return {}


def ours(path):
    # Objects from the cache may name another clone's folder, so by the folders.
    path = os.path.normpath(path)
    return not path.startswith("/usr/") and OUR_FOLDERS.search(path) is not None


def top_frame(stack):
    """The first frame of ours in a stack, else its first outside the sanitizer."""
    frames = [FRAME.match(line) for line in stack]
    frames = [m for m in frames if m and "libsanitizer" not in m.group(2)]
    for match in frames:
        if ours(match.group(2)) and match.group(1) != "main":
            return f"{match.group(1)[:90]} {os.path.basename(match.group(2))}:{match.group(3)}"
    if not frames:
        return "(no frames)"
    where = frames[0].group(4) or frames[0].group(2)
    return f"{frames[0].group(1)[:90]} ({os.path.basename(where.strip('()')).split('+')[0]})"


def reports(log):
    """(kind, frames) of each sanitizer report in a log: the top frame of each
    of its first two stacks (the two accesses of a race; the bad access and
    where the memory was freed), a frame of ours where the stack has one."""
    found = []
    lines = log.splitlines()
    for i, line in enumerate(lines):
        if not REPORT_START.match(line):
            continue
        kind = re.sub(r"0x[0-9a-f]+|\(pid=\d+\)|==\d+==", "", line).strip()
        stacks = []
        for later in lines[i + 1:]:
            if REPORT_START.match(later) or later.startswith("SUMMARY:"):
                break
            if FRAME.match(later):
                if not stacks:
                    stacks.append([])
                stacks[-1].append(later)
            elif stacks and stacks[-1]:
                stacks.append([])
        found.append((kind, tuple(top_frame(stack) for stack in stacks[:2] if stack)))
    return found


def window_of(dpy, pid):
    net_pid = dpy.intern_atom("_NET_WM_PID")
    for window in dpy.screen().root.query_tree().children:
        try:
            prop = window.get_full_property(net_pid, X.AnyPropertyType)
            attrs = window.get_attributes()
        except Exception:  # gone meanwhile
            continue
        if prop and prop.value[0] == pid and attrs.map_state == X.IsViewable:
            return window
    return None


def close(dpy, window):
    """What the window's close button does: ask it to close."""
    protocols = dpy.intern_atom("WM_PROTOCOLS")
    event = protocol.event.ClientMessage(
        window=window, client_type=protocols,
        data=(32, [dpy.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
    window.send_event(event)
    dpy.flush()


def start(args, run, home, env):
    renderer = list(RENDERERS)[run % 2] if args.renderer == "mixed" else args.renderer
    env = dict(env, HOME=home, XDG_CONFIG_HOME=home + "/.config",
               XDG_DATA_HOME=home + "/.local/share", XDG_CACHE_HOME=home + "/.cache")
    env[RENDERERS[renderer][0]] = RENDERERS[renderer][1]
    log_path = os.path.join(args.logs, f"start-{run:04d}-{renderer}.log")
    dpy = display.Display()
    with open(log_path, "w+") as log:
        child = subprocess.Popen([os.path.join(args.build, "bin", "verbisle")], env=env,
                                 stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + WINDOW_TIMEOUT_S
        window = None
        while window is None and child.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
            window = window_of(dpy, child.pid)
        outcome = "no window"
        if window is not None:
            time.sleep(random.uniform(0.5, 5.0))
            if child.poll() is None:
                close(dpy, window)
        try:
            code = child.wait(EXIT_TIMEOUT_S if window is not None else 1)
            outcome = "clean" if code == 0 and window is not None else (
                f"exit {code}" if code >= 0 else f"signal {-code}")
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
            outcome = "hung" if window is not None else "no window"
        dpy.close()
        log.seek(0)
        found = reports(log.read())
    if outcome == "clean" and not found:
        os.remove(log_path)
    return renderer, outcome, found, log_path


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="build folder with bin/verbisle and bin/bench_chatpage")
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--renderer", choices=["mixed", *RENDERERS], default="mixed")
    parser.add_argument("--busy", type=int, default=1, help="spinning processes meanwhile")
    parser.add_argument("--parallel", type=int, default=1, help="starts at once")
    parser.add_argument("--seed-with", help="bench_chatpage to seed the home with "
                        "(default: the build's own)")
    parser.add_argument("--logs", default="start_many_logs")
    args = parser.parse_args()
    os.makedirs(args.logs, exist_ok=True)
    env = dict(os.environ, QT_LOGGING_RULES="*.debug=false",
               **sanitizer_env(sanitizer_of(args.build)))

    work = tempfile.mkdtemp(prefix="start_many-")
    template = os.path.join(work, "template")
    seeder = args.seed_with or os.path.join(args.build, "bin", "bench_chatpage")
    subprocess.run([seeder, "home", template], check=True, env=env)

    # An X server resets when its last client leaves, dropping any that joins
    # meanwhile: one connection stays open throughout.
    keep_display = display.Display()
    busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
            for _ in range(args.busy)]
    outcomes = collections.Counter()
    distinct = collections.OrderedDict()
    lock = threading.Lock()
    runs = iter(range(args.runs))

    def worker(slot):
        home = os.path.join(work, f"home-{slot}")
        for run in runs:
            if run % 4 < 2:  # fresh twice, then the same home twice more
                shutil.rmtree(home, ignore_errors=True)
                shutil.copytree(template, home)
            renderer, outcome, found, log_path = start(args, run, home, env)
            with lock:
                outcomes[(renderer, outcome)] += 1
                for kind, key in found:
                    seen = distinct.setdefault((kind, key), [0, log_path])
                    seen[0] += 1
                print(f"{run + 1}/{args.runs} {renderer}: {outcome}"
                      + (f", {len(found)} report(s), {log_path}" if found else ""), flush=True)

    try:
        threads = [threading.Thread(target=worker, args=(slot,)) for slot in range(args.parallel)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        for process in busy:
            process.kill()
        shutil.rmtree(work, ignore_errors=True)
        keep_display.close()

    print("\nstarts by renderer and outcome:")
    for (renderer, outcome), count in sorted(outcomes.items()):
        print(f"  {renderer:8} {outcome:10} {count}")
    print(f"\n{len(distinct)} distinct report(s):")
    for (kind, key), (count, example) in distinct.items():
        print(f"- {count}x {kind}\n    " + "\n    ".join(key) + f"\n    e.g. {example}")
    unclean = sum(n for (_, outcome), n in outcomes.items() if outcome != "clean")
    return 1 if unclean or distinct else 0


if __name__ == "__main__":
    sys.exit(main())
