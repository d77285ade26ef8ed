#!/usr/bin/python3
"""The invoice table of kiv_bench_report_output built with ReportLab's platypus: same pages,
rows, columns, header and footer with page number and carry-over. Usage: PAGES ROWS OUT.pdf"""
import sys
from reportlab.lib.pagesizes import A4
from reportlab.lib.units import mm
from reportlab.platypus import SimpleDocTemplate, Table, TableStyle, PageBreak
from reportlab.lib import colors

pages, rows, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
carry_after = []
story = []
carry = 0.0
row = 0
for p in range(pages):
    data = [["Pos", "Artikel", "Menge", "Betrag"]]
    for r in range(rows):
        amount = (row % 97) * 1.25 + 3
        carry += amount
        data.append([str(row + 1), "Schraube M%d verzinkt, Packung zu %d Stück" % (3 + row % 8, 10 * (row % 5 + 1)),
                     str(row % 13 + 1), "%.2f €" % amount])
        row += 1
    carry_after.append(carry)
    t = Table(data, colWidths=[15 * mm, 90 * mm, 30 * mm, 45 * mm], rowHeights=7.5 * mm, repeatRows=1)
    t.setStyle(TableStyle([("FONTNAME", (0, 0), (-1, 0), "Helvetica-Bold"), ("FONTSIZE", (0, 0), (-1, -1), 9)]))
    story.append(t)
    story.append(PageBreak())


def on_page(canvas, doc):
    n = doc.page
    canvas.setFont("Helvetica-Bold", 16)
    canvas.drawString(15 * mm, A4[1] - 18 * mm, "Rechnung 2026-0815")
    canvas.setFont("Helvetica", 9)
    if n > 1:
        canvas.drawString(15 * mm, A4[1] - 27 * mm, "Übertrag: %.2f €" % carry_after[n - 2])
    if n <= len(carry_after):
        canvas.drawString(15 * mm, 20 * mm, "Übertrag: %.2f €" % carry_after[n - 1])
    canvas.setFont("Helvetica", 8)
    canvas.drawString(160 * mm, 20 * mm, "Seite %d von %d" % (n, pages))


doc = SimpleDocTemplate(out, pagesize=A4, topMargin=32 * mm, bottomMargin=25 * mm, leftMargin=15 * mm, rightMargin=15 * mm)
doc.build(story[:-1], onFirstPage=on_page, onLaterPages=on_page)
