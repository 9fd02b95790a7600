#!/usr/bin/env python3
"""Peak resident memory of `verbisle-cli send` for a long reply.

A loopback server streams a reply of the given size in the OpenAI-compatible
form, either as fast as the socket takes it or paced at about 13 MB/s; the CLI
runs in a throw-away home. Prints the peak beside an idle send (a one-piece
reply) and the ratio of the peak to the reply's size.

    bench/cli_reply_memory.py build/bin/verbisle-cli [MEGABYTES]
"""
import http.server
import json
import resource
import subprocess
import sys
import threading
import time

from cli_home import cli_home

PIECE = ("lorem ipsum dolor sit amet " * 80)[:2000]


def serve(size, paced):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_POST(self):
            self.rfile.read(int(self.headers.get("Content-Length", 0)))
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Connection", "close")
            self.end_headers()
            event = b"data: " + json.dumps({"choices": [{"delta": {"content": PIECE}}]}).encode() + b"\n\n"
            sent = 0
            while sent < size:
                self.wfile.write(event)
                sent += len(PIECE)
                if paced and sent % 200_000 == 0:
                    self.wfile.flush()
                    time.sleep(0.01)
            self.wfile.write(b"data: [DONE]\n\n")

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def peak_kb(cli, size, paced):
    server = serve(size, paced)
    with cli_home("http://127.0.0.1:%d/v1" % server.server_port) as (env, model):
        # A child's peak is only known once it ends: one child per figure.
        code = ("import resource,subprocess,sys;"
                "r=subprocess.run(sys.argv[1:],stdout=subprocess.DEVNULL).returncode;"
                "print(r, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
        out = subprocess.run([sys.executable, "-c", code, cli, "send", "--model-json", model, "hi"],
                             env=env, capture_output=True, text=True, check=True).stdout.split()
    server.shutdown()
    if out[0] != "0":
        sys.exit("verbisle-cli send failed with exit code " + out[0])
    return int(out[1])


def main():
    cli = sys.argv[1]
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    size = megabytes * 1_000_000
    idle = min(peak_kb(cli, len(PIECE), False) for _ in range(3))
    print("idle send: %.1f MB" % (idle / 1000))
    for paced in (True, False):
        peaks = sorted(peak_kb(cli, size, paced) for _ in range(5))
        median = peaks[len(peaks) // 2]
        print("%d MB reply, %s: peak %.1f MB (median of 5, range %.1f-%.1f), "
              "%.2fx the reply, %.2fx above idle"
              % (megabytes, "paced at ~13 MB/s" if paced else "as fast as the socket takes it",
                 median / 1000, peaks[0] / 1000, peaks[-1] / 1000,
                 median / 1000 / megabytes, (median - idle) / 1000 / megabytes))


if __name__ == "__main__":
    main()
