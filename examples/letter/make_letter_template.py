#!/usr/bin/env python3
"""Writes letter.docx, the example template, with python-docx (Debian: python3-docx).
The committed letter.docx was made with it; run it again only to change the template."""
import os
import docx
from docx.enum.text import WD_ALIGN_PARAGRAPH

here = os.path.dirname(os.path.abspath(__file__))
d = docx.Document()
section = d.sections[0]
section.header.paragraphs[0].text = "${company}"
section.footer.paragraphs[0].text = "${company} · ${address}"

p = d.add_paragraph("${city}, ${date}")
p.alignment = WD_ALIGN_PARAGRAPH.RIGHT
d.add_paragraph("Dear ${first_name} ${last_name},")
d.add_paragraph("Thank you for your order. It includes:")
d.add_paragraph("${points}", style="List Bullet")
table = d.add_table(rows=2, cols=2)
table.style = "Table Grid"
table.cell(0, 0).text = "Item"
table.cell(0, 1).text = "Amount"
table.cell(1, 0).text = "${item}"
table.cell(1, 1).text = "${amount}"
d.add_paragraph("")
d.add_paragraph("Yours sincerely,")
d.add_paragraph("${sender}")
d.save(os.path.join(here, "letter.docx"))
