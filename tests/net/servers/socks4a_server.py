"""SOCKS4A proxy for the network tests (no Debian package speaks 4a).

Usage: socks4a_server.py PORT_FILE LOG_FILE

Listens on 127.0.0.1 on a free port, writes the port to PORT_FILE once ready
and appends one line per CONNECT request to LOG_FILE:
    "connect <host>:<port> user=<user id>"
where <host> is the name the client sent (4a) or the dotted address (4).
The server ends by itself when the process that started it goes away.
"""
import socket
import struct
import sys
import threading

from serverlife import end_with_parent, publish_port

PORT_FILE, LOG_FILE = sys.argv[1], sys.argv[2]
lock = threading.Lock()


def read_exact(connection, count):
    data = b""
    while len(data) < count:
        block = connection.recv(count - len(data))
        if not block:
            raise ConnectionError("closed")
        data += block
    return data


def read_text(connection):
    data = b""
    while True:
        byte = read_exact(connection, 1)
        if byte == b"\0":
            return data.decode("utf-8", "replace")
        data += byte


def pump(source, target):
    try:
        while True:
            block = source.recv(65536)
            if not block:
                break
            target.sendall(block)
    except OSError:
        pass
    finally:
        try:
            target.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def serve(client):
    try:
        version, command, port = struct.unpack("!BBH", read_exact(client, 4))
        address = read_exact(client, 4)
        user = read_text(client)
        if version != 4 or command != 1:
            raise ConnectionError("not a SOCKS4 connect")
        if address[:3] == b"\0\0\0" and address[3] != 0:
            host = read_text(client)
        else:
            host = socket.inet_ntoa(address)
        with lock:
            with open(LOG_FILE, "a", encoding="utf-8") as log:
                log.write("connect %s:%d user=%s\n" % (host, port, user))
        try:
            upstream = socket.create_connection((host, port), timeout=10)
            upstream.settimeout(None)
        except OSError:
            client.sendall(b"\0\x5b" + b"\0" * 6)
            return
        client.sendall(b"\0\x5a" + b"\0" * 6)
        other = threading.Thread(target=pump, args=(upstream, client), daemon=True)
        other.start()
        pump(client, upstream)
        other.join()
        upstream.close()
    except (OSError, ConnectionError, struct.error):
        pass
    finally:
        client.close()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    end_with_parent()
    publish_port(PORT_FILE, listener.getsockname()[1])
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client,), daemon=True).start()


if __name__ == "__main__":
    main()
