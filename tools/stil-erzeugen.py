#!/usr/bin/env python3
"""Writes the two style sheets of the resources library, data/resources/STYLE_HELL.qss and
STYLE_DUNKEL.qss, from one description of the controls and two colour sets.

Run once after changing the description or a colour; the results are committed, the build only
embeds them. The colours follow the twelve-colour palettes of the theme, so the Qt controls match
what the ERP controls paint with the same palette. Every class gets its own rules (no grouped
selectors): metrics differ per class, and a reader looking for one control finds all of it in one
place.

Push buttons, line edits and combo boxes are selected by their exact class (a leading dot): the
ERP controls derived from them paint themselves from the theme palette and keep the metrics their
masks place them with. For the same reason no rule sets a minimum height, and group boxes only get
a title colour.

The images the rules use (arrows, the close cross) travel inside the sheet as SVG text in comment
blocks "/* @bild NAME ... */" and are referenced as url(bild:NAME); the theme code writes them to
the program's private temporary folder and points the references at the files.

Rules the theme code applies to every loaded sheet shape what is written here: heights and widths
of edits, buttons, combos and boxes are dropped when a rule fixes a height, so no such rule fixes
one; font sizes of 15 or more are reduced, so none is used.

Usage: tools/stil-erzeugen.py [target folder]   (default: data/resources next to this script)
"""
import os
import sys

# The palette fields of the theme and the colours derived from them for Qt's own controls.
HELL = {
    "name": "hell",
    "Akzent": "#1264A3", "Kopf": "#1264A3", "Inhalt": "#FFFFFF", "Navigation": "#E6EEF7",
    "Sekundaer": "#EEF3F8", "Rahmen": "#BFD0E2", "Linie": "#D7E2EE", "Text": "#14263B",
    "TextGedaempft": "#5B7391", "Auswahl": "#CFE3F7", "Hover": "#E4EFFA", "Hinweis": "#FFF2C8",
    # derived
    "Feld": "#FFFFFF", "FeldRahmen": "#AFC3D8", "FeldRahmenHover": "#7F9FC2",
    "KnopfOben": "#FBFCFE", "KnopfUnten": "#E8EFF7", "KnopfRahmen": "#AFC3D8",
    "KnopfHoverOben": "#F1F7FD", "KnopfHoverUnten": "#DCEAF8", "KnopfGedrueckt": "#C7DDF3",
    "AkzentHover": "#1A72B6", "AkzentGedrueckt": "#0E5287", "AufAkzent": "#FFFFFF",
    "DeaktText": "#98A8BA", "DeaktFeld": "#F3F6F9", "DeaktRahmen": "#D5DEE8",
    "Bahn": "#F2F6FA", "Griff": "#BFCEDF", "GriffHover": "#9DB4CC", "GriffGedrueckt": "#7F9CBB",
    "Menue": "#FFFFFF", "MenueText": "#14263B", "MenueRahmen": "#BFD0E2", "MenueAuswahl": "#DCEAF8",
    "KopfZeile": "#EEF3F8", "KopfZeileText": "#14263B", "KopfZeileHover": "#E0EBF6",
    "Tipp": "#FFF2C8", "TippText": "#14263B", "TippRahmen": "#E2CF8E",
    "Reiter": "#E6EEF7", "ReiterHover": "#F2F7FC", "ReiterText": "#3D5776",
    "Titel": "#1264A3",
    "Pfeil": "#3D5776", "Schliessen": "#5B7391", "SchliessenHover": "#C43E1C",
}

DUNKEL = {
    "name": "dunkel",
    "Akzent": "#1F5C8A", "Kopf": "#2E2E2E", "Inhalt": "#DCDCDC", "Navigation": "#8A8A8A",
    "Sekundaer": "#CFCFCF", "Rahmen": "#9A9A9A", "Linie": "#B8B8B8", "Text": "#1F1F1F",
    "TextGedaempft": "#4A4A4A", "Auswahl": "#B9B9B9", "Hover": "#C8C8C8", "Hinweis": "#E8DFA8",
    # derived
    "Feld": "#EBEBEB", "FeldRahmen": "#8E8E8E", "FeldRahmenHover": "#6A6A6A",
    "KnopfOben": "#D9D9D9", "KnopfUnten": "#C3C3C3", "KnopfRahmen": "#8A8A8A",
    "KnopfHoverOben": "#E2E2E2", "KnopfHoverUnten": "#CDCDCD", "KnopfGedrueckt": "#ADADAD",
    "AkzentHover": "#2A6C9E", "AkzentGedrueckt": "#174A70", "AufAkzent": "#FFFFFF",
    "DeaktText": "#7C7C7C", "DeaktFeld": "#D2D2D2", "DeaktRahmen": "#B0B0B0",
    "Bahn": "#C9C9C9", "Griff": "#8C8C8C", "GriffHover": "#6E6E6E", "GriffGedrueckt": "#555555",
    "Menue": "#3C3C3C", "MenueText": "#F4F4F4", "MenueRahmen": "#585858", "MenueAuswahl": "#505050",
    "KopfZeile": "#3C3C3C", "KopfZeileText": "#F4F4F4", "KopfZeileHover": "#505050",
    "Tipp": "#2E2E2E", "TippText": "#F4F4F4", "TippRahmen": "#5A5A5A",
    "Reiter": "#C4C4C4", "ReiterHover": "#D4D4D4", "ReiterText": "#2E2E2E",
    "Titel": "#2E2E2E",
    "Pfeil": "#2E2E2E", "Schliessen": "#4A4A4A", "SchliessenHover": "#B03A1A",
}


