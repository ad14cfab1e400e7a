#!/usr/bin/python3
"""Writes order.docx, the template that order.json fills, with python-docx (Debian:
python3-docx): placeholders in the header, the footer and the body, a bulleted list
paragraph with levels, a table row, a checkbox content control and a legacy checkbox
form field, and one placeholder that the data file leaves to remove_placeholders.

    make_order_template.py [FOLDER]

writes FOLDER/order.docx (default: this script's folder)."""
import os
import sys

import docx
from docx.enum.text import WD_ALIGN_PARAGRAPH
from docx.oxml import parse_xml
from docx.oxml.ns import qn

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
W14 = 'xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml"'
BULLET_LIST = 90  # the numbering of the list paragraph: bullets on three levels

folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
d = docx.Document()


def add_bullet_numbering():
    # python-docx's own lists have one level only; nested list values need more.
    numbering = d.part.numbering_part.element
    levels = "".join(
        f'<w:lvl w:ilvl="{i}"><w:start w:val="1"/><w:numFmt w:val="bullet"/>'
        f'<w:lvlText w:val="{mark}"/><w:lvlJc w:val="left"/>'
        f'<w:pPr><w:ind w:left="{720 * (i + 1)}" w:hanging="360"/></w:pPr></w:lvl>'
        for i, mark in enumerate(["\u2022", "\u2013", "\u00b7"]))
    abstract = parse_xml(f'<w:abstractNum {W} w:abstractNumId="{BULLET_LIST}">{levels}</w:abstractNum>')
    # Every w:abstractNum stands before the first w:num.
    numbering.insert(numbering.index(numbering.find(qn("w:num"))), abstract)
    numbering.append(parse_xml(f'<w:num {W} w:numId="{BULLET_LIST}"><w:abstractNumId w:val="{BULLET_LIST}"/></w:num>'))


def add_list_paragraph(text):
    p = d.add_paragraph(text, style="List Paragraph")
    # The level is the paragraph's own (w:ilvl): each copy gets the level of its value.
    p._p.get_or_add_pPr().append(parse_xml(
        f'<w:numPr {W}><w:ilvl w:val="0"/><w:numId w:val="{BULLET_LIST}"/></w:numPr>'))


def add_checkbox_content_control(tag, label):
    # As Word writes a checkbox content control; its tag holds the placeholder.
    p = d.add_paragraph()
    p._p.append(parse_xml(
        f'<w:sdt {W} {W14}><w:sdtPr><w:id w:val="1"/><w:tag w:val="{tag}"/>'
        '<w14:checkbox><w14:checked w14:val="0"/><w14:checkedState w14:val="2612" w14:font="MS Gothic"/>'
        '<w14:uncheckedState w14:val="2610" w14:font="MS Gothic"/></w14:checkbox></w:sdtPr>'
        '<w:sdtContent><w:r><w:t>\u2610</w:t></w:r></w:sdtContent></w:sdt>'))
    p.add_run(" " + label)


def add_checkbox_form_field(status_text, label):
    # A legacy check box form field; its status text holds the placeholder.
    p = d.add_paragraph()
    for run in (
            f'<w:r {W}><w:fldChar w:fldCharType="begin"><w:ffData><w:name w:val="Check1"/><w:enabled/>'
            f'<w:calcOnExit w:val="0"/><w:statusText w:type="text" w:val="{status_text}"/>'
            '<w:checkBox><w:sizeAuto/><w:default w:val="0"/></w:checkBox></w:ffData></w:fldChar></w:r>',
            f'<w:r {W}><w:instrText xml:space="preserve"> FORMCHECKBOX </w:instrText></w:r>',
            f'<w:r {W}><w:fldChar w:fldCharType="separate"/></w:r>',
            f'<w:r {W}><w:fldChar w:fldCharType="end"/></w:r>'):
        p._p.append(parse_xml(run))
    p.add_run(" " + label)


add_bullet_numbering()
section = d.sections[0]
section.header.paragraphs[0].text = "${company}"
section.footer.paragraphs[0].text = "${company} \u00b7 ${address}"

d.add_paragraph("${city}, ${date}").alignment = WD_ALIGN_PARAGRAPH.RIGHT
d.add_paragraph("Dear ${first_name} ${last_name},")
d.add_paragraph("Thank you for your order ${order_no}. It includes:")
add_list_paragraph("${points}")
table = d.add_table(rows=2, cols=3)
table.style = "Table Grid"
for row, texts in zip(table.rows, [["Item", "Quantity", "Amount"], ["${item}", "${qty}", "${amount}"]]):
    for cell, text in zip(row.cells, texts):
        cell.text = text
add_checkbox_content_control("${paid}", "Paid")
add_checkbox_form_field("${gift_wrap}", "Gift wrap")
d.add_paragraph("${note}")
d.add_paragraph("Yours sincerely,")
d.add_paragraph("${sender}")
d.save(os.path.join(folder, "order.docx"))
