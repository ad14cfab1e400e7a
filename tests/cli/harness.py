"""Shared helpers for the end-to-end tests: run the built binary, mask volatile
parts of its output, build small DOCX fixtures, and read results back with real
readers (python-docx and LibreOffice)."""
import http.server
import os
import re
import resource
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import unittest

BIN = os.environ.get("TAVROLIN_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "tavrolin"))
SOURCE = os.environ.get("TAVROLIN_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")
# Documents made by tests/fixtures/make_documents.py, once per build folder.
DOCUMENTS = os.environ.get("TAVROLIN_DOCUMENTS", os.path.join(SOURCE, "build", "test-documents"))

sys.path.insert(0, FIXTURES)
import make_documents  # noqa: E402
from make_documents import read_parts, write_parts as make_docx  # noqa: E402,F401

STAMP = re.compile(rb"^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\] ", re.M)
ESC = b"\x1b"


# The tests run under AddressSanitizer too.
SANITIZED = os.environ.get("TAVROLIN_SANITIZED") == "1"


def run(args, cwd=None, stdin=b"", env=None, timeout=600, address_space=None):
    """Runs tavrolin with args; returns the CompletedProcess (bytes). address_space caps
    the child's address space in bytes, except under AddressSanitizer, whose shadow memory
    needs terabytes of it."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)

    def limit():
        if address_space and not SANITIZED:
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
    return subprocess.run([BIN] + list(args), cwd=cwd, input=stdin, capture_output=True,
                          env=full_env, timeout=timeout, preexec_fn=limit)


def mask(out):
    """Replaces the time stamp that starts each log line by "[D][T] "."""
    return STAMP.sub(b"[D][T] ", out)


def line(level, target, message):
    """One masked log line as tavrolin writes it (bytes, with the LF)."""
    colours = {"ERROR": b"31", "WARN": b"33", "INFO": b"34", "DEBUG": b"37", "TRACE": b"37"}
    if isinstance(message, str):
        message = message.encode()
    return (b"[D][T] [" + ESC + b"[" + colours[level] + b"m" + level.encode() + ESC + b"[0m] " +
            target.encode() + b" " + message + b"\n")


_documents_made = False


def document(name):
    """The path of one of the documents the tests open (written by python-docx or
    LibreOffice); they are made first when the build folder lacks them."""
    global _documents_made
    if not _documents_made:
        make_documents.ensure(DOCUMENTS)
        _documents_made = True
    path = os.path.join(DOCUMENTS, name)
    if not os.path.exists(path):
        raise AssertionError("no test document " + path)
    return path


def docx_text(path):
    """Paragraph texts of the body as python-docx reads them."""
    import docx  # python3-docx
    d = docx.Document(path)
    return [p.text for p in d.paragraphs]


def soffice(path, fmt, outdir):
    """Converts path with LibreOffice into outdir; returns the result's path."""
    return soffice_batch([path], fmt, outdir)[0]


def soffice_batch(paths, fmt, outdir):
    """Converts several files with one run of LibreOffice into outdir; returns the
    results' paths in the order of the inputs (whose base names must differ)."""
    make_documents.convert(paths, fmt, outdir)
    outs = []
    for path in paths:
        out = os.path.join(outdir, os.path.splitext(os.path.basename(path))[0] + "." + fmt.split(":")[0])
        if not os.path.exists(out):
            raise AssertionError("LibreOffice wrote no " + out)
        outs.append(out)
    return outs


def soffice_text(path):
    """The text LibreOffice reads from a document."""
    outdir = tempfile.mkdtemp(prefix="lo-out-")
    try:
        out = soffice(path, "txt:Text", outdir)
        with open(out, encoding="utf-8-sig") as f:
            return f.read()
    finally:
        shutil.rmtree(outdir, ignore_errors=True)


def converter_env(folder):
    """The environment of a transform run whose LibreOffice keeps its profile in folder."""
    home = os.path.join(folder, "home")
    os.makedirs(home, exist_ok=True)
    return {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config")}


def pdf_text(path):
    """The text pdftotext reads from a PDF."""
    return subprocess.run(["pdftotext", path, "-"], capture_output=True, check=True).stdout.decode()


class Server:
    """A threaded HTTP server on 127.0.0.1 with a handler class; use as a context manager."""

    def __init__(self, handler):
        class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True
        self.httpd = S(("127.0.0.1", 0), handler)
        self.port = self.httpd.server_address[1]
        self.base = "http://127.0.0.1:%d" % self.port

    def __enter__(self):
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()


class TempDirTest(unittest.TestCase):
    """Gives each test its own working folder, self.dir."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavrolin-test-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, data):
        p = self.path(name)
        with open(p, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
        return p


def main():
    unittest.main(verbosity=2)