class Sheet:
    def __init__(self, farben):
        self.f = farben
        self.teile = []
        self.bilder = []

    def abschnitt(self, titel):
        self.teile.append("\n/* ---- %s ---- */\n" % titel)

    def regel(self, selektor, *deklarationen):
        zeilen = []
        for d in deklarationen:
            if d is None:
                continue
            eigenschaft, wert = d
            zeilen.append("    %s: %s;" % (eigenschaft, wert.format(**self.f)))
        self.teile.append("%s {\n%s\n}\n" % (selektor, "\n".join(zeilen)))

    def bild(self, name, svg):
        self.bilder.append("/* @bild %s\n%s\n*/\n" % (name, svg.format(**self.f)))

    def text(self):
        return "".join(self.teile) + "\n/* ---- Bilder (url(bild:NAME), von der Theme-Steuerung ausgepackt) ---- */\n" + \
            "".join(self.bilder)


def verlauf(oben, unten):
    return "qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 {%s}, stop: 1 {%s})" % (oben, unten)


# Text fields: the one-line edit and its relatives.
def felder(s):
    s.abschnitt("Eingabefelder")
    for cls, polster in [(".QLineEdit", "2px 5px")]:
        s.regel(cls, ("background-color", "{Feld}"), ("color", "{Text}"), ("border", "1px solid {FeldRahmen}"),
                ("border-radius", "3px"), ("padding", polster),
                ("selection-background-color", "{Akzent}"), ("selection-color", "{AufAkzent}"))
        s.regel(cls + ":hover", ("border-color", "{FeldRahmenHover}"))
        s.regel(cls + ":focus", ("border", "1px solid {Akzent}"), ("background-color", "{Feld}"))
        s.regel(cls + ":read-only", ("background-color", "{Sekundaer}"), ("color", "{TextGedaempft}"))
        s.regel(cls + ":disabled", ("background-color", "{DeaktFeld}"), ("color", "{DeaktText}"),
                ("border-color", "{DeaktRahmen}"))
    s.regel(".QLineEdit[echoMode=\"2\"]", ("lineedit-password-character", "9679"), ("letter-spacing", "1px"))
    for cls in ["QPlainTextEdit", "QTextEdit", "QTextBrowser"]:
        s.regel(cls, ("background-color", "{Feld}"), ("color", "{Text}"), ("border", "1px solid {FeldRahmen}"),
                ("border-radius", "3px"), ("padding", "2px"), ("selection-background-color", "{Akzent}"),
                ("selection-color", "{AufAkzent}"))
        s.regel(cls + ":hover", ("border-color", "{FeldRahmenHover}"))
        s.regel(cls + ":focus", ("border", "1px solid {Akzent}"))
        s.regel(cls + ":read-only", ("background-color", "{Sekundaer}"))
        s.regel(cls + ":disabled", ("background-color", "{DeaktFeld}"), ("color", "{DeaktText}"),
                ("border-color", "{DeaktRahmen}"))


