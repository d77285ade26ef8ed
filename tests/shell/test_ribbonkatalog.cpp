// The command catalogue as compiled into the program: its shape, the popup entry rules, the
// glyphs it names and a translation for every caption the ribbon translates.
#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "ribbon/kivRibbon.Glyphs.h"
#include "shell/uERPRibbonKatalog.h"

namespace {

using TArt = TERPKatalogEintrag::TArt;

// Walks page, group and entry once and tallies each kind. The totals are exact, so adding or
// removing a single catalogue entry means changing the matching number here.
TEST(RibbonKatalog, HatDieFesteGestalt)
{
  const auto &katalog = ERPRibbonKatalog();
  int gruppen = 0, knoepfe = 0, menues = 0, trenner = 0, menueEintraege = 0;
  QStringList kleineMenues;
  // Points into the catalogue and stays null if no menu carries the field name. With two such
  // menus the last one would win.
  const TERPKatalogMenue *weitere = nullptr;
  for (const auto &s : katalog)
    for (const auto &g : s.Gruppen) {
      ++gruppen;
      ASSERT_FALSE(g.Eintraege.isEmpty()) << g.Caption.toStdString();
      for (const auto &e : g.Eintraege)
        switch (e.Art) {
        case TArt::Knopf: ++knoepfe; break;
        case TArt::Trenner: ++trenner; break;
        case TArt::Menue:
          ++menues;
          menueEintraege += int(e.Menue.Eintraege.size());
          if (e.Menue.Klein)
            kleineMenues << e.Menue.Caption;
          // The menu is recognised by its field name, because its caption is text that can change
          // independently.
          if (e.Menue.Feld == u"FWeitereMenu")
            weitere = &e.Menue;
          break;
        }
    }
  EXPECT_EQ(katalog.size(), 13);
  EXPECT_EQ(gruppen, 58);
  EXPECT_EQ(knoepfe, 157);
  EXPECT_EQ(menues, 45);
  EXPECT_EQ(trenner, 21);
  EXPECT_EQ(menueEintraege, 186);
  // The list comparison includes order, so the small menus must appear in ribbon order. The outer
  // parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(kleineMenues, (QStringList{QStringLiteral("Kostenstellen/-träger"), QStringLiteral("Textbausteine"),
                                       QStringLiteral("Weitere..."), QStringLiteral("Fertigungsvorschlag"),
                                       QStringLiteral("Lagerdetail")}));
  // Has to be fatal because the next lines dereference the pointer. It also ends the test on an
  // empty catalogue, before first() and last() are called on an empty list.
  ASSERT_NE(weitere, nullptr);
  EXPECT_EQ(weitere->Eintraege.size(), 24);
  EXPECT_TRUE(weitere->Eintraege.contains(QStringLiteral("Hersteller=hersteller")));

  QStringList seiten;
  for (const auto &s : katalog)
    seiten << s.Caption;
  EXPECT_EQ(seiten.first(), QStringLiteral("Mandant"));
  EXPECT_EQ(seiten.last(), QStringLiteral("Hilfe"));
}

