"""Input readers end to end: data files (-d) and templates (-t) read from local files
and from a real HTTP server on 127.0.0.1."""
import base64
import http.server
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from harness import line  # noqa: E402

# The fetches must reach the local server directly, and run outside CGI, unless a test
# sets these itself.
for _name in list(os.environ):
    if _name.lower() in ("http_proxy", "https_proxy", "all_proxy", "no_proxy", "request_method"):
        del os.environ[_name]

P = "tavrolin::parsers"
REPLACEMENT = "\ufffd"
# Why a body that brings too little for too long fails.
TOO_SLOW = "operation timed out: less than 100 bytes a second arrived for 30 seconds"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    seen = []  # (request line, Authorization header) of every request

    def log_message(self, *args):
        pass

    def reply(self, status, body, length=None, headers=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def do_GET(self):
        Handler.seen.append((self.requestline, self.headers.get("Authorization")))
        path = self.path
        if path == "/ok.json":
            self.reply(200, b"{}")
        elif path == "/missing.json":
            self.reply(404, b"{}")
        elif path == "/broken.json":
            self.reply(500, b"{\"a\":")
        elif path.startswith("/loop"):
            self.reply(302, b"", headers=[("Location", "/loop%d" % (int(path[5:]) + 1))])
        elif path == "/redirected.json":
            self.reply(301, b"", headers=[("Location", "/ok.json")])
        elif path == "/cut.json":
            # Promises more than it sends, then hangs up.
            self.reply(200, b"{\"a\":[1", length=100)
            self.close_connection = True
        elif path == "/stall-then-close.json":
            # A complete value, then silence before the connection drops.
            self.reply(200, b"{}  ", length=100)
            time.sleep(1.5)
            self.close_connection = True
        elif path in ("/bad-chunk.json", "/cut-chunk.json"):
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            # A chunk size that is no number; the last chunk never sent.
            self.wfile.write(b"2\r\n{}\r\nzz\r\n  \r\n0\r\n\r\n" if path == "/bad-chunk.json"
                             else b"2\r\n{}\r\n")
            self.wfile.flush()
            self.close_connection = True
        elif path == "/stall.json":
            # A complete value, then silence until the client gives up.
            self.reply(200, b"{}  ", length=100)
            self.rfile.read(1)
            self.close_connection = True
        elif path == "/trickle.json":
            # Spaces after a complete value, one a second, until the client gives up.
            self.reply(200, b"{}", length=1000)
            try:
                while True:
                    time.sleep(1)
                    self.wfile.write(b" ")
                    self.wfile.flush()
            except OSError:
                pass
            self.close_connection = True
        elif path == "/latin1.json":
            self.reply(200, b"{}\xe9")
        elif path == "/template.docx":
            self.reply(404, b"not a zip")
        elif path == "/huge.json":
            # Declares 3 GiB; refused before the body comes.
            self.reply(200, b" " * 1024, length=3 << 30)
            self.close_connection = True
        elif path == "/endless.json":
            # No length, and a body that never ends. Its first piece comes alone, sized so
            # that a body doubled from there would have to grow once more just below
            # 2 GiB, to 4 GiB.
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b" " * 16300)
            self.wfile.flush()
            time.sleep(0.2)
            chunk = b" " * (1 << 20)
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                pass
            self.close_connection = True
        else:
            self.reply(404, b"")


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class ReaderTest(harness.TempDirTest):
    def run_tav(self, *args, timeout=600):
        # The limit only catches a hang: reading 2 GiB can take minutes on a loaded machine.
        return harness.run(list(args) + ["-o", self.path("out.docx")], cwd=self.dir, timeout=timeout)

    def assert_fails_with(self, result, expected):
        self.assertEqual(result.returncode, 101, result.stdout)
        self.assertEqual(harness.mask(result.stdout), b"".join(expected))

    def assert_read_fails_with(self, path, expected):
        """Runs with -vv and compares the lines from "Parse JSON: path" on."""
        result = self.run_tav("-vv", "-d", path)
        self.assertEqual(result.returncode, 101, result.stdout)
        out = harness.mask(result.stdout)
        start = line("INFO", P, "Parse JSON: " + path)
        self.assertIn(start, out)
        self.assertEqual(out[out.index(start):], b"".join([start] + expected))