# Buttons: plain, default, flat, checkable, with a menu.
def knoepfe(s):
    s.abschnitt("Knoepfe")
    s.regel(".QPushButton", ("background-color", verlauf("KnopfOben", "KnopfUnten")), ("color", "{Text}"),
            ("border", "1px solid {KnopfRahmen}"), ("border-radius", "3px"), ("padding", "2px 10px"))
    s.regel(".QPushButton:hover", ("background-color", verlauf("KnopfHoverOben", "KnopfHoverUnten")),
            ("border-color", "{FeldRahmenHover}"))
    s.regel(".QPushButton:pressed", ("background-color", "{KnopfGedrueckt}"), ("border-color", "{Akzent}"),
            ("padding-top", "3px"), ("padding-bottom", "1px"))
    s.regel(".QPushButton:checked", ("background-color", "{Auswahl}"), ("border-color", "{Akzent}"))
    s.regel(".QPushButton:checked:hover", ("background-color", "{KnopfGedrueckt}"))
    s.regel(".QPushButton:focus", ("border", "1px solid {Akzent}"), ("outline", "none"))
    s.regel(".QPushButton:default", ("background-color", "{Akzent}"), ("color", "{AufAkzent}"),
            ("border", "1px solid {AkzentGedrueckt}"))
    s.regel(".QPushButton:default:hover", ("background-color", "{AkzentHover}"))
    s.regel(".QPushButton:default:pressed", ("background-color", "{AkzentGedrueckt}"))
    s.regel(".QPushButton:default:disabled", ("background-color", "{DeaktFeld}"), ("color", "{DeaktText}"),
            ("border-color", "{DeaktRahmen}"))
    s.regel(".QPushButton:flat", ("background-color", "transparent"), ("border", "1px solid transparent"))
    s.regel(".QPushButton:flat:hover", ("background-color", "{Hover}"), ("border-color", "{Linie}"))
    s.regel(".QPushButton:flat:pressed", ("background-color", "{Auswahl}"))
    s.regel(".QPushButton:disabled", ("background-color", "{DeaktFeld}"), ("color", "{DeaktText}"),
            ("border-color", "{DeaktRahmen}"))
    s.regel(".QPushButton::menu-indicator", ("subcontrol-origin", "padding"),
            ("subcontrol-position", "center right"), ("right", "4px"), ("image", "url(bild:pfeil-unten)"))
    s.regel(".QPushButton::menu-indicator:pressed", ("top", "1px"))

    s.regel("QToolButton", ("background-color", "transparent"), ("color", "{Text}"),
            ("border", "1px solid transparent"), ("border-radius", "3px"), ("padding", "3px"))
    s.regel("QToolButton:hover", ("background-color", "{Hover}"), ("border-color", "{Linie}"))
    s.regel("QToolButton:pressed", ("background-color", "{KnopfGedrueckt}"), ("border-color", "{Rahmen}"))
    s.regel("QToolButton:checked", ("background-color", "{Auswahl}"), ("border-color", "{Rahmen}"))
    s.regel("QToolButton:checked:hover", ("background-color", "{KnopfGedrueckt}"))
    s.regel("QToolButton:disabled", ("color", "{DeaktText}"), ("background-color", "transparent"))
    s.regel("QToolButton:focus", ("border-color", "{Akzent}"), ("outline", "none"))
    s.regel("QToolButton[popupMode=\"1\"]", ("padding-right", "16px"))
    s.regel("QToolButton[popupMode=\"2\"]", ("padding-right", "12px"))
    s.regel("QToolButton::menu-button", ("border-left", "1px solid {Linie}"), ("width", "14px"),
            ("border-top-right-radius", "3px"), ("border-bottom-right-radius", "3px"))
    s.regel("QToolButton::menu-button:hover", ("background-color", "{KnopfHoverUnten}"))
    s.regel("QToolButton::menu-button:pressed", ("background-color", "{KnopfGedrueckt}"))
    s.regel("QToolButton::menu-indicator", ("subcontrol-origin", "padding"),
            ("subcontrol-position", "bottom right"), ("image", "url(bild:pfeil-unten)"))
    s.regel("QToolButton::menu-arrow", ("image", "url(bild:pfeil-unten)"))
    s.regel("QToolButton::menu-arrow:open", ("top", "1px"))


