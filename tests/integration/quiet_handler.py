"""The request handler every test server here starts from: HTTP/1.1 with
keep-alive, no log lines on stderr, and each request remembered."""

import http.server


class QuietHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def remember(self, requests):
        """Appends (path, headers as a dict) of this request to `requests`."""
        requests.append((self.path, dict(self.headers)))
