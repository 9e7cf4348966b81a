"""An HTTP or HTTPS server, and the base of the stand-ins for web services.

By itself it answers "<METHOD> <PATH>" to everything. A stand-in calls serve() with a function from
Request to Answer. Each request is recorded with the fields of Request. Further commands:

    answer status= body= manner=    the answer to one request to come, in place of the server's own;
                                    with manner=late the server's own, LATE_SECONDS late
    style manner=                   how the server's own answers go from then on
    release                         lets the answers go that are held

A manner is one of MANNERS, or several joined by commas, such as "trailed,marked".
"""

import collections
import http.server
import socketserver
import ssl
import sys
import threading
import time
from typing import NamedTuple

import serving

LATE_SECONDS = 2


class Request(NamedTuple):
    method: str
    path: str
    headers: str  # Each line ends with a line feed.
    body: bytes

    def header(self, name):
        lines = (line.partition(": ") for line in self.headers.splitlines())
        return next((value for key, _, value in lines if key.lower() == name.lower()), None)


MANNERS = {
    "whole": "with its length, at once",
    "held": "not before it is released",
    "broken": "broken off one byte short of its announced length",
    "linked": "behind a header line that holds the first characters of an XML and a JSON document",
    "chunked": "in chunks of a few bytes",
    "restated": "in chunks, and a second Transfer-Encoding line behind the first names no coding",
    "trailed": "in chunks, followed by trailer fields",
    "unfinished": "in chunks, with the connection ending among the trailer fields",
    "overlong": "in chunks, followed by a trailer field of 70 KiB",
    "bulky": "behind 70 KiB of header lines",
    "swollen": "behind 310 KiB of header lines",
    "marked": "behind a UTF-8 byte order mark",
    "late": "the server's own answer, LATE_SECONDS after the request came",
}

BYTE_ORDER_MARK = b"\xef\xbb\xbf"
CHUNK_SIZE = 7
PADDING_LINE = "x" * 1000


class Answer(NamedTuple):
    body: bytes = b""
    status: int = 200
    manner: str = "whole"

    def manners(self):
        return set(self.manner.split(","))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def __getattr__(self, name):
        if name.startswith("do_"):  # Any method at all.
            return self.exchange
        raise AttributeError(name)

    def exchange(self):
        headers = "".join(f"{name}: {value}\n" for name, value in self.headers.items())
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        answer = self.server.answer_to(Request(self.command, self.path, headers, body))
        manners = answer.manners()
        if "held" in manners:
            self.server.released.wait()
        body = BYTE_ORDER_MARK + answer.body if "marked" in manners else answer.body
        trailers = {"trailed": b"X-Checksum: 1\r\n\r\n", "unfinished": b"X-Checksum: 1\r\n"}
        trailers["overlong"] = b"X-Checksum: " + b"1" * 70 * 1024 + b"\r\n\r\n"
        trailer = next((trailers[name] for name in manners & trailers.keys()), b"\r\n")
        if "late" in manners:
            time.sleep(LATE_SECONDS)
        chunked = bool(manners & {"chunked", "restated", *trailers})

        self.send_response_only(answer.status)
        padding = {"bulky": 70, "swollen": 310}
        for number in range(max((padding[name] for name in manners & padding.keys()), default=0)):
            self.send_header(f"X-Padding-{number}", PADDING_LINE)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
            if "restated" in manners:
                self.send_header("Transfer-Encoding", "identity")
            if manners & trailers.keys():
                self.send_header("Trailer", "X-Checksum")
        else:
            self.send_header("Content-Length", len(body) + ("broken" in manners))
        if "linked" in manners:
            self.send_header("Link", '</help>; rel="help"; title*={x}')
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(self.chunks(body, trailer) if chunked else body)
        self.close_connection = True

    @staticmethod
    def chunks(body, trailer):
        pieces = (body[at : at + CHUNK_SIZE] for at in range(0, len(body), CHUNK_SIZE))
        framed = b"".join(b"%x\r\n%s\r\n" % (len(piece), piece) for piece in pieces)
        return framed + b"0\r\n" + trailer


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True

    def __init__(self, respond, tls):
        super().__init__((serving.HOST, 0), Handler)
        if tls:
            self.socket = tls.wrap_socket(self.socket, True, do_handshake_on_connect=False)
        self.respond = respond
        self.scripted = collections.deque()
        self.style = "whole"
        self.released = threading.Event()
        self.one_at_a_time = threading.Lock()

    def script(self, status, body, manner):
        self.scripted.append(Answer(body, int(status), checked(manner.decode())))

    def set_style(self, manner):
        self.style = checked(manner.decode())

    def answer_to(self, request):
        with self.one_at_a_time:
            serving.record(**request._asdict())
            scripted = self.scripted.popleft() if self.scripted else None
            if scripted is None:
                return self.respond(request)._replace(manner=self.style)
            if "late" in scripted.manners():
                return self.respond(request)._replace(manner=scripted.manner)
            return scripted

    def handle_error(self, request, client_address):
        # A client that distrusts the certificate or runs out of time is no fault of the server's.
        if not isinstance(sys.exc_info()[1], (ssl.SSLError, ConnectionError)):
            super().handle_error(request, client_address)


def checked(manner):
    unknown = set(manner.split(",")) - MANNERS.keys()
    if unknown:
        raise ValueError(f"no such manner: {', '.join(sorted(unknown))}")
    return manner


def listen(respond, arguments):
    """A server that is yet to be run, its scheme and its port."""
    tls = None
    if arguments.tls:
        import pki  # Takes a while, which plain servers are spared.

        tls = pki.server_context(arguments.identity)
    server = Server(respond, tls)
    return server, "https" if tls else "http", server.server_address[1]


def serve(respond, arguments, **commands):
    """`arguments` were parsed by serving.options(). Calls of `respond` never overlap."""
    server, scheme, port = listen(respond, arguments)
    commands.update(answer=server.script, style=server.set_style, release=server.released.set)
    serving.run(scheme, port, server.serve_forever, **commands)


def echo(request):
    return Answer(f"{request.method} {request.path}".encode())


if __name__ == "__main__":
    serve(echo, serving.options(__doc__).parse_args())
