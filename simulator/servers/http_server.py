"""An HTTP or HTTPS server, and the base of the stand-ins for web services.

By itself it answers "<METHOD> <PATH>" to everything. A stand-in calls serve() with a function from
Request to Answer. Each request is recorded with the fields of Request. Further commands:

    answer status= body= manner=    the answer to one request to come, in place of the server's own;
                                    with manner=late the server's own, LATE_SECONDS late
    release                         lets the answers go that are held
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


class Answer(NamedTuple):
    body: bytes = b""
    status: int = 200
    manner: str = "whole"  # Or "held" until it is released, or "broken" off before its end, or
    # "linked": with a header line that holds the first characters of an XML and a JSON document,
    # or "late": sent LATE_SECONDS after the request came.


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
        if answer.manner == "held":
            self.server.released.wait()
        elif answer.manner == "late":
            time.sleep(LATE_SECONDS)

        self.send_response_only(answer.status)
        self.send_header("Content-Length", len(answer.body) + (answer.manner == "broken"))
        if answer.manner == "linked":
            self.send_header("Link", '</help>; rel="help"; title*={x}')
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(answer.body)
        self.close_connection = True


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True

    def __init__(self, respond, tls):
        super().__init__((serving.HOST, 0), Handler)
        if tls:
            self.socket = tls.wrap_socket(self.socket, True, do_handshake_on_connect=False)
        self.respond = respond
        self.scripted = collections.deque()
        self.released = threading.Event()
        self.one_at_a_time = threading.Lock()

    def script(self, status, body, manner):
        self.scripted.append(Answer(body, int(status), manner.decode()))

    def answer_to(self, request):
        with self.one_at_a_time:
            serving.record(**request._asdict())
            scripted = self.scripted.popleft() if self.scripted else None
            if scripted is None or scripted.manner == "late":
                return self.respond(request)._replace(manner=scripted.manner if scripted else "whole")
            return scripted

    def handle_error(self, request, client_address):
        # A client that distrusts the certificate or runs out of time is no fault of the server's.
        if not isinstance(sys.exc_info()[1], (ssl.SSLError, ConnectionError)):
            super().handle_error(request, client_address)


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
    commands.update(answer=server.script, release=server.released.set)
    serving.run(scheme, port, server.serve_forever, **commands)


def echo(request):
    return Answer(f"{request.method} {request.path}".encode())


if __name__ == "__main__":
    serve(echo, serving.options(__doc__).parse_args())
