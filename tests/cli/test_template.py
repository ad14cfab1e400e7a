"""The template section of data files: real templates filled from replace items and read
back with python-docx and LibreOffice."""
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
W14_NS = "http://schemas.microsoft.com/office/word/2010/wordml"
TRICKY = "A & B <c> \"d\" 'e'"

CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
    '<Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/>'
    '</Types>')
PACKAGE_RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
    '</Relationships>')
DOCUMENT_RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/>'
    '</Relationships>')
NUMBERING = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<w:numbering xmlns:w="' + W_NS + '"><w:abstractNum w:abstractNumId="0">' +
    "".join('<w:lvl w:ilvl="%d"><w:start w:val="1"/><w:numFmt w:val="bullet"/><w:lvlText w:val="-"/>'
            '<w:lvlJc w:val="left"/><w:pPr><w:ind w:left="%d" w:hanging="360"/></w:pPr></w:lvl>'
            % (i, 720 * (i + 1)) for i in range(3)) +
    '</w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>')

# Checkboxes as Word writes them: a content control with w14 state, and a legacy form field.
CONTENT_CONTROL = (
    '<w:sdt><w:sdtPr><w:rPr><w:rFonts w:ascii="MS Gothic" w:eastAsia="MS Gothic" w:hAnsi="MS Gothic"/></w:rPr>'
    '<w:id w:val="-1716961342"/><w:tag w:val="${%s}"/><w14:checkbox><w14:checked w14:val="0"/>'
    '<w14:checkedState w14:val="2612" w14:font="MS Gothic"/><w14:uncheckedState w14:val="2610" w14:font="MS Gothic"/>'
    '</w14:checkbox></w:sdtPr><w:sdtContent><w:r><w:rPr><w:rFonts w:ascii="MS Gothic" w:eastAsia="MS Gothic" '
    'w:hAnsi="MS Gothic" w:hint="eastAsia"/></w:rPr><w:t>\u2610</w:t></w:r></w:sdtContent></w:sdt>')
FORM_FIELD = (
    '<w:r><w:fldChar w:fldCharType="begin"><w:ffData><w:name w:val="Check1"/><w:enabled/>'
    '<w:calcOnExit w:val="0"/><w:statusText w:type="text" w:val="${%s}"/><w:checkBox><w:sizeAuto/>'
    '<w:default w:val="0"/></w:checkBox></w:ffData></w:fldChar></w:r><w:r><w:instrText xml:space="preserve">'
    ' FORMCHECKBOX </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r>'
    '<w:r><w:fldChar w:fldCharType="end"/></w:r>')


def para(text, ilvl=None):
    ppr = ''
    if ilvl is not None:
        ppr = ('<w:pPr><w:pStyle w:val="ListParagraph"/><w:numPr><w:ilvl w:val="%d"/><w:numId w:val="1"/>'
               '</w:numPr></w:pPr>' % ilvl)
    return '<w:p>%s<w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % (ppr, text)


def cell(text):
    return '<w:tc><w:tcPr><w:tcW w:w="2000" w:type="dxa"/></w:tcPr>%s</w:tc>' % para(text)


def hand_written_document(body):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            '<w:document xmlns:w="%s" xmlns:w14="%s"><w:body>%s'
            '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:body></w:document>'
            % (W_NS, W14_NS, body))


def ilvl_of(paragraph):
    found = paragraph._p.xpath("./w:pPr/w:numPr/w:ilvl/@w:val")
    return int(found[0]) if found else None


