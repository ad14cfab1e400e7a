"""HTML inputs end to end: pages with their stylesheets converted by the built binary,
read back with python-docx, LibreOffice and the package XML."""
import concurrent.futures
import http.server
import os
import re
import shutil
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(__file__))
from harness import (SANITIZED, SOURCE, Server, TempDirTest, docx_text, document, line, main,  # noqa: E402
                     mask, read_parts, run, soffice_batch, soffice_text)

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"
HYPERLINK_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink"
EXAMPLES = os.path.join(SOURCE, "examples")


def rels_of(parts):
    root = ET.fromstring(parts["word/_rels/document.xml.rels"])
    return {r.get("Id"): r for r in root.iter(REL + "Relationship")}


def run_props(r):
    """The formatting of one w:r as a small dict (only what is set)."""
    props = {}
    rpr = r.find(W + "rPr")
    if rpr is None:
        return props
    for child in rpr:
        name = child.tag[len(W):]
        if name == "rFonts":
            props["font"] = child.get(W + "ascii")
        elif name in ("b", "i", "strike"):
            props[name] = child.get(W + "val")
        elif name in ("color", "sz", "u", "vertAlign", "rStyle"):
            props[name] = child.get(W + "val")
        elif name == "shd":
            props["fill"] = child.get(W + "fill")
    return props


def body_paragraphs(parts):
    """[(style, [(text, props, link)])] for each body paragraph; link is the relationship
    target or "#anchor" of an enclosing hyperlink."""
    root = ET.fromstring(parts["word/document.xml"])
    rels = rels_of(parts)
    result = []
    for p in root.find(W + "body").iter(W + "p"):
        style = p.find(W + "pPr/" + W + "pStyle")
        runs = []

        def walk(node, link):
            for child in node:
                if child.tag == W + "hyperlink":
                    rid = child.get(R + "id")
                    target = rels[rid].get("Target") if rid in rels else "#" + (child.get(W + "anchor") or "")
                    walk(child, target)
                elif child.tag == W + "r":
                    text = "".join(t.text or "" for t in child.iter(W + "t"))
                    if child.find(W + "br") is not None:
                        text += "\n"
                    runs.append((text, run_props(child), link))
        walk(p, None)
        result.append((style.get(W + "val") if style is not None else None, runs))
    return result


def paragraph_texts(parts):
    return ["".join(t for t, _, _ in runs) for _, runs in body_paragraphs(parts)]


class HtmlTest(TempDirTest):
    def convert(self, html, extra=(), verbosity=None, files=None, out="out.docx"):
        """Writes page.html (and files) into the test folder and converts it there."""
        self.write("page.html", html)
        for name, data in (files or {}).items():
            os.makedirs(os.path.dirname(self.path(name)) or self.dir, exist_ok=True)
            self.write(name, data)
        args = ["-i", "page.html", "-o", out] + list(extra)
        if verbosity:
            args.append("-" + "v" * verbosity)
        return run(args, cwd=self.dir)

    def converted(self, html, **kw):
        proc = self.convert(html, **kw)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        return read_parts(self.path(kw.get("out", "out.docx")))


