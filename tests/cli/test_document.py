"""End-to-end tests of the document object: opening templates (main part recovery,
placeholder repair), the style and placeholder listings, and default runs read back by
python-docx and LibreOffice."""
import json
import os
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

WORD_DEFAULT = harness.document("word-default.docx")  # python-docx's Word-written template
KINDS = ["comments", "document", "endnotes", "footers", "footnotes", "headers"]
MAIN_TYPE = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"


def variables(**lists):
    """The get_variables line for the given non-empty kinds."""
    return (json.dumps({k: lists.get(k, []) for k in KINDS}, separators=(",", ":"),
                       ensure_ascii=False) + "\n").encode()


class Listings(harness.TempDirTest):
    def listing(self, action, template=None):
        args = ["-a", action] + (["-t", template] if template else [])
        r = harness.run(args)
        self.assertEqual((r.returncode, r.stderr), (0, b""), r.stdout)
        return r.stdout

    def test_built_in_template(self):
        self.assertEqual(
            self.listing("get_styles"),
            b'{"character":["DefaultParagraphFont","Heading1Char","Heading2Char","Heading3Char",'
            b'"Heading4Char","Heading5Char","Heading6Char","Hyperlink"],"paragraph":["Normal",'
            b'"Heading1","Heading2","Heading3","Heading4","Heading5","Heading6"],'
            b'"table":["TableNormal"]}\n')
        self.assertEqual(self.listing("get_variables"), variables())
        self.assertEqual(self.listing("get_variables", "defaultbasetemplate"), variables())

    def test_written_templates_with_split_placeholders(self):
        cases = {
            "invoice.docx": variables(
                document=["invoice_no", "name", "qty", "price", "item", "notes"],
                footers=["footer_note"], headers=["company"]),
            "letter.docx": variables(document=[
                "first_name", "last_name", "order_id", "ship_date", "item", "qty", "bullet",
                "total", "signature"]),
            "report.docx": variables(document=[
                "title", "customer", "author", "date", "author", "name", "price"]),
            "headers-footers.docx": variables(),
        }
        for name, expected in cases.items():
            with self.subTest(name):
                self.assertEqual(self.listing("get_variables", harness.document(name)),
                                 expected)

    def test_styles_of_word_templates(self):
        w = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
        for template in [WORD_DEFAULT, harness.document("styles.docx")]:
            with self.subTest(template):
                root = ET.fromstring(harness.read_parts(template)["word/styles.xml"])
                expected = {t: [s.get(w + "styleId") for s in root.iter(w + "style")
                                if s.get(w + "type") == t]
                            for t in ["character", "paragraph", "table"]}
                self.assertTrue(all(expected.values()))
                self.assertEqual(json.loads(self.listing("get_styles", template)), expected)

    def test_template_without_styles_part(self):
        self.assertEqual(self.listing("get_styles", harness.document("no-styles.docx")), b"{}\n")

    def test_part_store_debug_lines(self):
        r = harness.run(["-vvv", "-a", "get_styles"])
        self.assertEqual(r.returncode, 0)
        target = b" tavrolin::structures "
        lines = [line.split(target, 1)[1] for line in harness.mask(r.stdout).splitlines()
                 if target in line]
        walk = []
        for kind in KINDS:
            walk += [b"Get content by content type: " + kind.encode(),
                     b"Get content: [Content_Types].xml"]
            if kind == "document":
                walk += [b"Get content: word/document.xml", b"Add content: word/document.xml"]
        self.assertEqual(lines, [b"Get content: word/document.xml"] + walk +
                         [b"Get content: word/styles.xml"])


class RenamedMainPart(harness.TempDirTest):
    """A template whose main part is word/invoice.xml, not word/document.xml."""

    def renamed_template(self):
        parts = harness.read_parts(harness.document("invoice.docx"))
        parts["word/invoice.xml"] = parts.pop("word/document.xml")
        parts["word/_rels/invoice.xml.rels"] = parts.pop("word/_rels/document.xml.rels")
        parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
            b"/word/document.xml", b"/word/invoice.xml")
        parts["_rels/.rels"] = parts["_rels/.rels"].replace(b"word/document.xml",
                                                            b"word/invoice.xml")
        path = self.path("renamed.docx")
        harness.make_docx(path, parts)
        return path, parts

    def test_listing_and_default_run_recover_the_main_part(self):
        tpl, original = self.renamed_template()
        r = harness.run(["-vv", "-a", "get_variables", "-t", tpl])
        self.assertEqual(r.returncode, 0, r.stdout)
        out = harness.mask(r.stdout)
        self.assertIn(harness.line("INFO", "tavrolin::xml",
                                   "document.xml not found, generate it from existing content:"),
                      out)
        self.assertTrue(out.endswith(variables(
            document=["invoice_no", "name", "qty", "price", "item", "notes"],
            footers=["footer_note"], headers=["company"])), out)

        r = harness.run(["-t", tpl, "-o", self.path("out.docx")])
        self.assertEqual((r.returncode, r.stdout), (0, b""))
        saved = harness.read_parts(self.path("out.docx"))
        self.assertNotIn("word/invoice.xml", saved)
        self.assertNotIn("word/_rels/invoice.xml.rels", saved)
        self.assertEqual(saved["word/_rels/document.xml.rels"],
                         original["word/_rels/invoice.xml.rels"])
        self.assertEqual(saved["[Content_Types].xml"],
                         original["[Content_Types].xml"].replace(b"/word/invoice.xml",
                                                                 b"/word/document.xml"))
        self.assertIn(b"${invoice_no}", saved["word/document.xml"])
        # The package relationship follows the part, so real readers find it.
        self.assertEqual(saved["_rels/.rels"], original["_rels/.rels"].replace(
            b"word/invoice.xml", b"word/document.xml"))
        import docx
        d = docx.Document(self.path("out.docx"))
        self.assertEqual(d.paragraphs[0].text, "Invoice ${invoice_no}")
        self.assertIn("${company}", d.sections[0].header.paragraphs[0].text)
        self.assertIn("Invoice ${invoice_no}\n", harness.soffice_text(self.path("out.docx")))

    def test_named_main_part_missing(self):
        parts = harness.read_parts(harness.document("invoice.docx"))
        del parts["word/document.xml"]
        tpl = self.path("t.docx")
        harness.make_docx(tpl, parts)
        r = harness.run(["-a", "get_variables", "-t", tpl])
        self.assertEqual((r.returncode, r.stdout), (0, variables(
            footers=["footer_note"], headers=["company"])))


