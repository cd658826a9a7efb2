#!/usr/bin/env python3
"""Cold start of the browser with the demo application under Xvfb (not run by CI): the wall time from
exec to the first page painted on the screen, and the browser's total memory (PSS, kB) then and
after an idle spell; against a bare Qt window (bench_qtwindow) started the same way in the same run.

  bench/coldstart.py [--preset release|debug] [--runs 5] [--display :91] [--idle 2] [--timeout 60]

Painted means: the X screen holds the page. The demo's first page (sign-in) and the bare window
both show the colour #0B4F8A on a #F4F6F8 background near the top of the screen; once the program
says it has shown its page (the browser's trace "page" line, the window's "painted" line) the top
band of the screen is read every few milliseconds, straight from the X server over its local
socket, until both colours cover enough of it. Each run starts the
program with a fresh data folder (TOVIK_HOME) and a private runtime folder; the page server and
Xvfb stay up for the whole run. Needs Xvfb; builds nothing (build TovikBrowser, Perix,
tovik-pageserver and bench_qtwindow of the preset first). Exits non-zero when a run fails.
"""
import argparse
import datetime
import glob
import os
import select
import shutil
import signal
import socket as socketlib
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEMO = os.path.join(ROOT, "examples", "demo")
PAGE_COLOUR = (0x0B, 0x4F, 0x8A)
BACKGROUND = (0xF4, 0xF6, 0xF8)
MIN_PAGE_PIXELS = 200
MIN_BACKGROUND_PIXELS = 20000
BAND_ROWS = 256  # both pages draw their colours within the top 200 rows


class Failure(Exception):
    pass


def start(argv, env=None, **kwargs):
    # A process group of its own, so that whatever it starts goes with it.
    return subprocess.Popen(argv, env=env, start_new_session=True, **kwargs)


def stop(proc):
    if proc is None or proc.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, 3), (signal.SIGKILL, 3)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            pass


def read_line(proc, deadline):
    """The next line of the process's stdout (binary pipe), or Failure at the deadline."""
    fd = proc.stdout.fileno()
    data = b""
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0:
            raise Failure("no line from %s in time (got %r)" % (proc.args[0], data))
        ready, _, _ = select.select([fd], [], [], min(left, 0.5))
        if ready:
            chunk = os.read(fd, 4096)
            if not chunk:
                raise Failure("%s ended its output (exit %s)" % (proc.args[0], proc.poll()))
            data += chunk
    return data.split(b"\n", 1)[0].decode("utf-8", "replace")


def pss_kb(pid):
    """PSS of the process and all its descendants, kB."""
    total = 0
    todo = [pid]
    while todo:
        p = todo.pop()
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
            for children in glob.glob("/proc/%d/task/*/children" % p):
                with open(children) as f:
                    todo.extend(int(c) for c in f.read().split())
        except (OSError, ValueError):
            pass
    return total


class Screen:
    """A minimal X11 client on the display's local socket that reads the root window's pixels
    (GetImage); far faster than a screenshot program, so that the time of the paint is close."""

    def __init__(self, display):
        self.sock = socketlib.socket(socketlib.AF_UNIX, socketlib.SOCK_STREAM)
        self.sock.settimeout(5)
        self.sock.connect("/tmp/.X11-unix/X%s" % display.lstrip(":").split(".")[0])
        # Little-endian, protocol 11.0, no authorisation (Xvfb started here takes local clients).
        self.sock.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
        status, _, _, _, extra = struct.unpack("<BBHHH", self._read(8))
        setup = self._read(extra * 4)
        if status != 1:
            raise Failure("the X server refused the connection: %r" % setup[:80])
        vendor_length, = struct.unpack_from("<H", setup, 16)
        formats = setup[21]
        self.image_byte_order = setup[22]
        screen = 32 + (vendor_length + 3) // 4 * 4 + 8 * formats
        self.root, = struct.unpack_from("<I", setup, screen)
        self.width, self.height = struct.unpack_from("<HH", setup, screen + 20)
        self.depth = setup[screen + 38]

    def _read(self, n):
        data = bytearray()
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise Failure("the X server closed the connection")
            data += chunk
        return bytes(data)

    def pixels(self):
        """The top band of the root window in ZPixmap format (32 bits a pixel at depth 24)."""
        rows = min(BAND_ROWS, self.height)
        self.sock.sendall(struct.pack("<BBHIhhHHI", 73, 2, 5, self.root, 0, 0, self.width, rows, 0xFFFFFFFF))
        header = self._read(32)
        if header[0] != 1:
            raise Failure("GetImage failed: X error %d" % header[1])
        length, = struct.unpack_from("<I", header, 4)
        return self._read(length * 4)

    def counts(self):
        """Pixels of the page colour and of the background in the band."""
        pixels = self.pixels()
        # LSBFirst (0): blue, green, red, pad in each pixel; else pad, red, green, blue.
        def pattern(rgb):
            return bytes(reversed(rgb)) if self.image_byte_order == 0 else bytes(rgb)
        return pixels.count(pattern(PAGE_COLOUR)), pixels.count(pattern(BACKGROUND))

    def close(self):
        self.sock.close()


