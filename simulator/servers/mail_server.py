"""An SMTP server that delivers nothing.

With --tls it insists on STARTTLS and then on the login. Each mail is recorded with the fields
"from", "to" (the envelope's addresses, separated by blanks) and "content".
"""

import asyncio
import logging
import warnings

from aiosmtpd.smtp import SMTP, AuthResult

import pki
import serving


class Mailbox:
    async def handle_DATA(self, server, session, envelope):
        addresses = {"from": envelope.mail_from, "to": " ".join(envelope.rcpt_tos)}
        serving.record(**addresses, content=envelope.original_content)
        return "250 OK"


def main():
    arguments = serving.options(__doc__, login=True).parse_args()
    logging.basicConfig(level=logging.CRITICAL)
    warnings.simplefilter("ignore", DeprecationWarning)

    def authenticate(server, session, envelope, mechanism, login):
        given = (login.login.decode(), login.password.decode())
        return AuthResult(success=given == (arguments.user, arguments.password), handled=False)

    rules = {}
    if arguments.tls:
        context = pki.server_context(arguments.identity)
        rules = dict(tls_context=context, require_starttls=True, auth_required=True)

    def session():
        return SMTP(Mailbox(), hostname="mail.invalid", authenticator=authenticate, **rules)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(session, serving.HOST, 0))
    serving.run("smtp", server.sockets[0].getsockname()[1], loop.run_forever)


main()
