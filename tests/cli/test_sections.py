"""JSON data file sections (design, layout, properties, settings) applied by the default
action, read back with python-docx and LibreOffice."""
import datetime
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import line  # noqa: E402

PYDOCX_TEMPLATE = harness.document("word-default.docx")
SECTIONS_TEMPLATE = harness.document("sections.docx")
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
TRICKY = "A & B <c> \"q\" 'a'"
TRICKY_ESCAPED = "A &amp; B &lt;c&gt; &quot;q&quot; 'a'"
STAMP_TEXT = re.compile(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d")


def info(target, message):
    return line("INFO", target, message)


class Sections(harness.TempDirTest):
    def apply(self, data, template=None, verbosity=0, out="out.docx"):
        """Runs the default action with one data file; gives (output, masked stdout, data path)."""
        args = ["-o", self.path(out)]
        path = None
        if data is not None:
            path = self.write("data.json", data if isinstance(data, str) else json.dumps(data))
            args += ["-d", path]
        if template:
            args += ["-t", template]
        if verbosity:
            args.append("-" + "v" * verbosity)
        r = harness.run(args, cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return self.path(out), harness.mask(r.stdout), path

    def baseline(self, template=None):
        out, _, _ = self.apply(None, template, out="baseline.docx")
        return harness.read_parts(out)

    def lines_around(self, template, data_path, out, handler_lines=b""):
        """The -vv output of a run with one data file: the lines of a run without it (the
        template loading's own), then the data file's lines, then the save line."""
        _, stdout, _ = self.apply(None, template, verbosity=2, out="lines.docx")
        save = info("tavrolin", "Save DOCX as " + self.path("lines.docx"))
        self.assertTrue(stdout.endswith(save), stdout)
        return (stdout[:-len(save)] + info("tavrolin::parsers", "Parse JSON: " + data_path)
                + handler_lines + info("tavrolin", "Save DOCX as " + out))

    def page_sizes(self, docx_path):
        """Page sizes in points of every page LibreOffice lays out."""
        outdir = self.path("pdf")
        os.makedirs(outdir, exist_ok=True)
        pdf = harness.soffice(docx_path, "pdf", outdir)
        text = subprocess.run(["pdfinfo", "-f", "1", "-l", "100", pdf], capture_output=True,
                              text=True, check=True).stdout
        return [(float(w), float(h)) for w, h in
                re.findall(r"Page +\d+ size: +([\d.]+) x ([\d.]+) pts", text)]

    def assertSizes(self, sizes, twips_w, twips_h, count=None):
        self.assertTrue(sizes)
        if count is not None:
            self.assertEqual(len(sizes), count)
        for w, h in sizes:
            self.assertAlmostEqual(w, twips_w / 20, delta=1)
            self.assertAlmostEqual(h, twips_h / 20, delta=1)

    # ---- info lines ---------------------------------------------------------------------

    def test_info_lines_at_vv_are_exact(self):
        data = {
            "template": {},
            "settings": {"view": "web", "lang": "de-DE", "proof_state": "clean", "zoom": 5},
            "properties": {"title": TRICKY, "app_version": TRICKY, "revision": 2,
                           "auto_modified_at": "TRUE", "auto_created_at": True,
                           "creator": None},
            "layout": {"width": 12000, "height": "16000", "margins": {"top": 1},
                       "orientation": "landscape", "columns": {}, "size": "A3"},
            "design": {"page": {"color": "FF0000", "borders": {}}},
        }
        out, stdout, path = self.apply(data, verbosity=2)
        h = "tavrolin::handlers"
        expected = self.lines_around(None, path, out, (
            info(h, "Set page borders.") + info(h, "Set page color: FF0000")
            + info(h, "Set layout size: A3") + info(h, "Set page columns.")
            + info(h, "Set layout orientation: landscape") + info(h, "Set layout margins.")
            + info(h, "Set layout height: 16000") + info(h, "Set layout width: 12000")
            + info(h, "Set auto created date value: S")
            + info(h, "Set auto updated date value: S")
            + info(h, "Set app version: " + TRICKY)
            + info(h, "Set revision: 2")
            + info(h, "Set title: " + TRICKY_ESCAPED)
            + info(h, "Set lang: de-DE") + info(h, "Set proof state: clean")
            + info(h, "Set view: web")))
        self.assertTrue(expected.startswith(info("tavrolin", "tavrolin version: 1.1.0")))
        self.assertEqual(STAMP_TEXT.sub(b"S", stdout), expected)

    def test_nothing_written_without_v(self):
        _, stdout, _ = self.apply({"properties": {"title": "x"}, "layout": {"size": "A4"}})
        self.assertEqual(stdout, b"")

    # ---- sections that do nothing -----------------------------------------------------------

    def test_wrong_types_nulls_and_empty_objects_change_nothing(self):
        cases = [
            [], 5, {}, {"config": {"x": 1}},
            {"design": "x", "layout": 5, "properties": [1], "settings": True, "template": "t"},
            {"design": None, "layout": None, "properties": None, "settings": None, "template": None},
            {"design": {}, "layout": {}, "properties": {}, "settings": {}, "template": {}},
            {"design": {"borders": {}, "color": "FF0000", "page": None}},
            {"design": {"page": {"borders": None, "color": None}}},
            {"layout": {"size": None, "columns": None, "margins": None, "width": None}},
            {"properties": {"title": None, "auto_created_at": False, "auto_modified_at": "yes",
                            "Title": "x"}},
            {"settings": {"view": None, "View": "web"}},
            {"template": {"remove_placeholders": "TRUE", "replace_images": []}},
        ]
        for template in (None, PYDOCX_TEMPLATE):
            base = self.baseline(template)
            for data in cases:
                with self.subTest(template=template, data=data):
                    out, stdout, path = self.apply(data, template, verbosity=2)
                    self.assertEqual(harness.read_parts(out), base)
                    self.assertEqual(stdout, self.lines_around(template, path, out))

    def test_untouched_parts_stay_as_they_were(self):
        touched = {
            "properties": ({"title": "T", "app_version": "9"}, {"docProps/core.xml", "docProps/app.xml"}),
            "layout": ({"size": "legal", "columns": {"number": 2}}, {"word/document.xml"}),
            "settings": ({"view": "web", "lang": "de-DE"}, {"word/settings.xml", "word/styles.xml"}),
            "design": ({"page": {"color": "00FF00"}}, {"word/document.xml", "word/settings.xml"}),
        }
        for template in (PYDOCX_TEMPLATE, SECTIONS_TEMPLATE):
            base = self.baseline(template)
            for key, (section, parts) in touched.items():
                with self.subTest(template=template, key=key):
                    out, _, _ = self.apply({key: section}, template)
                    got = harness.read_parts(out)
                    self.assertEqual(got.keys(), base.keys())
                    changed = {name for name in got if got[name] != base[name]}
                    # A part may come back byte-identical when it already was in normal form.
                    self.assertTrue(changed and changed <= parts, changed)

    def test_edited_part_keeps_its_other_elements(self):
        base = self.baseline(PYDOCX_TEMPLATE)
        out, _, _ = self.apply({"properties": {"title": "New"}}, PYDOCX_TEMPLATE)
        before = ET.fromstring(base["docProps/core.xml"])
        after = ET.fromstring(harness.read_parts(out)["docProps/core.xml"])
        dc_title = "{http://purl.org/dc/elements/1.1/}title"
        self.assertEqual(after.find(dc_title).text, "New")
        strip = lambda root: [(e.tag, e.attrib, e.text) for e in root if e.tag != dc_title]
        self.assertEqual(strip(after), strip(before))
        # The title keeps its place among the other properties.
        self.assertEqual([e.tag for e in after], [e.tag for e in before])

    # ---- properties -----------------------------------------------------------------------------

    def test_core_properties_read_back_with_python_docx(self):
        import docx
        data = {"properties": {
            "title": TRICKY, "subject": "Sub & ject", "creator": "Ada <L>", "keywords": "k1, k2",
            "description": "d'escr", "last_modified_by": "Bob", "revision": 7,
            "category": "Cat", "content_status": "Final", "auto_created_at": "true",
            "auto_modified_at": True, "app_version": "16.0000"}}
        for template in (PYDOCX_TEMPLATE, SECTIONS_TEMPLATE, None):
            with self.subTest(template=template):
                start = datetime.datetime.utcnow().replace(microsecond=0)
                out, _, _ = self.apply(data, template)
                end = datetime.datetime.utcnow()
                props = docx.Document(out).core_properties
                self.assertEqual(props.title, TRICKY)
                self.assertEqual(props.subject, "Sub & ject")
                self.assertEqual(props.author, "Ada <L>")
                self.assertEqual(props.keywords, "k1, k2")
                self.assertEqual(props.comments, "d'escr")
                self.assertEqual(props.last_modified_by, "Bob")
                self.assertEqual(props.revision, 7)
                self.assertEqual(props.category, "Cat")
                self.assertEqual(props.content_status, "Final")
                for stamp in (props.created, props.modified):
                    self.assertTrue(start <= stamp.replace(tzinfo=None) <= end, (start, stamp, end))
                app = ET.fromstring(harness.read_parts(out)["docProps/app.xml"])
                ns = "{http://schemas.openxmlformats.org/officeDocument/2006/extended-properties}"
                self.assertEqual(app.find(ns + "AppVersion").text, "16.0000")

    def test_missing_property_and_settings_parts_are_skipped(self):
        for name, section, part in (
                ("no-core-properties.docx", {"properties": {"title": "T"}}, "docProps/core.xml"),
                ("no-settings.docx", {"settings": {"view": "web"}}, "word/settings.xml")):
            with self.subTest(name=name):
                template = harness.document(name)
                base = self.baseline(template)
                out, _, _ = self.apply(section, template)
                got = harness.read_parts(out)
                self.assertNotIn(part, got)
                self.assertEqual(got, base)

    # ---- layout -------------------------------------------------------------------------------

    def test_size_writes_every_section(self):
        import docx
        from docx.enum.section import WD_ORIENT
        out, _, _ = self.apply({"layout": {"size": "legal-landscape", "margins": {"top": 999}}},
                               SECTIONS_TEMPLATE)
        sections = docx.Document(out).sections
        self.assertEqual(len(sections), 5)
        for s in sections:
            self.assertEqual((s.page_width.twips, s.page_height.twips), (20160, 12240))
            self.assertEqual(s.orientation, WD_ORIENT.LANDSCAPE)
            self.assertEqual((s.top_margin.twips, s.right_margin.twips, s.bottom_margin.twips,
                              s.left_margin.twips), (999, 1417, 1701, 1417))
            self.assertEqual((s.header_distance.twips, s.footer_distance.twips, s.gutter.twips),
                             (708, 708, 0))
        self.assertSizes(self.page_sizes(out), 20160, 12240)

    def test_sizes_in_libreoffice_and_python_docx(self):
        import docx
        from docx.enum.section import WD_ORIENT
        cases = [
            (None, {"size": "A3-landscape"}, (23814, 16839), WD_ORIENT.LANDSCAPE),
            (PYDOCX_TEMPLATE, {"size": "A3"}, (16839, 23814), WD_ORIENT.PORTRAIT),
            # The later keys override the size.
            (PYDOCX_TEMPLATE, {"size": "A4", "orientation": "landscape", "width": 16838,
                               "height": "11906"}, (16838, 11906), WD_ORIENT.LANDSCAPE),
            # Unknown names (case counts) are A4.
            (None, {"size": "Letter"}, (11906, 16838), WD_ORIENT.PORTRAIT),
        ]
        for template, layout, (w, h), orient in cases:
            with self.subTest(layout=layout):
                out, _, _ = self.apply({"layout": layout}, template)
                section = docx.Document(out).sections[-1]
                self.assertEqual((section.page_width.twips, section.page_height.twips), (w, h))
                self.assertEqual(section.orientation, orient)
                if layout.get("size") == "A3":
                    self.assertEqual((section.top_margin.twips, section.bottom_margin.twips),
                                     (1427, 1417))
                self.assertSizes(self.page_sizes(out), w, h)

    def test_columns(self):
        out, _, _ = self.apply({"layout": {"columns": {"space": 360, "columns": [
            {"width": 3000, "space": 360}, {"width": 5000, "space": 0}]}}}, SECTIONS_TEMPLATE)
        root = ET.fromstring(harness.read_parts(out)["word/document.xml"])
        cols = root.findall(".//" + W + "sectPr/" + W + "cols")
        self.assertEqual(len(cols), 5)
        for c in cols:
            self.assertEqual(c.get(W + "num"), "2")
            self.assertEqual(c.get(W + "space"), "360")
            self.assertEqual(c.get(W + "equalWidth"), "0")
            self.assertEqual([(x.get(W + "w"), x.get(W + "space")) for x in c],
                             [("3000", "360"), ("5000", "0")])
        harness.soffice_text(out)  # LibreOffice still opens it

    def test_two_hundred_thousand_columns_finish(self):
        # Each column used to parse and write the whole growing part again: 20,000 took
        # 21 s and 200,000 did not finish in half an hour. The timeout only catches that.
        n = 200000
        data = {"layout": {"columns": {"columns": [{"width": i, "space": i % 7} for i in range(n)]}}}
        path = self.write("data.json", json.dumps(data))
        out = self.path("out.docx")
        r = harness.run(["-d", path, "-o", out, "-vvv"], cwd=self.dir, timeout=300)
        self.assertEqual(r.returncode, 0)
        inserts = [l for l in harness.mask(r.stdout).splitlines(keepends=True)
                   if b"(insert_xml_content input)" in l]
        self.assertEqual(inserts[::49999], [
            line("DEBUG", "tavrolin::xml", '(insert_xml_content input) content: <w:col w:w="%d" '
                 'w:space="%d"/> position: append tag_target: //w:sectPr/w:cols' % (i, i % 7))
            for i in range(0, n, 49999)])
        self.assertEqual(len(inserts), n)
        document = harness.read_parts(out)["word/document.xml"].decode()
        cols = "".join('<w:col w:w="%d" w:space="%d"/>' % (i, i % 7) for i in range(n))
        self.assertIn('<w:cols w:space="708" w:num="%d" w:equalWidth="0">%s</w:cols>' % (n, cols),
                      document)

    # ---- design ---------------------------------------------------------------------------------

    def test_page_borders_and_color(self):
        data = {"design": {"page": {"color": "FFFF00", "borders": {
            "display": "allPages", "color": "FF0000", "border_left": {"style": "double"}}}}}
        for template in (SECTIONS_TEMPLATE, None):
            with self.subTest(template=template):
                out, _, _ = self.apply(data, template)
                out2 = self.path("twice.docx")
                r = harness.run(["-t", out, "-d", self.path("data.json"), "-o", out2])
                self.assertEqual(r.returncode, 0, r.stdout)
                parts = harness.read_parts(out2)
                root = ET.fromstring(parts["word/document.xml"])
                for sect in root.iter(W + "sectPr"):
                    names = [c.tag for c in sect]
                    self.assertEqual(names.count(W + "pgBorders"), 1)
                    self.assertEqual(names[names.index(W + "pgMar") + 1], W + "pgBorders")
                    borders = sect.find(W + "pgBorders")
                    self.assertEqual(borders.get(W + "display"), "allPages")
                    self.assertEqual([(s.tag, s.get(W + "color"), s.get(W + "val")) for s in borders],
                                     [(W + "top", "FF0000", "single"), (W + "right", "FF0000", "single"),
                                      (W + "bottom", "FF0000", "single"), (W + "left", "FF0000", "double")])
                backgrounds = root.findall(W + "background")
                self.assertEqual([b.get(W + "color") for b in backgrounds], ["FFFF00"])
                settings = ET.fromstring(parts["word/settings.xml"])
                self.assertEqual(len(settings.findall(W + "displayBackgroundShape")), 1)
                text = harness.soffice_text(out2)
                if template:
                    self.assertIn("Section 5 paragraph.", text)

    # ---- settings -------------------------------------------------------------------------------

    def test_settings_and_values_with_markup_characters(self):
        data = {"settings": {"view": TRICKY, "lang": TRICKY, "proof_state": "clean",
                             "update_fields": True, "decimal_symbol": ","},
                "design": {"page": {"color": TRICKY}},
                "layout": {"orientation": TRICKY}}
        for template in (PYDOCX_TEMPLATE, None):
            with self.subTest(template=template):
                out, _, _ = self.apply(data, template)
                parts = harness.read_parts(out)
                settings = ET.fromstring(parts["word/settings.xml"])
                self.assertEqual(settings.find(W + "view").get(W + "val"), TRICKY)
                self.assertEqual(settings.find(W + "themeFontLang").get(W + "val"), TRICKY)
                self.assertEqual(settings.find(W + "updateFields").get(W + "val"), "true")
                self.assertEqual(settings.find(W + "decimalSymbol").get(W + "val"), ",")
                proof = settings.find(W + "proofState")
                self.assertEqual((proof.get(W + "spelling"), proof.get(W + "grammar")),
                                 ("clean", "clean"))
                styles = ET.fromstring(parts["word/styles.xml"])
                for lang in styles.find(W + "docDefaults").iter(W + "lang"):
                    self.assertEqual([lang.get(W + a) for a in ("val", "bidi", "eastAsia")],
                                     [TRICKY] * 3)
                document = ET.fromstring(parts["word/document.xml"])
                self.assertEqual(document.find(W + "background").get(W + "color"), TRICKY)
                for size in document.iter(W + "pgSz"):
                    self.assertEqual(size.get(W + "orient"), TRICKY)
                # A second run over the output takes the update paths: still the same text.
                r = harness.run(["-t", out, "-d", self.path("data.json"), "-o", self.path("again.docx")])
                self.assertEqual(r.returncode, 0, r.stdout)
                again = harness.read_parts(self.path("again.docx"))
                self.assertEqual(again["word/settings.xml"], parts["word/settings.xml"])
                self.assertEqual(again["word/document.xml"], parts["word/document.xml"])


if __name__ == "__main__":
    harness.main()
