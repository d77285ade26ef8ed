#!/usr/bin/python3
"""SMTP sink with STARTTLS and AUTH for one user: aiosmtpd's Controller, messages into a Maildir.

Usage: smtp_anmeldung.py PORT MAILDIR CERT KEY USER PASSWORD
Prints "bereit" once the sink listens; runs until killed.
"""
import ssl
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import AuthResult, LoginPassword


def main():
    port, ordner, cert, key, user, passwort = sys.argv[1:7]
    kontext = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    kontext.load_cert_chain(cert, key)

    def pruefen(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login == user.encode() and auth_data.password == passwort.encode()
        return AuthResult(success=ok, handled=False)

    c = Controller(Mailbox(ordner), hostname="127.0.0.1", port=int(port), tls_context=kontext, require_starttls=True,
                   authenticator=pruefen, auth_required=True, auth_require_tls=True)
    c.start()
    print("bereit", flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