# Selection boxes and spin boxes, their buttons with the sheet's arrow images.
def auswahlfelder(s):
    s.abschnitt("Auswahlfelder")
    for cls in [".QComboBox", "QFontComboBox"]:
        s.regel(cls, ("background-color", verlauf("KnopfOben", "KnopfUnten")), ("color", "{Text}"),
                ("border", "1px solid {FeldRahmen}"), ("border-radius", "3px"), ("padding", "2px 22px 2px 5px"),
                ("selection-background-color", "{Akzent}"),
                ("selection-color", "{AufAkzent}"))
        s.regel(cls + ":editable", ("background-color", "{Feld}"))
        s.regel(cls + ":hover", ("border-color", "{FeldRahmenHover}"))
        s.regel(cls + ":focus", ("border-color", "{Akzent}"))
        s.regel(cls + ":on", ("border-color", "{Akzent}"), ("border-bottom-left-radius", "0px"),
                ("border-bottom-right-radius", "0px"))
        s.regel(cls + ":disabled", ("background-color", "{DeaktFeld}"), ("color", "{DeaktText}"),
                ("border-color", "{DeaktRahmen}"))
        s.regel(cls + "::drop-down", ("subcontrol-origin", "padding"), ("subcontrol-position", "top right"),
                ("width", "20px"), ("border-left", "1px solid {Linie}"),
                ("border-top-right-radius", "3px"), ("border-bottom-right-radius", "3px"))
        s.regel(cls + "::drop-down:hover", ("background-color", "{Hover}"))
        s.regel(cls + "::drop-down:on", ("background-color", "{Auswahl}"))
        s.regel(cls + "::down-arrow", ("image", "url(bild:pfeil-unten)"))
        s.regel(cls + "::down-arrow:disabled", ("image", "url(bild:pfeil-unten-aus)"))
        s.regel(cls + "::down-arrow:on", ("top", "1px"))
        s.regel(cls + " QAbstractItemView", ("background-color", "{Menue}"), ("color", "{MenueText}"),
                ("border", "1px solid {Akzent}"), ("selection-background-color", "{Akzent}"),
                ("selection-color", "{AufAkzent}"), ("outline", "0px"), ("padding", "1px"))
        s.regel(cls + " QAbstractItemView::item", ("min-height", "22px"), ("padding", "0px 6px"))
        s.regel(cls + " QAbstractItemView::item:hover", ("background-color", "{MenueAuswahl}"),
                ("color", "{MenueText}"))
        s.regel(cls + " QAbstractItemView::item:selected", ("background-color", "{Akzent}"),
                ("color", "{AufAkzent}"))
    for cls in ["QSpinBox", "QDoubleSpinBox", "QDateEdit", "QTimeEdit", "QDateTimeEdit"]:
        s.regel(cls, ("background-color", "{Feld}"), ("color", "{Text}"), ("border", "1px solid {FeldRahmen}"),
                ("border-radius", "3px"), ("padding", "2px 20px 2px 5px"),
                ("selection-background-color", "{Akzent}"), ("selection-color", "{AufAkzent}"))
        s.regel(cls + ":hover", ("border-color", "{FeldRahmenHover}"))
        s.regel(cls + ":focus", ("border-color", "{Akzent}"))
        s.regel(cls + ":read-only", ("background-color", "{Sekundaer}"))
        s.regel(cls + ":disabled", ("background-color", "{DeaktFeld}"), ("color", "{DeaktText}"),
                ("border-color", "{DeaktRahmen}"))
        for knopf, lage, pfeil in (("up", "top right", "oben"), ("down", "bottom right", "unten")):
            s.regel(cls + "::%s-button" % knopf, ("subcontrol-origin", "border"), ("subcontrol-position", lage),
                    ("width", "18px"), ("border-left", "1px solid {Linie}"),
                    ("border-top-right-radius" if knopf == "up" else "border-bottom-right-radius", "3px"),
                    ("background-color", verlauf("KnopfOben", "KnopfUnten")))
            s.regel(cls + "::%s-button:hover" % knopf, ("background-color", "{KnopfHoverUnten}"))
            s.regel(cls + "::%s-button:pressed" % knopf, ("background-color", "{KnopfGedrueckt}"))
            s.regel(cls + "::%s-button:disabled" % knopf, ("background-color", "{DeaktFeld}"))
            s.regel(cls + "::%s-arrow" % knopf, ("image", "url(bild:pfeil-%s)" % pfeil))
            s.regel(cls + "::%s-arrow:disabled" % knopf, ("image", "url(bild:pfeil-%s-aus)" % pfeil))
            s.regel(cls + "::%s-arrow:off" % knopf, ("image", "url(bild:pfeil-%s-aus)" % pfeil))
    for cls in ["QDateEdit", "QDateTimeEdit"]:
        s.regel(cls + "::drop-down", ("subcontrol-origin", "padding"), ("subcontrol-position", "top right"),
                ("width", "20px"), ("border-left", "1px solid {Linie}"))
        s.regel(cls + "::down-arrow", ("image", "url(bild:pfeil-unten)"))


# Check boxes and radio buttons keep the platform's marks, drawn with the palette; only the text
# next to them is styled. Check boxes in masks and lists stay the size their owners give them.
def markierungen(s):
    s.abschnitt("Markierungen")
    for cls in ["QCheckBox", "QRadioButton"]:
        s.regel(cls, ("color", "{Text}"), ("spacing", "6px"), ("padding", "1px 0px"))
        s.regel(cls + ":hover", ("color", "{Akzent}"))
        s.regel(cls + ":focus", ("outline", "none"))
        s.regel(cls + ":disabled", ("color", "{DeaktText}"))
        s.regel(cls + ":checked", ("color", "{Text}"))
        s.regel(cls + ":checked:hover", ("color", "{Akzent}"))


