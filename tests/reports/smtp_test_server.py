#!/usr/bin/python3
"""Throw-away SMTP server for the mail tests, on loopback. STARTTLS with the certificate in OUTDIR
(made with openssl when missing), MAIL refused before STARTTLS, AUTH (PLAIN/LOGIN) required and
offered only after TLS. Each message -> OUTDIR/msg-N.eml, its envelope -> OUTDIR/envelopes.jsonl.
Prints "PORT <n>" once it accepts connections; exits 0 on SIGTERM/SIGINT.
  --plain   no STARTTLS at all (AUTH allowed without TLS)
  --silent  accept TCP connections, never send a byte
  --no-end-reply  plain SMTP that never answers the end of a message's data; every command line
            it reads, and "CLOSED" when the client closes, -> OUTDIR/commands.log
  --data-size-limit N  messages over N bytes are refused ("552 Error: Too much mail data")
  Recipients whose address begins with "nobody@" are refused with a 550 reply."""
import argparse, asyncio, json, os, signal, socket, ssl, subprocess, sys, threading
p = argparse.ArgumentParser()
p.add_argument("outdir"); p.add_argument("--host", default="127.0.0.1"); p.add_argument("--port", type=int, default=0)
p.add_argument("--user", default="mailer"); p.add_argument("--password", default="s3cret")
p.add_argument("--plain", action="store_true"); p.add_argument("--silent", action="store_true")
p.add_argument("--no-end-reply", action="store_true")
p.add_argument("--data-size-limit", type=int, default=None)
a = p.parse_args()
os.makedirs(a.outdir, exist_ok=True)
stop = threading.Event()
for s in (signal.SIGTERM, signal.SIGINT):
    signal.signal(s, lambda *_: stop.set())

if a.silent:
    srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((a.host, a.port)); srv.listen(16)
    print(f"PORT {srv.getsockname()[1]}", flush=True)
    stop.wait(); sys.exit(0)

if a.no_end_reply:
    srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((a.host, a.port)); srv.listen(16)
    log_lock = threading.Lock()
    def log(text):
        with log_lock, open(os.path.join(a.outdir, "commands.log"), "a") as f:
            f.write(text + "\n")
    def serve(conn):
        with conn:
            conn.sendall(b"220 smtp.test\r\n")
            in_data = False
            for line in conn.makefile("rb"):
                if in_data:
                    if line.rstrip(b"\r\n") == b".":
                        log("."); in_data = False  # no reply, ever
                    continue
                log(line.decode("ascii", "replace").rstrip("\r\n"))
                verb = line[:4].upper()
                if verb in (b"EHLO", b"HELO"): conn.sendall(b"250 smtp.test\r\n")
                elif verb == b"DATA": conn.sendall(b"354 go ahead\r\n"); in_data = True
                elif verb == b"QUIT": conn.sendall(b"221 bye\r\n"); break
                else: conn.sendall(b"250 OK\r\n")
        log("CLOSED")
    def accept():
        while True:
            conn, _ = srv.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()
    threading.Thread(target=accept, daemon=True).start()
    print(f"PORT {srv.getsockname()[1]}", flush=True)
    stop.wait(); sys.exit(0)

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

class Handler:
    def __init__(self): self.n = 0; self.lock = threading.Lock()
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("nobody@"):
            return f"550 5.1.1 <{address}>: Recipient address rejected: User unknown"
        envelope.rcpt_tos.append(address)
        return "250 OK"
    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.n += 1; name = f"msg-{self.n}.eml"
        with open(os.path.join(a.outdir, name), "wb") as f:
            f.write(envelope.original_content)
        with open(os.path.join(a.outdir, "envelopes.jsonl"), "a") as f:
            f.write(json.dumps({"file": name, "mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                                "login": session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else None,
                                "tls": session.ssl is not None}) + "\n")
        return "250 OK: queued"

def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login == a.user.encode()
          and auth_data.password == a.password.encode())
    return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

class FreePortController(Controller):
    # aiosmtpd 1.4 checks that it is up by connecting to (hostname, port); with port 0 read the
    # port the system chose first.
    def _trigger_server(self):
        self.port = self.server.sockets[0].getsockname()[1]
        super()._trigger_server()

tls = None
if not a.plain:
    crt, key = os.path.join(a.outdir, "smtp-cert.pem"), os.path.join(a.outdir, "smtp-key.pem")
    if not os.path.exists(crt):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                        "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key, "-out", crt],
                       check=True, capture_output=True)
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH); tls.load_cert_chain(crt, key)

c = FreePortController(Handler(), hostname=a.host, port=a.port, server_hostname="smtp.test",
                       tls_context=tls, require_starttls=not a.plain, auth_required=True,
                       auth_require_tls=not a.plain, authenticator=authenticator, timeout=30,
                       **({"data_size_limit": a.data_size_limit} if a.data_size_limit else {}))
c.start()
print(f"PORT {c.port}", flush=True)
stop.wait()
c.stop()
