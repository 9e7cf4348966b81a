"""A stand-in for WorldNet's merchant interface, under any path that ends in /merchant/.

It gives a token for any API key, and approves every well-formed request that shows one. Commands:

    expire    rejects the tokens that it has given so far
    keys      the API key of each token that it has given, as a field named by the token
"""

import decimal
import itertools
import json
import re
import secrets

import gateways
import http_server
import serving

SETTINGS = {"NVK_WORLDNET_URL": "{}/merchant/", "NVK_WORLDNET_TEST_URL": "{}/test/merchant/"}

# By method and path: the members that a request must have.
OPERATIONS = [
    ("POST", "transaction/payments", ["terminal", "orderId", "totalAmount", "serialNumber", "rawData"]),
    ("PATCH", "transaction/payments/[^/]+/capture", ["operator", "terminal", "captureAmount"]),
    ("PATCH", "transaction/payments/[^/]+/reverse", ["operator"]),
    ("POST", "transaction/payments/[^/]+/refunds", ["operator", "refundReason", "refundAmount"]),
]

numbers = itertools.count(1001)
tokens = {}  # The API key of each.


def reply(status, **members):
    return http_server.Answer(json.dumps(members, separators=(",", ":")).encode(), status)


def members_of(document):
    for key, value in document.items():
        yield from members_of(value) if isinstance(value, dict) else [(key, value)]


def verdict(takes_card):
    result = {"status": "COMPLETE", "approvalCode": f"OK{next(numbers)}"}
    if takes_card and arguments.decline:
        result = {"status": "DECLINED"}
    # One spacing of many: the library reads the members, whatever the blanks between them.
    return http_server.Answer(f'{{"transactionResult":{json.dumps(result)}}}'.encode(), 201)


def respond(request):
    path = request.path.partition("/merchant/api/v1/")[2]
    scheme, _, credential = (request.header("Authorization") or "").partition(" ")
    if (request.method, path) == ("GET", "account/authenticate"):
        if scheme != "Basic" or not credential:
            return reply(401, errorCode="X_401_001")
        tokens[token := secrets.token_hex(64)] = credential
        return reply(200, token=token, tokenType="Bearer")

    needs = [members for method, form, members in OPERATIONS if method == request.method and re.fullmatch(form, path)]
    if not needs:
        return reply(404, errorCode="X_404_001")
    if scheme != "Bearer" or credential not in tokens:
        return reply(401, errorCode="X_401_004")

    gateways.parsed.clear()
    try:
        gateways.parsed.update(members_of(json.loads(request.body, parse_float=decimal.Decimal)))
    except ValueError as error:
        return reply(400, errorCode="X_400_001", message=str(error))
    missing = [name for name in needs[0] if gateways.parsed.get(name, "") == ""]
    if missing or request.header("Content-Type") != "application/json":
        return reply(400, errorCode="X_400_002", missing=missing)
    return verdict("rawData" in needs[0])


arguments = gateways.options(__doc__)
def print_keys():
    if tokens:  # An empty line would end the reply.
        serving.print_record(tokens)


gateways.serve(respond, arguments, SETTINGS, expire=tokens.clear, keys=print_keys)
