"""An FTP server for the folder ./ftp, with one user.

With --tls it speaks implicit FTPS, and insists on an encrypted data connection and on a client
certificate from the test authority. Each login is recorded with the field "user".
With --stall it begins a download and then sends nothing.
"""

import logging
import time
from pathlib import Path

from OpenSSL import SSL
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

import pki
import serving

FOLDER = Path("ftp")


class Plain(FTPHandler):
    auth_failed_timeout = 0.001

    def ftp_PASS(self, line):
        serving.record(user=self.username)
        super().ftp_PASS(line)


class StalledData(DTPHandler):
    def push_with_producer(self, producer):
        pass

    def close_when_done(self):
        pass


class SecureData(TLS_DTPHandler):
    """Has its handshake only after the transfer command, and slowly, as a distant server may.

    So a client that uploads has written everything before the session tickets reach it.
    """

    def readable(self):
        return self._initialized if self._ssl_accepting else super().readable()

    def handle_read_event(self):
        if self._ssl_accepting:
            time.sleep(0.05)
        super().handle_read_event()


class Secure(Plain, TLS_FTPHandler):
    """Has its handshake before the greeting, not upon AUTH TLS."""

    dtp_handler = SecureData
    tls_data_required = True

    def handle(self):
        self.secure_connection(self.ssl_context)

    def handle_ssl_established(self):
        super().handle()


def demanding_context(identity):
    context = SSL.Context(SSL.TLS_SERVER_METHOD)
    context.use_certificate_file(pki.path_of(f"{identity}.pem"))
    context.use_privatekey_file(pki.path_of(f"{identity}.pem"))
    context.load_verify_locations(pki.path_of("ca/ca.pem"))
    context.set_verify(SSL.VERIFY_PEER | SSL.VERIFY_FAIL_IF_NO_PEER_CERT)
    context.set_session_id(b"ftp")  # The data connection resumes the session.
    return context


def main():
    parser = serving.options(__doc__, login=True)
    parser.add_argument("--stall", action="store_true", help="send no data in a plain download")
    arguments = parser.parse_args()
    logging.basicConfig(level=logging.CRITICAL)
    FOLDER.mkdir(exist_ok=True)

    handler = Secure if arguments.tls else Plain
    handler.authorizer = DummyAuthorizer()
    handler.authorizer.add_user(arguments.user, arguments.password, str(FOLDER), perm="elrw")
    if arguments.tls:
        handler.ssl_context = demanding_context(arguments.identity)
    elif arguments.stall:
        handler.dtp_handler = StalledData
    server = FTPServer((serving.HOST, 0), handler)
    serving.run("ftps" if arguments.tls else "ftp", server.address[1], server.serve_forever)


main()
