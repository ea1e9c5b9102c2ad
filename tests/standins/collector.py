#!/usr/bin/python3
"""HTTPS stand-in for the log collection service, on 127.0.0.1 only.

    collector.py CERT KEY PORTFILE LOGFILE STATUS

Answers every POST with STATUS ("hang" never answers), logs each request as one JSON line
{"path", "headers", "body"} (body as latin-1 text) to LOGFILE, and writes its port to PORTFILE.
"""
import http.server
import json
import ssl
import sys
import threading

cert, key, port_file, log_file, status = sys.argv[1:6]
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get('Content-Length', '0'))
        body = self.rfile.read(length)
        with lock, open(log_file, 'a') as log:
            log.write(json.dumps({'path': self.path, 'headers': dict(self.headers.items()),
                                  'body': body.decode('latin-1')}) + '\n')
        if status == 'hang':
            threading.Event().wait()
        self.send_response(int(status))
        self.send_header('Content-Length', '0')
        self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + '.tmp', 'w') as out:
    out.write(str(server.server_address[1]))
import os
os.rename(port_file + '.tmp', port_file)
server.serve_forever()
