#!/usr/bin/env python3
"""Soak run of the browser (not in CI): page switches against the reference page server under
Xvfb, the browser's memory (PSS, kB) sampled every 100 switches. Two pages each hold one button
that leads to the other; Enter presses it. Memory must stay flat: the script fails when the last
quarter of the samples lies more than --growth kB above the first quarter.

  scripts/soak/page_switches.py [--switches 10000] [--display :86] [--growth 8192]
Needs Xvfb and xdotool; builds nothing (build TovikBrowser and tovik-pageserver first).
"""
import argparse
import os
import select
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BIN = os.path.join(ROOT, "build/debug/bin")

PAGE = """<page name="{name}">
  <text col="1" row="1" text="Page {name}"/>
  <text col="1" row="2" text="{filler}"/>
  <button name="go" col="1" row="5" width="10" caption="To {other}" link="{other}"/>
</page>
"""


def pss_kb(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def log_lines(path):
    try:
        with open(path) as f:
            return sum(1 for _ in f)
    except OSError:
        return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--switches", type=int, default=10000)
    parser.add_argument("--display", default=":86")
    parser.add_argument("--growth", type=int, default=8192)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tovik-soak-")
    site = os.path.join(work, "site")
    os.makedirs(site)
    for name, other in (("a", "b"), ("b", "a")):
        with open(os.path.join(site, name + ".xml"), "w") as f:
            f.write(PAGE.format(name=name, other=other, filler="x" * 20))
    with open(os.path.join(site, "index"), "w") as f:
        f.write("a\n")
    log = os.path.join(work, "server.log")
    # A runtime folder of its own: a browser already running as this user would otherwise be handed
    # the start and this one would exit.
    env = dict(os.environ, DISPLAY=args.display, TOVIK_HOME=os.path.join(work, "home"),
               XDG_RUNTIME_DIR=os.path.join(work, "runtime"))
    env.pop("QT_QPA_PLATFORM", None)
    os.makedirs(env["TOVIK_HOME"])
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    procs = []
    try:
        procs.append(subprocess.Popen(["Xvfb", args.display, "-screen", "0", "1280x900x24"],
                                      stderr=subprocess.DEVNULL))
        time.sleep(1)
        server = subprocess.Popen([os.path.join(BIN, "tovik-pageserver"), "--root", site, "--port", "0",
                                   "--log", log], stdout=subprocess.PIPE, text=True)
        procs.append(server)
        # The server names its port on its first line; a server that says nothing ends the run.
        if not select.select([server.stdout], [], [], 15)[0]:
            print("the page server did not say its port within 15 s")
            return 1
        port = server.stdout.readline().strip().rsplit(":", 1)[1]
        browser = subprocess.Popen([os.path.join(BIN, "TovikBrowser"), "-ip", "127.0.0.1", "-port", port],
                                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(browser)
        deadline = time.time() + 30
        while log_lines(log) < 1 and time.time() < deadline:
            time.sleep(0.2)
        time.sleep(1)
        samples = []
        for n in range(args.switches):
            before = log_lines(log)
            # Enter on the page's one button, which has the focus.
            subprocess.run(["xdotool", "key", "Return"], env=env, check=False)
            wait_until = time.time() + 10
            while log_lines(log) <= before and time.time() < wait_until:
                time.sleep(0.005)
            if log_lines(log) <= before:
                print("no page request after switch %d" % n)
                return 1
            if n % 100 == 0:
                samples.append(pss_kb(browser.pid))
        quarter = max(1, len(samples) // 4)
        first = sum(samples[:quarter]) / quarter
        last = sum(samples[-quarter:]) / quarter
        print("%d switches; browser PSS kB every 100: %s" % (args.switches, " ".join(map(str, samples))))
        print("first quarter mean %.0f kB, last quarter mean %.0f kB, growth %.0f kB" % (first, last, last - first))
        return 0 if last - first <= args.growth else 1
    finally:
        for p in reversed(procs):
            p.kill()
            p.wait()


if __name__ == "__main__":
    sys.exit(main())