def page_on_screen(screen):
    page, background = screen.counts()
    return page >= MIN_PAGE_PIXELS and background >= MIN_BACKGROUND_PIXELS


def trace_page_time(path):
    """Epoch seconds of the first "page" line for the main view in the trace, or None."""
    try:
        with open(path) as f:
            for line in f:
                if '"event":"page"' in line.replace(" ", "") and '"main"' in line:
                    stamp = line.split('"time"', 1)[1].split('"')[1]
                    when = datetime.datetime.fromisoformat(stamp.replace("Z", "+00:00"))
                    return when.timestamp()
    except (OSError, IndexError, ValueError):
        pass
    return None


def wait_screen_clear(screen, deadline):
    while page_on_screen(screen):
        if time.monotonic() > deadline:
            raise Failure("the screen still shows a page from before")
        time.sleep(0.1)


def one_run(kind, args, screen, env_base, bin_dir, port, work, n):
    """Start-to-painted (ms), start-to-shown (ms, as the program tells), PSS at paint and after idle."""
    folder = os.path.join(work, "%s-%d" % (kind, n))
    home = os.path.join(folder, "home")
    runtime = os.path.join(folder, "run")
    os.makedirs(os.path.join(home, "Cache"))
    os.makedirs(runtime, mode=0o700)
    for script in glob.glob(os.path.join(DEMO, "scripts", "*.js")):
        shutil.copy(script, os.path.join(home, "Cache"))
    env = dict(env_base, TOVIK_HOME=home, XDG_RUNTIME_DIR=runtime)
    trace = os.path.join(folder, "trace.jsonl")
    if kind == "browser":
        argv = [os.path.join(bin_dir, "TovikBrowser"), "-ip", "127.0.0.1", "-port", str(port), "--trace", trace]
    else:
        argv = [os.path.join(bin_dir, "bench_qtwindow")]
    wait_screen_clear(screen, time.monotonic() + 10)
    log = open(os.path.join(folder, "output.log"), "wb")
    proc = None
    try:
        wall0 = time.time()
        t0 = time.monotonic()
        proc = start(argv, env=env, stdout=subprocess.PIPE if kind != "browser" else log, stderr=log)
        deadline = t0 + args.timeout
        if kind == "browser":
            shown = None
            while shown is None:
                if proc.poll() is not None:
                    raise Failure("the browser ended (exit %s) before a page; see %s" % (proc.returncode, folder))
                if time.monotonic() > deadline:
                    raise Failure("no page in the browser's trace within %g s; see %s" % (args.timeout, folder))
                shown = trace_page_time(trace)
                if shown is None:
                    time.sleep(0.005)
            shown_ms = (shown - wall0) * 1000
        else:
            line = read_line(proc, deadline)
            if not line.startswith("painted "):
                raise Failure("bench_qtwindow printed %r" % line)
            shown_ms = int(line.split()[1]) - wall0 * 1000
        while not page_on_screen(screen):
            if proc.poll() is not None:
                raise Failure("%s ended (exit %s) before its page was on screen" % (kind, proc.returncode))
            if time.monotonic() > deadline:
                raise Failure("%s: no page on screen within %g s; see %s" % (kind, args.timeout, folder))
            time.sleep(0.005)
        painted_ms = (time.monotonic() - t0) * 1000
        pss_painted = pss_kb(proc.pid)
        time.sleep(args.idle)
        if proc.poll() is not None:
            raise Failure("%s ended (exit %s) while idle" % (kind, proc.returncode))
        pss_idle = pss_kb(proc.pid)
        return painted_ms, shown_ms, pss_painted, pss_idle
    finally:
        stop(proc)
        log.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--preset", default="release")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--display", default=":91")
    parser.add_argument("--idle", type=float, default=2.0, help="seconds idle before the second PSS")
    parser.add_argument("--timeout", type=float, default=60.0, help="seconds for each wait")
    parser.add_argument("--keep", action="store_true", help="keep the work folder (traces, output)")
    args = parser.parse_args()
    # Killed: the clean-up below still runs.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    bin_dir = os.path.join(ROOT, "build", args.preset, "bin")
    for name in ("TovikBrowser", "libPerix.so", "tovik-pageserver", "bench_qtwindow"):
        if not os.path.exists(os.path.join(bin_dir, name)):
            print("coldstart: %s missing in %s (build it first)" % (name, bin_dir), file=sys.stderr)
            return 2
    if shutil.which("Xvfb") is None:
        print("coldstart: Xvfb is not installed", file=sys.stderr)
        return 2
    socket = "/tmp/.X11-unix/X%s" % args.display.lstrip(":")
    if os.path.exists(socket):
        print("coldstart: display %s is in use (%s)" % (args.display, socket), file=sys.stderr)
        return 2

    work = tempfile.mkdtemp(prefix="tovik-coldstart-")
    env_base = dict(os.environ, DISPLAY=args.display)
    env_base.pop("QT_QPA_PLATFORM", None)
    env_base.pop("WAYLAND_DISPLAY", None)
    xvfb = server = screen = None
    results = {"browser": [], "window": []}
    failed = False
    try:
        xvfb = start(["Xvfb", args.display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while not os.path.exists(socket):
            if xvfb.poll() is not None or time.monotonic() > deadline:
                raise Failure("Xvfb did not start on %s" % args.display)
            time.sleep(0.05)
        screen = Screen(args.display)
        if screen.depth != 24:
            raise Failure("the screen has depth %d, not 24" % screen.depth)
        server = start([os.path.join(bin_dir, "tovik-pageserver"), "--root", DEMO, "--bind", "127.0.0.1",
                        "--port", "0", "--log", os.path.join(work, "server.log")],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        first = read_line(server, time.monotonic() + 15)
        port = int(first.rsplit(":", 1)[1])
        print("coldstart: %s, Xvfb %s, page server %s" % (args.preset, args.display, first))
        # Alternating, so that both meet the same load on the machine.
        for n in range(args.runs):
            for kind in ("browser", "window"):
                try:
                    r = one_run(kind, args, screen, env_base, bin_dir, port, work, n)
                except Failure as e:
                    print("run %d %s: FAILED: %s" % (n + 1, kind, e))
                    failed = True
                    continue
                results[kind].append(r)
                print("run %d %-7s: painted %6.0f ms (shown %6.0f ms), PSS %6d kB at paint, %6d kB after %.0f s"
                      % (n + 1, kind, r[0], r[1], r[2], r[3], args.idle))
    except Failure as e:
        print("coldstart: FAILED: %s" % e)
        failed = True
    except OSError as e:
        print("coldstart: FAILED: %s" % e)
        failed = True
    finally:
        if screen is not None:
            screen.close()
        stop(server)
        stop(xvfb)
        if server is not None and server.stdout:
            server.stdout.close()
        if args.keep or failed:
            print("coldstart: work folder kept: %s" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)

    if not results["browser"] or not results["window"]:
        return 1
    med = {k: [statistics.median(r[i] for r in v) for i in range(4)] for k, v in results.items()}
    b, w = med["browser"], med["window"]
    print("median of %d runs (%s):" % (min(len(results["browser"]), len(results["window"])), args.preset))
    print("  browser: start to page painted %.0f ms (shown %.0f ms); PSS %d kB at paint, %d kB idle"
          % (b[0], b[1], b[2], b[3]))
    print("  bare Qt window: start to painted %.0f ms (says %.0f ms); PSS %d kB at paint, %d kB idle"
          % (w[0], w[1], w[2], w[3]))
    print("  browser / bare window: start to painted %.2f, PSS at paint %.2f, PSS idle %.2f"
          % (b[0] / w[0], b[2] / w[2], b[3] / w[3]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
