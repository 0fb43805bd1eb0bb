"""A capturing SMTP server for the mail tests, on loopback only.

Arguments: spool folder, mode (plain, starttls or implicit), certificate and key files (or "-"),
users as "name:password" joined by commas (or "-"), recipients to refuse with 550 joined by commas
("busyN:address" answers 451 N times first; "stallrcpt:address" and "stalldata:address" keep the
client waiting a minute for the answer to RCPT, or to the data of a mail to that address;
"holddata:N" holds the answer to the data of the N-th mail until a line "release" comes on the
standard input, and notes in the file "held" beside the spool folder that it holds it).
Prints the port it listens on, writes each mail to the spool folder as N.eml with N.json beside it,
and ends when its standard input closes.
"""
import asyncio, json, os, socket, ssl, sys
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

spool, mode, cert, key, users, refused = sys.argv[1:7]
users = dict(u.split(":", 1) for u in users.split(",") if ":" in u) if users != "-" else {}
busy = {r.split(":", 1)[1]: int(r[4:].split(":", 1)[0]) for r in refused.split(",") if r.startswith("busy")}
stall = {r.split(":", 1)[1]: r.split(":", 1)[0] for r in refused.split(",") if r.startswith("stall")}
hold = {int(r.split(":", 1)[1]) for r in refused.split(",") if r.startswith("holddata:")}
refused = set(r for r in refused.split(",") if r and r != "-" and not r.startswith(("busy", "stall", "hold")))
count = 0
arrived = 0  # mails whose data came, held ones too
gate = None  # released by the "release" line: the held mail's answer goes


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if stall.get(address) == "stallrcpt":
            await asyncio.sleep(60)
        if address in refused:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        if busy.get(address, 0) > 0:
            busy[address] -= 1
            return "451 4.7.1 <%s>: Try again later" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        global count, arrived, gate
        arrived += 1
        if arrived in hold:
            gate = asyncio.get_running_loop().create_future()
            with open(os.path.join(os.path.dirname(spool), "held"), "a") as f:
                f.write("%d\n" % arrived)
            await gate
        if any(stall.get(a) == "stalldata" for a in envelope.rcpt_tos):
            await asyncio.sleep(60)
        count += 1
        base = os.path.join(spool, str(count))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json", "w") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                       "tls": session.ssl is not None, "peer": session.peer[1], "login": session.auth_data if isinstance(session.auth_data, str) else None}, f)
        return "250 Message accepted"


def authenticate(server, session, envelope, mechanism, auth_data):
    if isinstance(auth_data, LoginPassword):
        name, password = auth_data.login.decode(), auth_data.password.decode()
        if users.get(name) == password:
            return AuthResult(success=True, auth_data=name)
    return AuthResult(success=False, handled=False)


context = None
if cert != "-":
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

def factory():
    kwargs = dict(hostname="localhost", authenticator=authenticate, auth_required=False,
                  auth_require_tls=(mode != "plain"))
    if mode == "starttls":
        kwargs["tls_context"] = context
    return SMTP(Handler(), **kwargs)

loop = asyncio.new_event_loop()
asyncio.set_event_loop(loop)
sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
sock.bind(("127.0.0.1", 0))
sock.listen(8)
server = loop.run_until_complete(loop.create_server(factory, sock=sock,
                                                    ssl=context if mode == "implicit" else None))
print(sock.getsockname()[1], flush=True)
def command():
    data = os.read(sys.stdin.fileno(), 4096)
    if not data:
        loop.stop()
    elif b"release" in data and gate is not None and not gate.done():
        gate.set_result(None)


loop.add_reader(sys.stdin.fileno(), command)
loop.run_forever()
server.close()