class LogAndFlow(HtmlTest):
    def test_one_word_page_logs_each_step(self):
        proc = self.convert("x", verbosity=2)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        page = b"<html><head></head><body>x</body></html>"
        expected = (line("INFO", "tavrolin", "tavrolin version: 1.1.0") +
                    line("INFO", "tavrolin::parsers", "Default template") +
                    line("INFO", "tavrolin::parsers", "Parse HTML: page.html") +
                    line("INFO", "tavrolin::parsers", "Parse HTML: x") +
                    line("INFO", "tavrolin::parsers", b"Parse HTML sanitized: " + page) +
                    line("INFO", "tavrolin::parsers", b"Parse HTML cleaned: " + page) +
                    line("INFO", "tavrolin::parsers", b"Parse HTML sanitized: " + page) +
                    line("INFO", "tavrolin", "Save DOCX as out.docx"))
        self.assertEqual(mask(proc.stdout), expected)
        self.assertEqual(docx_text(self.path("out.docx")), ["x"])

    def test_quiet_run_prints_nothing(self):
        proc = self.convert("<p>quiet</p>")
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (0, b"", b""))

    def test_fragment_of_a_plain_paragraph(self):
        parts = self.converted("<p>a</p>")
        body = parts["word/document.xml"].decode()
        # The fragment's empty elements come back in the serialiser's short form.
        self.assertIn('<w:body><w:p><w:pPr><w:rPr/></w:pPr><w:r><w:rPr/>'
                      '<w:t xml:space="preserve">a</w:t></w:r></w:p><w:sectPr', body)

    def test_empty_page_inserts_nothing(self):
        parts = self.converted("")
        self.assertEqual(paragraph_texts(parts), [])

    def test_paragraphs_on_lines_and_divs(self):
        parts = self.converted("<p>one</p>\n<p>two</p>\n<div>three</div>\n<div>four</div>")
        # Line breaks between paragraphs vanish; between divs they become one blank.
        self.assertEqual(paragraph_texts(parts), ["one", "two", "three four"])

    def test_comments_and_head_give_nothing(self):
        parts = self.converted("<html><head><title>T</title><!-- c --></head>"
                               "<body><!-- c --><p>a<!-- c -->b</p></body></html>")
        self.assertEqual(paragraph_texts(parts), ["ab"])


class ReportPage(HtmlTest):
    """A page like users write, with linked, imported and embedded sheets."""

    def setUp(self):
        super().setUp()
        for name in ("report.html", "report.css", "base.css", "report.json"):
            shutil.copy(os.path.join(EXAMPLES, "report", name), self.dir)
        proc = run(["-i", "report.html", "-d", "report.json", "-o", "report.docx"], cwd=self.dir)
        self.assertEqual((proc.returncode, proc.stdout), (0, b""), proc.stdout + proc.stderr)
        self.out = self.path("report.docx")
        self.parts = read_parts(self.out)
        self.paragraphs = body_paragraphs(self.parts)

    def runs_with(self, text):
        return [(t, p, l) for _, runs in self.paragraphs for t, p, l in runs if text in t]

    def test_text_and_heading_styles(self):
        texts = paragraph_texts(self.parts)
        self.assertEqual(texts[0], "Quarterly report — Q3")
        self.assertEqual([s for s, _ in self.paragraphs][:3], ["Heading1", None, "Heading2"])
        self.assertIn("South: +4 %, with lower margins.", texts[3])
        self.assertIn("North: +12 % on the previous quarter, driven by the new Växjö and Tromsø shops.\n",
                      texts[3])
        import docx
        d = docx.Document(self.out)
        self.assertEqual(d.paragraphs[0].style.name, "Heading 1")
        self.assertEqual(d.paragraphs[2].style.name, "Heading 2")

    def test_styles_from_every_sheet(self):
        (_, h1, _), = self.runs_with("Quarterly report")
        self.assertEqual((h1["color"], h1["font"]), ("1f4e79", "Liberation Serif"))     # embedded
        (_, h2, _), = self.runs_with("Regions")
        self.assertEqual((h2["color"], h2["font"]), ("2e75b6", "Georgia"))              # linked
        (_, lead, _) = self.runs_with("Sales grew")[0]
        self.assertEqual((lead["font"], lead["sz"]), ("Liberation Sans", "26"))          # imported + linked
        (_, total, _) = self.runs_with("+12 %")[0]
        self.assertEqual((total["b"], total["color"]), ("true", "375623"))
        (_, note, _), = self.runs_with("provisional")
        self.assertEqual((note["fill"], note["i"]), ("fff2cc", "true"))
        (_, bold, _), = self.runs_with("Växjö")
        self.assertEqual(bold["b"], "true")
        (_, red, _), = self.runs_with("Confidential")
        self.assertEqual((red["color"], red["sz"]), ("C00000", "18"))
        self.assertEqual(self.runs_with("2")[-1][1]["vertAlign"], "superscript")

    def test_links_bookmarks_rules(self):
        (_, props, target), = self.runs_with("online version")
        self.assertEqual((target, props["rStyle"]), ("https://example.com/reports/q3", "Hyperlink"))
        self.assertEqual([l for _, _, l in self.runs_with("outlook")], ["#outlook"])
        rels = rels_of(self.parts)
        external = [r for r in rels.values() if r.get("TargetMode") == "External"]
        self.assertEqual([(r.get("Target"), r.get("Type")) for r in external],
                         [("https://example.com/reports/q3", HYPERLINK_TYPE)])
        body = ET.fromstring(self.parts["word/document.xml"])
        names = [b.get(W + "name") for b in body.iter(W + "bookmarkStart")]
        ids = [b.get(W + "id") for b in body.iter(W + "bookmarkStart")]
        self.assertEqual(names, ["summary", "regions", "outlook"])
        self.assertEqual(len(set(ids)), 3)
        self.assertIn(b'o:hralign="center" o:hrstd="t" o:hr="t" o:hrnoshade="t" fillcolor="#ACA899"',
                      self.parts["word/document.xml"])

    def test_properties_from_the_data_file(self):
        self.assertIn(b"<dc:title>Quarterly report Q3</dc:title>", self.parts["docProps/core.xml"])

    def test_libreoffice_reads_it(self):
        text = soffice_text(self.out)
        for expected in ("Quarterly report — Q3", "Regions", "Växjö and Tromsø",
                         "Figures are provisional", "online version", "Confidential — internal use only."):
            self.assertIn(expected, text)