class HttpReaderTest(ReaderTest):
    @classmethod
    def setUpClass(cls):
        cls.server = harness.Server(Handler).__enter__()
        cls.base = cls.server.base

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)

    def setUp(self):
        super().setUp()
        Handler.seen.clear()

    def test_body_is_used_whatever_the_status(self):
        for path in ("/ok.json", "/missing.json", "/redirected.json"):
            with self.subTest(path=path):
                result = self.run_tav("-d", self.base + path)
                self.assertEqual((result.returncode, result.stdout), (0, b""))
                self.assertTrue(os.path.exists(self.path("out.docx")))

    def test_the_body_of_an_error_status_reaches_the_json_reader(self):
        url = self.base + "/broken.json"
        self.assert_fails_with(self.run_tav("-d", url), [
            line("ERROR", P, "Parsing file %s as JSON" % url),
            line("ERROR", P, "Unexpected end of JSON"),
        ])

    def test_a_body_that_ends_early_ends_the_run(self):
        # Each of these was once taken for the whole content, the JSON values and the
        # template among them.
        cases = [
            ("-d", "/cut.json", "transfer closed with 93 bytes remaining to read"),
            ("-t", "/cut.json", "transfer closed with 93 bytes remaining to read"),
            ("-d", "/stall-then-close.json", "transfer closed with 96 bytes remaining to read"),
            ("-d", "/cut-chunk.json", "transfer closed with outstanding read data remaining"),
            ("-d", "/bad-chunk.json", "Illegal or missing hexadecimal sequence in chunked-encoding"),
        ]
        for option, path, cause in cases:
            with self.subTest(option=option, path=path):
                url = self.base + path
                self.assert_fails_with(self.run_tav(option, url), [
                    line("ERROR", P, "Opening URL " + url),
                    line("ERROR", P, "error reading response body for url (%s): %s" % (url, cause)),
                ])
                self.assertFalse(os.path.exists(self.path("out.docx")))

    def test_a_silent_server_and_a_stalled_or_trickling_body_time_out(self):
        # All three wait 30 seconds, side by side; the subprocess time-out bounds the run.
        # The silent server accepts the connection and reads the request, then sends
        # nothing: without the time-out the run would wait for ever.
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", 0))
        listener.listen()
        requests = []

        def serve():
            connection, _ = listener.accept()
            self.addCleanup(connection.close)
            requests.append(connection.recv(65536).split(b"\r\n", 1)[0])

        thread = threading.Thread(target=serve, daemon=True)
        thread.start()
        silent = "http://127.0.0.1:%d/data.json" % listener.getsockname()[1]
        expected = {silent: "error sending request for url (%s): operation timed out" % silent}
        for path in ("/stall.json", "/trickle.json"):
            url = self.base + path
            expected[url] = "error reading response body for url (%s): %s" % (url, TOO_SLOW)
        runs = {url: subprocess.Popen([harness.BIN, "-d", url, "-o", self.path("out%d.docx" % i)],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                for i, url in enumerate(expected)}
        for url, process in runs.items():
            with self.subTest(url=url):
                try:
                    stdout, _ = process.communicate(timeout=90)
                finally:
                    process.kill()
                self.assertEqual((process.returncode, harness.mask(stdout)), (101, b"".join([
                    line("ERROR", P, "Opening URL " + url),
                    line("ERROR", P, expected[url]),
                ])))
        thread.join(10)
        self.assertEqual(requests, [b"GET /data.json HTTP/1.1"])
        self.assertEqual(os.listdir(self.dir), [])

    def test_content_that_is_not_utf8_is_repaired_with_info_and_warn_lines(self):
        url = self.base + "/latin1.json"
        self.assert_read_fails_with(url, [
            line("INFO", P, "Opening file " + url),
            line("WARN", P, "stream did not contain valid UTF-8. Try to transform it to UTF-8."),
            line("ERROR", P, "Parsing file %s as JSON" % url),
            line("ERROR", P, "Unexpected character: %s at (1:3)" % REPLACEMENT),
        ])

    def test_basic_auth_from_user_information_not_in_request_line(self):
        url = "http://us%%20er:pa:ss@127.0.0.1:%d/ok.json" % self.server.port
        result = self.run_tav("-d", url)
        self.assertEqual((result.returncode, result.stdout), (0, b""))
        token = base64.b64encode(b"us er:pa:ss").decode()
        self.assertEqual(Handler.seen, [("GET /ok.json HTTP/1.1", "Basic " + token)])

    def test_password_never_logged(self):
        for option, path in (("-d", "/latin1.json"), ("-d", "/loop0"), ("-t", "/latin1.json")):
            with self.subTest(option=option, path=path):
                url = "http://user:secret@127.0.0.1:%d%s" % (self.server.port, path)
                result = self.run_tav("-vvvv", option, url)
                self.assertEqual(result.returncode, 101)
                self.assertIn(b"user:***@", result.stdout)
                self.assertNotIn(b"secret", result.stdout + result.stderr)

    def test_redirect_loop_fails_after_ten_redirects_without_showing_the_password(self):
        url = "http://user:secret@127.0.0.1:%d/loop0" % self.server.port
        shown = "http://user:***@127.0.0.1:%d/loop0" % self.server.port
        result = self.run_tav("-d", url)
        self.assert_fails_with(result, [
            line("ERROR", P, "Opening URL " + shown),
            line("ERROR", P, "error following redirect for url (%s): too many redirects" % shown),
        ])
        self.assertEqual([r for r, _ in Handler.seen], ["GET /loop%d HTTP/1.1" % i for i in range(11)])

    def test_template_over_http_uses_the_error_page_bytes(self):
        url = self.base + "/template.docx"
        result = self.run_tav("-t", url)
        self.assertEqual(result.returncode, 101)
        # The ZIP reader got the 404 page's bytes, not an error of the HTTP client.
        self.assertIn(b"Opening " + url.encode() + b" as ZIP", result.stdout)
        self.assertNotIn(b"Opening URL", result.stdout)

    def test_a_body_beyond_two_gib_ends_the_run(self):
        # Within 4 GiB of address space: the body is never doubled past its bound.
        for path in ("/huge.json", "/endless.json"):
            with self.subTest(path=path):
                url = self.base + path
                result = harness.run(["-d", url, "-o", self.path("out.docx")], timeout=300,
                                     address_space=4 << 30)
                self.assertEqual((result.returncode, harness.mask(result.stdout)), (101, b"".join([
                    line("ERROR", P, "Opening URL " + url),
                    line("ERROR", P, "error reading response body for url (%s): larger than "
                                     "2147483648 bytes, the most one read may hold" % url),
                ])))


class UrlFailureTest(ReaderTest):
    def test_closed_port(self):
        url = "http://127.0.0.1:%d/x.json" % closed_port()
        result = self.run_tav("-d", url)
        self.assertEqual(result.returncode, 101)
        lines = harness.mask(result.stdout).splitlines(keepends=True)
        self.assertEqual(len(lines), 2, result.stdout)
        self.assertEqual(lines[0], line("ERROR", P, "Opening URL " + url))
        self.assertTrue(lines[1].startswith(
            line("ERROR", P, "error sending request for url (%s): " % url).rstrip(b"\n")), lines[1])

    def test_url_parse_errors(self):
        cases = [
            ("http://", "http://", "empty host"),
            ("http://u:secret@:80/x", "http://u:***@:80/x", "empty host"),
            ("http://127.0.0.1:99999/x", None, "invalid port number"),
            ("http://1.2.3.256/x", None, "invalid IPv4 address"),
            ("http://[::1/x", None, "invalid IPv6 address"),
            ("http://exa mple.com/x", None, "invalid domain character"),
            ("https://xn--a/x", None, "invalid international domain name"),
        ]
        for url, shown, error in cases:
            for option in ("-d", "-t"):
                with self.subTest(url=url, option=option):
                    self.assert_fails_with(self.run_tav(option, url), [
                        line("ERROR", P, "Opening URL " + (shown or url)),
                        line("ERROR", P, error),
                    ])


class ProxyHandler(http.server.BaseHTTPRequestHandler):
    """A proxy that records each request line: it answers a GET itself and refuses a tunnel."""
    protocol_version = "HTTP/1.1"
    seen = []

    def log_message(self, *args):
        pass

    def do_GET(self):
        ProxyHandler.seen.append(self.requestline)
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"{}")

    def do_CONNECT(self):
        ProxyHandler.seen.append(self.requestline)
        self.send_response(403)
        self.send_header("Content-Length", "0")
        self.end_headers()
        self.close_connection = True


