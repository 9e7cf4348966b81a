"""A stand-in for the key-injection service.

It holds a reader to the three stages in their order, and hands out fixed bytes in place of keys.
"""

import re

import http_server
import serving

# For each path, what follows the marker of the first and of the second answer.
READER_DATA = {
    "/api/lrki/process": ["A1" * 24, "A2" * 80],
    "/api/srki/process": ["B1" * 42, "B2" * 80],
    "/api/prki/process": ["C0" * 16 + "C1" * 1500, "0" * 32 + "C2" * 2500],
}
BODY = re.compile(r"NORVIK0([123])(.{10})(?:[0-9A-F]{2})+(?:;(?:[0-9A-F]{2})+)?")

stages_done = {}  # By path and serial number.


def respond(request):
    if request.method != "POST" or request.path not in READER_DATA:
        return http_server.Answer(status=404)
    body = BODY.fullmatch(request.body.decode("latin-1"))
    if not body or request.header("Content-Type") != "application/json":
        return http_server.Answer(status=400)

    stage, reader = int(body[1]), (request.path, body[2])
    verdict = "N"
    if stage in (1, stages_done.get(reader, 0) + 1):
        stages_done[reader] = stage
        verdict = "Y" + [*READER_DATA[request.path], ""][stage - 1]
    return http_server.Answer(f"<string>NORVIK0{stage}{verdict}</string>".encode())


http_server.serve(respond, serving.options(__doc__).parse_args())
