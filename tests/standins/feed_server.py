#!/usr/bin/python3
"""HTTP stand-in for feed servers and web services, on 127.0.0.1 only.

    feed_server.py PORTFILE LOGFILE ROUTES LIFETIME [CERT KEY]

ROUTES is a JSON file read anew for every request: an object from path (query included; "*" for any
other) to an answer {"status", "reason", "headers", "body" (text) or "body_file", "redirect" (a
Location for a 302), "hang" (never answers), "after_file" (answers once that file exists: the test's
moment, not a time)}. Every request is logged as one JSON line {"method",
"path", "headers", "body"} (latin-1 text) to LOGFILE before it is answered. The port is written to
PORTFILE; with CERT and KEY the server speaks TLS. The process ends after LIFETIME seconds whatever
happens, so a forgotten stand-in cannot outlive its test for long.
"""
import http.server
import json
import os
import ssl
import sys
import threading

port_file, log_file, routes_file, lifetime = sys.argv[1:5]
cert_key = sys.argv[5:7]
lock = threading.Lock()


def route_for(path):
    with open(routes_file, encoding='utf-8') as routes:
        table = json.load(routes)
    return table.get(path, table.get('*', {'status': 404}))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def answer(self, method):
        length = int(self.headers.get('Content-Length', '0'))
        body = self.rfile.read(length) if length else b''
        with lock, open(log_file, 'a', encoding='utf-8') as log:
            log.write(json.dumps({'method': method, 'path': self.path, 'headers': dict(self.headers.items()),
                                  'body': body.decode('latin-1')}) + '\n')
        route = route_for(self.path)
        if route.get('hang'):
            threading.Event().wait()
        while 'after_file' in route and not os.path.exists(route['after_file']):
            threading.Event().wait(0.005)  # polls for the file; the lifetime bounds the process
        if 'body_file' in route:
            with open(route['body_file'], 'rb') as source:
                payload = source.read()
        else:
            payload = route.get('body', '').encode('utf-8')
        status = int(route.get('status', 200))
        if 'redirect' in route:
            status = int(route.get('status', 302))
        self.send_response(status, route.get('reason'))
        if 'redirect' in route:
            self.send_header('Location', route['redirect'])
        for name, value in route.get('headers', {}).items():
            self.send_header(name, value)
        if status != 204:
            self.send_header('Content-Length', str(len(payload)))
        self.end_headers()
        if status != 204:
            self.wfile.write(payload)

    def do_GET(self):
        self.answer('GET')

    def do_POST(self):
        self.answer('POST')

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
if cert_key:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_key[0], cert_key[1])
    server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + '.tmp', 'w', encoding='utf-8') as out:
    out.write(str(server.server_address[1]))
os.rename(port_file + '.tmp', port_file)
threading.Timer(float(lifetime), lambda: os._exit(0)).start()
server.serve_forever()
