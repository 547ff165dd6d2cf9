"""HTTP server for the network tests: byte ranges and fault injection.

Usage: http_server.py ROOT PORT_FILE LOG_FILE

Listens on 127.0.0.1 on a free port, writes the port to PORT_FILE once ready
and appends one line per request to LOG_FILE:
    "<method> <path> range=<Range header or -> active=<requests in progress>"

Paths (NAME is a file under ROOT):
    /files/NAME           the file, with byte ranges
    /drop/N/NAME          like /files, but the connection is closed after N body bytes
    /norange/NAME         the whole file, whatever the Range header asks
    /slow/RATE/NAME       like /files, at about RATE bytes per second
    /slow/RATE/drop/N/NAME  both of the above
    /trickle/RATE/NAME    like /files, one byte at a time, RATE bytes per second
    /trickleheaders/RATE/NAME  like /files, but the header lines arrive one
                          byte at a time, RATE bytes per second
    /badrange/NAME        answers a Range request with 206, the whole file and
                          "Content-Range: bytes */SIZE"
    /unsized/N            N bytes without a length: the end of the body is
                          the end of the connection
    /stall/NAME           the headers of /files, then nothing
    /silent               reads the request, answers nothing
    /empty                closes the connection without an answer
    /status/CODE          answers CODE
    /loop                 redirects to itself
    /redirect/NAME        redirects to /files/NAME

The server ends by itself when the process that started it goes away.
"""
import os
import re
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from serverlife import end_with_parent, publish_port

ROOT, PORT_FILE, LOG_FILE = sys.argv[1], sys.argv[2], sys.argv[3]
CHUNK = 16384
HOLD_SECONDS = 600  # how long stalled answers hold their connection

lock = threading.Lock()
active = 0


def log_request_line(line):
    with lock:
        with open(LOG_FILE, "a", encoding="utf-8") as log:
            log.write(line + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def do_GET(self):
        global active
        with lock:
            active += 1
            now_active = active
        log_request_line("GET %s range=%s active=%d"
                         % (self.path, self.headers.get("Range", "-"), now_active))
        try:
            self.route()
        except (BrokenPipeError, ConnectionResetError):
            pass
        finally:
            with lock:
                active -= 1
            self.close_connection = True

    def route(self):
        path = self.path
        match = re.fullmatch(r"/files/(.+)", path)
        if match:
            return self.send_file(match.group(1))
        match = re.fullmatch(r"/drop/(\d+)/(.+)", path)
        if match:
            return self.send_file(match.group(2), limit=int(match.group(1)))
        match = re.fullmatch(r"/norange/(.+)", path)
        if match:
            return self.send_file(match.group(1), ranges=False)
        match = re.fullmatch(r"/slow/(\d+)/drop/(\d+)/(.+)", path)
        if match:
            return self.send_file(match.group(3), rate=int(match.group(1)),
                                  limit=int(match.group(2)))
        match = re.fullmatch(r"/slow/(\d+)/(.+)", path)
        if match:
            return self.send_file(match.group(2), rate=int(match.group(1)))
        match = re.fullmatch(r"/trickle/(\d+)/(.+)", path)
        if match:
            return self.send_file(match.group(2), rate=int(match.group(1)), chunk=1)
        match = re.fullmatch(r"/trickleheaders/(\d+)/(.+)", path)
        if match:
            return self.send_file(match.group(2), header_rate=int(match.group(1)))
        match = re.fullmatch(r"/badrange/(.+)", path)
        if match:
            return self.send_file(match.group(1), bad_range=True)
        match = re.fullmatch(r"/unsized/(\d+)", path)
        if match:
            return self.send_unsized(int(match.group(1)))
        match = re.fullmatch(r"/stall/(.+)", path)
        if match:
            return self.send_file(match.group(1), limit=0, hold=True)
        if path == "/silent":
            time.sleep(HOLD_SECONDS)
            return None
        if path == "/empty":
            return None
        match = re.fullmatch(r"/status/(\d+)", path)
        if match:
            return self.send_body(int(match.group(1)), b"status page\n")
        if path == "/loop":
            return self.send_body(302, b"again\n", {"Location": "/loop"})
        match = re.fullmatch(r"/redirect/(.+)", path)
        if match:
            return self.send_body(302, b"moved\n", {"Location": "/files/" + match.group(1)})
        return self.send_body(404, b"not found\n")

    def send_body(self, code, body, headers=None):
        self.send_response(code)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def send_unsized(self, size):
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        block = b"x" * CHUNK
        while size > 0:
            self.wfile.write(block[:min(size, CHUNK)])
            size -= CHUNK

    def send_file(self, name, ranges=True, limit=None, rate=None, hold=False, chunk=CHUNK,
                  header_rate=None, bad_range=False):
        file_path = os.path.join(ROOT, name)
        if not os.path.isfile(file_path):
            return self.send_body(404, b"not found\n")
        size = os.path.getsize(file_path)
        start = 0
        requested = self.headers.get("Range")
        match = re.fullmatch(r"bytes=(\d+)-(\d*)", requested or "")
        if header_rate:
            head = ("HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                    % size).encode("ascii")
            for byte in head:
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
                time.sleep(1 / header_rate)
        elif bad_range and match:
            self.send_response(206)
            self.send_header("Content-Range", "bytes */%d" % size)
        elif ranges and match:
            start = int(match.group(1))
            if start >= size:
                return self.send_body(416, b"", {"Content-Range": "bytes */%d" % size})
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        else:
            self.send_response(200)
        if not header_rate:
            self.send_header("Content-Length", str(size - start))
            self.send_header("Accept-Ranges", "bytes" if ranges else "none")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.flush()
        sent = 0
        with open(file_path, "rb") as data:
            data.seek(start)
            while True:
                want = chunk if limit is None else min(chunk, limit - sent)
                if want <= 0:
                    break
                block = data.read(want)
                if not block:
                    break
                self.wfile.write(block)
                sent += len(block)
                if rate:
                    self.wfile.flush()
                    time.sleep(len(block) / rate)
        self.wfile.flush()
        if hold:
            time.sleep(HOLD_SECONDS)


class LoopbackV6Server(ThreadingHTTPServer):
    address_family = socket.AF_INET6
    daemon_threads = True


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    port = server.server_address[1]
    # "localhost" resolves to ::1 first on a standard system: a proxy that
    # resolves it itself must find the server there too.
    try:
        v6 = LoopbackV6Server(("::1", port), Handler)
        threading.Thread(target=v6.serve_forever, daemon=True).start()
    except OSError:
        pass
    end_with_parent()
    publish_port(PORT_FILE, port)
    server.serve_forever()


if __name__ == "__main__":
    main()
