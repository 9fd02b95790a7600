#!/usr/bin/env python3
"""Processor time per streamed piece of `verbisle-cli send`, beside curl's.

A loopback server streams a reply of many small OpenAI-compatible events, one
chunk of the chunked body and one TCP write each: paced (a short sleep after
every event, so that each one arrives on its own, as a model's do) and as fast
as the socket takes them. `verbisle-cli send` (in a throw-away home) and
`curl -N` read the same stream; each figure is the child's user+sys time for
the long stream less its time for a one-event stream (start-up, the notebook,
the final save), divided by the number of events. Median of several runs.
The CLI runs twice: with its own HTTP reader, which plain http:// takes, and
through Qt's network stack (VERBISLE_QT_HTTP=1), which https:// takes.

    bench/cli_piece_cost.py build/bin/verbisle-cli [EVENTS] [RUNS]
"""
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from cli_home import cli_home

PACE_SECONDS = 0.0001  # sleep after each event of the paced stream


def event(number):
    # The shape of a real chat completion chunk, a word or two each.
    chunk = {"id": "chatcmpl-bench", "object": "chat.completion.chunk", "created": 1700000000,
             "model": "bench-1", "choices": [{"index": 0, "delta": {"content": "word%d " % number},
                                              "finish_reason": None}]}
    return b"data: " + json.dumps(chunk).encode() + b"\n\n"


def chunked(data):
    return b"%x\r\n%s\r\n" % (len(data), data)


class Server:
    """Answers every POST with `events` events, then [DONE]."""

    def __init__(self, events, paced):
        self.events = [chunked(event(n)) for n in range(events)]
        self.paced = paced
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.elapsed = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with conn:
                self.answer(conn)

    def answer(self, conn):
        request = b""
        while b"\r\n\r\n" not in request:
            data = conn.recv(65536)
            if not data:
                return
            request += data
        head, body = request.split(b"\r\n\r\n", 1)
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        while len(body) < length:
            body += conn.recv(65536)
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                     b"Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n")
        start = time.perf_counter()
        for data in self.events:
            conn.sendall(data)
            if self.paced:
                time.sleep(PACE_SECONDS)
        conn.sendall(chunked(b"data: [DONE]\n\n") + b"0\r\n\r\n")
        self.elapsed.append(time.perf_counter() - start)
        conn.shutdown(socket.SHUT_WR)
        while conn.recv(65536):
            pass

    def close(self):
        self.listener.close()

    @property
    def url(self):
        return "http://127.0.0.1:%d/v1" % self.port


def cpu_seconds(command, env=None):
    """User+sys time of one run of the command; fails when it does."""
    with tempfile.TemporaryFile() as said:
        child = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=said)
        # wait4 gives this child's own usage, which Popen.wait() does not.
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            said.seek(0)
            sys.exit("%s failed with exit code %d: %s"
                     % (command[0], child.returncode, said.read().decode(errors="replace")))
    return usage.ru_utime + usage.ru_stime


def run_cli(cli, server, qt_stack=False):
    with cli_home(server.url) as (env, model):
        if qt_stack:
            env["VERBISLE_QT_HTTP"] = "1"
        return cpu_seconds([cli, "send", "--model-json", model, "hi"], env)


def run_curl(server):
    body = json.dumps({"model": "bench-1", "stream": True,
                       "messages": [{"role": "user", "content": "hi"}]})
    return cpu_seconds(["curl", "-sS", "-N", "--http1.1", "-o", "/dev/null",
                        "-H", "Content-Type: application/json", "-H", "Authorization: Bearer sk-bench",
                        "--data", body, server.url + "/chat/completions"])


def median_cpu(run, events, paced, runs):
    server = Server(events, paced)
    try:
        times = [run(server) for _ in range(runs)]
        return statistics.median(times), statistics.median(server.elapsed)
    finally:
        server.close()


def main():
    cli = sys.argv[1]
    events = int(sys.argv[2]) if len(sys.argv) > 2 else 20_000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    tools = {"verbisle-cli": lambda server: run_cli(cli, server),
             "Qt stack": lambda server: run_cli(cli, server, qt_stack=True),
             "curl": run_curl}
    fixed = {name: median_cpu(run, 1, False, runs)[0] for name, run in tools.items()}
    for name, seconds in fixed.items():
        print("%-12s one-event stream: %.1f ms" % (name, seconds * 1000))
    for paced in (True, False):
        per_piece = {}
        for name, run in tools.items():
            seconds, elapsed = median_cpu(run, events, paced, runs)
            per_piece[name] = (seconds - fixed[name]) / events
            print("%-12s %d events %s (%.0f events/s): %.1f ms, %.2f us per piece"
                  % (name, events, "paced" if paced else "unpaced", events / elapsed,
                     seconds * 1000, per_piece[name] * 1e6))
        print("  ratio verbisle-cli / curl: %.2f"
              % (per_piece["verbisle-cli"] / per_piece["curl"]))


if __name__ == "__main__":
    main()
