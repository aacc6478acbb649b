"""HTTP/1.1 glue: keep-alive connections, one thread each, every answer with its length in one write (unless
told to write heads and bodies apart)."""

import http.server
import socket
import socketserver
import sys
import time

from .app import Answer
from .pacing import Pacer

_MAX_BODY = 16 * 1024 * 1024
_REASONS = {status.value: status.phrase for status in http.HTTPStatus}


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        # Without it a small answer written after a previous one waits for the peer's delayed ACK.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def _serve(self):
        if "Transfer-Encoding" in self.headers:
            self.close_connection = True
            return self._send(Answer(411, b'{"error":"send the body with a Content-Length"}'))
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = -1
        if not 0 <= length <= _MAX_BODY:
            self.close_connection = True
            return self._send(Answer(400, b'{"error":"bad Content-Length"}'))
        body = self.rfile.read(length) if length else b""
        if len(body) < length:
            self.close_connection = True
            return None
        if self.server.holds(self.command, self.path):
            return self._hold()
        answer = self.server.app.handle(self.command, self.path, self.headers, body)
        if self.server.pacer:
            self.server.pacer.wait()
        return self._send(answer)

    do_GET = do_POST = do_DELETE = do_PUT = do_PATCH = _serve

    def _hold(self):
        """Never answers: waits for the peer to close the connection, saying when the request came."""
        print(f"held {self.command} {self.path} at {time.monotonic():.3f}", file=sys.stderr, flush=True)
        self.close_connection = True
        try:
            while self.connection.recv(65536):
                pass
        except OSError:
            pass

    def _send(self, answer):
        lines = [f"HTTP/1.1 {answer.status} {_REASONS.get(answer.status, 'Unknown')}",
                 f"Content-Type: {answer.content_type}", f"Content-Length: {len(answer.body)}"]
        lines += [f"{name}: {value}" for name, value in answer.headers]
        if self.close_connection:
            lines.append("Connection: close")
        head = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
        pause = self.server.head_pause
        if pause and answer.body:
            self.wfile.write(head)
            time.sleep(pause)
            self.wfile.write(answer.body)
        else:
            self.wfile.write(head + answer.body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    request_queue_size = 256

    def __init__(self, address, app, rate=0, head_pause=0.0, hold_after=0.0):
        """rate: at most that many answers a second leave, each waiting for its turn; 0 leaves them unpaced.
        head_pause: seconds between an answer's head and its body, written apart; 0 writes them at once.
        hold_after: from that many seconds after the last initialize call on, no request is answered; 0 never
        holds."""
        self.app = app
        self.pacer = Pacer(rate) if rate else None
        self.head_pause = head_pause
        self.hold_after = hold_after
        self._initialized_at = None
        super().__init__(address, _Handler)

    def holds(self, method, path):
        """Whether this request is held; an initialize call starts the clock again and is answered."""
        if not self.hold_after:
            return False
        now = time.monotonic()
        if method == "POST" and path.split("?")[0] == "/api/v1/initialize":
            self._initialized_at = now
            return False
        return self._initialized_at is not None and now - self._initialized_at >= self.hold_after

    def server_bind(self):
        # The base class looks up the host's full name here, which can wait on DNS; nothing uses it.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]
