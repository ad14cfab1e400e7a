"""The complete data file of examples/order end to end: its template made by the example's
own script, filled by the built binary and read back section by section (package XML,
python-docx), then converted through the converter its config names. The README shows
the same file: the copy there must not drift from it."""
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

EXAMPLE = os.path.join(harness.SOURCE, "examples", "order")
DATA = os.path.join(EXAMPLE, "order.json")
README = os.path.join(harness.SOURCE, "README.md")
BLOCK_START = "<!-- examples/order/order.json: the tests compare this copy with the file -->"
BLOCK_END = "<!-- end of examples/order/order.json -->"
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
W14 = "{http://schemas.microsoft.com/office/word/2010/wordml}"


def attributes(element):
    """The element's w: attributes by local name."""
    return {name[len(W):]: value for name, value in element.attrib.items() if name.startswith(W)}


def readme_copy():
    """The indented code block between the README's two markers, unindented."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    start, end = text.find(BLOCK_START), text.find(BLOCK_END)
    if start < 0 or end < start:
        raise AssertionError("README.md has no block between the markers of order.json")
    lines = text[start + len(BLOCK_START):end].strip("\n").split("\n")
    for line in lines:
        if line and not line.startswith("    "):
            raise AssertionError("not part of the indented block: " + repr(line))
    return "\n".join(line[4:] for line in lines) + "\n"


class OrderExample(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tavrolin-order-")
        subprocess.run([sys.executable, os.path.join(EXAMPLE, "make_order_template.py"), cls.dir],
                       check=True, capture_output=True)
        cls.before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        cls.result = harness.run(["-t", "order.docx", "-d", DATA, "-o", "order-filled.docx"], cwd=cls.dir)
        cls.after = datetime.datetime.now(datetime.timezone.utc)
        cls.out = os.path.join(cls.dir, "order-filled.docx")
        cls.parts = harness.read_parts(cls.out) if cls.result.returncode == 0 else {}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def xml(self, part):
        return ET.fromstring(self.parts[part])

    def test_readme_shows_the_file_as_it_is(self):
        with open(DATA, encoding="utf-8") as f:
            self.assertEqual(readme_copy(), f.read())

    def test_runs_silently(self):
        self.assertEqual((self.result.returncode, self.result.stdout, self.result.stderr), (0, b"", b""))

    def test_design_and_layout(self):
        body = self.xml("word/document.xml")
        sect = body.find(W + "body/" + W + "sectPr")
        # The size writes the whole A4 preset; the margins given override four of them.
        self.assertEqual(attributes(sect.find(W + "pgSz")), {"w": "11906", "h": "16838", "orient": "portrait"})
        self.assertEqual(attributes(sect.find(W + "pgMar")), {
            "top": "1134", "right": "1418", "bottom": "1134", "left": "1418",
            "header": "708", "footer": "708", "gutter": "0"})
        self.assertEqual(attributes(sect.find(W + "cols")), {"space": "720", "num": "1"})
        borders = sect.find(W + "pgBorders")
        self.assertEqual(attributes(borders), {"offsetFrom": "page"})
        self.assertEqual([(side.tag[len(W):], attributes(side)) for side in borders], [
            (side, {"color": "1F4E79", "space": "24", "sz": sz, "val": style})
            for side, sz, style in [("top", "8", "single"), ("right", "8", "single"),
                                    ("bottom", "12", "double"), ("left", "8", "single")]])
        self.assertEqual(attributes(body.find(W + "background")), {"color": "FFFDF5"})
        self.assertIsNotNone(self.xml("word/settings.xml").find(W + "displayBackgroundShape"))

    def test_properties_and_settings(self):
        import docx
        core = docx.Document(self.out).core_properties
        self.assertEqual((core.title, core.subject, core.author, core.keywords),
                         ("Order confirmation 1843-017", "Order 1843-017", "Lovelace & Babbage Ltd",
                          "order, engine"))
        for stamp in (core.created, core.modified):
            self.assertTrue(self.before <= stamp.replace(tzinfo=datetime.timezone.utc) <= self.after, stamp)
        settings = self.xml("word/settings.xml")
        self.assertEqual(settings.find(W + "themeFontLang").get(W + "val"), "en-GB")
        proof = settings.find(W + "proofState")
        self.assertEqual((proof.get(W + "spelling"), proof.get(W + "grammar")), ("clean", "clean"))
        lang = self.xml("word/styles.xml").find(W + "docDefaults//" + W + "lang")
        self.assertEqual([lang.get(W + a) for a in ("val", "eastAsia", "bidi")], ["en-GB"] * 3)

    def test_template(self):
        import docx
        d = docx.Document(self.out)
        section = d.sections[0]
        # The headers-only item runs first, so the letterhead keeps its capitals.
        self.assertEqual(section.header.paragraphs[0].text, "LOVELACE & BABBAGE LTD")
        self.assertEqual(section.footer.paragraphs[0].text, "Lovelace & Babbage Ltd \u00b7 12 Analytical Row, London")
        self.assertEqual([p.text for p in d.paragraphs], [
            "London, 10 December 1843", "Dear Ada Lovelace,", "Thank you for your order 1843-017. It includes:",
            "Difference engine, model 2", "crank handle", "spare gears", "Punched cards",
            " Paid", " Gift wrap", "", "Yours sincerely,", "Charles Babbage"])
        levels = [(p.text, p._p.xpath("./w:pPr/w:numPr/w:ilvl/@w:val")) for p in d.paragraphs[3:7]]
        self.assertEqual(levels, [("Difference engine, model 2", ["0"]), ("crank handle", ["1"]),
                                  ("spare gears", ["1"]), ("Punched cards", ["0"])])
        self.assertEqual([[c.text for c in r.cells] for r in d.tables[0].rows], [
            ["Item", "Quantity", "Amount"], ["Engine", "1", "£ 1,200"], ["Cards", "500", "£ 35"],
            ["Delivery", "1", "£ 40"]])
        body = self.xml("word/document.xml")
        (control,) = body.iter(W + "sdt")
        self.assertEqual(control.find(".//" + W14 + "checked").get(W14 + "val"), "1")
        self.assertEqual(control.find(W + "sdtContent/" + W + "r/" + W + "t").text, "\u2612")
        (field,) = body.iter(W + "ffData")
        self.assertEqual(field.find(W + "checkBox/" + W + "default").get(W + "val"), "0")
        # remove_placeholders took ${note}; the checkboxes' names were emptied when set.
        for name, data in self.parts.items():
            if name.endswith(".xml"):
                self.assertNotIn(b"${", data, name)

    def test_transform_converts_the_result_with_its_config(self):
        r = harness.run(["-a", "transform", "-i", "order-filled.docx", "-d", DATA, "-o", "pdf/order.pdf", "-vv"],
                        cwd=self.dir, env=harness.converter_env(self.dir), timeout=300)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn(harness.line("INFO", "tavrolin::handlers", "LibreOffice path: soffice, extension: pdf"),
                      harness.mask(r.stdout))
        pdf = os.path.join(self.dir, "pdf", "order-filled.pdf")
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
        (size,) = re.findall(r"Page size: +([\d.]+) x ([\d.]+) pts", info)
        for points, twips in zip(size, (11906, 16838)):  # A4
            self.assertAlmostEqual(float(points), twips / 20, delta=1)
        text = harness.pdf_text(pdf)
        for expected in ("LOVELACE & BABBAGE LTD", "Dear Ada Lovelace,", "crank handle", "Delivery"):
            self.assertIn(expected, text)


if __name__ == "__main__":
    harness.main()
