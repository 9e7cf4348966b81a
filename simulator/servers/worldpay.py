"""A stand-in for WorldPay's transaction and services endpoints, at any path.

It approves every request that is well-formed and has credentials, an amount and a card. Try:

    /usr/bin/python3 -B simulator/servers/worldpay.py --tls --run PROGRAM
"""

import base64
import itertools
import re
from xml.etree import ElementTree
from xml.sax.saxutils import escape, quoteattr

import gateways
import http_server

SETTINGS = {
    "NVK_WORLDPAY_TRANSACTION_URL": "{}/transaction",
    "NVK_WORLDPAY_TRANSACTION_CERT_URL": "{}/cert/transaction",
    "NVK_WORLDPAY_SERVICES_URL": "{}/services",
    "NVK_WORLDPAY_SERVICES_CERT_URL": "{}/cert/services",
    "NVK_WORLDPAY_TRANSACTION_XMLNS": "urn:stand-in:transaction",
    "NVK_WORLDPAY_SERVICES_XMLNS": "urn:stand-in:services",
}

WITH_CARD = {"CreditCardSale", "CreditCardAuthorization", "CreditCardCredit"}
WITHOUT_CARD = {f"CreditCard{kind}" for kind in ("AuthorizationCompletion", "Void", "Return", "Reversal")}

numbers = itertools.count(1001)
accounts = set()


class Refusal(Exception):
    """Its arguments are the response code and the message."""


def require(fields, *names):
    for name in names:
        if not fields.get(name):
            raise Refusal(101, f"{name} required")


def check_card(fields):
    if "PaymentAccountID" in fields:
        if fields["PaymentAccountID"] not in accounts:
            raise Refusal(102, "Invalid account")
    elif "EMVData" in fields:
        base64.b64decode(fields["EMVData"], validate=True)
    else:
        require(fields, "MagneprintData")
    if arguments.decline:
        raise Refusal(20, "Declined")


def handle(root, fields):
    """The message and the further elements of a success."""
    require(fields, "AccountID", "AccountToken", "AcceptorID")
    if root == "PaymentAccountCreateWithTransID":
        require(fields, "TransactionID", "PaymentAccountReferenceNumber")
        accounts.add(account := f"ACCOUNT-{next(numbers)}")
        return "PaymentAccount created", {"PaymentAccountID": account}
    if root == "PaymentAccountDelete":
        if fields.get("PaymentAccountID") not in accounts:
            raise Refusal(102, "Invalid account")
        accounts.remove(fields["PaymentAccountID"])
        return "PaymentAccount deleted", {}

    if root not in WITH_CARD | WITHOUT_CARD:
        raise Refusal(103, "Invalid request")
    if not re.fullmatch(r"\d+(\.\d\d)?", amount := fields.get("TransactionAmount", "")):
        raise Refusal(101, "Invalid TransactionAmount")
    if root in WITH_CARD:
        check_card(fields)
    else:
        require(fields, "TransactionID")
    return "Approved", {"TransactionID": next(numbers), "ApprovedAmount": amount}


def response(root, xmlns, code, message, **more):
    elements = {"ExpressResponseCode": code, "ExpressResponseMessage": message, **more}
    content = "".join(f"<{name}>{escape(str(value))}</{name}>" for name, value in elements.items())
    return http_server.Answer(f"<{root}Response xmlns={quoteattr(xmlns)}>{content}</{root}Response>".encode())


def respond(request):
    if request.method != "POST" or request.header("Content-Type") != "text/xml":
        return http_server.Answer(status=400)
    gateways.parsed.clear()
    try:
        document = ElementTree.fromstring(request.body)
        xmlns, _, root = document.tag.lstrip("{").rpartition("}")
        leaves = (element for element in document.iter() if len(element) == 0)
        gateways.parsed.update({leaf.tag.rpartition("}")[2]: leaf.text or "" for leaf in leaves}, root=root)
        message, more = handle(root, gateways.parsed)
        return response(root, xmlns, 0, message, **more)
    except Refusal as refusal:
        return response(root, xmlns, *refusal.args)
    except (ElementTree.ParseError, ValueError) as error:
        return response("", "", 103, f"Invalid request: {error}")


arguments = gateways.options(__doc__)
gateways.serve(respond, arguments, SETTINGS)
