"""Over HTTPS with HTTP/2, a page's many resources share one connection to
their host, as in a browser: more transfers than the server takes streams
at once wait their turn instead of opening connections of their own."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import free_port, parse_archive, run_webcrate  # noqa: E402

IMAGES = 300  # more than nginx's 128 streams per connection


@unittest.skipUnless(shutil.which("nginx") and shutil.which("openssl"), "needs nginx and openssl")
class Http2ConnectionTest(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp())
        self.work.chmod(0o755)  # nginx's workers run as another user when root starts it
        site = self.work / "site"
        (site / "img").mkdir(parents=True)
        images = "".join(f'<img src="img/{i}.svg">' for i in range(IMAGES))
        (site / "index.html").write_text(f"<!DOCTYPE html><title>many</title>{images}")
        for i in range(IMAGES):
            (site / "img" / f"{i}.svg").write_text(f'<svg xmlns="http://www.w3.org/2000/svg" width="{i + 1}" height="1"/>')
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", self.work / "key.pem",
                        "-out", self.work / "cert.pem"], check=True, capture_output=True)
        self.port = free_port()
        (self.work / "nginx.conf").write_text(f"""
worker_processes 1; pid {self.work}/nginx.pid; error_log {self.work}/error.log; daemon off;
events {{ worker_connections 1024; }}
http {{
  log_format connection '$connection $request_uri'; access_log {self.work}/access.log connection;
  types {{ image/svg+xml svg; text/html html; }}
  server {{ listen 127.0.0.1:{self.port} ssl http2; ssl_certificate {self.work}/cert.pem;
           ssl_certificate_key {self.work}/key.pem; root {site}; }}
}}""")
        self.nginx = subprocess.Popen(["nginx", "-p", f"{self.work}/", "-c", f"{self.work}/nginx.conf"],
                                      stderr=subprocess.DEVNULL)
        for _ in range(100):
            if (self.work / "nginx.pid").exists():
                break
            time.sleep(0.05)

    def tearDown(self):
        self.nginx.terminate()
        self.nginx.wait(timeout=10)
        shutil.rmtree(self.work, ignore_errors=True)

    def test_one_connection_carries_every_request(self):
        env = dict(os.environ, CURL_CA_BUNDLE=str(self.work / "cert.pem"))
        env.pop("WEBCRATE_BROWSER", None)
        o = run_webcrate("many", f"https://127.0.0.1:{self.port}/", str(self.work), env=env)
        self.assertEqual(o.returncode, 0, o.stderr)
        _, parts = parse_archive(self.work / "many.mht")
        self.assertEqual(len(parts), IMAGES + 1)
        lines = (self.work / "access.log").read_text().split("\n")
        connections = {line.split()[0] for line in lines if line}
        self.assertEqual(len(lines) - 1, IMAGES + 1)
        self.assertEqual(len(connections), 1, f"{len(connections)} connections")


if __name__ == "__main__":
    unittest.main()
