"""A test certificate authority and one server certificate for the loopback origins, made with
the openssl command. Safe to call from several processes at once: the folder is locked while
the files are checked or made, and every file is replaced atomically (the CA last, so its
presence means the set is complete).

Command line: python3 -m desktop_kit.pki DIR [IP ...]  (from the tools folder)
"""

import fcntl
import os
import subprocess
import sys
import tempfile
from dataclasses import dataclass

DEFAULT_IPS = ("127.0.0.1", "127.0.0.2", "127.0.0.3")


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
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE, timeout=60)


def _valid(pki, ips):
    for path in (pki.ca, pki.cert, pki.key):
        if not os.path.isfile(path):
            return False
    try:
        # Verifies the chain and that neither certificate runs out within a day.
        _openssl("verify", "-CAfile", pki.ca, pki.cert, cwd=pki.directory)
        for cert in (pki.ca, pki.cert):
            _openssl("x509", "-checkend", "86400", "-noout", "-in", cert, cwd=pki.directory)
        text = subprocess.run(["openssl", "x509", "-noout", "-ext", "subjectAltName", "-in", pki.cert],
                              check=True, capture_output=True, text=True, timeout=60).stdout
    except subprocess.CalledProcessError:
        return False
    return all(f"IP Address:{ip}" in text for ip in ips)


def _generate(pki, ips):
    with tempfile.TemporaryDirectory(dir=pki.directory, prefix=".gen-") as work:
        _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", "ca-key.pem", "-out", "ca.pem", "-days", "3650",
                 "-subj", "/CN=ZELK desktop test CA",
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=work)
        _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", "server-key.pem", "-out", "server.csr", "-subj", f"/CN={ips[0]}", cwd=work)
        with open(os.path.join(work, "server.ext"), "w") as ext:
            ext.write("basicConstraints=critical,CA:FALSE\n"
                      "keyUsage=critical,digitalSignature,keyEncipherment\n"
                      "extendedKeyUsage=serverAuth\n"
                      "subjectAltName=" + ",".join(f"IP:{ip}" for ip in ips) + "\n")
        _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca-key.pem",
                 "-CAcreateserial", "-out", "server.pem", "-days", "825", "-sha256",
                 "-extfile", "server.ext", cwd=work)
        for name in ("ca-key.pem", "server-key.pem", "server.pem", "ca.pem"):
            os.replace(os.path.join(work, name), os.path.join(pki.directory, name))


def ensure_pki(directory, ips=DEFAULT_IPS):
    """Returns the PKI in `directory`, making it first unless a valid one is there."""
    os.makedirs(directory, exist_ok=True)
    pki = Pki(os.path.abspath(directory))
    with open(os.path.join(pki.directory, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not _valid(pki, ips):
            _generate(pki, tuple(ips))
    return pki


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: python3 -m desktop_kit.pki DIR [IP ...]")
    ensure_pki(sys.argv[1], sys.argv[2:] or DEFAULT_IPS)
