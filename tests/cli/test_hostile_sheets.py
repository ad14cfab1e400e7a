"""Hostile stylesheets end to end: many rules for many elements, one sheet imported
many times, stylesheets that are no files or lie where a remote page may not reach, and
values with control characters quoted into log lines. Each bound is held by the test's
own limits (a time-out, an address-space limit), never by a measured duration."""
import http.server
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import (BIN, SOURCE, Server, TempDirTest, docx_text, line, main, mask,  # noqa: E402
                     read_parts, run)

NOT_REGULAR = "Not a regular file: a stylesheet must be a regular file or an http: or https: URL"
REMOTE_ONLY = "A page fetched over http: or https: takes stylesheets only from http: and https: URLs"


class CascadeCost(TempDirTest):
    def test_many_rules_for_many_paragraphs(self):
        # 20,000 paragraphs and 50,000 rules that all match them took 106 s: each element
        # tried every rule. Variants: each paragraph of a class of its own, and rules
        # that ask for a parent none of the paragraphs has.
        sheets = {
            "same.css": "p {color: red;}\n" * 50000,
            "parents.css": "".join("d%d p {color: blue;}\n" % i for i in range(50000)) + "p {color: red;}\n",
        }
        pages = {
            "same": ("same.css", "<p>x</p>" * 20000),
            "classes": ("same.css", "".join('<p class="c%d">x</p>' % i for i in range(20000))),
            "parents": ("parents.css", "<p>x</p>" * 20000),
        }
        for name, data in sheets.items():
            self.write(name, data)
        for name, (sheet, body) in pages.items():
            with self.subTest(page=name):
                self.write("page.html", '<html><head><link rel="stylesheet" href="%s"></head><body>%s</body></html>'
                           % (sheet, body))
                proc = run(["-i", "page.html", "-o", "out.docx"], cwd=self.dir, timeout=40)
                self.assertEqual((proc.returncode, proc.stdout), (0, b""), proc.stderr[-2000:])
                document = read_parts(self.path("out.docx"))["word/document.xml"]
                # Each paragraph and its run: the colour of the last matching rule.
                self.assertEqual(document.count(b'<w:color w:val="FF0000"/>'), 2 * 20000)
                self.assertEqual(document.count(b"<w:color "), 2 * 20000)


class RepeatedImports(TempDirTest):
    def test_two_hundred_imports_of_one_sheet(self):
        # 200 imports of one 2.4 MB sheet took 38 s and 7.4 GB: each was read and parsed.
        self.write("b.css", "".join(".c%d {color: #00%04X; font-size: 12px;}\n" % (i, i) for i in range(65000)))
        self.write("a.css", '@import url("b.css");\n' * 200)
        self.write("page.html", '<html><head><link rel="stylesheet" href="a.css"></head>'
                                '<body><p class="c4660">x</p></body></html>')
        proc = run(["-i", "page.html", "-o", "out.docx", "-vv"], cwd=self.dir, timeout=60,
                           address_space=2 << 30)
        self.assertEqual(proc.returncode, 0, proc.stdout[-2000:] + proc.stderr[-2000:])
        out = mask(proc.stdout)
        # Each import still shows its lines.
        self.assertEqual(out.count(line("INFO", "tavrolin::parsers", "Parse CSS: b.css")), 200)
        document = read_parts(self.path("out.docx"))["word/document.xml"]
        self.assertIn(b'<w:color w:val="001234"/>', document)
        self.assertEqual(docx_text(self.path("out.docx")), ["x"])


