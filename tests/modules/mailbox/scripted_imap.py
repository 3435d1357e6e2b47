"""A scripted IMAP server over TLS for the failures a real server will not
produce on demand. Arguments: certificate, key, scenario. Prints its port."""
import socket
import ssl
import sys

cert, key, scenario = sys.argv[1:4]
MAIL = (b"From: a@x.nl\r\nSubject: bon\r\nMIME-Version: 1.0\r\n"
        b"Content-Type: multipart/mixed; boundary=XX\r\n\r\n--XX\r\nContent-Type: image/png\r\n"
        b"Content-Disposition: attachment; filename=\"bon.png\"\r\n\r\npng\r\n--XX--\r\n")

ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(5)
print(server.getsockname()[1], flush=True)

while True:
    conn, _ = server.accept()
    s = None
    try:
        s = ctx.wrap_socket(conn, server_side=True)
        s.sendall(b"* OK scripted server ready\r\n")
        for raw in s.makefile("rb"):
            tag, _, cmd = raw.decode().rstrip("\r\n").partition(" ")
            upper = cmd.upper()
            def reply(text):
                s.sendall((text + "\r\n").encode())
            if upper.startswith("LOGIN"):
                reply(tag + (" BAD bad syntax here" if scenario == "login_bad" else " OK logged in"))
            elif upper.startswith("SELECT"):
                reply(tag + (" NO no such mailbox" if scenario == "select_no" else " OK [READ-WRITE] selected"))
            elif upper.startswith("UID SEARCH"):
                reply("* SEARCH 7")
                reply(tag + " OK search done")
            elif "RFC822.SIZE" in upper:
                reply("* 1 FETCH (UID 7 RFC822.SIZE %d)" % len(MAIL))
                reply(tag + " OK fetch done")
            elif "BODY.PEEK" in upper:
                if scenario == "drop_fetch":
                    s.sendall(b"* 1 FETCH (UID 7 BODY[] {%d}\r\n" % len(MAIL) + MAIL[:20])
                    break
                s.sendall(b"* 1 FETCH (UID 7 BODY[] {%d}\r\n" % len(MAIL) + MAIL + b")\r\n")
                reply(tag + " OK fetch done")
            elif upper.startswith("UID STORE"):
                reply(tag + (" NO store refused" if scenario == "store_no" else " OK stored"))
            elif upper.startswith("LOGOUT"):
                reply("* BYE bye")
                reply(tag + " OK logout")
                break
            else:
                reply(tag + " BAD unknown command")
    except Exception:
        pass
    finally:
        if s is not None:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()
        conn.close()
