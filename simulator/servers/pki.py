"""A throw-away certificate authority, made in ./pki by the first server that needs it.

    pki/ca/                            the authority as a CA folder; pki/ca/ca.pem is its certificate
    pki/server.pem                     certificate and key for 127.0.0.1
    pki/misnamed.pem                   the same for another host
    pki/stranger.pem                   the same from an authority that nobody trusts
    pki/client.pem, pki/client.key     a client's certificate, and its key under CLIENT_PASSPHRASE
"""

import datetime
import ipaddress
import ssl
import subprocess
from pathlib import Path

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec

import serving

FOLDER = Path("pki")
CLIENT_PASSPHRASE = b"test passphrase"


class Identity:
    """A key and its certificate. Without an issuer it is an authority."""

    def __init__(self, name, issuer=None, host=None):
        self.key = ec.generate_private_key(ec.SECP256R1())
        self.name = x509.Name([x509.NameAttribute(x509.NameOID.COMMON_NAME, name)])
        signer = issuer or self
        now, day = datetime.datetime.now(datetime.timezone.utc), datetime.timedelta(days=1)
        builder = (
            x509.CertificateBuilder()
            .subject_name(self.name)
            .issuer_name(signer.name)
            .public_key(self.key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - day)
            .not_valid_after(now + day)
            .add_extension(x509.BasicConstraints(ca=not issuer, path_length=None), critical=True)
        )
        if host:
            builder = builder.add_extension(x509.SubjectAlternativeName([host]), critical=False)
        certificate = builder.sign(signer.key, hashes.SHA256())
        self.certificate_pem = certificate.public_bytes(serialization.Encoding.PEM)

    def key_pem(self, protection=serialization.NoEncryption()):
        form = serialization.PrivateFormat.PKCS8
        return self.key.private_bytes(serialization.Encoding.PEM, form, protection)


def _create():
    authority = Identity("Norvik test authority")
    (FOLDER / "ca").mkdir(parents=True)
    (FOLDER / "ca/ca.pem").write_bytes(authority.certificate_pem)
    subprocess.run(["openssl", "rehash", FOLDER / "ca"], check=True)

    loopback = x509.IPAddress(ipaddress.ip_address(serving.HOST))
    for name, issuer, host in [
        ("server", authority, loopback),
        ("misnamed", authority, x509.DNSName("elsewhere.invalid")),
        ("stranger", Identity("Unknown authority"), loopback),
    ]:
        server = Identity(name, issuer, host)
        (FOLDER / f"{name}.pem").write_bytes(server.certificate_pem + server.key_pem())

    client = Identity("till", authority)
    protection = serialization.BestAvailableEncryption(CLIENT_PASSPHRASE)
    (FOLDER / "client.pem").write_bytes(client.certificate_pem)
    (FOLDER / "client.key").write_bytes(client.key_pem(protection))


def path_of(name):
    """The path of one of the files above."""
    if not FOLDER.exists():
        _create()
    return str(FOLDER / name)


def server_context(identity):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(path_of(f"{identity}.pem"))
    return context