class WhereAPageReaches(TempDirTest):
    def refused(self, args, cwd, expected_lines):
        self.write("out.docx", b"earlier")
        proc = run(args + ["-o", "out.docx"], cwd=cwd, timeout=60)
        self.assertEqual(proc.returncode, 101, proc.stderr[-2000:])
        self.assertEqual(mask(proc.stdout), b"".join(expected_lines))
        with open(self.path("out.docx"), "rb") as f:
            self.assertEqual(f.read(), b"earlier")

    def test_a_stylesheet_that_is_no_regular_file_is_refused(self):
        # A FIFO waited for a writer forever, /dev/zero took 20 s and 4.4 GB.
        os.mkfifo(self.path("fifo.css"))
        for href in ("fifo.css", "/dev/zero", "/dev/stdin", "/dev/null"):
            with self.subTest(href=href):
                self.write("page.html", '<link rel="stylesheet" href="%s"><p>x</p>' % href)
                self.refused(["-i", "page.html"], self.dir, [
                    line("ERROR", "tavrolin::parsers", "Opening file " + href),
                    line("ERROR", "tavrolin::parsers", NOT_REGULAR)])

    def test_inputs_still_read_from_pipes(self):
        letter = os.path.join(SOURCE, "examples", "letter")
        script = ('exec "$0" -i <(printf "<p>piped</p>") -t <(cat letter.docx) -d <(cat letter.json) '
                  '-o "$1"')
        proc = subprocess.run(["bash", "-c", script, BIN, self.path("out.docx")], cwd=letter,
                              capture_output=True, timeout=60)
        self.assertEqual((proc.returncode, proc.stdout), (0, b""), proc.stderr)
        texts = docx_text(self.path("out.docx"))
        self.assertIn("piped", texts)
        self.assertFalse(any("${" in t for t in texts), texts)

    def test_a_remote_page_reads_no_local_file(self):
        # Joined onto the page's URL, "x:/y.css" stays "x:/y.css", which once named the
        # local file ./x:/y.css.
        os.makedirs(self.path("x:"))
        self.write("x:/y.css", "p {color: red;}")

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.end_headers()
                self.wfile.write(b'<link rel="stylesheet" href="x:/y.css"><p>x</p>')

            def log_message(self, *args):
                pass

        with Server(Handler) as server:
            self.refused(["-i", server.base + "/page.html"], self.dir, [
                line("ERROR", "tavrolin::parsers", "Opening URL x:/y.css"),
                line("ERROR", "tavrolin::parsers", REMOTE_ONLY)])


class QuotedValuesInLogLines(TempDirTest):
    def assert_only_colour_escapes(self, out):
        # Two ESC per line, around the level name: none from a quoted value.
        self.assertEqual(out.count(b"\x1b"), 2 * out.count(b"\n"), out)

    def test_an_import_address_cannot_forge_a_line(self):
        self.write("a\x1bb.html", '<link rel="stylesheet" href="s.css"><p>x</p>')
        self.write("s.css", b"@import url(x\x1b[2J\n[D][T] forged\r\t\xc2\x85.css);")
        proc = run(["-i", "a\x1bb.html", "-o", "out.docx", "-vv"], cwd=self.dir)
        self.assertEqual(proc.returncode, 101)
        out = mask(proc.stdout)
        self.assert_only_colour_escapes(out)
        self.assertIn(line("INFO", "tavrolin::parsers", "Parse HTML: a\\u{1b}b.html"), out)
        shown = "x\\u{1b}[2J\\n[D][T] forged\\r\\t\\u{85}.css"
        tail = (line("INFO", "tavrolin::parsers", "Parse CSS: s.css") +
                line("INFO", "tavrolin::parsers", "Parse CSS after parsing route: s.css") +
                line("INFO", "tavrolin::parsers", "Parse CSS: " + shown) +
                line("INFO", "tavrolin::parsers", "Parse CSS after parsing route: " + shown) +
                line("ERROR", "tavrolin::parsers", "Opening file " + shown) +
                line("ERROR", "tavrolin::parsers", "No such file or directory"))
        self.assertTrue(out.endswith(tail), out)
        # The diagnostic a fatal error writes at -vvv quotes the address too.
        proc = run(["-i", "a\x1bb.html", "-o", "out.docx", "-vvv"], cwd=self.dir)
        self.assertEqual(proc.returncode, 101)
        self.assertNotIn(b"\x1b", proc.stderr)
        self.assertIn(b": Opening file " + shown.encode() + b": No such file or directory\n", proc.stderr)

    def test_paths_and_data_values(self):
        self.write("p\tq.html", "<p>x</p>")
        self.write("d\x1b.json", '{"properties": {"title": "A\\nB\\u0085C\\u001bD"}}')
        proc = run(["-i", "p\tq.html", "-d", "d\x1b.json", "-o", "o\n.docx", "-vv"], cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        out = mask(proc.stdout)
        self.assert_only_colour_escapes(out)
        for target, message in (("tavrolin::parsers", "Parse HTML: p\\tq.html"),
                                ("tavrolin::parsers", "Parse JSON: d\\u{1b}.json"),
                                # ESC is left out of the value before it is written or shown.
                                ("tavrolin::handlers", "Set title: A\\nB\\u{85}CD"),
                                ("tavrolin", "Save DOCX as o\\n.docx")):
            self.assertIn(line("INFO", target, message), out)
        self.assertTrue(os.path.exists(self.path("o\n.docx")))

    def test_an_output_path_in_the_error_lines(self):
        # U+009B is the C1 control sequence introducer.
        proc = run(["-o", "no\x1b[2Jdir/out\u009b.docx"], cwd=self.dir)
        self.assertEqual(proc.returncode, 101)
        self.assertEqual(mask(proc.stdout),
                         line("ERROR", "tavrolin::zip", "Creating file no\\u{1b}[2Jdir/out\\u{9b}.docx") +
                         line("ERROR", "tavrolin::zip", "No such file or directory"))


if __name__ == "__main__":
    main()
