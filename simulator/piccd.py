"""A stand-in for the contactless-card daemon, played from a script.

    piccd.py QUEUE

It prints "ready" once its queue is there, and then each request as "<priority> <hexadecimal
bytes>". For each it reads one line from standard input and does what the words of that line say,
in their order:

    <hexadecimal bytes>   sends them as the reply
    event=<hexadecimal>   raises the event in the process that the request names
    signal                interrupts the parent process, which is waiting for the reply, with SIGUSR1
    restart               once the line is done, removes its queue and makes it again, as a daemon
                          that starts again does, and prints "ready" again
    leave                 removes its queue at once, as a daemon that stops does, and makes it again
                          once the line is done, and prints "ready" again
    pause=<milliseconds>  waits that long

It ends, and removes its queue, when standard input is closed.
"""

import ctypes
import os
import select
import signal
import struct
import sys
import time
from pathlib import Path

REQUEST_SIZE = 548
BODY_OFFSET = 20
START_POLLING = 2

librt = ctypes.CDLL("librt.so.1", use_errno=True)


def checked(result):
    if result < 0:
        raise OSError(ctypes.get_errno(), os.strerror(ctypes.get_errno()))
    return result


def send(name, message):
    queue = checked(librt.mq_open(name, os.O_WRONLY))
    checked(librt.mq_send(queue, message, ctypes.c_size_t(len(message)), 0))
    os.close(queue)


def raise_event(request, event):
    (command,) = struct.unpack_from("<i", request)
    (pid,) = struct.unpack_from("<i", request, BODY_OFFSET + (4 if command == START_POLLING else 0))
    send(b"/wendEvents%x" % pid, struct.pack("<I", event))


def await_sleeping(pid):
    """Returns once the process is blocked, with no signal pending."""
    status = ""
    while "State:\tS" not in status or "ShdPnd:\t0000000000000000" not in status:
        status = Path(f"/proc/{pid}/status").read_text()


def interrupt(pid):
    await_sleeping(pid)
    os.kill(pid, signal.SIGUSR1)
    await_sleeping(pid)


def answer(queue, name, script):
    """Returns whether the script said to start again."""
    buffer, priority = ctypes.create_string_buffer(REQUEST_SIZE), ctypes.c_uint()
    size = checked(librt.mq_receive(queue, buffer, ctypes.c_size_t(REQUEST_SIZE), ctypes.byref(priority)))
    request = buffer.raw[:size]
    print(priority.value, request.hex().upper(), flush=True)

    restart = False
    for word in script.readline().split():
        if word == "restart":
            restart = True
        elif word == "leave":
            librt.mq_unlink(name)
            restart = True
        elif word.startswith("pause="):
            time.sleep(int(word.removeprefix("pause=")) / 1000)
        elif word == "signal":
            interrupt(os.getppid())
        elif word.startswith("event="):
            raise_event(request, int(word.removeprefix("event="), 16))
        else:
            send(request[4:BODY_OFFSET].rstrip(b"\0"), bytes.fromhex(word))
    return restart


def create(name):
    attributes = (ctypes.c_long * 8)(0, 10, REQUEST_SIZE)
    return checked(librt.mq_open(name, os.O_RDONLY | os.O_CREAT | os.O_EXCL, 0o620, attributes))


def serve(name):
    queue = create(name)
    try:
        print("ready", flush=True)
        waiting = select.poll()
        waiting.register(queue, select.POLLIN)
        waiting.register(sys.stdin, select.POLLHUP)
        while queue in dict(waiting.poll()):
            if answer(queue, name, sys.stdin):
                librt.mq_unlink(name)
                waiting.unregister(queue)
                os.close(queue)
                queue = create(name)
                waiting.register(queue, select.POLLIN)
                print("ready", flush=True)
    finally:
        librt.mq_unlink(name)


serve(sys.argv[1].encode())
