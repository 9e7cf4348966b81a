"""What the servers of this folder share. They serve the tests and the demo, on loopback only.

A server is started with /usr/bin/python3, for which Debian installs its packages. It takes a free
port and prints its address as its first line, such as "https://127.0.0.1:40123". It ends when its
standard input does, and so never outlives whoever started it.

Until then it obeys commands, one a line, and ends the reply to each with an empty line. A command
is a name and fields; a field is NAME=VALUE with the value in hexadecimal. Every server knows:

    take    the records of what it has received since the last time, one line of fields each
    next    the oldest record alone, waiting for one if need be
"""

import argparse
import os
import queue
import sys
import threading

HOST = "127.0.0.1"
PATIENCE_SECONDS = 30

_records = queue.Queue()


def options(description, login=False):
    """A parser that has the options of every server, and those of one that asks for a login."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--tls", action="store_true", help="speak TLS, with certificates in ./pki")
    parser.add_argument(
        "--identity",
        choices=["server", "stranger", "misnamed"],
        default="server",
        help="the certificate to show: the good one, another authority's or another host's",
    )
    if login:
        parser.add_argument("--user", default="till")
        parser.add_argument("--password", default="open sesame")
    return parser


def record(**fields):
    """Notes something received. Call it before answering, so that a client finds it there."""
    _records.put(fields)


def print_record(fields):
    def encoded(value):
        return (value if isinstance(value, bytes) else str(value).encode()).hex()

    print(*(f"{name}={encoded(value)}" for name, value in fields.items()))


def _take():
    while not _records.empty():
        print_record(_records.get())


def _next():
    try:
        print_record(_records.get(timeout=PATIENCE_SECONDS))
    except queue.Empty:
        pass


def run(scheme, port, serve_forever, **commands):
    """Serves until standard input ends. A command gets its fields as keyword arguments of bytes."""
    commands.update(take=_take, next=_next)
    threading.Thread(target=serve_forever, daemon=True).start()
    print(f"{scheme}://{HOST}:{port}", flush=True)
    for line in sys.stdin:
        name, *fields = line.split()
        pairs = (field.split("=") for field in fields)
        commands[name](**{key: bytes.fromhex(value) for key, value in pairs})
        print(flush=True)
    os._exit(0)  # Connections that are still open are not waited for.