class LetterExample(TempDirTest):
    def test_letter_template_filled(self):
        folder = os.path.join(EXAMPLES, "letter")
        proc = run(["-t", "letter.docx", "-d", "letter.json", "-o", os.path.join(self.dir, "letter.docx")],
                   cwd=folder)
        self.assertEqual((proc.returncode, proc.stdout), (0, b""), proc.stdout)
        text = soffice_text(self.path("letter.docx"))
        for expected in ("Dear Ada Lovelace,", "London, 10 December 1843", "Difference engine, model 2",
                         "Engine", "£ 1,200", "Charles Babbage"):
            self.assertIn(expected, text)
        self.assertNotIn("${", text)
        import docx
        section = docx.Document(self.path("letter.docx")).sections[0]
        self.assertEqual(section.header.paragraphs[0].text, "Lovelace & Babbage Ltd")
        self.assertEqual(section.footer.paragraphs[0].text, "Lovelace & Babbage Ltd · 12 Analytical Row, London")


class HtmlWithTemplateAndData(HtmlTest):
    def test_data_files_act_on_inserted_html(self):
        data = '{"template": {"replace_texts": [{"placeholders": ["name"], "values": ["Ada"]}]}}'
        self.write("data.json", data)
        parts = self.converted("<p>Dear ${name},</p>", extra=["-d", "data.json"])
        self.assertEqual(paragraph_texts(parts), ["Dear Ada,"])

    def test_second_input_sees_the_first(self):
        self.write("two.html", '<p id="b">two</p><p><a href="https://example.org/2">x</a></p>')
        parts = self.converted('<p id="a">one</p><p><a href="https://example.org/1">y</a></p>',
                               extra=["-i", "two.html"])
        self.assertEqual(paragraph_texts(parts), ["one", "y", "two", "x"])
        body = ET.fromstring(parts["word/document.xml"])
        ids = [b.get(W + "id") for b in body.iter(W + "bookmarkStart")]
        self.assertEqual(len(set(ids)), 2)
        rels = rels_of(parts)
        self.assertEqual(len(rels), len({r.get("Id") for r in rels.values()}))
        targets = sorted(r.get("Target") for r in rels.values() if r.get("TargetMode") == "External")
        self.assertEqual(targets, ["https://example.org/1", "https://example.org/2"])

    def test_more_links_than_sixteen_bit_identifiers(self):
        count = 70_000
        html = "<p>" + "".join(f'<a href="https://example.org/{i}">{i}</a>' for i in range(count)) + "</p>"
        parts = self.converted(html)
        root = ET.fromstring(parts["word/_rels/document.xml.rels"])
        ids = [r.get("Id") for r in root.iter(REL + "Relationship")]
        self.assertEqual(len(ids), len(set(ids)))
        rels = rels_of(parts)
        body = ET.fromstring(parts["word/document.xml"])
        links = [(h.get(R + "id"), "".join(t.text for t in h.iter(W + "t"))) for h in body.iter(W + "hyperlink")]
        self.assertEqual(len(links), count)
        for rid, text in links:
            self.assertEqual(rels[rid].get("Target"), "https://example.org/" + text)
        self.assertIn("rId65536", rels)
        import docx
        self.assertEqual(len(docx.Document(self.path("out.docx")).part.rels), len(ids))

    def test_word_template_keeps_its_content(self):
        template = document("letter.docx")
        parts = self.converted("<h1>Inserted</h1>", extra=["-t", template])
        texts = paragraph_texts(parts)
        self.assertEqual(texts.count("Inserted"), 1)
        self.assertGreater(len(texts), 1)
        self.assertIn("Inserted", soffice_text(self.path("out.docx")))