class ProxyTest(ReaderTest):
    def test_proxy_variables(self):
        with harness.Server(Handler) as direct, harness.Server(ProxyHandler) as proxy:
            http_url = direct.base + "/ok.json"
            https_url = "https://127.0.0.1:%d/ok.json" % direct.port
            unused = "http://127.0.0.1:%d" % closed_port()
            proxied = "GET %s HTTP/1.1" % http_url
            tunnel = "CONNECT 127.0.0.1:%d HTTP/1.1" % direct.port
            # (variables, URL, request line the proxy saw, or None when the request went direct)
            cases = [
                ({"http_proxy": proxy.base}, http_url, proxied),
                ({"HTTP_PROXY": proxy.base}, http_url, proxied),
                # The lower-case form wins; inside a CGI request the upper-case one is ignored.
                ({"http_proxy": proxy.base, "HTTP_PROXY": unused}, http_url, proxied),
                ({"HTTP_PROXY": proxy.base, "REQUEST_METHOD": "GET"}, http_url, None),
                ({"https_proxy": proxy.base}, https_url, tunnel),
                ({"HTTPS_PROXY": proxy.base}, https_url, tunnel),
                ({"https_proxy": proxy.base}, http_url, None),
                ({"http_proxy": proxy.base}, https_url, None),
                ({"all_proxy": proxy.base}, http_url, proxied),
                ({"ALL_PROXY": proxy.base}, https_url, tunnel),
                ({"http_proxy": proxy.base, "no_proxy": "127.0.0.1"}, http_url, None),
                ({"https_proxy": proxy.base, "NO_PROXY": "127.0.0.1"}, https_url, None),
            ]
            for env, url, request in cases:
                with self.subTest(env=env, url=url):
                    Handler.seen.clear()
                    ProxyHandler.seen.clear()
                    result = harness.run(["-d", url, "-o", self.path("out.docx")], cwd=self.dir,
                                         env=env, timeout=120)
                    self.assertEqual(ProxyHandler.seen, [request] if request else [])
                    if url == http_url:
                        self.assertEqual((result.returncode, result.stdout), (0, b""))
                        self.assertEqual([r for r, _ in Handler.seen],
                                         [] if request else ["GET /ok.json HTTP/1.1"])
                        continue
                    # The proxy refuses the tunnel, and the direct server does not speak TLS.
                    self.assertEqual(result.returncode, 101)
                    lines = harness.mask(result.stdout).splitlines(keepends=True)
                    self.assertEqual(lines[0], line("ERROR", P, "Opening URL " + url))
                    if request:
                        self.assertEqual(lines[1:], [line(
                            "ERROR", P, "error sending request for url (%s): CONNECT tunnel failed, "
                                        "response 403" % url)])