class DefaultRuns(harness.TempDirTest):
    @classmethod
    def setUpClass(cls):
        # LibreOffice wrote both: placeholders typed with formatting changes inside them,
        # in the body, a header and a footer (typed.fodt), and in a table (web.html).
        cls.fodt_docx = harness.document("typed.docx")
        cls.html_docx = harness.document("web.docx")

    def default_run(self, template):
        out = self.path("out.docx")
        r = harness.run(["-t", template, "-o", out])
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        return out

    def test_templates_written_by_libreoffice(self):
        r = harness.run(["-a", "get_variables", "-t", self.fodt_docx])
        self.assertEqual((r.returncode, r.stdout), (0, variables(
            document=["name", "amount", "gr\u00fc\u00dfe", "plain", "name"],
            endnotes=["signer"], footers=["foot"], footnotes=["source"], headers=["header_name"])))
        r = harness.run(["-a", "get_variables", "-t", self.html_docx])
        self.assertEqual((r.returncode, r.stdout), (0, variables(
            document=["ref", "client", "cell"])))

        out = self.default_run(self.fodt_docx)
        import docx
        d = docx.Document(out)
        self.assertEqual([p.text for p in d.paragraphs],
                         ["Dear ${name}, total ${amount}.",
                          "Unicode ${gr\u00fc\u00dfe} and a plain ${plain}, again ${name}.",
                          "Notes and."])
        section = d.sections[0]
        self.assertEqual([p.text for p in section.header.paragraphs], ["Head ${header_name}"])
        self.assertEqual([p.text for p in section.footer.paragraphs], ["Page ${foot}"])
        parts = harness.read_parts(out)
        for part, text in [("word/footnotes.xml", "See ${source}."),
                           ("word/endnotes.xml", "Signed ${signer}")]:
            self.assertIn(">%s</w:t>" % text, parts[part].decode())
        text = harness.soffice_text(out)
        self.assertIn("Dear ${name}, total ${amount}.\n", text)
        self.assertIn("Unicode ${gr\u00fc\u00dfe} and a plain ${plain}, again ${name}.\n", text)

        out = self.default_run(self.html_docx)
        d = docx.Document(out)
        self.assertIn("Ref ${ref} for ${client}.", [p.text for p in d.paragraphs])
        self.assertEqual(d.tables[0].cell(0, 0).text, "${cell}")

    def test_written_templates(self):
        import docx
        cases = {
            "invoice.docx": ["${invoice_no}", "${notes}", "${item}"],
            "letter.docx": ["Dear ${first_name}", "${last_name},",
                            "Your order ${order_id} ships on ${ship_date}."],
            "report.docx": ["${author} on ${date}."],
        }
        for name, texts in cases.items():
            with self.subTest(name):
                out = self.default_run(harness.document(name))
                body = "\n".join(p.text for p in docx.Document(out).paragraphs)
                lo = harness.soffice_text(out)
                for t in texts:
                    self.assertIn(t, body)
                    self.assertIn(t, lo)
        # The blank after the repaired ${first_name} is kept.
        d = docx.Document(self.default_run(harness.document("letter.docx")))
        self.assertEqual(d.paragraphs[0].text, "Dear ${first_name} ${last_name},")
        d = docx.Document(self.default_run(harness.document("invoice.docx")))
        self.assertIn("${company}", d.sections[0].header.paragraphs[0].text)

    def test_word_template_and_built_in_template(self):
        import docx
        for template in [WORD_DEFAULT, "defaultbasetemplate"]:
            with self.subTest(template):
                out = self.default_run(template)
                before = (docx.Document(WORD_DEFAULT) if template == WORD_DEFAULT else None)
                paragraphs = [p.text for p in docx.Document(out).paragraphs]
                if before is not None:
                    self.assertEqual(paragraphs, [p.text for p in before.paragraphs])
                self.assertEqual(harness.soffice_text(out).strip(), "")

    def test_line_feeds_in_content_parts_are_dropped(self):
        parts = harness.read_parts(WORD_DEFAULT)
        body = parts["word/document.xml"]
        cut = body.rindex(b"<w:sectPr")
        parts["word/document.xml"] = (
            body[:cut] + b"<w:p><w:r><w:t>one\r\ntwo\nthree\rfour</w:t></w:r></w:p>\n" +
            body[cut:])
        parts["word/styles.xml"] += b"\n"
        tpl = self.path("lf.docx")
        harness.make_docx(tpl, parts)
        out = self.default_run(tpl)
        saved = harness.read_parts(out)
        self.assertIn(b"<w:t>onetwothree\rfour</w:t></w:r></w:p><w:sectPr",
                      saved["word/document.xml"])
        self.assertNotIn(b"\n", saved["word/document.xml"])
        self.assertEqual(saved["word/styles.xml"], parts["word/styles.xml"])
        import docx
        self.assertIn("onetwothree\nfour", [p.text for p in docx.Document(out).paragraphs])


if __name__ == "__main__":
    harness.main()