# Frames that group controls.
def rahmen(s):
    s.abschnitt("Gruppen und Seiten")
    # Group boxes of the detail masks place their children themselves: a frame with margins of its
    # own would move the border under them, so only the title's colour changes.
    s.regel("QGroupBox", ("color", "{Titel}"))
    s.regel("QGroupBox:disabled", ("color", "{DeaktText}"))

    s.regel("QTabWidget::pane", ("background-color", "{Inhalt}"), ("border", "1px solid {Rahmen}"),
            ("border-radius", "0px 3px 3px 3px"), ("top", "-1px"))
    s.regel("QTabWidget::tab-bar", ("left", "0px"), ("alignment", "left"))
    s.regel("QTabWidget::pane:disabled", ("border-color", "{DeaktRahmen}"))
    s.regel("QTabBar", ("background-color", "transparent"), ("qproperty-drawBase", "0"))
    s.regel("QTabBar::tab", ("background-color", "{Reiter}"), ("color", "{ReiterText}"),
            ("border", "1px solid {Rahmen}"), ("border-bottom", "none"), ("border-top-left-radius", "3px"),
            ("border-top-right-radius", "3px"), ("padding", "5px 14px"), ("margin-right", "2px"),
            ("min-width", "48px"))
    s.regel("QTabBar::tab:hover", ("background-color", "{ReiterHover}"), ("color", "{Text}"))
    s.regel("QTabBar::tab:selected", ("background-color", "{Inhalt}"), ("color", "{Text}"),
            ("border-top", "2px solid {Akzent}"), ("margin-bottom", "-1px"), ("padding-bottom", "6px"))
    s.regel("QTabBar::tab:!selected", ("margin-top", "2px"))
    s.regel("QTabBar::tab:disabled", ("color", "{DeaktText}"), ("background-color", "{DeaktFeld}"))
    s.regel("QTabBar::tab:bottom", ("border-top", "none"), ("border-bottom", "1px solid {Rahmen}"),
            ("border-radius", "0px 0px 3px 3px"))
    s.regel("QTabBar::tab:bottom:selected", ("border-bottom", "2px solid {Akzent}"), ("margin-top", "-1px"))
    s.regel("QTabBar::close-button", ("subcontrol-position", "right"), ("margin-left", "4px"),
            ("image", "url(bild:schliessen)"))
    s.regel("QTabBar::close-button:hover", ("background-color", "{Hover}"), ("border-radius", "2px"),
            ("image", "url(bild:schliessen-hover)"))
    s.regel("QTabBar::scroller", ("width", "22px"))
    s.regel("QTabBar QToolButton", ("background-color", "{Reiter}"), ("border", "1px solid {Rahmen}"),
            ("border-radius", "2px"))
    s.regel("QTabBar QToolButton:hover", ("background-color", "{Hover}"))
    s.regel("QTabBar::tear", ("width", "0px"), ("border", "none"))

    s.regel("QToolBox::tab", ("background-color", verlauf("KnopfOben", "KnopfUnten")), ("color", "{Text}"),
            ("border", "1px solid {Rahmen}"), ("border-radius", "3px"), ("padding-left", "6px"))
    s.regel("QToolBox::tab:hover", ("background-color", "{Hover}"))
    s.regel("QToolBox::tab:selected", ("background-color", "{Auswahl}"), ("color", "{Text}"),
            ("font-weight", "bold"))
    s.regel("QToolBox::tab:disabled", ("color", "{DeaktText}"))

    s.regel("QSplitter::handle", ("background-color", "{Linie}"))
    s.regel("QSplitter::handle:horizontal", ("width", "4px"))
    s.regel("QSplitter::handle:vertical", ("height", "4px"))
    s.regel("QSplitter::handle:hover", ("background-color", "{Akzent}"))
    s.regel("QSplitter::handle:pressed", ("background-color", "{AkzentGedrueckt}"))


# Scroll bars: thin bars without arrow buttons; the theme code fixes their thickness at 10 pixels.
def rollbalken(s):
    s.abschnitt("Rollbalken")
    for richtung, quer, laengs, hinzu, zurueck in [("vertical", "width", "height", "bottom", "top"),
                                                    ("horizontal", "height", "width", "right", "left")]:
        sel = "QScrollBar:" + richtung
        s.regel(sel, ("background-color", "{Bahn}"), ("border", "none"), (quer, "10px"), ("margin", "0px"))
        s.regel(sel + ":disabled", ("background-color", "{DeaktFeld}"))
        s.regel("QScrollBar::handle:" + richtung, ("background-color", "{Griff}"), ("border-radius", "4px"),
                ("min-" + laengs, "24px"), ("margin", "1px"))
        s.regel("QScrollBar::handle:" + richtung + ":hover", ("background-color", "{GriffHover}"))
        s.regel("QScrollBar::handle:" + richtung + ":pressed", ("background-color", "{GriffGedrueckt}"))
        s.regel("QScrollBar::handle:" + richtung + ":disabled", ("background-color", "{DeaktRahmen}"))
        s.regel("QScrollBar::add-line:" + richtung, ("border", "none"), ("background", "none"), (laengs, "0px"),
                ("subcontrol-position", hinzu), ("subcontrol-origin", "margin"))
        s.regel("QScrollBar::sub-line:" + richtung, ("border", "none"), ("background", "none"), (laengs, "0px"),
                ("subcontrol-position", zurueck), ("subcontrol-origin", "margin"))
        s.regel("QScrollBar::add-page:" + richtung, ("background", "none"))
        s.regel("QScrollBar::sub-page:" + richtung, ("background", "none"))
    s.regel("QAbstractScrollArea::corner", ("background-color", "{Bahn}"), ("border", "none"))

    s.abschnitt("Schieberegler und Fortschritt")
    for richtung, quer in [("horizontal", "height"), ("vertical", "width")]:
        s.regel("QSlider::groove:" + richtung, ("background-color", "{Linie}"), ("border", "none"),
                (quer, "4px"), ("border-radius", "2px"))
        s.regel("QSlider::handle:" + richtung, ("background-color", "{Feld}"), ("border", "2px solid {Akzent}"),
                ("width", "10px"), ("height", "10px"), ("border-radius", "7px"),
                ("margin", "-6px 0px" if richtung == "horizontal" else "0px -6px"))
        s.regel("QSlider::handle:" + richtung + ":hover", ("background-color", "{Hover}"),
                ("border-color", "{AkzentHover}"))
        s.regel("QSlider::handle:" + richtung + ":pressed", ("background-color", "{Auswahl}"))
        s.regel("QSlider::handle:" + richtung + ":disabled", ("border-color", "{DeaktRahmen}"))
        s.regel("QSlider::sub-page:" + richtung, ("background-color", "{Akzent}"), ("border-radius", "2px"))
        s.regel("QSlider::add-page:" + richtung, ("background-color", "{Linie}"), ("border-radius", "2px"))
        s.regel("QSlider::sub-page:" + richtung + ":disabled", ("background-color", "{DeaktRahmen}"))
    s.regel("QProgressBar", ("background-color", "{Sekundaer}"), ("color", "{Text}"),
            ("border", "1px solid {Rahmen}"), ("border-radius", "3px"), ("text-align", "center"),
            ("padding", "0px"))
    s.regel("QProgressBar::chunk", ("background-color", "{Akzent}"), ("border-radius", "2px"), ("margin", "1px"))
    s.regel("QProgressBar:disabled", ("color", "{DeaktText}"), ("border-color", "{DeaktRahmen}"))
    s.regel("QProgressBar::chunk:disabled", ("background-color", "{DeaktRahmen}"))


