"""FTP server for the network tests (pyftpdlib, with REST for resume).

Usage: ftp_server.py ROOT PORT_FILE LOG_FILE

Anonymous, read-only, on 127.0.0.1 on a free port; writes the port to
PORT_FILE once ready and appends one line per command to LOG_FILE (so a test
can see "REST 1000"). Ends by itself when the process that started it goes
away.
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

from serverlife import end_with_parent, publish_port

ROOT, PORT_FILE, LOG_FILE = sys.argv[1], sys.argv[2], sys.argv[3]


class LoggingHandler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        with open(LOG_FILE, "a", encoding="utf-8") as log:
            log.write(line + "\n")
        return super().pre_process_command(line, cmd, arg)


def main():
    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(ROOT, perm="elr")
    LoggingHandler.authorizer = authorizer
    LoggingHandler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), LoggingHandler)
    end_with_parent()
    publish_port(PORT_FILE, server.address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
