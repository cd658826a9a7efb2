#!/usr/bin/env python3
"""How fast the reference page server answers a good client while hostile clients hold
connections: 50 clients (a third idle, a third stalled inside a header, a third stalled inside the
largest message) from another loopback address, then N requests of a good client, each on a new
connection, timed. Prints the median, 90th percentile and worst time in ms (the aim is 100 ms).

  bench/pageserver_load.py [--server PATH] [--hostile 50] [--requests 200]
"""
import argparse
import os
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def frame(text, number=1, count=1, type_=1, payload=None):
    body = payload if payload is not None else text.encode()
    return (bytes([0x02, 0x12, 0x01, 7, 0, 7, count, number, 6, 0x02, type_]) + struct.pack(">H", len(body))
            + body + b"\x03")


def read_reply(sock):
    content = b""
    while True:
        head = b""
        while len(head) < 13:
            chunk = sock.recv(13 - len(head))
            if not chunk:
                raise ConnectionError("closed")
            head += chunk
        length = (head[11] << 8) | head[12]
        rest = b""
        while len(rest) < length + 1:
            chunk = sock.recv(length + 1 - len(rest))
            if not chunk:
                raise ConnectionError("closed")
            rest += chunk
        content += rest[:-1]
        if head[7] >= head[6]:
            return content


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", default=os.path.join(ROOT, "build/release/bin/tovik-pageserver"))
    parser.add_argument("--hostile", type=int, default=50)
    parser.add_argument("--requests", type=int, default=200)
    args = parser.parse_args()
    site = tempfile.mkdtemp(prefix="tovik-load-")
    with open(os.path.join(site, "index"), "w") as f:
        f.write("home\n")
    with open(os.path.join(site, "home.hap"), "wb") as f:
        f.write(b"home\r\n")
    server = subprocess.Popen([args.server, "--root", site, "--port", "0", "--log", "/dev/null"],
                              stdout=subprocess.PIPE, text=True)
    hostile = []
    try:
        port = int(server.stdout.readline().strip().rsplit(":", 1)[1])
        big = b"".join(frame("", n, 255, 3, b"p" * 65535) for n in range(1, 40))
        for i in range(args.hostile):
            s = socket.socket()
            s.bind(("127.0.0.2", 0))
            s.connect(("127.0.0.1", port))
            s.setblocking(False)
            if i % 3 == 1:
                s.send(frame("home")[:5])
            elif i % 3 == 2:
                try:
                    s.send(big)
                except BlockingIOError:
                    pass
            hostile.append(s)
        time.sleep(0.5)
        times = []
        for n in range(args.requests):
            started = time.perf_counter()
            s = socket.create_connection(("127.0.0.1", port), timeout=30)
            s.sendall(frame("home?_si=GOOD&n=%d" % n))
            read_reply(s)
            times.append((time.perf_counter() - started) * 1000)
            s.close()
        times.sort()
        print("good client with %d hostile connected, %d requests: median %.2f ms, p90 %.2f ms, worst %.2f ms"
              % (args.hostile, args.requests, statistics.median(times), times[int(len(times) * 0.9)], times[-1]))
        return 0
    finally:
        for s in hostile:
            s.close()
        server.kill()
        server.wait()


if __name__ == "__main__":
    sys.exit(main())