# Menus, tool tips, menu bar.
def menues(s):
    s.abschnitt("Menues und Hinweise")
    s.regel("QMenu", ("background-color", "{Menue}"), ("color", "{MenueText}"), ("border", "1px solid {MenueRahmen}"),
            ("padding", "4px 0px"))
    s.regel("QMenu::item", ("background-color", "transparent"), ("padding", "5px 28px 5px 28px"),
            ("margin", "0px 4px"), ("border-radius", "2px"))
    s.regel("QMenu::item:selected", ("background-color", "{MenueAuswahl}"), ("color", "{MenueText}"))
    s.regel("QMenu::item:pressed", ("background-color", "{Akzent}"), ("color", "{AufAkzent}"))
    s.regel("QMenu::item:disabled", ("color", "{DeaktText}"), ("background-color", "transparent"))
    s.regel("QMenu::separator", ("height", "1px"), ("background-color", "{MenueRahmen}"), ("margin", "4px 10px"))
    s.regel("QMenu::icon", ("padding-left", "6px"))
    s.regel("QMenu::indicator", ("width", "14px"), ("height", "14px"), ("left", "8px"))
    s.regel("QMenu::right-arrow", ("right", "8px"), ("image", "url(bild:pfeil-rechts-menue)"))
    s.regel("QMenu::tearoff", ("height", "6px"), ("background-color", "{MenueRahmen}"))
    s.regel("QMenuBar", ("background-color", "{Inhalt}"), ("color", "{Text}"), ("border-bottom", "1px solid {Linie}"))
    s.regel("QMenuBar::item", ("background-color", "transparent"), ("padding", "4px 10px"))
    s.regel("QMenuBar::item:selected", ("background-color", "{Hover}"))
    s.regel("QMenuBar::item:pressed", ("background-color", "{Auswahl}"))
    s.regel("QMenuBar::item:disabled", ("color", "{DeaktText}"))
    s.regel("QToolTip", ("background-color", "{Tipp}"), ("color", "{TippText}"), ("border", "1px solid {TippRahmen}"),
            ("border-radius", "2px"), ("padding", "4px 6px"), ("opacity", "240"))


