#!/usr/bin/env python3
"""The server against a hostile or careless peer, measured on a small demo shop:

  slots     200 idle connections, then 200 trickling ones: how long a fresh terminal waits for
            its NOW reply (the connections come from this machine, which no per-address cap
            counts, so they can take every slot)
  memory    RSS before, at the peak and 5 s after large requests: three 60 MB lines of field
            separators at once, a DBF READ with a 50 MB FIELDS= line, a 60 MB FILTER=, then
            the same just under the limits (1 MiB lines, a 64 KiB filter)
  lockwait  NOW latency (p50/p99) from 10 connections while 5 DOLLARS requests wait for a
            shopper whose record lock another program (fidora-dbf lock) holds

  bench/load/hostile.py [--build DIR] [slots] [memory] [lockwait]      (default: all three)

The shop and the server's runtime directory are temporary; the server is stopped at the end.
"""
import argparse
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SEP = b"\xa6"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rss_kib(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def read_reply(sock, timeout=30.0):
    """One reply: a line, or a block ("B¦length¦C" CR LF and its payload)."""
    sock.settimeout(timeout)
    data = b""
    while b"\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, rest = data.split(b"\r\n", 1)
    if not head.startswith(b"B" + SEP):
        return head
    length = int(head.split(SEP)[1])
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            return None
        rest += chunk
    return rest[:length]


def ask(port, request, timeout=30.0):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(request + b"\r\n")
        return read_reply(s, timeout)


class Server:
    def __init__(self, build, data, work):
        self.port, self.second = free_port(), free_port()
        os.makedirs(os.path.join(work, "run"), exist_ok=True)
        env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(work, "run"),
                   FIDORA_CONFIG=os.path.join(work, "none.cfg"))
        self.log = open(os.path.join(work, "server.log"), "wb")
        self.proc = subprocess.Popen(
            [os.path.join(build, "src/shell/fidora"), "--headless", "--data-dir", data, "--port",
             str(self.port), "--second-port", str(self.second)], env=env, stderr=self.log)
        for _ in range(300):
            try:
                if ask(self.port, b"NOW", 1.0):
                    return
            except OSError:
                pass
            time.sleep(0.1)
        raise RuntimeError("the server did not answer")

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.log.close()


def fresh_terminal_ms(port):
    start = time.monotonic()
    try:
        reply = ask(port, b"NOW", 30.0)
    except OSError:
        reply = None
    return (time.monotonic() - start) * 1000 if reply else None


def bench_slots(server):
    idle = [socket.create_connection(("127.0.0.1", server.port if i % 2 else server.second))
            for i in range(200)]
    time.sleep(2)
    print(f"slots: fresh terminal beside 200 idle connections: {fresh_terminal_ms(server.port)} ms")
    trickles = []
    for i in range(200):
        s = socket.create_connection(("127.0.0.1", server.port if i % 2 else server.second))
        s.sendall(b"N")
        trickles.append(s)
    for _ in range(3):
        time.sleep(1)
        for s in trickles:
            try:
                s.sendall(b"x")
            except OSError:
                pass
    print(f"slots: fresh terminal beside 200 trickling connections: "
          f"{fresh_terminal_ms(server.port)} ms")
    for s in idle + trickles:
        s.close()