TEST(RibbonKatalog, KnoepfeTragenHandlerUndTags)
{
  // Keyed by "page/caption", so equal captions on different pages stay apart, while a repeat
  // within one page replaces the earlier button. The pointers are used after the loop, so
  // ERPRibbonKatalog() must return a catalogue that outlives it, not a temporary.
  QHash<QString, const TERPKatalogKnopf *> nachCaption;
  int belegKnoepfe = 0;
  for (const auto &s : ERPRibbonKatalog())
    for (const auto &g : s.Gruppen)
      for (const auto &e : g.Eintraege) {
        if (e.Art != TArt::Knopf)
          continue;
        const auto &k = e.Knopf;
        nachCaption.insert(s.Caption + u'/' + k.Caption, &k);
        // Module and placeholder buttons act through their tag, so it must be there.
        if (k.Handler == u"ModulKnopfClick" || k.Handler == u"PlatzhalterKnopfClick") {
          EXPECT_FALSE(k.Tag.isEmpty()) << k.Caption.toStdString();
        }
        // Such a tag has three parts: "belege|document_type=Z|Angebot Interessent" splits into
        // "belege", "document_type=Z" and the title. mid(14) cuts off the 14 characters of
        // "document_type=" and leaves "Z", and BelegTag must rebuild the identical tag from that
        // and the title.
        if (k.Tag.startsWith(u"belege|document_type=")) {
          ++belegKnoepfe;
          const QStringList teile = k.Tag.split(u'|');
          // Stops before teile[2] is read from a tag with too few parts.
          ASSERT_EQ(teile.size(), 3);
          EXPECT_EQ(k.Tag, BelegTag(teile[1].mid(14), teile[2]));
        }
      }
  EXPECT_EQ(belegKnoepfe, 17);
  struct TFall {
    const char *Pfad, *Handler, *Tag;
    bool Gross;
  };
  const TFall faelle[] = {
      {"Mandant/Wechseln und Verwalten", "MandantVerwaltenClick", "mandantenverwaltung", true},
      {"Mandant/Kopieren", "ZwischenablageClick", "kopieren", true},
      {"Mandant/Datensatzsperren", "SperrListeClick", "", true},
      {"Ticket/Meine Tickets", "ModulKnopfClick", "ticket|owner_login=@me|Meine Tickets", true},
      {"Stammdaten/Rabattgruppen", "ModulKnopfClick", "rabattgruppen", false},
      {"Belege/Angebot Interessent", "ModulKnopfClick", "belege|document_type=Z|Angebot Interessent", true},
      {"Lagerverwaltung/Aktive Inventuren", "ModulKnopfClick", "belege|document_type=I|Inventur", true},
      {"Reporting/Lager", "PlatzhalterKnopfClick", "Reporting Lager", true},
      {"Auswertungen/Versandmeldung", "PlatzhalterKnopfClick", "Versandmeldung", false},
      {"Fenster/Position: Unten", "PlatzhalterKnopfClick", "Leistenposition", false},
  };
  for (const auto &f : faelle) {
    // A path missing from the hash yields a null pointer, so a renamed page or caption fails at
    // the assertion instead of being dereferenced.
    const auto *k = nachCaption.value(QString::fromUtf8(f.Pfad));
    ASSERT_NE(k, nullptr) << f.Pfad;
    EXPECT_EQ(k->Handler, QString::fromUtf8(f.Handler)) << f.Pfad;
    EXPECT_EQ(k->Tag, QString::fromUtf8(f.Tag)) << f.Pfad;
    EXPECT_EQ(k->Gross, f.Gross) << f.Pfad;
  }
}

TEST(RibbonKatalog, PopupEintraegeNachIhremSchluessel)
{
  struct TFall {
    const char *Text, *Caption, *Handler, *Tag;
  };
  // Without a key, or with an empty one, the caption itself becomes the placeholder's tag.
  // Otherwise the first equals sign divides the text, so "A=b=c" gives caption "A" and tag "b=c".
  // A command's tag can differ from its key: "@anordnung" yields "zuruecksetzen", and "@neu"
  // yields none.
  const TFall faelle[] = {
      {"Serienbrief", "Serienbrief", "PlatzhalterKnopfClick", "Serienbrief"},
      {"Artikel=artikel", "Artikel", "ModulKnopfClick", "artikel"},
      {"Alle Fenster andocken=@andocken", "Alle Fenster andocken", "AnordnungClick", "andocken"},
      {"Anordnung zurücksetzen=@anordnung", "Anordnung zurücksetzen", "AnordnungClick", "zuruecksetzen"},
      {"Neuer Mandant...=@neu", "Neuer Mandant...", "NeuerMandantClick", ""},
      // Commands are compared exactly; any other key is a module tag.
      {"Hell=@Hell", "Hell", "ModulKnopfClick", "@Hell"},
      {"A=b=c", "A", "ModulKnopfClick", "b=c"},
      {"Leer=", "Leer", "PlatzhalterKnopfClick", "Leer"},
  };
  for (const auto &f : faelle) {
    const TERPPopupEintrag e = PopupEintragAufloesen(QString::fromUtf8(f.Text));
    EXPECT_EQ(e.Caption, QString::fromUtf8(f.Caption)) << f.Text;
    EXPECT_EQ(e.Handler, QString::fromUtf8(f.Handler)) << f.Text;
    EXPECT_EQ(e.Tag, QString::fromUtf8(f.Tag)) << f.Text;
  }
}