# Lists, tables and trees with their headers.
def ansichten(s):
    s.abschnitt("Listen, Tabellen, Baeume")
    for cls in ["QListView", "QListWidget", "QTableView", "QTableWidget", "QTreeView", "QTreeWidget",
                "QColumnView", "QUndoView"]:
        s.regel(cls, ("background-color", "{Inhalt}"), ("alternate-background-color", "{Sekundaer}"),
                ("color", "{Text}"), ("border", "1px solid {Rahmen}"), ("border-radius", "0px"),
                ("selection-background-color", "{Auswahl}"), ("selection-color", "{Text}"),
                ("outline", "0px"))
        s.regel(cls + ":focus", ("border-color", "{Akzent}"))
        s.regel(cls + ":disabled", ("background-color", "{DeaktFeld}"), ("color", "{DeaktText}"),
                ("border-color", "{DeaktRahmen}"))
        s.regel(cls + "::item:hover", ("background-color", "{Hover}"), ("color", "{Text}"))
        s.regel(cls + "::item:selected:active", ("background-color", "{Auswahl}"), ("color", "{Text}"))
        s.regel(cls + "::item:selected:!active", ("background-color", "{Sekundaer}"), ("color", "{Text}"))
        s.regel(cls + "::item:disabled", ("color", "{DeaktText}"))
    for cls in ["QTableView", "QTableWidget"]:
        s.regel(cls, ("gridline-color", "{Linie}"))
        s.regel(cls + " QTableCornerButton::section", ("background-color", "{KopfZeile}"),
                ("border", "none"), ("border-right", "1px solid {Rahmen}"), ("border-bottom", "1px solid {Rahmen}"))
    for cls in ["QTreeView", "QTreeWidget"]:
        s.regel(cls, ("show-decoration-selected", "1"))
        s.regel(cls + "::branch", ("background-color", "transparent"))
        s.regel(cls + "::branch:hover", ("background-color", "{Hover}"))
        s.regel(cls + "::branch:closed:has-children", ("border-image", "none"), ("image", "url(bild:pfeil-rechts)"))
        s.regel(cls + "::branch:open:has-children", ("border-image", "none"), ("image", "url(bild:pfeil-unten)"))
        s.regel(cls + "::branch:selected:active", ("background-color", "{Auswahl}"))
        s.regel(cls + "::branch:selected:!active", ("background-color", "{Sekundaer}"))
    s.regel("QHeaderView", ("background-color", "{KopfZeile}"), ("color", "{KopfZeileText}"), ("border", "none"))
    s.regel("QHeaderView::section", ("background-color", "{KopfZeile}"), ("color", "{KopfZeileText}"),
            ("border", "none"), ("border-right", "1px solid {Rahmen}"), ("border-bottom", "1px solid {Rahmen}"),
            ("padding", "4px 6px"), ("font-weight", "600"))
    s.regel("QHeaderView::section:hover", ("background-color", "{KopfZeileHover}"))
    s.regel("QHeaderView::section:pressed", ("background-color", "{Akzent}"), ("color", "{AufAkzent}"))
    s.regel("QHeaderView::section:checked", ("background-color", "{KopfZeileHover}"))
    s.regel("QHeaderView::section:disabled", ("color", "{DeaktText}"))
    s.regel("QHeaderView::section:horizontal:first", ("border-left", "none"))
    s.regel("QHeaderView::section:horizontal:last", ("border-right", "none"))
    s.regel("QHeaderView::section:vertical", ("padding", "4px 3px"), ("font-weight", "normal"))
    s.regel("QHeaderView::up-arrow", ("subcontrol-position", "center right"), ("right", "4px"),
            ("image", "url(bild:pfeil-oben-kopf)"))
    s.regel("QHeaderView::down-arrow", ("subcontrol-position", "center right"), ("right", "4px"),
            ("image", "url(bild:pfeil-unten-kopf)"))


# The calendar pop-up of the date fields.
def kalender(s):
    s.abschnitt("Kalender")
    s.regel("QCalendarWidget", ("background-color", "{Feld}"), ("border", "1px solid {Rahmen}"))
    s.regel("QCalendarWidget QWidget#qt_calendar_navigationbar", ("background-color", "{Kopf}"),
            ("border", "none"), ("padding", "2px"))
    s.regel("QCalendarWidget QToolButton", ("background-color", "transparent"), ("color", "{AufAkzent}"),
            ("border", "1px solid transparent"), ("border-radius", "3px"), ("padding", "3px 8px"),
            ("font-weight", "bold"))
    s.regel("QCalendarWidget QToolButton:hover", ("background-color", "{AkzentHover}"),
            ("border-color", "{AufAkzent}"))
    s.regel("QCalendarWidget QToolButton:pressed", ("background-color", "{AkzentGedrueckt}"))
    s.regel("QCalendarWidget QToolButton::menu-indicator", ("subcontrol-position", "right center"),
            ("right", "2px"))
    s.regel("QCalendarWidget QSpinBox", ("background-color", "{Feld}"), ("color", "{Text}"),
            ("selection-background-color", "{Akzent}"), ("selection-color", "{AufAkzent}"))
    s.regel("QCalendarWidget QMenu", ("background-color", "{Menue}"), ("color", "{MenueText}"))
    s.regel("QCalendarWidget QAbstractItemView", ("background-color", "{Feld}"), ("color", "{Text}"),
            ("alternate-background-color", "{Sekundaer}"), ("selection-background-color", "{Akzent}"),
            ("selection-color", "{AufAkzent}"), ("border", "none"), ("outline", "0px"))
    s.regel("QCalendarWidget QAbstractItemView:disabled", ("color", "{DeaktText}"))
    s.regel("QCalendarWidget QTableView", ("gridline-color", "{Linie}"))