class TemplateTest(harness.TempDirTest):

    def fill(self, template, data, verbosity=None):
        """Runs the default action; returns (output path, masked stdout)."""
        data_path = self.write("data.json", json.dumps(data))
        out = self.path("out.docx")
        args = ["-t", template, "-d", data_path, "-o", out] + ([verbosity] if verbosity else [])
        result = harness.run(args)
        self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace"))
        return out, harness.mask(result.stdout)

    def document_xml(self, path):
        return harness.read_parts(path)["word/document.xml"].decode()

    def test_invoice_written_by_python_docx(self):
        # Placeholders in the header, the footer, the body, a table row and a bulleted
        # paragraph, some of them split across runs.
        out, _ = self.fill(harness.document("invoice.docx"), {"template": {
            "replace_tables": [{"placeholders": [["name", "qty", "price"]],
                                "values": [[["Apple", "Pear & <Plum>", "Fig \"x\" 'y'"],
                                            [1, 2, 3], ["1.50", 2.5, None]]]}],
            "replace_lists": [{"placeholders": ["item"], "values": [["one", ["two", "three"], "four"]]}],
            "replace_texts": [{"placeholders": ["invoice_no", "notes", "company", "footer_note"],
                               "values": ["2024-001", TRICKY, "ACME & Sons", "Thanks <3"]}],
        }})
        import docx
        d = docx.Document(out)
        self.assertEqual([p.text for p in d.paragraphs], [
            "Invoice 2024-001", "one", "two", "three", "four",
            "Notes: " + TRICKY + " & <markup> \"quoted\""])
        self.assertEqual([p.style.name for p in d.paragraphs[1:5]], ["List Bullet"] * 4)
        self.assertEqual([[c.text for c in r.cells] for r in d.tables[0].rows], [
            ["Name", "Qty", "Price"], ["Apple", "1", "1.50"], ["Pear & <Plum>", "2", "2.5"],
            ["Fig \"x\" 'y'", "3", "null"]])
        section = d.sections[0]
        self.assertEqual([p.text for p in section.header.paragraphs], ["Prepared for ACME & Sons"])
        self.assertEqual([p.text for p in section.footer.paragraphs], ["Thanks <3"])
        text = harness.soffice_text(out)
        for expected in ["Invoice 2024-001", "Pear & <Plum>", "Fig \"x\" 'y'", "Notes: " + TRICKY]:
            self.assertIn(expected, text)
        self.assertNotIn("${", text)

    def test_letter_converted_by_libreoffice(self):
        # LibreOffice split the placeholders across runs; the bullet carries w:ilvl.
        out, _ = self.fill(harness.document("letter.docx"), {"template": {
            "replace_texts": [{"placeholders": ["first_name", "last_name", "order_id", "ship_date",
                                                "total", "signature"],
                               "values": ["Ann", "O'Neil", 4711, "2024-03-05", "12.50 €", "Bob & Co"]}],
            "replace_tables": [{"placeholders": [["item", "qty"]],
                                "values": [[["Tea", "Cups <6>"], [2, 6]]]}],
            "replace_lists": [{"placeholders": ["bullet"], "values": [["a", ["b", "c"], "d"]]}],
        }})
        import docx
        d = docx.Document(out)
        texts = [p.text for p in d.paragraphs]
        self.assertEqual(texts[:2], ["Dear Ann O'Neil,", "Your order 4711 ships on 2024-03-05."])
        self.assertEqual(texts[-1], "Total: 12.50 € — Grüße, Bob & Co")
        bullets = [p for p in d.paragraphs if p.text in ("a", "b", "c", "d")]
        self.assertEqual([(p.text, ilvl_of(p)) for p in bullets], [("a", 0), ("b", 1), ("c", 1), ("d", 0)])
        self.assertEqual([[c.text for c in r.cells] for r in d.tables[0].rows],
                         [["Item", "Qty"], ["Tea", "2"], ["Cups <6>", "6"]])
        text = harness.soffice_text(out)
        self.assertIn("Dear Ann O'Neil,\nYour order 4711 ships on 2024-03-05.\nItem\nQty\nTea\n2\nCups <6>\n6\n"
                      "    \u2022 a\n        \u25e6 b\n        \u25e6 c\n    \u2022 d\n"
                      "Total: 12.50 \u20ac \u2014 Gr\u00fc\u00dfe, Bob & Co\n", text)

    def test_split_placeholders_keep_the_blank_between_them(self):
        # LibreOffice wrote "${first" and "_name} " as two runs, the second keeping its
        # blank with xml:space="preserve"; the repaired run must keep it too.
        template = harness.document("letter.docx")
        for data, first_line in [({}, "Dear ${first_name} ${last_name},"),
                                 ({"template": {"replace_texts": [{
                                     "placeholders": ["first_name", "last_name"],
                                     "values": ["Ada", "Lovelace"]}]}}, "Dear Ada Lovelace,")]:
            out, _ = self.fill(template, data)
            self.assertEqual(harness.soffice_text(out).split("\n")[0], first_line)
            import docx
            self.assertEqual(docx.Document(out).paragraphs[0].text, first_line)

    def test_names_with_quotes_are_replaced_as_get_variables_lists_them(self):
        import docx
        d = docx.Document()
        d.add_paragraph("Quote: ${a\"b}, apostrophe: ${it's}")
        template = self.path("quotes.docx")
        d.save(template)
        r = harness.run(["-a", "get_variables", "-t", template])
        self.assertEqual(r.returncode, 0)
        listed = json.loads(r.stdout)["document"]
        self.assertEqual(listed, ['a"b', "it's"])
        # Word's form of the text, and ours after an edit of the part has written it again.
        for data in [{}, {"layout": {"orientation": "portrait"}}]:
            data["template"] = {"replace_texts": [{"placeholders": listed, "values": ["Q", "A"]}]}
            out, _ = self.fill(template, data)
            self.assertEqual(docx.Document(out).paragraphs[-1].text, "Quote: Q, apostrophe: A")
        self.assertIn("Quote: Q, apostrophe: A", harness.soffice_text(out))

    def test_characters_xml_cannot_hold_are_left_out_with_a_warn_line(self):
        # Every path that writes a value: the document opens, and each value that lost
        # characters is named.
        template = harness.document("invoice.docx")
        out, log = self.fill(template, {
            "design": {"page": {"borders": {"color": "FF\u00010000"}, "color": "00\u001fFF00"}},
            "layout": {"orientation": "land\u000bscape", "margins": {"top": "1\u000c440"},
                       "height": "\ufffe16838", "width": "11906\uffff",
                       "columns": {"columns": [{"width": "3000\u0000", "space": "0"}]}},
            "properties": {"title": "T\u0002itle", "app_version": "16.0\u0003"},
            "settings": {"decimal_symbol": ",\u0004"},
            "template": {
                "replace_texts": [{"placeholders": ["invoice_no", "notes"],
                                   "values": ["N\u0005o", "ok", "never written\u0006"]}],
                "replace_lists": [{"placeholders": ["item"], "values": [["one", ["tw\u0007o"]]]}],
                "replace_tables": [{"placeholders": [["name", "qty", "price"]],
                                    "values": [[["A", "B"], [1, 2], ["x", "\u0008y"]]]}],
                # A checkbox's value is never written.
                "replace_checkboxes": [{"placeholders": ["done\u0001"], "values": ["tr\u0001ue"]}]}},
            verbosity="-v")

        def warn(target, place, characters):
            return harness.line("WARN", target, "Left out characters XML cannot hold from %s: %s"
                                % (place, characters))
        H, D = "tavrolin::handlers", "tavrolin::docx"
        self.assertEqual(log, b"".join([
            warn(H, "design.page.borders.color", "U+0001"), warn(H, "design.page.color", "U+001F"),
            warn(H, "layout.columns.columns[0].width", "U+0000"),
            warn(H, "layout.orientation", "U+000B"), warn(H, "layout.margins.top", "U+000C"),
            warn(H, "layout.height", "U+FFFE"), warn(H, "layout.width", "U+FFFF"),
            warn(H, "properties.app_version", "U+0003"), warn(H, "properties.title", "U+0002"),
            warn(H, "settings.decimal_symbol", "U+0004"),
            warn(D, "template.replace_texts[0].values[0]", "U+0005"),
            warn(D, "template.replace_lists[0].values[0][1][0]", "U+0007"),
            warn(D, "template.replace_tables[0].values[0][2][1]", "U+0008")]))
        import docx
        d = docx.Document(out)
        self.assertEqual([p.text for p in d.paragraphs][:3], ["Invoice No", "one", "two"])
        self.assertEqual([[c.text for c in r.cells] for r in d.tables[0].rows][1:],
                         [["A", "1", "x"], ["B", "2", "y"]])
        self.assertEqual(d.core_properties.title, "Title")
        section = d.sections[0]
        self.assertEqual((section.orientation, section.page_height.twips, section.page_width.twips,
                          section.top_margin.twips), (1, 16838, 11906, 1440))
        parts = harness.read_parts(out)
        self.assertIn(b'<w:decimalSymbol w:val=","/>', parts["word/settings.xml"])
        self.assertIn(b'<w:col w:w="3000" w:space="0"/>', parts["word/document.xml"])
        self.assertIn(b'<w:background w:color="00FF00"/>', parts["word/document.xml"])
        self.assertIn("Invoice No", harness.soffice_text(out))

    def test_limits_and_content_type_on_a_converted_report(self):
        template = harness.document("report.docx")
        out, _ = self.fill(template, {"template": {"replace_texts": [
            {"placeholders": ["author"], "values": ["Ann"], "options": {"max_replacements": "+1"}},
            {"placeholders": ["title"], "values": ["Report"], "options": {"content_type": "Headers"}},
            {"placeholders": ["customer"], "values": ["C"], "options": {"content_type": "header"}},
            {"placeholders": ["date"], "values": ["never"], "options": {"max_replacements": 0}},
        ]}})
        import docx
        texts = [p.text for p in docx.Document(out).paragraphs]
        self.assertEqual(texts[:3], ["${title}", "Summary for C",
                                     "Prepared by Ann on ${date}. Prepared again: ${author}."])
        # A lone "$" and "{" are no placeholders and stay as written.
        self.assertEqual(texts[3], "Price: $100 and {not a placeholder} and ${ unfinished")

    def test_word_template_used_by_python_docx(self):
        import docx
        d = docx.Document()  # python-docx's own Word-written template
        d.sections[0].header.paragraphs[0].text = "${company}"
        d.add_heading("${title}", 1)
        d.add_paragraph("${step}", style="List Number")
        table = d.add_table(rows=2, cols=3)
        table.style = "Table Grid"
        for row, texts in zip(table.rows, [["Name", "Qty", "Price"], ["${name}", "${qty}", "${price}"]]):
            for c, t in zip(row.cells, texts):
                c.text = t
        d.add_paragraph("Left: ${left}")
        template = self.path("template.docx")
        d.save(template)
        out, _ = self.fill(template, {"template": {
            "replace_texts": [{"placeholders": ["title", "company"], "values": ["Plan <A>", "ACME"]}],
            "replace_lists": [{"placeholders": ["step"], "values": [["Mix", "Bake"]]}],
            "replace_tables": [{"placeholders": [["name", "qty", "price"]],
                                "values": [[["x", "y"], [1, 2], ["&", "<"]]]}],
            "remove_placeholders": True,
        }})
        r = docx.Document(out)
        self.assertEqual([(p.text, p.style.name) for p in r.paragraphs],
                         [("Plan <A>", "Heading 1"), ("Mix", "List Number"), ("Bake", "List Number"),
                          ("Left: ", "Normal")])
        self.assertEqual([[c.text for c in row.cells] for row in r.tables[0].rows],
                         [["Name", "Qty", "Price"], ["x", "1", "&"], ["y", "2", "<"]])
        self.assertEqual(r.sections[0].header.paragraphs[0].text, "ACME")
        self.assertIn("Plan <A>", harness.soffice_text(out))

    def test_hand_written_checkboxes_table_and_list(self):
        body = (para("Terms: ") .replace("</w:p>", CONTENT_CONTROL % "agree" + "</w:p>") +
                para("Other: ").replace("</w:p>", CONTENT_CONTROL % "other" + "</w:p>") +
                "<w:p>" + FORM_FIELD % "newsletter" + "<w:r><w:t xml:space=\"preserve\"> News</w:t></w:r></w:p>" +
                "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>"
                "<w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid>"
                "<w:tr><w:trPr><w:tblHeader/></w:trPr>" + cell("Task") + cell("Owner") + "</w:tr>"
                "<w:tr>" + cell("${task}") + cell("${owner}") + "</w:tr></w:tbl>" +
                para("${point}", ilvl=0) + para("End"))
        template = self.path("hand.docx")
        harness.make_docx(template, {
            "[Content_Types].xml": CONTENT_TYPES, "_rels/.rels": PACKAGE_RELS,
            "word/_rels/document.xml.rels": DOCUMENT_RELS, "word/numbering.xml": NUMBERING,
            "word/document.xml": hand_written_document(body)})
        out, _ = self.fill(template, {"template": {
            "replace_checkboxes": [{"placeholders": ["agree", "other", "newsletter"],
                                    "values": [True, "TRUE", "1"]}],
            "replace_tables": [{"placeholders": [["task", "owner"]],
                                "values": [[["Write", "Review & <merge>"], ["Ann", "O'Neil \"Bob\""]]]}],
            "replace_lists": [{"placeholders": ["point"], "values": [["p1", ["p1.1", ["p1.1.1"]], "p2"]]}],
        }})
        xml = self.document_xml(out)
        checked = re.findall(r'<w14:checked w14:val="(\d)"\s*/>', xml)
        self.assertEqual(checked, ["1", "0"])
        self.assertEqual(re.findall(r'<w:sdtContent><w:r>.*?<w:t>(.)</w:t>', xml), ["\u2612", "\u2610"])
        self.assertEqual(re.findall(r'<w:tag w:val="([^"]*)"', xml), ["", ""])
        self.assertIn('<w:statusText w:type="text" w:val=""', xml)
        self.assertRegex(xml, r'<w:checkBox><w:sizeAuto\s*/><w:default w:val="1"\s*/></w:checkBox>')
        import docx
        d = docx.Document(out)
        rows = d.tables[0].rows
        self.assertEqual([[c.text for c in r.cells] for r in rows],
                         [["Task", "Owner"], ["Write", "Ann"], ["Review & <merge>", "O'Neil \"Bob\""]])
        self.assertEqual(len(rows[0]._tr.xpath("./w:trPr/w:tblHeader")), 1)
        self.assertEqual([(p.text, ilvl_of(p)) for p in d.paragraphs[3:]],
                         [("p1", 0), ("p1.1", 1), ("p1.1.1", 2), ("p2", 0), ("End", None)])
        text = harness.soffice_text(out)
        for expected in ["Review & <merge>", "O'Neil \"Bob\"", "p1.1.1", "\u2612"]:
            self.assertIn(expected, text)

    def test_members_run_in_file_order(self):
        template = harness.document("invoice.docx")
        texts = {"placeholders": ["item"], "values": ["T"]}
        lists = {"placeholders": ["item"], "values": [["L1", "L2"]]}
        for members, expected in [([("replace_texts", [texts]), ("replace_lists", [lists])], ["T"]),
                                  ([("replace_lists", [lists]), ("replace_texts", [texts])], ["L1", "L2"])]:
            data_path = self.write("data.json", "{\"template\":{%s}}" % ",".join(
                json.dumps(k) + ":" + json.dumps(v) for k, v in members))
            out = self.path("out.docx")
            self.assertEqual(harness.run(["-t", template, "-d", data_path, "-o", out]).returncode, 0)
            import docx
            bullets = [p.text for p in docx.Document(out).paragraphs if p.style.name == "List Bullet"]
            self.assertEqual(bullets, expected)

    def test_remove_placeholders_and_its_debug_lines(self):
        template = harness.document("invoice.docx")
        out, log = self.fill(template, {"template": {
            "replace_texts": [{"placeholders": ["invoice_no"], "values": ["7"]}],
            "remove_placeholders": True}}, verbosity="-vvv")
        import docx
        d = docx.Document(out)
        self.assertEqual([p.text for p in d.paragraphs],
                         ["Invoice 7", "", "Notes:  & <markup> \"quoted\""])
        self.assertEqual([[c.text for c in r.cells] for r in d.tables[0].rows],
                         [["Name", "Qty", "Price"], ["", "", ""]])
        self.assertEqual(d.sections[0].header.paragraphs[0].text, "Prepared for ")
        self.assertEqual(d.sections[0].footer.paragraphs[0].text, "")
        docx_lines = b"".join(l + b"\n" for l in log.split(b"\n") if b"] tavrolin::docx " in l)
        expected = harness.line("DEBUG", "tavrolin::docx", "Replace text placeholder: document : invoice_no : 7")
        expected += harness.line("DEBUG", "tavrolin::docx", "Replace text placeholder: footers : invoice_no : 7")
        expected += harness.line("DEBUG", "tavrolin::docx", "Replace text placeholder: headers : invoice_no : 7")
        for name in ["name", "qty", "price", "item", "notes", "footer_note", "company"]:
            for kind in ["document", "footers", "headers"]:
                expected += harness.line("DEBUG", "tavrolin::docx", "Remove placeholder: %s : %s" % (kind, name))
        self.assertEqual(docx_lines, expected)

        # Only the text "true" removes: "TRUE" leaves every placeholder in place.
        out, _ = self.fill(template, {"template": {"remove_placeholders": "TRUE"}})
        self.assertIn("${notes}", self.document_xml(out))

    def hand_made(self, body, section_properties=True):
        """A template from a hand-written body; without section properties of its own."""
        document = hand_written_document(body)
        if not section_properties:
            document = re.sub(r"<w:sectPr>.*</w:sectPr>", "", document)
        template = self.path("hand.docx")
        harness.make_docx(template, {
            "[Content_Types].xml": CONTENT_TYPES, "_rels/.rels": PACKAGE_RELS,
            "word/_rels/document.xml.rels": DOCUMENT_RELS, "word/numbering.xml": NUMBERING,
            "word/document.xml": document})
        return template

    def test_a_dollar_that_is_no_text_starts_no_repair(self):
        # A "$" in an attribute value, then a run "{...}": no placeholder, and the part
        # stays whole; a placeholder really split over runs is still repaired.
        sdt = ('<w:sdt><w:sdtPr><w:alias w:val="Price ($)"/></w:sdtPr><w:sdtContent><w:p><w:r>'
               '<w:t>{amount}</w:t></w:r></w:p></w:sdtContent></w:sdt>')
        styled = '<w:p><w:pPr><w:pStyle w:val="x$"/></w:pPr><w:r><w:t>{y}</w:t></w:r></w:p>'
        split = '<w:p><w:r><w:t>Dear $</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>{na</w:t></w:r><w:r><w:t>me},</w:t></w:r></w:p>'
        template = self.hand_made(sdt + styled + split)
        listed = harness.run(["-a", "get_variables", "-t", template])
        self.assertEqual((listed.returncode, json.loads(listed.stdout)["document"]), (0, ["name"]))
        page = self.write("page.html", "<p>From a page</p>")
        data = self.write("data.json", json.dumps(
            {"template": {"replace_texts": [{"placeholders": ["name"], "values": ["Ada"]}]}}))
        for inputs in [[], ["-i", page]]:
            out = self.path("out.docx")
            result = harness.run(["-t", template, "-d", data, "-o", out] + inputs)
            self.assertEqual(result.returncode, 0, result.stdout)
            import docx  # it leaves out the paragraphs of content controls
            texts = [p.text for p in docx.Document(out).paragraphs]
            self.assertEqual(texts, ["{y}", "Dear Ada,"] + (["From a page"] if inputs else []))
            self.assertIn(sdt, self.document_xml(out))
            self.assertIn("{amount}\n{y}\nDear Ada,\n", harness.soffice_text(out))

    def test_a_dollar_and_a_brace_in_other_paragraphs_are_no_placeholder(self):
        # The table and the paragraph breaks between them were lost, with status 0.
        import docx
        d = docx.Document()
        d.add_paragraph("Prices are in US$")
        table = d.add_table(rows=2, cols=2)
        for i, c in enumerate(table._cells):
            c.text = "cell%d" % i
        d.add_paragraph("{see the terms below}")
        template = self.path("prices.docx")
        d.save(template)
        out, _ = self.fill(template, {})
        saved = docx.Document(out)
        self.assertEqual([p.text for p in saved.paragraphs], ["Prices are in US$", "{see the terms below}"])
        self.assertEqual([c.text for c in saved.tables[0]._cells], ["cell0", "cell1", "cell2", "cell3"])

    def test_pages_go_at_the_end_of_a_body_without_section_properties(self):
        template = self.hand_made(para("Before") + "<w:p><w:pPr><w:sectPr/></w:pPr></w:p>" + para("After"),
                                  section_properties=False)
        pages = [self.write("a.html", "<p>Page one</p>"), self.write("b.html", "<h1>Page two</h1><p>End</p>")]
        out = self.path("out.docx")
        result = harness.run(["-t", template, "-i", pages[0], "-i", pages[1], "-o", out])
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertRegex(self.document_xml(out), r">After</w:t></w:r></w:p><w:p>.*Page one.*Page two.*End.*</w:body>")
        import docx
        self.assertEqual([p.text for p in docx.Document(out).paragraphs],
                         ["Before", "", "After", "Page one", "Page two", "End"])
        self.assertIn("After\nPage one\nPage two\nEnd\n", harness.soffice_text(out))

    def test_invalid_max_replacements_ends_the_run(self):
        template = harness.document("invoice.docx")
        for value, shown in [("-2", "-2"), (2.5, "2.5"), ("two", "two"), ({"n": [1]}, '{"n":[1]}')]:
            for key in ["replace_texts", "replace_lists", "replace_checkboxes"]:
                data_path = self.write("data.json", json.dumps({"template": {key: [
                    {"placeholders": ["notes"], "values": ["x"], "options": {"max_replacements": value}}]}}))
                out = self.path("out.docx")
                result = harness.run(["-t", template, "-d", data_path, "-o", out])
                self.assertEqual(result.returncode, 101)
                self.assertEqual(harness.mask(result.stdout),
                                 harness.line("ERROR", "tavrolin::docx", "Invalid max_replacements " + shown))
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    harness.main()
