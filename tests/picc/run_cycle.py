"""Runs cycle.c against the stand-in daemon:  run_cycle.py [--queue NAME] DAEMON [EMULATOR...] PROGRAM

The daemon's queue has a name of its own, which a program linked with private_daemon_queue.c finds,
unless --queue names it."""

import os
import struct
import subprocess
import sys


def reply(kind, body=b""):
    return struct.pack("<iI528s", kind, 0, body).hex()


SCRIPT = [
    reply(0x10002) + " event=10000",
    reply(0x10004, struct.pack("<IBB16s", 0, 1, 4, bytes.fromhex("DEADBEEF"))),
    reply(0x10007, struct.pack("<512sH", bytes.fromhex("6F009000"), 4)),
]

arguments = sys.argv[1:]
queue = f"/piccd-cycle-{os.getpid()}"
if arguments[0] == "--queue":
    queue, arguments = arguments[1], arguments[2:]
pipes = dict(stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
with subprocess.Popen([sys.executable, arguments[0], queue], **pipes) as daemon:
    assert daemon.stdout.readline() == "ready\n"
    print(*SCRIPT, sep="\n", file=daemon.stdin, flush=True)
    environment = {**os.environ, "TEST_DAEMON_QUEUE": queue}
    output = subprocess.check_output(arguments[1:], env=environment, text=True, timeout=60)
    requests = [bytes.fromhex(line.split()[1]) for line in daemon.communicate()[0].splitlines()]

print(output, end="")
assert output == "EVENT_PICC_POLL_COMPLETE\ncard DE AD BE EF\nanswer 6F 00 90 00\nSuccess\n", output
start, result, apdu = (struct.unpack("<i16s528s", request) for request in requests)
assert (start[0], result[0], apdu[0]) == (2, 4, 7)
assert start[2].startswith(struct.pack("<I", 30))
assert apdu[2] == struct.pack("<512sH14x", bytes.fromhex("00A4040000"), 5)
