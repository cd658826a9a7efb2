#!/usr/bin/env python3
"""Soak run of the reference page server (not in CI): many clients, many requests each, on
one connection per client; every request must be answered with a whole reply. The server's
memory (VmRSS, kB) is sampled every second and printed at the end.

  scripts/soak/server_clients.py [--clients 100] [--requests 1000] [--server PATH] [--root DIR]
"""
import argparse
import os
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def frame(text, number=1):
    payload = text.encode()
    head = bytes([0x02, 0x12, 0x01, number % 256, 0, number % 256, 1, 1, 6, 0x02, 1]) + struct.pack(">H", len(payload))
    return head + payload + b"\x03"


def read_exactly(sock, n):
    out = b""
    while len(out) < n:
        chunk = sock.recv(n - len(out))
        if not chunk:
            raise ConnectionError("closed after %d of %d bytes" % (len(out), n))
        out += chunk
    return out


def read_reply(sock):
    content = b""
    while True:
        head = read_exactly(sock, 13)
        if head[0] != 0x02 or head[1] != 0x12:
            raise ValueError("bad frame start")
        length = (head[11] << 8) | head[12]
        rest = read_exactly(sock, length + 1)
        if rest[-1] != 0x03:
            raise ValueError("bad frame end")
        content += rest[:-1]
        if head[7] >= head[6]:
            return content


def client(port, index, requests, errors, done):
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        for n in range(requests):
            sock.sendall(frame("?_si=SOAK%d&n=%d" % (index, n), n))
            if not read_reply(sock):
                raise ValueError("empty reply")
            done[index] += 1
        sock.close()
    except Exception as e:  # every failure counts, with its reason
        errors.append("client %d after %d: %s" % (index, done[index], e))


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clients", type=int, default=100)
    parser.add_argument("--requests", type=int, default=1000)
    parser.add_argument("--server", default=os.path.join(ROOT, "build/debug/bin/tovik-pageserver"))
    parser.add_argument("--root", default=os.path.join(ROOT, "examples/demo"))
    args = parser.parse_args()

    server = subprocess.Popen([args.server, "--root", args.root, "--port", "0", "--log", "/dev/null"],
                              stdout=subprocess.PIPE, text=True)
    try:
        first = server.stdout.readline()
        port = int(first.strip().rsplit(":", 1)[1])
        errors, done = [], [0] * args.clients
        threads = [threading.Thread(target=client, args=(port, i, args.requests, errors, done))
                   for i in range(args.clients)]
        started = time.time()
        for t in threads:
            t.start()
        samples = []
        while any(t.is_alive() for t in threads):
            samples.append(rss_kb(server.pid))
            time.sleep(1)
        for t in threads:
            t.join()
        elapsed = time.time() - started
        total = sum(done)
        print("%d clients x %d requests: %d answered, %d errors, %.1f s (%.0f requests/s)"
              % (args.clients, args.requests, total, len(errors), elapsed, total / max(elapsed, 1e-9)))
        print("server VmRSS kB each second:", " ".join(str(s) for s in samples))
        for e in errors[:10]:
            print("  " + e)
        return 0 if not errors and total == args.clients * args.requests else 1
    finally:
        server.kill()
        server.wait()


if __name__ == "__main__":
    sys.exit(main())