class PageOverHttp(HtmlTest):
    def test_page_and_sheets_from_a_server(self):
        site = {
            "/doc/page.html": b'<html><head><link rel="stylesheet" href="css/site.css"></head>'
                              b'<body><h2>Title</h2><p class="x">styled</p></body></html>',
            "/doc/css/site.css": b"@import url(more.css);\nh2 { color: #112233; }\n",
            # Imports are resolved against the page, not against the sheet that holds them.
            "/doc/more.css": b".x { color: #445566; }\n",
        }
        requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.path)
                body = site.get(self.path)
                self.send_response(200 if body is not None else 404)
                self.end_headers()
                self.wfile.write(body or b"")

            def log_message(self, *args):
                pass

        with Server(Handler) as server:
            url = server.base + "/doc/page.html"
            proc = run(["-i", url, "-o", self.path("out.docx"), "-vv"], cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.assertEqual(requests, ["/doc/page.html", "/doc/css/site.css", "/doc/more.css"])
        out = mask(proc.stdout)
        self.assertIn(line("INFO", "tavrolin::parsers", "Parse CSS: css/site.css") +
                      line("INFO", "tavrolin::parsers", "Parse CSS after parsing route: " + server.base +
                           "/doc/css/site.css") +
                      line("INFO", "tavrolin::parsers", "Parse CSS: more.css") +
                      line("INFO", "tavrolin::parsers", "Parse CSS after parsing route: " + server.base +
                           "/doc/more.css"), out)
        paragraphs = body_paragraphs(read_parts(self.path("out.docx")))
        self.assertEqual([(s, [(t, p.get("color")) for t, p, _ in runs]) for s, runs in paragraphs],
                         [("Heading2", [("Title", "112233")]), (None, [("styled", "445566")])])

    def test_refused_connection_ends_the_run(self):
        self.write("page.html", '<link rel="stylesheet" href="http://127.0.0.1:1/x.css"><p>a</p>')
        proc = run(["-i", "page.html", "-o", "out.docx"], cwd=self.dir)
        self.assertEqual(proc.returncode, 101)
        lines = mask(proc.stdout).splitlines(keepends=True)
        self.assertEqual(lines[0], line("ERROR", "tavrolin::parsers", "Opening URL http://127.0.0.1:1/x.css"))
        self.assertEqual(len(lines), 2)
        self.assertFalse(os.path.exists(self.path("out.docx")))


class RefusedAndHostilePages(HtmlTest):
    def test_css_that_cannot_be_minified_ends_the_run(self):
        html = "<style>p { color: red; } }</style><p>x</p>"
        self.write("out.docx", b"earlier")
        proc = self.convert(html)
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (101, b"", b""))
        with open(self.path("out.docx"), "rb") as f:
            self.assertEqual(f.read(), b"earlier")
        proc = self.convert(html, verbosity=3)
        self.assertEqual(proc.returncode, 101)
        self.assertIn(b"tavrolin: fatal error", proc.stderr)

    def test_pages_the_grammar_once_refused(self):
        cases = [
            ("<p>a <my-card>b</my-card> c</p>", ["a b c"]),
            ("<p>btree_<wbr>map</p>", ["btree_map"]),
            ("<table><colgroup><col></colgroup><tr><td>x</td></tr></table>", ["x"]),
            ('<svg xmlns:xlink="http://www.w3.org/1999/xlink"></svg><p>x</p>', ["x"]),
            # Script text is text (minified, as the pipeline minifies it).
            ("<p>x</p><script>if (a < b) go();</script>", ["x", "if(a<b)go()"]),
            ('<p xml:lang="en" @click="f()">x<o:p></o:p></p>', ["x"]),
            ("<p>a<noscript>b &lt; c</noscript></p><xmp><b>d</b></xmp>", ["ab < c", "<b>d</b>"]),
            # "</script>" is text in a "<!--<script" stretch.
            ('<p>a</p><script>var s = "<!--<script>"; var t = "</script>";</script><p>b</p>',
             ["a", 'var s="<!--<script>";var t="</script>";', "b"]),
            # noscript's text is read as it stands: a bare quote in a link target.
            ('<p>x</p><noscript><script></noscript><a href="></a>', ["x", "<script></noscript></script>"]),
        ]
        for html, texts in cases:
            with self.subTest(html=html):
                proc = self.convert(html)
                self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (0, b"", b""))
                self.assertEqual(docx_text(self.path("out.docx")), texts)

    def test_bytes_xml_cannot_hold(self):
        # Control bytes, NUL, noncharacters raw and as references, in text and attributes:
        # the parser replaces or drops them, and nothing XML cannot hold reaches the parts.
        html = ("<p>a&#xFFFF;b\x01c\x00d\x7fe\uffffz</p>"
                "<p title='x&#xFFFE;y' id='q&#xFFFE;'>f</p>").encode()
        proc = self.convert(html)
        self.assertEqual((proc.returncode, proc.stdout), (0, b""))
        texts = docx_text(self.path("out.docx"))
        self.assertEqual([t.replace("\ufffd", "") for t in texts], ["abcdez", "f"])
        self.assertIn("f", soffice_text(self.path("out.docx")))

    def test_references_past_31_bits(self):
        # gumbo's decoding wrapped: "a&" and a lost "b" here.
        proc = self.convert("<p>a&#xFFFFFFFF;b</p><p>c</p>")
        self.assertEqual((proc.returncode, proc.stdout), (0, b""))
        self.assertEqual(docx_text(self.path("out.docx")), ["a\ufffdb", "c"])

    def test_costly_markup_is_refused_before_parsing(self):
        # The parser took 40 s, 20 s and 500 MB on these.
        pages = {
            "100,000 attributes": "<p" + "".join(" a%d=1" % i for i in range(100000)) + ">x</p>",
            "2,000,000 repeated attributes": "<p" + " a" * 2000000 + ">x</p>",
            "200 formatting elements reopened in 8,000 paragraphs":
                "<p>" + "".join("<b id=i%d>" % i for i in range(200)) + "</p>" + "<p>x</p>" * 8000,
        }
        refused = re.compile(re.escape(line("ERROR", "tavrolin::parsers", "Problem parsing HTML content: elements "
                                            "nested or reopened too often to parse (stopped at byte ")[:-1]) +
                             rb"\d+ with \d+ open\)\n\Z")
        for what, html in pages.items():
            with self.subTest(what):
                self.write("page.html", html)
                proc = run(["-i", "page.html", "-o", "out.docx"], cwd=self.dir, timeout=30,
                           address_space=256 << 20)
                self.assertEqual(proc.returncode, 101)
                self.assertRegex(mask(proc.stdout), refused)
                self.assertFalse(os.path.exists(self.path("out.docx")))

    def test_a_page_too_long_for_the_parser_is_refused(self):
        # gumbo aborted the process at its billionth step (37 s, signal 6).
        with open(self.path("page.html"), "wb") as f:
            f.truncate(1100 << 20)  # sparse: a billion NUL characters
        proc = run(["-i", "page.html", "-o", "out.docx"], cwd=self.dir, timeout=300, address_space=4 << 30)
        self.assertEqual(proc.returncode, 101)
        self.assertEqual(mask(proc.stdout), line(
            "ERROR", "tavrolin::parsers", "Problem parsing HTML content: too long to parse: more than 999000000 "
            "characters and tags (a tag counts 3 besides its characters)"))
        self.assertFalse(os.path.exists(self.path("out.docx")))

    def test_invalid_utf8_is_repaired(self):
        proc = self.convert(b"<p>caf\xe9 \xff ok</p>", verbosity=1)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(mask(proc.stdout), line("WARN", "tavrolin::parsers",
                                                 "stream did not contain valid UTF-8. Try to transform it to UTF-8."))
        self.assertEqual(docx_text(self.path("out.docx")), ["caf\ufffd \ufffd ok"])

    def test_deep_nesting(self):
        for tag in ("div", "b", "span"):
            with self.subTest(tag=tag):
                html = ("<%s>" % tag) * 100000 + "deep" + ("</%s>" % tag) * 100000
                proc = self.convert(html)  # bounded by the run's own time-out
                self.assertIn(proc.returncode, (0, 101), proc.stderr[-2000:])
                if proc.returncode == 0:
                    self.assertEqual(docx_text(self.path("out.docx")), ["deep"])

    def test_large_page(self):
        # 50 MB; a tenth of it in the sanitizer build, where it would take minutes.
        size = (5 if SANITIZED else 50) * 1024 * 1024
        paragraph = '<p>Paragraph with <b>bold</b>, <i>italic</i> and <a href="#x">a link</a>.</p>\n'
        html = "<html><body>" + paragraph * (size // len(paragraph)) + "</body></html>"
        proc = self.convert(html)
        self.assertEqual(proc.returncode, 0, proc.stdout[-2000:])
        parts = read_parts(self.path("out.docx"))
        self.assertEqual(parts["word/document.xml"].count(b"<w:p>"), html.count("<p>"))


class DocumentationNobodyHereWrote(TempDirTest):
    """HTML pages of documentation that Debian packages install (scripts/install-deps.sh
    installs them for the tests), made by many generators, and a page LibreOffice exports
    from a DOCX: each converts, python-docx and LibreOffice open the result, and its text
    is the text LibreOffice reads from the page."""

    PAGES = [
        # Sphinx
        "/usr/share/doc/python-attr-doc/html/overview.html",
        "/usr/share/doc/python-attr-doc/html/examples.html",
        "/usr/share/doc/python-itsdangerous-doc/html/serializer.html",
        "/usr/share/doc/python-itsdangerous-doc/html/concepts.html",
        "/usr/share/doc/libfmt-doc/syntax.html",
        "/usr/share/doc/libfmt-doc/api.html",
        # Doxygen
        "/usr/share/doc/libjson-c-dev/html/json__object_8h.html",
        "/usr/share/doc/libjson-c-dev/html/index.html",
        "/usr/share/doc/libogg-dev/html/libogg/ogg_stream_state.html",
        # DocBook
        "/usr/share/doc/base-passwd/users-and-groups.html",
        "/usr/share/doc/ninja-build/manual.html",
        "/usr/share/doc/xtrans-dev/xtrans.html",
        "/usr/share/doc/fontconfig/fontconfig-user.html",
        "/usr/share/doc/valgrind/html/QuickStart.html",
        "/usr/share/doc/valgrind/html/FAQ.html",
        "/usr/share/doc/libxslt1-dev/html/tutorial/libxslttutorial.html",
        "/usr/share/doc/shared-mime-info/shared-mime-info-spec.html/x34.html",
        # gtk-doc
        "/usr/share/doc/libxslt1-dev/gtk-doc/html/libxslt/libxslt-functions.html",
        # Texinfo
        "/usr/share/doc/time/time.html",
        "/usr/share/doc/bc/bc.html",
        "/usr/share/doc/libffi8/html/Closure-Example.html",
        # Docutils
        "/usr/share/doc/python3/python-policy.html",
        # rustdoc
        "/usr/share/doc/cargo/doc/proc_macro2/struct.TokenStream.html",
        "/usr/share/doc/cargo/doc/proc_macro2/index.html",
        "/usr/share/doc/cargo/doc/quote/index.html",
        "/usr/share/doc/cargo/doc/quote/macro.quote.html",
        # AsciiDoc
        "/usr/share/doc/lua-cjson-dev/manual.html",
        # Written by hand or by a project's own script
        "/usr/share/doc/zlib1g-dev/examples/zlib_how.html",
        "/usr/share/doc/libre2-9/syntax.html",
        "/usr/share/doc/libjs-underscore/index.html",
        "/usr/share/doc/libogg-dev/html/framing.html",
        "/usr/share/doc/gcc-12-base/NEWS.html",
        "/usr/share/doc/libxslt1-dev/html/EXSLT/exslt.html",
    ]

    @staticmethod
    def word_characters(text):
        return re.sub(r"\W+", "", text)

    def libreoffice_page(self):
        """A DOCX made with python-docx, exported to HTML by LibreOffice."""
        import docx  # python3-docx
        document = docx.Document()
        document.add_heading("Quarterly report", 0)
        document.add_heading("Summary", level=1)
        p = document.add_paragraph("Sales rose by ")
        p.add_run("twelve percent").bold = True
        p.add_run(" in the third quarter; costs ")
        p.add_run("fell").italic = True
        p.add_run(" \u2014 gr\u00f6\u00dfer als erwartet, a < b & c > d.")
        document.add_paragraph("First point", style="List Bullet")
        document.add_paragraph("Step one", style="List Number")
        table = document.add_table(rows=2, cols=2)
        for r in range(2):
            for c in range(2):
                table.cell(r, c).text = "cell %d%d" % (r, c)
        document.add_heading("Details", level=2)
        document.add_paragraph("The end.")
        os.mkdir(self.path("exported"))
        document.save(self.path("exported", "report.docx"))
        return soffice_batch([self.path("exported", "report.docx")], "html", self.path("exported"))[0]

    def test_each_page_converts_and_reads_as_libreoffice_reads_it(self):
        missing = [p for p in self.PAGES if not os.path.isfile(p)]
        self.assertEqual(missing, [], "pages that scripts/install-deps.sh test installs")
        pages = self.PAGES + [self.libreoffice_page()]
        # The pages under names of their own, for LibreOffice's outputs not to meet.
        for folder in ("pages", "docx", "page-texts", "docx-texts"):
            os.mkdir(self.path(folder))
        links = []
        for n, page in enumerate(pages):
            links.append(self.path("pages", "p%d.html" % n))
            os.symlink(page, links[-1])
        outputs = [self.path("docx", "p%d.docx" % n) for n in range(len(pages))]

        def convert(n):
            # A local page's sheets are read relative to the working folder.
            return run(["-i", os.path.basename(pages[n]), "-o", outputs[n]], cwd=os.path.dirname(pages[n]))
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            procs = list(pool.map(convert, range(len(pages))))
        for page, proc in zip(pages, procs):
            self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (0, b"", b""), page)

        import docx  # python3-docx
        for page, out in zip(pages, outputs):
            self.assertTrue(any(p.text.strip() for p in docx.Document(out).paragraphs), page)

        # LibreOffice reads the pages and the documents, each set in one run of its own.
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            page_texts, docx_texts = pool.map(
                lambda job: soffice_batch(job[0], "txt:Text", job[1]),
                [(links, self.path("page-texts")), (outputs, self.path("docx-texts"))])

        # Table cells and list items run together here where LibreOffice puts them on lines
        # of their own, and LibreOffice writes list labels of its own: so every line of its
        # reading of the page, labels and all but word characters left out, must be found
        # in ours, and the two texts must be about as long.
        label = re.compile(r"^\s*(?:[\u2022\u25e6\u25aa\u2013-]|\d+(?:\.\d+)*\.|[A-Za-z]\.)\s")
        for page, page_text, docx_text in zip(pages, page_texts, docx_texts):
            with self.subTest(page=page):
                with open(page_text, encoding="utf-8-sig") as f:
                    theirs = f.read()
                with open(docx_text, encoding="utf-8-sig") as f:
                    ours = self.word_characters(f.read())
                lines = [self.word_characters(label.sub("", line)) for line in theirs.splitlines()]
                lines = [line for line in lines if line]
                self.assertTrue(lines)
                found = [line for line in lines if line in ours]
                self.assertGreaterEqual(len(found) / len(lines), 0.99)
                ratio = len(ours) / len(self.word_characters(theirs))
                self.assertTrue(0.98 <= ratio <= 1.02, ratio)


if __name__ == "__main__":
    main()
