#!/usr/bin/env python3
"""Form fixture of the form-filler tests, written by reportlab's acroform module (an independent form
writer), then given NeedAppearances, XFA, a field action and a self-referencing kid with pikepdf.
Usage: forms_reportlab.py OUT.pdf"""
import sys

import pikepdf
from reportlab.lib.pagesizes import A4
from reportlab.pdfgen import canvas

out = sys.argv[1]
plain = out + ".plain.pdf"
c = canvas.Canvas(plain, pagesize=A4)
c.drawString(50, 800, "Bestellung")
f = c.acroForm
f.textfield(name="Name", x=50, y=740, width=200, height=20, value="", maxlen=30)
f.textfield(name="Notiz", x=50, y=680, width=300, height=40, value="", fieldFlags="multiline")
f.textfield(name="Plz", x=50, y=640, width=100, height=20, value="", maxlen=5, fieldFlags="comb")
f.textfield(name="Kennwort", x=50, y=600, width=150, height=20, value="", fieldFlags="password")
f.checkbox(name="Agb", x=50, y=560, size=14, checked=False, buttonStyle="check")
f.radio(name="Versand", value="Post", selected=True, x=50, y=520, size=14)
f.radio(name="Versand", value="Abholung", selected=False, x=80, y=520, size=14)
f.choice(name="Land", value="Deutschland", options=["Deutschland", "Frankreich", "Italien"], x=50, y=480,
         width=150, height=20)
f.listbox(name="Farbe", value="Rot", options=["Rot", "Blau"], x=50, y=400, width=150, height=50)
c.save()

with pikepdf.open(plain) as pdf:
    form = pdf.Root.AcroForm
    form.NeedAppearances = True
    form.XFA = pikepdf.Array([pikepdf.String("template"), pdf.make_stream(b"<template/>")])
    for field in form.Fields:
        if str(field.get("/T", "")) == "Name":
            field.AA = pikepdf.Dictionary(K=pikepdf.Dictionary(S=pikepdf.Name.JavaScript, JS=pikepdf.String("1")))
            field.A = pikepdf.Dictionary(S=pikepdf.Name.JavaScript, JS=pikepdf.String("app.alert(1)"))
    loop = pdf.make_indirect(pikepdf.Dictionary(T=pikepdf.String("Schleife")))
    loop.Kids = pikepdf.Array([loop] * 1000)
    form.Fields.append(loop)
    pdf.save(out)
