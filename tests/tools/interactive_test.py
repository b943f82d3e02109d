#!/usr/bin/env python3
"""fidora-client's interactive mode, driven through a pseudo-terminal as a person types:
requests one per line with --sep for the bar, replies printed, progress redrawn on one line,
the history recalled with the up arrow and kept in ~/.fidora_client_history, Ctrl+D to end.
A small server on a loopback port answers each connection's one request."""
import os
import pty
import select
import socket
import sys
import tempfile
import termios
import threading
import time

CLIENT = sys.argv[1]
BAR = "\u00a6"
requests = []


def serve(listener):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        with conn:
            data = b""
            while not data.endswith(b"\r\n"):
                chunk = conn.recv(4096)
                if not chunk:
                    break
                data += chunk
            requests.append(data)
            word = data.decode("cp1252").strip().split(BAR)[0]
            if word == "NOW":
                reply = f"PROGRESS{BAR}one\r\nPROGRESS{BAR}two\r\nSTAT{BAR}OK{BAR}0\r\n"
            else:
                reply = f'STAT{BAR}Unknown Command - "{word}"\r\n'
            conn.sendall(reply.encode("cp1252"))


class Screen:
    """What the client wrote to the terminal, read on demand."""

    def __init__(self, fd):
        self.fd = fd
        self.unread = b""

    def read_until(self, needle, seconds=10):
        """Everything up to and including `needle`; what follows stays for the next call."""
        deadline = time.monotonic() + seconds
        while needle not in self.unread:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise AssertionError(f"no {needle!r} in {self.unread!r}")
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                raise AssertionError(f"end of output before {needle!r} in {self.unread!r}")
            self.unread += chunk
        end = self.unread.index(needle) + len(needle)
        seen, self.unread = self.unread[:end], self.unread[end:]
        return seen


def type_keys(fd, keys, seconds=10):
    """Types `keys` once the line editor holds the terminal. The prompt is drawn a moment
    before the editor leaves canonical mode; a Ctrl+D typed in that moment is taken by the
    line discipline as end of line and reaches the editor as a NUL, not as end of input."""
    deadline = time.monotonic() + seconds
    while termios.tcgetattr(fd)[3] & termios.ICANON:
        if time.monotonic() > deadline:
            raise AssertionError("the line editor never took the terminal")
        time.sleep(0.01)
    os.write(fd, keys)


def wait_exit(pid, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return status
        time.sleep(0.05)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    raise AssertionError("the client did not end after Ctrl+D")


def main():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(5)
    port = listener.getsockname()[1]
    threading.Thread(target=serve, args=(listener,), daemon=True).start()
    home = tempfile.mkdtemp()
    prompt = f"127.0.0.1:{port}> ".encode()

    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update(HOME=home, TERM="xterm")
        os.execv(CLIENT, [CLIENT, "--port", str(port), "--sep", "|"])

    checks = []
    screen = Screen(fd)
    screen.read_until(prompt)
    type_keys(fd, b"NOW\r")
    shown = screen.read_until(f"STAT{BAR}OK{BAR}0".encode())
    checks.append(("progress redrawn on one line",
                   f"PROGRESS{BAR}one".encode() in shown
                   and f"\r\x1b[KPROGRESS{BAR}two\r\n".encode() in shown))
    screen.read_until(prompt)
    type_keys(fd, b"shopper|seq|1001\r")
    screen.read_until(f'STAT{BAR}Unknown Command - "shopper"'.encode())
    screen.read_until(prompt)
    type_keys(fd, b"\x1b[A\r")  # the up arrow brings the last request back
    screen.read_until(f'STAT{BAR}Unknown Command - "shopper"'.encode())
    screen.read_until(prompt)
    type_keys(fd, b"\x04")
    status = wait_exit(pid)
    listener.close()

    sent = [f"NOW\r\n".encode(), f"shopper{BAR}seq{BAR}1001\r\n".encode("cp1252")]
    checks.append(("requests sent, the recalled one again", requests == sent + sent[1:]))
    checks.append(("Ctrl+D ends with status 0", os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0))
    with open(os.path.join(home, ".fidora_client_history"), encoding="utf-8") as f:
        history = f.read()
    checks.append(("history kept", "NOW" in history and "shopper|seq|1001" in history))

    failed = [name for name, ok in checks if not ok]
    for name in failed:
        print("FAIL:", name, requests)
    print(f"{len(checks) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