class TlsTest(ReaderTest):
    def test_untrusted_certificate_is_refused(self):
        folder = tempfile.mkdtemp(prefix="tavrolin-tls-")
        self.addCleanup(shutil.rmtree, folder, True)
        key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server = harness.Server(Handler)
        server.httpd.socket = context.wrap_socket(server.httpd.socket, server_side=True)
        with server:
            url = "https://127.0.0.1:%d/ok.json" % server.port
            result = self.run_tav("-d", url)
        self.assertEqual(result.returncode, 101)
        lines = harness.mask(result.stdout).splitlines(keepends=True)
        self.assertEqual(len(lines), 2, result.stdout)
        self.assertEqual(lines[0], line("ERROR", P, "Opening URL " + url))
        self.assertTrue(lines[1].startswith(
            line("ERROR", P, "error sending request for url (%s): " % url).rstrip(b"\n")), lines[1])
        self.assertIn(b"certificate", lines[1])


class FileReaderTest(ReaderTest):
    def test_unopenable_paths(self):
        os.mkdir(self.path("folder"))
        cases = [
            ("missing.json", "No such file or directory"),
            ("folder", "Is a directory"),
            # Only lower-case schemes name URLs.
            ("HTTP://127.0.0.1:1/x.json", "No such file or directory"),
            ("Https://u:secret@example.com/x.json", "No such file or directory"),
        ]
        for path, error in cases:
            for option in ("-d", "-t"):
                with self.subTest(path=path, option=option):
                    self.assert_fails_with(self.run_tav(option, path), [
                        line("ERROR", P, "Opening file " + path.replace("secret", "***")),
                        line("ERROR", P, error),
                    ])

    def test_unreadable_file(self):
        if os.geteuid() == 0:
            self.skipTest("root reads every file")
        path = self.write("locked.json", b"{}")
        os.chmod(path, 0)
        self.assert_fails_with(self.run_tav("-d", path), [
            line("ERROR", P, "Opening file " + path),
            line("ERROR", P, "Permission denied"),
        ])

    def test_an_input_beyond_two_gib_ends_the_run(self):
        limit = line("ERROR", P, "larger than 2147483648 bytes, the most one read may hold")
        big = self.path("big.json")
        with open(big, "wb") as f:
            f.truncate((2 << 30) + 1)  # sparse: refused from its size, never read
        for path in (big, "/dev/zero"):
            with self.subTest(path=path):
                # Within 4 GiB of address space: the content is never doubled past its bound.
                result = harness.run(["-d", path, "-o", self.path("out.docx")], timeout=300,
                                     address_space=4 << 30)
                self.assertEqual((result.returncode, harness.mask(result.stdout)),
                                 (101, line("ERROR", P, "Opening file " + path) + limit))
        # Exactly 2 GiB is read whole and reaches the ZIP reader.
        os.truncate(big, 2 << 30)
        self.assert_fails_with(self.run_tav("-t", big), [
            line("ERROR", P, "Opening %s as ZIP" % big),
            line("ERROR", P, "Invalid Zip archive: Could not find central directory end"),
        ])

    def test_text_reaches_the_json_reader(self):
        repair = [line("WARN", P, "stream did not contain valid UTF-8. Try to transform it to UTF-8.")]
        # (bytes, repaired?, what the JSON reader then reports)
        cases = [
            ("empty", b"", False, "Unexpected end of JSON"),
            ("BOM kept when valid", b"\xef\xbb\xbf{}", False, "Unexpected character: \ufeff at (1:1)"),
            ("BOM dropped on repair", b"\xef\xbb\xbf\xe9{}", True, "Unexpected character: \ufffd at (1:1)"),
            ("Latin-1 E9", b"{\"a\":\"caf\xe9\"} x", True, "Unexpected character: x at (1:14)"),
            ("UTF-16 BOM", b"\xff\xfe{\x00}\x00", True, "Unexpected character: \ufffd at (1:1)"),
        ]
        for name, data, repaired, error in cases:
            with self.subTest(name):
                path = self.write("data.json", data)
                opening = [line("INFO", P, "Opening file " + path)] + repair if repaired else []
                self.assert_read_fails_with(path, opening + [
                    line("ERROR", P, "Parsing file %s as JSON" % path),
                    line("ERROR", P, error),
                ])

    def test_valid_and_repaired_text_runs_through(self):
        for data, repaired in ((b"{\"a\":\"\xc3\xa9\"}", False), (b"{\"a\":\"\xe9\"}", True)):
            with self.subTest(data=data):
                path = self.write("data.json", data)
                result = self.run_tav("-v", "-d", path)
                self.assertEqual(result.returncode, 0, result.stdout)
                warn = line("WARN", P, "stream did not contain valid UTF-8. Try to transform it to UTF-8.")
                self.assertEqual(harness.mask(result.stdout), warn if repaired else b"")


if __name__ == "__main__":
    harness.main()
