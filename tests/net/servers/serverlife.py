"""What every test server shares: it ends by itself, and it publishes its port."""
import os
import threading
import time


def end_with_parent(limit_seconds=1800):
    """Ends the process when the process that started it goes away (or after
    the limit), so a crashed test never leaves a server behind."""
    def watch():
        parent = os.getppid()
        deadline = time.monotonic() + limit_seconds
        while os.getppid() == parent and time.monotonic() < deadline:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def publish_port(port_file, port):
    """Writes the port whole (temporary file, then rename), so the test never
    reads half a number."""
    temporary = port_file + ".tmp"
    with open(temporary, "w", encoding="ascii") as out:
        out.write(str(port))
    os.rename(temporary, port_file)