# Bars around documents and dialogs.
def leisten(s):
    s.abschnitt("Leisten und Dialoge")
    s.regel("QStatusBar", ("background-color", "{Sekundaer}"), ("color", "{Text}"),
            ("border-top", "1px solid {Linie}"))
    s.regel("QStatusBar::item", ("border", "none"))
    s.regel("QStatusBar QLabel", ("padding", "0px 4px"))
    s.regel("QSizeGrip", ("background-color", "transparent"), ("width", "12px"), ("height", "12px"))
    s.regel("QToolBar", ("background-color", "{Sekundaer}"), ("border", "none"),
            ("border-bottom", "1px solid {Linie}"), ("spacing", "2px"), ("padding", "2px"))
    s.regel("QToolBar::separator", ("background-color", "{Linie}"), ("width", "1px"), ("height", "1px"),
            ("margin", "3px"))
    s.regel("QToolBar::handle", ("background-color", "{Linie}"), ("width", "4px"), ("height", "4px"),
            ("margin", "2px"))
    s.regel("QToolBar QToolButton", ("padding", "3px"))
    s.regel("QToolBar:disabled", ("background-color", "{DeaktFeld}"))
    s.regel("QDockWidget", ("color", "{Text}"), ("titlebar-close-icon", "none"),
            ("titlebar-normal-icon", "none"))
    s.regel("QDockWidget::title", ("background-color", "{Sekundaer}"), ("border-bottom", "1px solid {Linie}"),
            ("padding", "4px 6px"), ("text-align", "left"))
    s.regel("QDockWidget::close-button", ("border", "1px solid transparent"), ("background", "transparent"),
            ("padding", "0px"))
    s.regel("QDockWidget::float-button", ("border", "1px solid transparent"), ("background", "transparent"),
            ("padding", "0px"))
    s.regel("QDockWidget::close-button:hover", ("background-color", "{Hover}"), ("border-color", "{Linie}"))
    s.regel("QDockWidget::float-button:hover", ("background-color", "{Hover}"), ("border-color", "{Linie}"))
    s.regel("QDialogButtonBox", ("button-layout", "0"), ("dialogbuttonbox-buttons-have-icons", "0"))
    s.regel("QDialogButtonBox .QPushButton", ("min-width", "80px"))
    s.regel("QMessageBox", ("background-color", "{Inhalt}"), ("messagebox-text-interaction-flags", "5"))
    s.regel("QMessageBox QLabel#qt_msgbox_label", ("color", "{Text}"), ("min-width", "260px"))
    s.regel("QMessageBox QLabel#qt_msgbox_informativelabel", ("color", "{TextGedaempft}"))
    s.regel("QMessageBox .QPushButton", ("min-width", "80px"))
    s.regel("QInputDialog .QLineEdit", ("min-width", "220px"))
    s.regel("QProgressDialog QProgressBar", ("min-width", "240px"))
    s.regel("QWizard", ("background-color", "{Inhalt}"))
    s.regel("QWizard QFrame#qt_wizard_hbar", ("background-color", "{Linie}"), ("height", "1px"))
    s.regel("QRubberBand", ("background-color", "{Auswahl}"), ("border", "1px solid {Akzent}"))
    s.regel("QLCDNumber", ("background-color", "{Feld}"), ("color", "{Akzent}"),
            ("border", "1px solid {Rahmen}"))
    s.regel("QDial", ("background-color", "{Sekundaer}"))
    s.regel("QMdiArea", ("background-color", "{Navigation}"))
    s.regel("QMdiSubWindow", ("background-color", "{Inhalt}"), ("border", "1px solid {Rahmen}"))


# The images the rules use: chevrons and a cross, drawn as SVG in the theme's colours. The theme
# code writes them to a private folder and points the rules at the files.
CHEVRON = {
    "unten": ("10", "6", "M1 1l4 4 4-4"),
    "oben": ("10", "6", "M1 5l4-4 4 4"),
    "rechts": ("6", "10", "M1 1l4 4-4 4"),
}


def chevron(s, name, richtung, farbe):
    b, h, d = CHEVRON[richtung]
    s.bild(name, '<svg xmlns="http://www.w3.org/2000/svg" width="%s" height="%s" viewBox="0 0 %s %s">'
                 '<path d="%s" fill="none" stroke="{%s}" stroke-width="1.6" stroke-linecap="round" '
                 'stroke-linejoin="round"/></svg>' % (b, h, b, h, d, farbe))


def bilder(s):
    for richtung in ("unten", "oben", "rechts"):
        chevron(s, "pfeil-" + richtung, richtung, "Pfeil")
        chevron(s, "pfeil-" + richtung + "-aus", richtung, "DeaktText")
    chevron(s, "pfeil-rechts-menue", "rechts", "MenueText")
    chevron(s, "pfeil-oben-kopf", "oben", "KopfZeileText")
    chevron(s, "pfeil-unten-kopf", "unten", "KopfZeileText")
    for name, farbe in (("schliessen", "Schliessen"), ("schliessen-hover", "SchliessenHover")):
        s.bild(name, '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">'
                     '<path d="M2 2l6 6M8 2l-6 6" fill="none" stroke="{%s}" stroke-width="1.6" '
                     'stroke-linecap="round"/></svg>' % farbe)


def erzeugen(farben):
    s = Sheet(farben)
    s.teile.append("/* kivERP style sheet, %s theme. Written by tools/stil-erzeugen.py; edit the script, not this\n"
                   "   file. Colours follow the theme palette of the ERP controls. */\n" % farben["name"])
    for teil in (felder, knoepfe, auswahlfelder, markierungen, rahmen, rollbalken, menues, ansichten, kalender,
                 leisten, bilder):
        teil(s)
    return s.text()


def main():
    ziel = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                              "data", "resources")
    os.makedirs(ziel, exist_ok=True)
    for farben, datei in ((HELL, "STYLE_HELL.qss"), (DUNKEL, "STYLE_DUNKEL.qss")):
        text = erzeugen(farben)
        with open(os.path.join(ziel, datei), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        print("%s: %d bytes" % (datei, len(text.encode("utf-8"))))


if __name__ == "__main__":
    main()
