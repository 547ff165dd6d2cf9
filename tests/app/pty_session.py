"""Runs a program on a pseudo-terminal and answers its prompts, as a person
at a terminal would.

Usage: pty_session.py [--expect TEXT --send TEXT]... -- PROGRAM [ARG]...

Each --expect waits (up to 60 s) until TEXT has appeared in the program's
output after the previous match, then --send types the TEXT that follows it
("\\n" and "\\x03" are understood, the latter being Ctrl-C). Once every answer
is given the program runs to its end. Everything the program wrote to the
terminal is printed; the exit status is the program's (128 + N for a
program ended by signal N). When an expected text never appears, the
transcript so far is printed and the status is 99.
"""
import os
import pty
import select
import sys
import time

TIMEOUT = 60


def parse(argv):
    steps = []
    index = 0
    while argv[index] != "--":
        option, value = argv[index], argv[index + 1]
        value = value.encode().decode("unicode_escape").encode("latin-1")
        steps.append((option, value))
        index += 2
    return steps, argv[index + 1:]


def main():
    steps, program = parse(sys.argv[1:])
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(program[0], program)
    transcript = b""
    seen = 0

    def read_some(wait):
        nonlocal transcript
        ready, _, _ = select.select([fd], [], [], wait)
        if not ready:
            return True
        try:
            data = os.read(fd, 65536)
        except OSError:
            return False
        if not data:
            return False
        transcript += data
        return True

    for option, value in steps:
        if option == "--send":
            os.write(fd, value)
            continue
        deadline = time.time() + TIMEOUT
        while value not in transcript[seen:]:
            if time.time() > deadline or not read_some(0.2):
                sys.stdout.buffer.write(transcript)
                sys.stdout.write("\n[expected text never came: %r]\n" % value)
                os.kill(pid, 9)
                os.waitpid(pid, 0)
                sys.exit(99)
        seen = transcript.index(value, seen) + len(value)

    # Until the program ends; programs it started may keep the terminal open.
    deadline = time.time() + 5 * TIMEOUT
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done or time.time() > deadline:
            break
        read_some(0.1)
    if not done:
        os.kill(pid, 9)
        _, status = os.waitpid(pid, 0)
    before = None
    while before != len(transcript):
        before = len(transcript)
        read_some(0.1)
    sys.stdout.buffer.write(transcript)
    sys.stdout.flush()
    if os.WIFSIGNALED(status):
        sys.exit(128 + os.WTERMSIG(status))
    sys.exit(os.WEXITSTATUS(status))


main()