TEST(RibbonKatalog, GlyphenUndUebersetzungenVorhanden)
{
  // A set, so a caption used in several places is checked once per language. "Datei" is put in by
  // hand and is therefore required even if no catalogue entry supplies it.
  QSet<QString> texte{QStringLiteral("Datei")};
  QStringList glyphen;
  for (const auto &s : ERPRibbonKatalog()) {
    texte << s.Caption;
    for (const auto &g : s.Gruppen) {
      // Groups, buttons and menus count only when flagged as translated; page captions and popup
      // entries are always required.
      if (g.Uebersetzt)
        texte << g.Caption;
      for (const auto &e : g.Eintraege) {
        if (e.Art == TArt::Knopf) {
          glyphen << e.Knopf.Glyphe;
          if (e.Knopf.Uebersetzt)
            texte << e.Knopf.Caption;
        } else if (e.Art == TArt::Menue) {
          glyphen << e.Menue.Glyphe;
          if (e.Menue.Uebersetzt)
            texte << e.Menue.Caption;
          // Resolving first strips the key: "Artikel=artikel" is looked up as "Artikel".
          for (const QString &t : e.Menue.Eintraege)
            texte << PopupEintragAufloesen(t).Caption;
        }
      }
    }
  }
  for (const QString &g : glyphen)
    EXPECT_TRUE(kivRibbon::GlyphExists(g)) << g.toStdString();
  for (const char *code : {"EN", "ES", "FR"}) {
    QFile f((QString::fromUtf8(KIV_LANG_CATALOGUE_DIR) + QStringLiteral("/LANG_%1.json")).arg(QLatin1String(code)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << code;
    // The captions themselves are the keys under "messages". Unparsable JSON ends up as an empty
    // object and is caught by the assertion below.
    const QJsonObject texteDerSprache = QJsonDocument::fromJson(f.readAll()).object().value("messages").toObject();
    ASSERT_FALSE(texteDerSprache.isEmpty()) << code;
    // A missing key, an empty text and a value that is no string all convert to an empty string,
    // so each of them fails here.
    for (const QString &t : texte)
      EXPECT_FALSE(texteDerSprache.value(t).toString().isEmpty()) << code << ": " << t.toStdString();
  }
}

} // namespace

namespace {

// docs/ribbon-platzhalter.md lists every entry that opens the page "ist in Vorbereitung", in the
// ribbon's order, as the program resolves them; regenerate it with tools/ribbon-platzhalter.py.
TEST(RibbonKatalog, PlatzhalterListeInDenDocsStimmt)
{
  QStringList erwartet;  // "page|tag" per entry
  // Counts buttons only, while erwartet also takes popup entries; the difference is the number of
  // menu entries in the summary line.
  int knoepfe = 0;
  for (const auto &s : ERPRibbonKatalog())
    for (const auto &g : s.Gruppen)
      for (const auto &e : g.Eintraege) {
        if (e.Art == TArt::Knopf && e.Knopf.Handler == QLatin1String("PlatzhalterKnopfClick")) {
          ++knoepfe;
          // An empty tag falls back to the caption, so the docs must list the caption in the tag
          // column.
          erwartet << s.Caption + u'|' + (e.Knopf.Tag.isEmpty() ? e.Knopf.Caption : e.Knopf.Tag);
        } else if (e.Art == TArt::Menue) {
          for (const QString &t : e.Menue.Eintraege) {
            const TERPPopupEintrag p = PopupEintragAufloesen(t);
            if (p.Handler == QLatin1String("PlatzhalterKnopfClick"))
              erwartet << s.Caption + u'|' + p.Tag;
          }
        }
      }
  QFile f(QString::fromUtf8(KIV_QUELLE_DIR) + QStringLiteral("/docs/ribbon-platzhalter.md"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  QStringList gelistet;
  for (const QString &zeile : text.split(u'\n')) {
    const QStringList spalten = zeile.split(u'|');
    // "| Seite | Gruppe | Eintrag | Tag | Grund |" gives 7 parts; the header and rule are skipped.
    if (spalten.size() != 7 || spalten[1].trimmed() == QLatin1String("Seite") || spalten[1].startsWith(u'-'))
      continue;
    EXPECT_FALSE(spalten[5].trimmed().isEmpty()) << "no reason for " << spalten[4].toStdString();
    gelistet << spalten[1].trimmed() + u'|' + spalten[4].trimmed();
  }
  EXPECT_EQ(knoepfe, 77) << "the buttons the first-hour review counted";
  // Compares order and repeats as well as content, so moving an entry in the ribbon requires
  // moving its row in the docs.
  EXPECT_EQ(gelistet, erwartet);
  EXPECT_TRUE(text.contains(QStringLiteral("Entries: %1 (%2 buttons, %3 menu entries)")
                                .arg(erwartet.size())
                                .arg(knoepfe)
                                .arg(erwartet.size() - knoepfe)));
}

}  // namespace
