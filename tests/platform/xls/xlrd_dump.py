#!/usr/bin/python3
"""Prints what xlrd, an independent reader, finds in a workbook.

Used by the writer tests: xlrd_dump.py <file.xls>. One tab-separated line
per fact; texts escaped (backslash, tab, newline) so that a line stays one.

  sheet  <name>
  cell   <row> <col> <empty|text|number|blank> <format> <bold 0|1> <RRGGBB>
         <align 0-3> <wrap 0|1> <left border style> <value>
  width  <col> <width in 1/256 of '0'> <hidden 0|1>
  height <row> <twips>
"""
import sys

import xlrd


def esc(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
out = []
for name in book.sheet_names():
    out.append("sheet\t" + esc(name))
sheet = book.sheet_by_index(0)
kinds = {xlrd.XL_CELL_EMPTY: "empty", xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number",
         xlrd.XL_CELL_BLANK: "blank"}
for r in range(sheet.nrows):
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        xf = book.xf_list[cell.xf_index]
        font = book.font_list[xf.font_index]
        rgb = book.colour_map.get(font.colour_index) or (0, 0, 0)
        value = repr(cell.value) if cell.ctype == xlrd.XL_CELL_NUMBER else esc(str(cell.value))
        out.append("\t".join([
            "cell", str(r), str(c), kinds.get(cell.ctype, str(cell.ctype)),
            esc(book.format_map[xf.format_key].format_str), str(int(bool(font.bold))),
            "%02X%02X%02X" % tuple(rgb), str(xf.alignment.hor_align), str(int(bool(xf.alignment.text_wrapped))),
            str(xf.border.left_line_style), value]))
for c, info in sorted(sheet.colinfo_map.items()):
    out.append("width\t%d\t%d\t%d" % (c, info.width, info.hidden))
for r, info in sorted(sheet.rowinfo_map.items()):
    if not info.has_default_height:
        out.append("height\t%d\t%d" % (r, info.height))
sys.stdout.write("\n".join(out) + "\n")
