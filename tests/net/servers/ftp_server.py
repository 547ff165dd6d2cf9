"""FTP server for the network tests (pyftpdlib, with REST for resume).

Usage: ftp_server.py ROOT PORT_FILE LOG_FILE [--refuse-rest] [--slow-retr SECONDS]

Anonymous, read-only, on 127.0.0.1 on a free port; writes the port to
PORT_FILE once ready and appends one line per command to LOG_FILE (so a test
can see "REST 1000"). Ends by itself when the process that started it goes
away.

--refuse-rest        answers REST with 502, as servers without resume do
--slow-retr SECONDS  answers RETR only after SECONDS
"""
import argparse
import logging

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

from serverlife import end_with_parent, publish_port

parser = argparse.ArgumentParser()
parser.add_argument("root")
parser.add_argument("port_file")
parser.add_argument("log_file")
parser.add_argument("--refuse-rest", action="store_true")
parser.add_argument("--slow-retr", type=float, default=0)
ARGS = parser.parse_args()


class LoggingHandler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        with open(ARGS.log_file, "a", encoding="utf-8") as log:
            log.write(line + "\n")
        return super().pre_process_command(line, cmd, arg)

    def process_command(self, cmd, *args, **kwargs):
        if cmd == "RETR" and ARGS.slow_retr:
            # Later, from the server's own loop: other connections go on.
            self.ioloop.call_later(ARGS.slow_retr, FTPHandler.process_command, self, cmd,
                                   *args, **kwargs)
            return None
        return super().process_command(cmd, *args, **kwargs)

    def ftp_REST(self, line):
        if ARGS.refuse_rest:
            return self.respond("502 Command not implemented.")
        return super().ftp_REST(line)


def main():
    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(ARGS.root, perm="elr")
    LoggingHandler.authorizer = authorizer
    LoggingHandler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), LoggingHandler)
    end_with_parent()
    publish_port(ARGS.port_file, server.address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
