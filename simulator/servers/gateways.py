"""What the stand-ins for the two payment gateways share. They know one further command:

    parsed    what the parser has made of the last request: a field for each element or member
"""

import argparse
import os
import subprocess
import sys
import threading

import http_server
import serving

parsed = {}


def options(description):
    parser = serving.options(description)
    parser.add_argument("--decline", action="store_true", help="decline every card")
    parser.add_argument(
        "--run",
        nargs=argparse.REMAINDER,
        metavar="PROGRAM",
        help="serve while this program runs, with the gateway's settings in its environment; "
        "under --tls it must trust the CA folder pki/ca",
    )
    return parser.parse_args()


def serve(respond, arguments, settings, **commands):
    """`settings` are those of the library, with {} for the server's address."""
    if not arguments.run:
        http_server.serve(respond, arguments, parsed=lambda: serving.print_record(parsed), **commands)

    server, scheme, port = http_server.listen(respond, arguments)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    address = f"{scheme}://{serving.HOST}:{port}"
    environment = {name: value.format(address) for name, value in settings.items()}
    sys.exit(subprocess.call(arguments.run, env={**os.environ, **environment, "no_proxy": serving.HOST}))
