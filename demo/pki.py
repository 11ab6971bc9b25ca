"""The demo's own certificate authority and one server certificate for the three loopback
origins, made with the openssl command in the demo build folder. A valid set is kept; a
missing, broken or nearly expired one is made again (the CA file last, so its presence means
the set is complete). The program trusts ca.pem because the demo build compiles its path in."""

import fcntl
import os
import subprocess
import tempfile
from dataclasses import dataclass

IPS = ("127.0.0.1", "127.0.0.2", "127.0.0.3")


@dataclass(frozen=True)
class Pki:
    directory: str

    @property
    def ca(self):
        return os.path.join(self.directory, "ca.pem")

    @property
    def cert(self):
        return os.path.join(self.directory, "server.pem")

    @property
    def key(self):
        return os.path.join(self.directory, "server-key.pem")


def _openssl(*args, cwd):
    done = subprocess.run(["openssl", *args], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=60)
    if done.returncode != 0:
        raise subprocess.CalledProcessError(done.returncode, ["openssl", *args], done.stdout, done.stderr)
    return done.stdout


def _valid(pki):
    if not all(os.path.isfile(p) for p in (pki.ca, pki.cert, pki.key)):
        return False
    try:
        _openssl("verify", "-CAfile", pki.ca, pki.cert, cwd=pki.directory)
        for cert in (pki.ca, pki.cert):  # neither runs out within a day
            _openssl("x509", "-checkend", "86400", "-noout", "-in", cert, cwd=pki.directory)
        names = _openssl("x509", "-noout", "-ext", "subjectAltName", "-in", pki.cert, cwd=pki.directory)
    except subprocess.CalledProcessError:
        return False
    return all(f"IP Address:{ip}" in names for ip in IPS)


def _generate(pki):
    with tempfile.TemporaryDirectory(dir=pki.directory, prefix=".gen-") as work:
        ec = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes")
        _openssl("req", "-x509", *ec, "-keyout", "ca-key.pem", "-out", "ca.pem", "-days", "3650",
                 "-subj", "/CN=ZELK desktop demo CA",
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=work)
        _openssl("req", *ec, "-keyout", "server-key.pem", "-out", "server.csr", "-subj", f"/CN={IPS[0]}",
                 cwd=work)
        with open(os.path.join(work, "server.ext"), "w") as ext:
            ext.write("basicConstraints=critical,CA:FALSE\n"
                      "keyUsage=critical,digitalSignature,keyEncipherment\n"
                      "extendedKeyUsage=serverAuth\n"
                      "subjectAltName=" + ",".join(f"IP:{ip}" for ip in IPS) + "\n")
        _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca-key.pem",
                 "-CAcreateserial", "-out", "server.pem", "-days", "825", "-sha256",
                 "-extfile", "server.ext", cwd=work)
        for name in ("ca-key.pem", "server-key.pem", "server.pem", "ca.pem"):
            os.replace(os.path.join(work, name), os.path.join(pki.directory, name))


def ensure_pki(directory):
    """The PKI in `directory`, made first unless a valid one is there."""
    os.makedirs(directory, exist_ok=True)
    pki = Pki(os.path.abspath(directory))
    with open(os.path.join(pki.directory, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not _valid(pki):
            _generate(pki)
    return pki
