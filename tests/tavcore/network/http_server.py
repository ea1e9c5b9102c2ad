"""One-connection HTTP server on 127.0.0.1 for the client's tests, written with plain sockets so
that every byte on the wire is chosen here.

  http_server.py MODE     prints its port, serves one connection, prints what it saw, exits
"""
import socket
import sys
import time


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            want = int(line.split(b":")[1])
            while len(body) < want:
                body += conn.recv(4096)
    return data


def send_slowly(conn, *pieces):
    for piece in pieces:
        conn.sendall(piece)
        time.sleep(0.05)  # separate reads on the client's side


def wait_for_close(conn):
    try:
        return conn.recv(1) == b""
    except (ConnectionResetError, socket.timeout):
        return False


def main(mode):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(10)
    print(server.getsockname()[1], flush=True)
    conn, _ = server.accept()
    conn.settimeout(10)
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    request = read_request(conn)
    print("request " + request.hex(), flush=True)
    if mode == "length":
        send_slowly(conn, b"HTTP/1.1 200 OK\r\nServer: x\r\nX-A: 1\r\nContent-Length: 5\r\n\r\nab", b"cd", b"e")
    elif mode == "chunked":
        send_slowly(conn, b"HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n",
                    b"5\r\npedia\r\n", b"0\r\n\r\n")
    elif mode == "no-content":
        conn.sendall(b"HTTP/1.1 204 No Content\r\n\r\n")
    elif mode == "close-delimited":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nall of it")
        conn.close()
        return
    elif mode == "phrase":
        conn.sendall(b"HTTP/1.1 200 Success\r\nContent-Length: 2\r\n\r\nok")
    # "silent" answers nothing. Every mode keeps the connection open until the client closes it,
    # so an outcome never comes from the server hanging up.
    print("client closed" if wait_for_close(conn) else "client kept the connection", flush=True)


if __name__ == "__main__":
    main(sys.argv[1])
