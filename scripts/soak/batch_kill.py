#!/usr/bin/env python3
"""Batch kill soak (not in CI): records wait in "batch.rst"; the browser starts, uploads them and is
killed (SIGKILL) at a random moment, again and again, while the page server is killed and started
again now and then (it forgets the keys of the records it took). More records are stored between
rounds. At the end the browser runs until the batch is empty, and the server logs are read:

  records lost     stored records no server run took: must be 0
  duplicates       records taken by more than one server run: allowed only there, since a server
                   that restarted forgot the keys ("_bk") that tell a record sent again
  in-run repeats   a record taken twice by one run: must be 0 (the key prevents it)

  scripts/soak/batch_kill.py [--rounds 40] [--per-round 25] [--restart-every 4] [--seed N]
Builds nothing: build TovikBrowser, tovik-pageserver and bench_batch_soak (debug) first.
Runs the browser with QT_QPA_PLATFORM=offscreen.
"""
import argparse
import glob
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BIN = os.path.join(ROOT, "build/debug/bin")

COUNT = """<page name="count">
  <text name="title" col="2" row="1" text="Count"/>
  <input name="item" col="2" row="3" width="10" mode="2" max-length="13" param="item"/>
  <button name="save" col="2" row="5" width="8" caption="Save" type="commit" link="results?_form=counts"/>
</page>
"""
RESULTS = """<page name="results">
  <text name="title" col="2" row="1" text="Saved"/>
</page>
"""


class Server:
    def __init__(self, root, logs):
        self.root, self.logs, self.port, self.proc, self.runs = root, logs, 0, None, 0

    def start(self):
        self.runs += 1
        log = os.path.join(self.logs, "server-%03d.jsonl" % self.runs)
        self.proc = subprocess.Popen(
            [os.path.join(BIN, "tovik-pageserver"), "--root", self.root, "--bind", "127.0.0.1",
             "--port", str(self.port), "--log", log],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        first = self.proc.stdout.readline().strip()
        if not first.startswith("listening on"):
            sys.exit("batch_kill: the server said %r" % first)
        self.port = int(first.rsplit(":", 1)[1])

    def kill(self):
        if self.proc:
            self.proc.kill()
            self.proc.wait()
            self.proc = None


def start_browser(home, port):
    # A runtime folder of its own: a browser running on this desktop does not stand in its way.
    run = os.path.join(os.path.dirname(home), "run")
    os.makedirs(run, mode=0o700, exist_ok=True)
    env = dict(os.environ, TOVIK_HOME=home, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=run)
    return subprocess.Popen([os.path.join(BIN, "TovikBrowser"), "-ip", "127.0.0.1", "-port", str(port)],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def add_records(cache, first, count):
    subprocess.run([os.path.join(BIN, "bench_batch_soak"), "add", cache, str(first), str(count)], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=40)
    parser.add_argument("--per-round", type=int, default=25)
    parser.add_argument("--restart-every", type=int, default=4)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    args = parser.parse_args()
    rnd = random.Random(args.seed)
    for tool in ("TovikBrowser", "tovik-pageserver", "bench_batch_soak"):
        if not os.access(os.path.join(BIN, tool), os.X_OK):
            sys.exit("batch_kill: build %s first (%s)" % (tool, BIN))

    work = tempfile.mkdtemp(prefix="batch-kill.")
    root, home, logs = (os.path.join(work, d) for d in ("root", "home", "logs"))
    cache = os.path.join(home, "Cache")
    for d in (root, cache, logs):
        os.makedirs(d)
    with open(os.path.join(root, "index"), "w") as f:
        f.write("count")
    with open(os.path.join(root, "count.xml"), "w") as f:
        f.write(COUNT)
    with open(os.path.join(root, "results.xml"), "w") as f:
        f.write(RESULTS)

    server = Server(root, logs)
    server.start()
    stored = 0
    kills = restarts = server_kills_mid_upload = 0
    for n in range(1, args.rounds + 1):
        add_records(cache, stored, args.per_round)
        stored += args.per_round
        if n % args.restart_every == 0:
            server.kill()
            server.start()
            restarts += 1
        browser = start_browser(home, server.port)
        time.sleep(rnd.uniform(0.2, 2.5))
        if server.proc and rnd.random() < 0.15:
            # The server goes while the upload runs; it comes back (forgetting its keys) after the kill.
            server.kill()
            server_kills_mid_upload += 1
        browser.kill()
        browser.wait()
        kills += 1
        if not server.proc:
            server.start()
            restarts += 1
        print("round %d: %d stored so far, batch.rst %s" %
              (n, stored, "present" if os.path.exists(os.path.join(cache, "batch.rst")) else "gone"), flush=True)

    # The last run goes to the end.
    browser = start_browser(home, server.port)
    deadline = time.time() + 300
    while os.path.exists(os.path.join(cache, "batch.rst")) and time.time() < deadline:
        time.sleep(0.5)
    browser.send_signal(signal.SIGTERM)
    try:
        browser.wait(30)
    except subprocess.TimeoutExpired:
        browser.kill()
    server.kill()

    taken = {}  # item -> runs that took it
    in_run_repeats = repeated_by_key = 0
    for log in sorted(glob.glob(os.path.join(logs, "server-*.jsonl"))):
        run = os.path.basename(log)
        seen = set()
        with open(log, errors="replace") as f:
            for line in f:
                try:
                    entry = json.loads(line)
                except ValueError:
                    continue
                item = entry.get("params", {}).get("item", "")
                if not item.startswith("s"):
                    continue
                if entry.get("repeated"):
                    repeated_by_key += 1
                    continue
                if "submission" not in entry:
                    continue
                if item in seen:
                    in_run_repeats += 1
                seen.add(item)
                taken.setdefault(item, []).append(run)
    wanted = {"s%d" % i for i in range(stored)}
    lost = sorted(wanted - set(taken), key=lambda s: int(s[1:]))
    duplicates = sorted((i for i, runs in taken.items() if len(runs) > 1), key=lambda s: int(s[1:]))
    aside = os.path.exists(os.path.join(cache, "batchaside.rst"))
    left = os.path.exists(os.path.join(cache, "batch.rst"))
    print("batch_kill: seed %d, %d rounds, %d browser kills, %d server runs (%d killed during an upload)"
          % (args.seed, args.rounds, kills, server.runs, server_kills_mid_upload))
    print("batch_kill: records stored %d, taken %d, lost %d, duplicates %d (each across a server restart), "
          "in-run repeats %d, sent again and recognised by key %d%s%s"
          % (stored, len(taken), len(lost), len(duplicates), in_run_repeats, repeated_by_key,
             ", batch.rst left over" if left else "", ", records set aside" if aside else ""))
    if lost:
        print("batch_kill: lost: %s" % " ".join(lost[:50]))
    print("batch_kill: files in %s" % work)
    return 1 if lost or in_run_repeats or left or aside else 0


if __name__ == "__main__":
    sys.exit(main())