def bench_memory(server):
    pid = server.proc.pid
    before = rss_kib(pid)
    peak = [before]
    done = threading.Event()

    def watch():
        while not done.is_set():
            peak[0] = max(peak[0], rss_kib(pid))
            time.sleep(0.02)

    watcher = threading.Thread(target=watch)
    watcher.start()

    def send(request):
        try:
            return ask(server.port, request, 600.0)
        except OSError as e:
            return str(e).encode()

    start = time.monotonic()
    threads = [threading.Thread(target=send, args=(SEP * (60 << 20),)) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    fields = b"FIELDS=" + b",".join([b"ACCOUNTNUM"] * ((50 << 20) // 11))
    reply = send(b"B" + SEP + str(len(b"DBF" + SEP + b"READ" + SEP + b"TRACKER.DBF\r\n" + fields +
                                      b"\r\n")).encode() + SEP + b"C\r\nDBF" + SEP + b"READ" + SEP +
                 b"TRACKER.DBF\r\n" + fields)
    print("memory: FIELDS= reply:", (reply or b"")[:100])
    filt = b"FILTER=" + b"(" * (60 << 20)
    reply = send(b"B" + SEP + str(len(b"DBF" + SEP + b"READ" + SEP + b"TRACKER.DBF\r\n" + filt +
                                      b"\r\n")).encode() + SEP + b"C\r\nDBF" + SEP + b"READ" + SEP +
                 b"TRACKER.DBF\r\n" + filt)
    print("memory: FILTER= reply:", (reply or b"")[:100])
    # Just under the limits: they are split, listed and compiled.
    threads = [threading.Thread(target=send, args=(SEP * ((1 << 20) - 1),)) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    fields = b"FIELDS=" + b",".join([b"ACCOUNTNUM"] * (((1 << 20) - 16) // 11))
    head = b"DBF" + SEP + b"READ" + SEP + b"TRACKER\r\n"
    reply = send(b"B" + SEP + str(len(head + fields + b"\r\n")).encode() + SEP + b"C\r\n" + head +
                 fields)
    print("memory: FIELDS= of 1 MiB reply:", (reply or b"")[:100])
    filt = b"FILTER=" + b"(" * (64 << 10)
    reply = send(b"B" + SEP + str(len(head + filt + b"\r\n")).encode() + SEP + b"C\r\n" + head +
                 filt)
    print("memory: FILTER= of 64 KiB reply:", (reply or b"")[:100])
    elapsed = time.monotonic() - start
    time.sleep(5)
    done.set()
    watcher.join()
    print(f"memory: RSS before {before // 1024} MiB, peak {peak[0] // 1024} MiB, 5 s after "
          f"{rss_kib(pid) // 1024} MiB ({elapsed:.1f} s for the requests)")


def bench_lockwait(server, build, data):
    holder = subprocess.Popen([os.path.join(build, "tools/dbf/fidora-dbf"), "lock",
                               os.path.join(data, "TRACKER.DBF"), "1", "--hold", "30"],
                              stdout=subprocess.PIPE)
    holder.stdout.readline()  # "locked"
    shopper = ask(server.port, b"SHOPPER" + SEP + b"READ" + SEP + b"1001")
    stop = time.monotonic() + 12
    latencies = []
    lock = threading.Lock()

    def waiter():
        while time.monotonic() < stop:
            try:
                ask(server.port, b"SHOPPER" + SEP + b"DOLLARS" + SEP + b"1001" + SEP + b"1.00" + SEP +
                    b"0" + SEP + b"1.00", 30.0)
            except OSError:
                pass

    def now_client():
        with socket.create_connection(("127.0.0.1", server.port)) as s:
            while time.monotonic() < stop:
                start = time.monotonic()
                s.sendall(b"NOW\r\n")
                read_reply(s)
                with lock:
                    latencies.append((time.monotonic() - start) * 1000)
                time.sleep(0.01)

    threads = [threading.Thread(target=waiter) for _ in range(5)]
    threads += [threading.Thread(target=now_client) for _ in range(10)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    holder.kill()
    holder.wait()
    latencies.sort()
    p = lambda q: latencies[min(len(latencies) - 1, int(q * len(latencies)))]
    print(f"lockwait: {len(latencies)} NOW replies, p50 {p(0.5):.1f} ms, p99 {p(0.99):.1f} ms, "
          f"max {latencies[-1]:.1f} ms (shopper record read first: {bool(shopper)})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("cases", nargs="*", default=["slots", "memory", "lockwait"])
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    with tempfile.TemporaryDirectory(prefix="fidora-hostile-") as work:
        data = os.path.join(work, "data")
        subprocess.run([os.path.join(build, "tools/dbf/fidora-dbf"), "demo", data, "--shoppers",
                        "2000", "--log-rows", "20000"], check=True, stdout=subprocess.DEVNULL)
        server = Server(build, data, work)
        try:
            for case in args.cases:
                if case == "slots":
                    bench_slots(server)
                elif case == "memory":
                    bench_memory(server)
                elif case == "lockwait":
                    bench_lockwait(server, build, data)
        finally:
            server.stop()


if __name__ == "__main__":
    sys.exit(main())
