// The build of the detail mask from layouts: control kinds, geometry of items and captions,
// read-only fields, fonts, number formats, combo boxes, secrets, containers and the content size.
#include "mask/uERPDetailFrame.h"

#include "controls/kivERP.Beschriftung.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.Datum.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.GtinFeld.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/kivERP.Telefon.h"
#include "controls/kivERP.Textfeld.h"
#include "controls/kivERP.UStIdFeld.h"
#include "core/uERPBelegAusgabeDef.h"
#include "core/uERPFeldRegeln.h"
#include "core/uERPModules.h"
#include "core/uERPZahlen.h"
#include "mask/kivERP.CheckBox.h"
#include "mask/kivERP.GroupBox.h"
#include "mask/kivERP.Kopfzeile.h"
#include "mask/kivERP.Rechteck.h"
#include "mask/kivERP.Tabs.h"
#include "platform/gui/EdgeAlign.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Finds a built-in module by its exact, case-sensitive Id and returns a copy. ADD_FAILURE is used
// because the fatal gtest macros need a function that returns void. A miss therefore marks the
// test failed but the caller runs on with an empty definition that has no columns.
TERPModulDef Modul(const QString &AId)
{
  for (const TERPModulDef &m : ERPEingebauteModule())
    if (m.Id == AId)
      return m;
  ADD_FAILURE() << "no module " << AId.toStdString();
  return {};
}

// Builds one layout object with just the values the tests need. Type, field and place go into the
// key, so a field bound twice at different places, like "a" at 10/20 and at 500/100 further down,
// gets two different key texts. A height of 0 is what the tests expect to come out as 24 pixels.
TERPFieldLayout Obj(const QString &ATyp, const QString &AFeld, float AX, float AY, float AW = 300, float AH = 0)
{
  TERPFieldLayout f;
  f.Key = ObjektIdAusSchluessel(ATyp + AFeld + QString::number(AX) + QString::number(AY));
  f.ControlType = ATyp;
  f.Feld = AFeld;
  f.X = AX;
  f.Y = AY;
  f.W = AW;
  f.H = AH;
  // -1 stands for "no decimals of its own": ZahlformatVon then takes the decimals of the field
  // preset. 0 would be a real setting and win over the preset.
  f.Dezimalstellen = -1;
  return f;
}

// Makes visible columns from bare keys. The caption is derived from the key, so the tests can
// expect "Cap a" for column "a" and tell a column caption from one set in the layout, such as
// "Beta".
QVector<TERPColumnDef> SpaltenDetailaufbau(const QStringList &AKeys)
{
  QVector<TERPColumnDef> r;
  for (const QString &k : AKeys)
    r << ERPColumnDef(k, QStringLiteral("Cap ") + k, 100, true, QString());
  return r;
}

// Item layout of a registered control (control -> inner layout -> item).
QWidget *Item(QWidget *AControl)
{
  return AControl->parentWidget()->parentWidget();
}

// The inner layout holds the value control together with its caption, mandatory star, error label,
// background and border as siblings. That is why the tests look for those parts with Kind on this
// widget and why the expected geometries are relative to it.
QWidget *Innen(QWidget *AControl)
{
  return AControl->parentWidget();
}

// Several control classes carry no meta-object of their own, so find them by their C++ type.
template <class T>
T *Kind(QWidget *AEltern, const QString &AName = QString(), bool ADirekt = true)
{
  // Collects plain QWidgets and filters them with dynamic_cast. findChildren<T> on a class without
  // its own meta-object would match by the inherited one and so return widgets of the base class
  // as T. The first match wins, an empty name matches all names, and nullptr means none was found.
  for (QWidget *w : AEltern->findChildren<QWidget *>(ADirekt ? Qt::FindDirectChildrenOnly : Qt::FindChildrenRecursively))
    if (T *k = dynamic_cast<T *>(w); k != nullptr && (AName.isEmpty() || k->objectName() == AName))
      return k;
  return nullptr;
}

// Searches the whole subtree under any name and returns the first hit, so it fits only where one
// widget of the type is expected or the first one is meant.
template <class T>
T *Irgendwo(QWidget *AEltern)
{
  return Kind<T>(AEltern, QString(), false);
}

// Owns a detail frame of fixed size for one test. Control pointers taken from it end with this
// object at the latest, and a rebuild of the mask replaces them earlier. The module and the
// editable state are set here, before Zeigen hands over a layout, because presets, secrets and
// input locks depend on them.
struct Rahmen {
  std::unique_ptr<TFrameERPDetail> F = std::make_unique<TFrameERPDetail>();
  Rahmen(const QString &AModul = QStringLiteral("testmodul"), bool ABearbeitbar = true)
  {
    F->resize(900, 600);
    F->SetModul(AModul);
    F->SetBearbeitbar(ABearbeitbar);
  }
  // Hands over the layout first and then the record. The values belong to the columns by index;
  // the list may be shorter than the columns, and many tests pass an empty one to get a mask
  // without content.
  void Zeigen(const TERPFieldLayoutArray &ALayout, const QVector<TERPColumnDef> &ASpalten, const QStringList &AWerte)
  {
    F->SetLayout(ALayout);
    F->ShowRecord(ASpalten, AWerte);
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The default layouts of real modules: every data object of the shown section gets the control
// of its kind, registered under its column, at its place, with the value put in as stored.
TEST(DetailAufbau, StandardLayoutsRealerModule)
{
  for (const QString &id : {QStringLiteral("kunden"), QStringLiteral("artikel"), QStringLiteral("ticket"),
                            QStringLiteral("belege")}) {
    SCOPED_TRACE(id.toStdString());
    const TERPModulDef m = Modul(id);
    // The layout is extended in place before the frame gets it, so the loop below walks the same
    // objects that the frame was given.
    TERPFieldLayoutArray layout = StandardLayout(m.Columns, m.Id);
    LayoutMitSektionsmenu(layout);
    // Each value carries its column key, so a value put into the wrong control shows up. The texts
    // are also no date, no yes and no known option code on purpose: a date field must keep them
    // visible, a check box must stay unticked and a combo box must take them in as an extra code.
    QStringList werte;
    for (const TERPColumnDef &c : m.Columns)
      werte << QStringLiteral("W-") + c.Key;
    Rahmen r(m.Id);
    r.Zeigen(layout, m.Columns, werte);

    // Counts the objects that should have a control by rules worked out here, apart from the
    // frame. Comparing it with EditorKeys() after the loop also catches controls registered for
    // objects that are skipped below, for example those of another section.
    int erwartetRegistriert = 0;
    for (const TERPFieldLayout &l0 : layout) {
      // Works on a copy because FeldTypAbleiten changes the object, and the type it derives
      // decides which control is expected.
      TERPFieldLayout l = l0;
      FeldTypAbleiten(l, m.Id);
      const QString typ = l.ControlType.toLower();
      if (typ == u"sektionsmenu" || typ == u"kopfzeile" || typ == u"sektion" || typ == u"dialog")
        continue;
      // An object without a section belongs to all of them; one with a section is built only while
      // that section is active, compared without regard to case.
      if (!l.Sektion.isEmpty() && l.Sektion.compare(r.F->AktiveSektion(), Qt::CaseInsensitive) != 0)
        continue;
      const QString key = FeldLaufzeitSchluessel(l);
      // The index refers to the columns given to ShowRecord. These are m.Columns here, so the same
      // index is valid for m.Columns and for werte. A negative index means the object is bound to
      // no column and gets no entry in the registry.
      const int idx = r.F->SpaltenIndex(key);
      if (idx < 0)
        continue;
      ++erwartetRegistriert;
      QWidget *c = r.F->EditorControl(key);
      ASSERT_NE(c, nullptr) << key.toStdString();
      // Asked before the control type, because a secret overrides it: even a memo or a lookup must
      // then be a masked edit, and the checks of the type branches would not fit.
      const bool geheim = ERPSpalteGeheim(key, &m.Columns[idx]);
      if (geheim) {
        auto *e = dynamic_cast<TKivERPEdit *>(c);
        ASSERT_NE(e, nullptr) << key.toStdString();
        EXPECT_EQ(e->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(e->text().isEmpty()) << "a secret is never put in";
      } else if (typ == u"lookup") {
        auto *s = dynamic_cast<TKivERPSuchfeld *>(c);
        ASSERT_NE(s, nullptr) << key.toStdString();
        EXPECT_EQ(s->Wert(), werte[idx]);
      } else if (typ == u"memo") {
        auto *t = dynamic_cast<TKivERPTextfeld *>(c);
        ASSERT_NE(t, nullptr) << key.toStdString();
        EXPECT_EQ(t->Wert(), werte[idx]);
      } else if (typ == u"checkbox") {
        auto *cb = dynamic_cast<TKivERPCheckBox *>(c);
        ASSERT_NE(cb, nullptr) << key.toStdString();
        EXPECT_FALSE(cb->isChecked());
      } else if (typ == u"date") {
        auto *d = dynamic_cast<TKivERPDatum *>(c);
        ASSERT_NE(d, nullptr) << key.toStdString();
        EXPECT_EQ(d->Edit()->text(), werte[idx]) << "a text that is no date stays visible";
      } else if (typ == u"combo") {
        auto *cb = dynamic_cast<TKivERPComboBox *>(c);
        ASSERT_NE(cb, nullptr) << key.toStdString();
        EXPECT_EQ(cb->GewaehlterSchluessel(), werte[idx]) << "a code outside the options is kept";
      } else if (typ == u"telefon") {
        auto *t = dynamic_cast<TKivERPTelefon *>(c);
        ASSERT_NE(t, nullptr) << key.toStdString();
        EXPECT_EQ(t->text(), werte[idx]);
      } else if (typ == u"edit") {
        auto *e = dynamic_cast<TKivERPEdit *>(c);
        ASSERT_NE(e, nullptr) << key.toStdString();
        EXPECT_EQ(e->echoMode(), QLineEdit::Normal);
        // An empty format means the text is shown as stored. Otherwise the expectation goes
        // through the same display formatting with the format and decimals that the frame reports
        // for this object.
        const auto [fmt, dez] = r.F->ZahlformatVon(l);
        EXPECT_EQ(e->text(), fmt.isEmpty() ? werte[idx] : FormatNumberDisplay(werte[idx], fmt, dez));
        EXPECT_EQ(e->isReadOnly(), l.NurLesen);
      }
      // Undocked items without container stand where the layout puts them.
      if (l.Verankerung.isEmpty() || l.Verankerung == u"none") {
        // A group choice has one more widget between the registered control and its item, so the
        // way up takes three steps instead of the two in Item().
        QWidget *item = typ == u"gruppenwahl" ? c->parentWidget()->parentWidget()->parentWidget() : Item(c);
        EXPECT_EQ(item->geometry(), QRect(qRound(l.X), qRound(l.Y), qRound(l.W), qRound(l.H > 0 ? l.H : 24)))
            << key.toStdString();
      }
    }
    EXPECT_EQ(r.F->EditorKeys().size(), erwartetRegistriert);
    // The header band sits on the frame, above the content, with the first two columns.
    ASSERT_NE(r.F->Kopf(), nullptr);
    EXPECT_EQ(r.F->Kopf()->parentWidget(), r.F.get());
    // value(0) yields an empty string for an empty list, where an index access would be out of
    // range.
    EXPECT_EQ(r.F->Kopf()->Text1(), werte.value(0));
  }
}

// The customer mask's GDPR and WIR columns: captions that read as words beside their controls,
// the yes/no columns as check boxes that tick on the stored "ja".
TEST(DetailAufbau, BeschriftungenUndJaNeinFelderAusDenSpaltenregeln)
{
  const TERPModulDef m = Modul(QStringLiteral("kunden"));
  QVector<TERPColumnDef> spalten;
  QStringList werte;
  for (const TERPColumnDef &c : m.Columns)
    if (c.Key.startsWith(u"gdpr_") || c.Key == u"wir_percent" || c.Key == u"payment_transactions" || c.Key == u"last_name") {
      // Only the active section gets controls. The chosen columns are all put into one group so
      // that they end up in the same section and each lookup below can find its control.
      TERPColumnDef k = c;
      k.Gruppe = QStringLiteral("Alles");
      spalten << k;
      // Only yes/no columns get "ja"; the others stay empty, so the ticks checked at the end can
      // come from nothing but the stored value.
      werte << (ERPIstKennzeichenFeld(c.Key) ? QStringLiteral("ja") : QString());
    }
  // Guards the filter above: three columns are named one by one, the other seven come in through
  // the "gdpr_" prefix. A column added or renamed in the catalogue stops the test here and not in
  // a confusing place later.
  ASSERT_EQ(spalten.size(), 10);
  TERPFieldLayoutArray layout = StandardLayout(spalten, m.Id);
  LayoutMitSektionsmenu(layout);
  Rahmen r(m.Id);
  r.Zeigen(layout, spalten, werte);
  const std::pair<const char *, const char *> erwartet[] = {
      {"gdpr_natural_person", "DSV Nat Person"}, {"gdpr_direct_no_advertising", "DSV Direkt Werbeverbot"},
      {"gdpr_anonymized_at", "DSV Anonymisiert Am"}, {"wir_percent", "WIR Prozent"},
      {"payment_transactions", "Autom. Zahlungsverkehr"}, {"last_name", "Nachname"}};
  for (const auto &[feld, titel] : erwartet) {
    QWidget *c = r.F->EditorControl(QLatin1String(feld));
    ASSERT_NE(c, nullptr) << feld;
    // The caption is a sibling of the value control, found by its type and its object name.
    auto *l = Kind<TKivERPLabel>(Innen(c), QStringLiteral("Beschriftung"));
    ASSERT_NE(l, nullptr) << feld;
    EXPECT_EQ(l->text(), QString::fromUtf8(titel)) << feld;
  }
  for (const char *feld : {"gdpr_natural_person", "gdpr_direct_no_advertising", "payment_transactions"}) {
    auto *cb = dynamic_cast<TKivERPCheckBox *>(r.F->EditorControl(QLatin1String(feld)));
    ASSERT_NE(cb, nullptr) << feld << " is a yes/no field";
    EXPECT_TRUE(cb->isChecked()) << feld;
  }
}

// The customer mask's header band: number and company, not the letter salutation that stands
// second in the catalogue; a private customer without company shows first name and name.
TEST(DetailAufbau, KopfzeileNenntKundeNichtBriefanrede)
{
  const TERPModulDef m = Modul(QStringLiteral("kunden"));
  QVector<TERPColumnDef> spalten;
  // The filter keeps the order of the catalogue. This matters because the test is about the
  // salutation standing ahead of the fields that the header band should show.
  for (const TERPColumnDef &c : m.Columns)
    if (c.Key == u"customer_number" || c.Key == u"letter_salutation" || c.Key == u"first_name" || c.Key == u"name" ||
        c.Key == u"company")
      spalten << c;
  ASSERT_EQ(spalten.size(), 5);
  // Turns a map of values into the list by column order that ShowRecord expects. Keys left out of
  // the map become empty strings: the third case names only number and name, so its salutation,
  // first name and company are empty.
  const auto wert = [&](const QHash<QString, QString> &AWerte) {
    QStringList werte;
    for (const TERPColumnDef &c : spalten)
      werte << AWerte.value(c.Key);
    return werte;
  };
  // The three cases follow the fallback of the second header text. A filled company wins; a
  // company of one blank counts as empty and gives "Heike Müller"; a name alone gives "Schmitz"
  // with no blank left over from the empty first name.
  const struct {
    QHash<QString, QString> Werte;
    const char *Text2;
  } faelle[] = {
      {{{"customer_number", "10002"}, {"letter_salutation", "Sehr geehrter Herr Lange,"}, {"first_name", "Jürgen"},
        {"name", "Lange"}, {"company", "Schwarz & Schulz GmbH"}},
       "Schwarz & Schulz GmbH"},
      {{{"customer_number", "10007"}, {"letter_salutation", "Sehr geehrte Frau Müller,"}, {"first_name", "Heike"},
        {"name", "Müller"}, {"company", " "}},
       "Heike Müller"},
      {{{"customer_number", "10008"}, {"name", "Schmitz"}}, "Schmitz"},
  };
  for (const auto &fall : faelle) {
    TERPFieldLayoutArray layout = StandardLayout(spalten, m.Id);
    LayoutMitSektionsmenu(layout);
    Rahmen r(m.Id);
    r.Zeigen(layout, spalten, wert(fall.Werte));
    ASSERT_NE(r.F->Kopf(), nullptr);
    EXPECT_EQ(r.F->Kopf()->Text1(), fall.Werte.value(QStringLiteral("customer_number")));
    // The literals hold UTF-8, so umlauts as in "Müller" compare correctly only after decoding.
    EXPECT_EQ(r.F->Kopf()->Text2(), QString::fromUtf8(fall.Text2));
  }
}

TEST(DetailAufbau, GeheimeSpalteIstImmerMaskiert)
{
  // Whatever the layout names: memo, combo, lookup, date, checkbox: a secret becomes a masked,
  // empty edit; a key naming a password counts as secret without the catalogue flag.
  QVector<TERPColumnDef> spalten = SpaltenDetailaufbau({QStringLiteral("pin"), QStringLiteral("smtp_Passwort"),
                                            QStringLiteral("password_new"), QStringLiteral("name")});
  // Only "pin" carries the flag. "smtp_Passwort" and "password_new" have to be recognised by their
  // key, in German and English and in either case.
  spalten[0].Geheim = true;
  // Each secret gets a different control type that would normally show its value. The label on
  // "password_new" and the reference to "name.password" have no expected control of their own;
  // they are there for the search through the whole mask at the end.
  TERPFieldLayoutArray layout{Obj(QStringLiteral("memo"), QStringLiteral("pin"), 0, 0),
                              Obj(QStringLiteral("combo"), QStringLiteral("smtp_Passwort"), 0, 40),
                              Obj(QStringLiteral("date"), QStringLiteral("password_new"), 0, 80),
                              Obj(QStringLiteral("label"), QStringLiteral("password_new"), 0, 120),
                              Obj(QStringLiteral("bezugsfeld"), QStringLiteral("name.password"), 0, 160)};
  Rahmen r;
  r.Zeigen(layout, spalten, {QStringLiteral("1234"), QStringLiteral("geheim"), QStringLiteral("s3cret"),
                             QStringLiteral("Kunde")});
  for (const QString &k : {QStringLiteral("pin"), QStringLiteral("smtp_Passwort"), QStringLiteral("password_new")}) {
    auto *e = dynamic_cast<TKivERPEdit *>(r.F->EditorControl(k));
    ASSERT_NE(e, nullptr) << k.toStdString();
    EXPECT_EQ(e->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(e->text().isEmpty());
  }
  // Nothing anywhere in the mask shows a secret in clear.
  for (QLineEdit *e : r.F->findChildren<QLineEdit *>())
    for (const QString &s : {QStringLiteral("1234"), QStringLiteral("geheim"), QStringLiteral("s3cret")})
      EXPECT_FALSE(e->echoMode() == QLineEdit::Normal && e->text().contains(s));
  // Labels have no echo mode, so a secret anywhere in their text counts as shown. The captions
  // themselves, such as "Cap smtp_Passwort", contain none of the three values and do not disturb
  // the search.
  for (QLabel *l : r.F->findChildren<QLabel *>())
    for (const QString &s : {QStringLiteral("1234"), QStringLiteral("geheim"), QStringLiteral("s3cret")})
      EXPECT_FALSE(l->text().contains(s));
}

// ---------------------------------------------------------------------------------------------
TEST(DetailAufbau, BeschriftungPflichtmarkenUndVerankerung)
{
  const QVector<TERPColumnDef> spalten = SpaltenDetailaufbau({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                                  QStringLiteral("d")});
  TERPFieldLayout a = Obj(QStringLiteral("edit"), QStringLiteral("a"), 10, 20, 400);
  TERPFieldLayout b = Obj(QStringLiteral("edit"), QStringLiteral("b"), 10, 60, 400, 30);
  b.Pflichtfeld = true;
  b.LabelBreite = 100;
  b.Caption = QStringLiteral("Beta");
  TERPFieldLayout c = Obj(QStringLiteral("edit"), QStringLiteral("c"), 10, 100, 220, 30);
  // Mixed case on purpose: the anchoring is recognised regardless of case. The item's place of
  // 10/100 and its height of 30 must lose their effect once it is docked.
  c.Verankerung = QStringLiteral("LiNkS");
  TERPFieldLayout d = Obj(QStringLiteral("checkbox"), QStringLiteral("d"), 500, 20, 200);
  d.Optionen = QStringLiteral("TextRechts");
  // Binds column "a" a second time, so that the order of several controls for one key can be
  // checked at the end.
  TERPFieldLayout e = Obj(QStringLiteral("edit"), QStringLiteral("a"), 500, 100, 200);
  e.Verankerung = QStringLiteral("schraeg");
  e.OhneLabel = true;
  Rahmen r;
  r.Zeigen({a, b, c, d, e}, spalten, {QStringLiteral("x"), QString(), QString(), QStringLiteral("JA")});

  // Default caption: 150 wide, right margin 8, the column's caption, right-aligned.
  QWidget *ea = r.F->EditorControl(QStringLiteral("a"));
  auto *la = Kind<TKivERPLabel>(Innen(ea), QStringLiteral("Beschriftung"));
  ASSERT_NE(la, nullptr);
  EXPECT_EQ(la->geometry(), QRect(0, 0, 150, 24));
  EXPECT_EQ(la->text(), QStringLiteral("Cap a"));
  EXPECT_EQ(la->ERPUebersetzung(), QStringLiteral("feld.a"));
  EXPECT_TRUE(la->alignment() & Qt::AlignRight);
  // The control starts after the caption and its margin, 150 + 8 = 158, and takes the remaining
  // 242 of the 400 pixels.
  EXPECT_EQ(ea->geometry(), QRect(158, 0, 400 - 158, 24));
  EXPECT_EQ(Item(ea)->geometry(), QRect(10, 20, 400, 24));

  // Mandatory: caption 12 narrower, then the star, the hidden error label docked right.
  QWidget *eb = r.F->EditorControl(QStringLiteral("b"));
  auto *lb = Kind<TKivERPLabel>(Innen(eb), QStringLiteral("Beschriftung"));
  auto *stern = Kind<QLabel>(Innen(eb), QStringLiteral("Pflichtstern"));
  auto *fehler = Kind<QLabel>(Innen(eb), QStringLiteral("Pflichtfehler"));
  ASSERT_TRUE(lb && stern && fehler);
  EXPECT_EQ(lb->text(), QStringLiteral("Beta"));
  // The star is paid for by the caption, so the value control starts where it would without a
  // star: the caption shrinks from 100 to 88, the margin of 8 puts the star at 96, and its width
  // of 12 ends at 108, which is again 100 + 8.
  EXPECT_EQ(lb->geometry(), QRect(0, 0, 88, 30));
  EXPECT_EQ(stern->geometry(), QRect(96, 0, 12, 30));
  EXPECT_EQ(stern->text(), QStringLiteral("*"));
  EXPECT_TRUE(fehler->isHidden());
  EXPECT_EQ(ERPTagText(fehler), QStringLiteral("required-error"));
  EXPECT_EQ(eb->geometry(), QRect(108, 0, 400 - 108, 30));
  // Showing the error label must lay out its siblings at once, as no events are processed in
  // between. It takes the 96 pixels from 304 on, and the control shrinks from 292 to 190, ending
  // at 298 with a gap of 6.
  fehler->show();
  EXPECT_EQ(fehler->geometry(), QRect(400 - 96, 0, 96, 30));
  EXPECT_EQ(eb->geometry(), QRect(108, 0, 400 - 108 - 96 - 6, 30));

  // "LiNkS" docks left in the content: full content height, its own width.
  QWidget *ec = r.F->EditorControl(QStringLiteral("c"));
  EXPECT_EQ(Align(Item(ec)), TAlignLayout::Left);
  EXPECT_EQ(Item(ec)->geometry(), QRect(0, 0, 220, r.F->Inhalt()->height()));

  // A ticked check box with the caption beside it: the caption label is hidden and 0 wide.
  auto *cd = dynamic_cast<TKivERPCheckBox *>(r.F->EditorControl(QStringLiteral("d")));
  ASSERT_NE(cd, nullptr);
  // The stored value is "JA" in capitals, so the tick does not depend on case.
  EXPECT_TRUE(cd->isChecked());
  EXPECT_EQ(cd->text(), QStringLiteral("Cap d"));
  auto *ld = Kind<TKivERPLabel>(Innen(cd), QStringLiteral("Beschriftung"));
  EXPECT_TRUE(ld->isHidden());
  EXPECT_EQ(ld->width(), 0);
  EXPECT_EQ(cd->geometry().left(), -2);

  // An unknown anchoring leaves the item at its place; the key bound twice is registered twice,
  // the first control answers for the key.
  ASSERT_EQ(r.F->EditorControlsVon(QStringLiteral("A")).size(), 2);
  QWidget *zweite = r.F->EditorControlsVon(QStringLiteral("a"))[1];
  EXPECT_EQ(Item(zweite)->geometry(), QRect(500, 100, 200, 24));
  EXPECT_EQ(Align(Item(zweite)), TAlignLayout::None);
  // Without a caption the control takes the whole item, starting at 0 and not at 158.
  EXPECT_EQ(zweite->geometry(), QRect(0, 0, 200, 24)) << "no caption";
  EXPECT_EQ(r.F->EditorControl(QStringLiteral("A")), ea);
}

// Checks when a border is built and when it is seen, and that margins, padding and background each
// apply to their own area of the item.
TEST(DetailAufbau, RahmenHintergrundRandUndPolster)
{
  // The flag and the list of sides decide together. "-" without the flag builds nothing; an empty
  // list with the flag gives a visible border; "lT" is enough without the flag and in mixed case;
  // "xyz" names no known side, so the rectangle exists but stays hidden.
  struct Fall {
    const char *Name;
    bool Rahmen;
    QString Seiten;
    bool Sichtbar;     // a border exists and is visible
    bool Existiert;
  };
  const Fall faelle[] = {
      {"minus ohne Rahmen", false, QStringLiteral("-"), false, false},
      {"leer mit Rahmen", true, QString(), true, true},
      {"zwei Seiten", false, QStringLiteral("lT"), true, true},
      {"keine Seite", false, QStringLiteral("xyz"), false, true},
  };
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.Name);
    TERPFieldLayout l = Obj(QStringLiteral("edit"), QStringLiteral("a"), 0, 0, 300, 40);
    l.Rahmen = f.Rahmen;
    l.RahmenSeiten = f.Seiten;
    l.RahmenBreite = 3;
    l.Rahmenfarbe = QStringLiteral("#00ff00");
    // Written without "#", unlike the border colour above: both spellings must be read, and both
    // give a fully opaque colour with alpha 0xFF.
    l.Hintergrundfarbe = QStringLiteral("112233");
    l.MarL = 4;
    l.MarT = 2;
    l.PadL = 10;
    l.PadR = 5;
    Rahmen r;
    r.Zeigen({l}, SpaltenDetailaufbau({QStringLiteral("a")}), {});
    QWidget *e = r.F->EditorControl(QStringLiteral("a"));
    QWidget *innen = Innen(e);
    // The margins move and shrink the inner layout: 300 - 4 = 296 wide and 40 - 2 = 38 high,
    // placed at 4/2. The padding does not show up here, because it applies only inside.
    EXPECT_EQ(innen->geometry(), QRect(4, 2, 296, 38));
    auto *hg = Kind<TKivERPRechteck>(innen, QStringLiteral("Hintergrund"));
    ASSERT_NE(hg, nullptr);
    EXPECT_EQ(hg->Fuellung(), 0xFF112233u);
    EXPECT_EQ(hg->geometry(), QRect(0, 0, 296, 38)) << "the whole inner layout, padding and caption aside";
    auto *rand = Kind<TKivERPRechteck>(innen, QStringLiteral("Rahmen"));
    EXPECT_EQ(rand != nullptr, f.Existiert);
    if (rand != nullptr) {
      EXPECT_EQ(!rand->isHidden(), f.Sichtbar);
      EXPECT_EQ(rand->Rand(), 0xFF00FF00u);
      EXPECT_EQ(rand->RandBreite(), 3);
      // A fill of 0 is fully transparent, so the border rectangle does not cover the background or
      // the controls.
      EXPECT_EQ(rand->Fuellung(), 0u);
      // Without this attribute the rectangle would take the mouse clicks meant for the value
      // control in the same area.
      EXPECT_TRUE(rand->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
    // The caption starts after the padding; the value control ends before it.
    auto *lbl = Kind<TKivERPLabel>(innen, QStringLiteral("Beschriftung"));
    EXPECT_EQ(lbl->geometry().left(), 10);
    // QRect::right() is left + width - 1. The control ends 5 pixels before the inner width of 296,
    // so its last pixel column is 290.
    EXPECT_EQ(e->geometry().right(), 296 - 5 - 1);
  }
}

// ---------------------------------------------------------------------------------------------
TEST(DetailAufbau, ContainerPaesseUndSektionen)
{
  const QVector<TERPColumnDef> spalten =
      SpaltenDetailaufbau({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
  TERPFieldLayout tabs = Obj(QStringLiteral("tabs"), QString(), 20, 30, 500, 300);
  tabs.Key = QStringLiteral("T1");
  tabs.Optionen = QStringLiteral("Eins|Zwei");
  tabs.MarL = 5;
  tabs.MarT = 3;
  tabs.Sektion = QStringLiteral("S1");
  TERPFieldLayout box = Obj(QStringLiteral("groupbox"), QString(), 600, 40, 250, 200);
  box.Key = QStringLiteral("G1");
  box.Caption = QStringLiteral("Gruppe");
  box.Sektion = QStringLiteral("S1");
  // Items before their containers in the array still find them: the passes build containers
  // first.
  TERPFieldLayout aufSeite2 = Obj(QStringLiteral("edit"), QStringLiteral("a"), 40, 100, 200);
  // The part after "#" is the page index counted from 0, so "T1#1" is the second page, "Zwei".
  aufSeite2.Parent = QStringLiteral("T1#1");
  aufSeite2.Sektion = QStringLiteral("S1");
  TERPFieldLayout inBox = Obj(QStringLiteral("edit"), QStringLiteral("b"), 610, 80, 200);
  inBox.Parent = QStringLiteral("G1");
  inBox.Sektion = QStringLiteral("S1");
  TERPFieldLayout fremd = Obj(QStringLiteral("edit"), QStringLiteral("c"), 700, 400, 100);
  // Names a container that does not exist, and sets no section, so the object belongs to the
  // active one.
  fremd.Parent = QStringLiteral("G9");
  TERPFieldLayout andere = Obj(QStringLiteral("edit"), QStringLiteral("d"), 0, 0, 100);
  andere.Sektion = QStringLiteral("S2");
  TERPFieldLayout menue = Obj(QStringLiteral("sektionsmenu"), QString(), 0, 0, 180);
  menue.Sektionen = QStringLiteral("S1|S2");

  Rahmen r;
  r.Zeigen({menue, aufSeite2, inBox, fremd, andere, tabs, box}, spalten, {});
  // No section was chosen, so the first one of the menu is active.
  EXPECT_EQ(r.F->AktiveSektion(), QStringLiteral("S1"));
  auto *t = Irgendwo<TKivERPTabs>(r.F->Inhalt());
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->SeitenAnzahl(), 2);
  EXPECT_EQ(r.F->Container(QStringLiteral("T1#1")), t->SeitenFlaeche(1));
  QWidget *ea = r.F->EditorControl(QStringLiteral("a"));
  EXPECT_EQ(Item(ea)->parentWidget(), t->SeitenFlaeche(1));
  // Layout places are absolute in the mask and are converted to the container's own coordinates.
  // Across, the page starts at 20 + 5 = 25, which leaves 15. Down, the tabs' top of 30, the margin
  // of 3, the height of the tab header and 1 more pixel are taken off.
  EXPECT_EQ(Item(ea)->pos(), QPoint(40 - 25, qRound(100 - (30 + 3 + t->KopfHoehe() + 1))));
  auto *g = Irgendwo<TKivERPGroupBox>(r.F->Inhalt());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->title(), QStringLiteral("Gruppe"));
  QWidget *eb = r.F->EditorControl(QStringLiteral("b"));
  EXPECT_EQ(Item(eb)->parentWidget(), g);
  // The same conversion without margins: 610 - 600 = 10 and 80 - 40 = 40.
  EXPECT_EQ(Item(eb)->pos(), QPoint(10, 40));
  // An unknown container: the item stands in the content at its absolute place.
  QWidget *ec = r.F->EditorControl(QStringLiteral("c"));
  EXPECT_EQ(Item(ec)->parentWidget(), r.F->Inhalt());
  EXPECT_EQ(Item(ec)->pos(), QPoint(700, 400));
  // Objects of another section are not built; their column keeps no control.
  EXPECT_EQ(r.F->EditorControl(QStringLiteral("d")), nullptr);
  // The keys come in the order of building, not of the array: "c" stands third among the edits'
  // declarations after "a" and "b", yet is first here because it falls back to the content, while
  // the other two go into containers.
  EXPECT_EQ(r.F->EditorKeys(), (QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
}

// The content must be as high as the lowest item needs but never smaller than the viewport, also
// after the window changes its size.
TEST(DetailAufbau, InhaltSoBreitWieDerViewportUndSoHochWieDasTiefsteItem)
{
  Rahmen r;
  // The frame must be shown and its events processed before the sizes are read, since scroll bars
  // and viewport get their final geometry only then.
  r.F->show();
  TERPFieldLayout tief = Obj(QStringLiteral("edit"), QStringLiteral("a"), 0, 1500, 200, 30);
  r.Zeigen({tief}, SpaltenDetailaufbau({QStringLiteral("a")}), {});
  QApplication::processEvents();
  // Read after the layout has settled, because a vertical scroll bar can take width from the
  // viewport. The expected height is the bottom edge of the only item, 1500 + 30.
  const QSize vp = r.F->sbContent->viewport()->size();
  EXPECT_EQ(r.F->Inhalt()->size(), QSize(vp.width(), 1530));
  EXPECT_GT(r.F->sbContent->verticalScrollBar()->maximum(), 0);
  // A small mask: the content still fills the viewport.
  r.Zeigen({Obj(QStringLiteral("edit"), QStringLiteral("a"), 0, 0, 200, 30)}, SpaltenDetailaufbau({QStringLiteral("a")}), {});
  QApplication::processEvents();
  EXPECT_EQ(r.F->Inhalt()->size(), r.F->sbContent->viewport()->size());
  r.F->resize(700, 800);
  QApplication::processEvents();
  EXPECT_EQ(r.F->Inhalt()->size(), r.F->sbContent->viewport()->size());
}

// ---------------------------------------------------------------------------------------------
TEST(DetailAufbau, NurLesenUndNichtBearbeitbar)
{
  const QVector<TERPColumnDef> spalten =
      SpaltenDetailaufbau({QStringLiteral("e"), QStringLiteral("c"), QStringLiteral("k"), QStringLiteral("l"),
               QStringLiteral("m"), QStringLiteral("d")});
  TERPFieldLayoutArray layout;
  const char *typen[] = {"edit", "checkbox", "combo", "lookup", "memo", "date"};
  const char *keys[] = {"e", "c", "k", "l", "m", "d"};
  // Both arrays run in parallel, one type and one key per row, with 40 pixels between the rows.
  for (int i = 0; i < 6; ++i) {
    TERPFieldLayout l = Obj(QString::fromLatin1(typen[i]), QString::fromLatin1(keys[i]), 0, i * 40.0f);
    l.NurLesen = true;
    // Set together with NurLesen on purpose: the focus check below shows that read-only in the
    // layout wins over the tab stop.
    l.TabStopp = true;
    layout << l;
  }
  Rahmen r;
  r.Zeigen(layout, spalten, {});
  // Each kind of control refuses input in its own way: the edit is read-only, check box and combo
  // box are disabled, and lookup, memo and date report it through Bearbeitbar().
  EXPECT_TRUE(dynamic_cast<TKivERPEdit *>(r.F->EditorControl(QStringLiteral("e")))->isReadOnly());
  EXPECT_FALSE(r.F->EditorControl(QStringLiteral("c"))->isEnabled());
  EXPECT_FALSE(r.F->EditorControl(QStringLiteral("k"))->isEnabled());
  EXPECT_FALSE(dynamic_cast<TKivERPSuchfeld *>(r.F->EditorControl(QStringLiteral("l")))->Bearbeitbar());
  EXPECT_FALSE(dynamic_cast<TKivERPTextfeld *>(r.F->EditorControl(QStringLiteral("m")))->Bearbeitbar());
  EXPECT_FALSE(dynamic_cast<TKivERPDatum *>(r.F->EditorControl(QStringLiteral("d")))->Bearbeitbar());
  for (QWidget *w : r.F->EditorControls())
    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);

  // The frame not editable: every value control refuses input, without NurLesen in the layout.
  for (TERPFieldLayout &l : layout)
    l.NurLesen = false;
  Rahmen n(QStringLiteral("testmodul"), false);
  n.Zeigen(layout, spalten, {});
  EXPECT_TRUE(dynamic_cast<TKivERPEdit *>(n.F->EditorControl(QStringLiteral("e")))->isReadOnly());
  EXPECT_FALSE(n.F->EditorControl(QStringLiteral("c"))->isEnabled());
  EXPECT_FALSE(n.F->EditorControl(QStringLiteral("k"))->isEnabled());
  EXPECT_FALSE(dynamic_cast<TKivERPSuchfeld *>(n.F->EditorControl(QStringLiteral("l")))->Bearbeitbar());
  // The difference between the two locks: a read-only field in the layout loses the focus, while a
  // frame that is not editable leaves the field reachable by tab and by click.
  EXPECT_EQ(n.F->EditorControl(QStringLiteral("e"))->focusPolicy(), Qt::StrongFocus) << "tab stop kept";
}

// Checks which font settings replace the inherited ones: the style flags do in each case, while
// size, name and colour do so only when they hold a usable value.
TEST(DetailAufbau, SchriftAnwenden)
{
  struct Fall {
    float Groesse;
    QString Name;
    bool Fett, Kursiv, Unter, Durch;
    QString Farbe;
  };
  // The first case sets nothing and must keep size, family and colour. The second has blanks
  // around the font name, which must be trimmed. The third has a colour text that cannot be read,
  // so the palette must stay as it was.
  const Fall faelle[] = {
      {0, QString(), false, false, false, false, QString()},
      {17, QStringLiteral("  Arial "), true, false, true, false, QStringLiteral("#aa0000")},
      {9, QString(), false, true, false, true, QStringLiteral("kein")},
  };
  for (const Fall &f : faelle) {
    TFrameERPDetail frame;
    // Declared after the frame, so it is destroyed first and takes itself out of its parent. In
    // the other order the frame would try to delete an object that lives on the stack.
    QLabel lbl(&frame);
    const QFont vorher = lbl.font();
    const QColor farbeVorher = lbl.palette().color(QPalette::WindowText);
    TERPFieldLayout l;
    l.Schriftgroesse = f.Groesse;
    l.Schriftname = f.Name;
    l.Fett = f.Fett;
    l.Kursiv = f.Kursiv;
    l.Unterstrichen = f.Unter;
    l.Durchgestrichen = f.Durch;
    l.Schriftfarbe = f.Farbe;
    frame.SchriftAnwenden(&lbl, l);
    const QFont s = lbl.font();
    EXPECT_TRUE(lbl.testAttribute(Qt::WA_SetFont)) << "the style is always set, and so fixed";
    EXPECT_EQ(s.bold(), f.Fett);
    EXPECT_EQ(s.italic(), f.Kursiv);
    EXPECT_EQ(s.underline(), f.Unter);
    EXPECT_EQ(s.strikeOut(), f.Durch);
    if (f.Groesse > 0)
      EXPECT_EQ(s.pixelSize(), qRound(f.Groesse));
    else
      EXPECT_EQ(s.pixelSize(), vorher.pixelSize());
    // Only a change of family is checked, not which one it is.
    if (f.Name.trimmed().isEmpty())
      EXPECT_EQ(s.family(), vorher.family());
    else
      EXPECT_NE(s.family(), vorher.family());
    QRgb farbe = 0;
    if (FarbeAusHex(f.Farbe, farbe))
      EXPECT_EQ(lbl.palette().color(QPalette::WindowText).rgba(), farbe);
    else
      EXPECT_EQ(lbl.palette().color(QPalette::WindowText), farbeVorher);
  }
}

// Follows a number format from preset and layout object into the tag, the shown text and the
// alignment of the edit.
TEST(DetailAufbau, ZahlenformatUndAusrichtungDerEdits)
{
  // The presets are stored under a module name of their own, so the masks of "testmodul" do not
  // pick them up.
  SetFeldVorgabe(QStringLiteral("zahlmodul"), QStringLiteral("betrag"), QStringLiteral("currency"), 2, QString());
  SetFeldVorgabe(QStringLiteral("zahlmodul"), QStringLiteral("menge"), QStringLiteral("float"), 3, QString());
  const QVector<TERPColumnDef> spalten =
      SpaltenDetailaufbau({QStringLiteral("betrag"), QStringLiteral("menge"), QStringLiteral("roh"), QStringLiteral("links")});
  TERPFieldLayout betrag = Obj(QStringLiteral("edit"), QStringLiteral("betrag"), 0, 0);
  TERPFieldLayout menge = Obj(QStringLiteral("edit"), QStringLiteral("menge"), 0, 40);
  menge.Dezimalstellen = 1;  // the object's decimals win over the preset's
  TERPFieldLayout roh = Obj(QStringLiteral("edit"), QStringLiteral("roh"), 0, 80);
  // "Text" turns number formatting off, also with blanks around it and in any case: the value
  // stays "1234.5", the tag stays empty and ZahlformatVon returns an empty format with -1
  // decimals.
  roh.Zahlformat = QStringLiteral(" Text ");
  roh.Ausrichtung = QStringLiteral("Zentriert");
  TERPFieldLayout links = Obj(QStringLiteral("edit"), QStringLiteral("links"), 0, 120);
  // Capitals again: the tag must hold the format in lower case, "zahl:integer:0". The alignment
  // "links" set below must win over the right alignment that numbers get by default.
  links.Zahlformat = QStringLiteral("INTEGER");
  links.Dezimalstellen = 0;
  links.Ausrichtung = QStringLiteral("links");
  Rahmen r(QStringLiteral("zahlmodul"));
  r.Zeigen({betrag, menge, roh, links}, spalten,
           {QStringLiteral("1234.5"), QStringLiteral("2.25"), QStringLiteral("1234.5"), QStringLiteral("7")});

  // The tag has the form "zahl:format:decimals". "betrag" leaves its decimals open and takes 2
  // from the preset; "menge" has 3 in the preset but 1 in the object, and so ends up as
  // "zahl:float:1".
  struct Erwartung {
    const char *Key;
    QString Tag;
    QString Text;
    Qt::Alignment Ausrichtung;
  };
  const Erwartung erw[] = {
      {"betrag", QStringLiteral("zahl:currency:2"), FormatNumberDisplay(QStringLiteral("1234.5"), QStringLiteral("currency"), 2),
       Qt::AlignTrailing},
      {"menge", QStringLiteral("zahl:float:1"), FormatNumberDisplay(QStringLiteral("2.25"), QStringLiteral("float"), 1),
       Qt::AlignTrailing},
      {"roh", QString(), QStringLiteral("1234.5"), Qt::AlignHCenter},
      {"links", QStringLiteral("zahl:integer:0"), QStringLiteral("7"), Qt::AlignLeading},
  };
  for (const Erwartung &e : erw) {
    SCOPED_TRACE(e.Key);
    auto *ed = dynamic_cast<TKivERPEdit *>(r.F->EditorControl(QString::fromLatin1(e.Key)));
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ERPTagText(ed), e.Tag);
    EXPECT_EQ(ed->text(), e.Text);
    // The alignment also holds a vertical part, which the mask removes before the comparison.
    EXPECT_EQ(ed->alignment() & Qt::AlignHorizontal_Mask, e.Ausrichtung);
  }
  EXPECT_EQ(r.F->ZahlformatVon(menge), std::make_pair(QStringLiteral("float"), 1));
  EXPECT_EQ(r.F->ZahlformatVon(betrag), std::make_pair(QStringLiteral("currency"), 2));
  EXPECT_EQ(r.F->ZahlformatVon(roh), std::make_pair(QString(), -1));
}

// Checks how option texts become entries and how a stored value finds its entry, first directly
// through ComboFuellen and then through a built mask.
TEST(DetailAufbau, ComboFuellenUndKombinationsfelder)
{
  struct Fall {
    QString Optionen, Wert;
    QStringList Codes;
    int Index;
  };
  // Options are separated by "|" and split at the first "=" into code and text. "beta" finds its
  // entry by the text and "A" by the code, both without regard to case. An unknown value is
  // appended whole, even with a "|" in it. An empty value selects nothing. "y=Ypsilon=2" gives
  // code "y" and text "Ypsilon=2".
  const Fall faelle[] = {
      {QStringLiteral("a=Alpha|b=Beta"), QStringLiteral("beta"), {QStringLiteral("a"), QStringLiteral("b")}, 1},
      {QStringLiteral("a=Alpha|b=Beta"), QStringLiteral("A"), {QStringLiteral("a"), QStringLiteral("b")}, 0},
      {QStringLiteral("a=Alpha|b=Beta"), QStringLiteral("zz|ü"),
       {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("zz|ü")}, 2},
      {QStringLiteral("a=Alpha|b=Beta"), QString(), {QStringLiteral("a"), QStringLiteral("b")}, -1},
      {QStringLiteral("x|y=Ypsilon=2"), QStringLiteral("Ypsilon=2"), {QStringLiteral("x"), QStringLiteral("y")}, 1},
  };
  TFrameERPDetail frame;
  // The same box serves all cases, so each filling must drop the earlier entries: the extra "zz|ü"
  // of the third case may not turn up in the fourth.
  TKivERPComboBox box(&frame);
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.Wert.toStdString());
    frame.ComboFuellen(&box, f.Optionen, f.Wert);
    QStringList codes;
    for (int i = 0; i < box.count(); ++i)
      codes << box.Schluessel(i);
    EXPECT_EQ(codes, f.Codes);
    EXPECT_EQ(box.currentIndex(), f.Index);
  }

  // "@ausgabeformate" in any case lists all output formats; a bill-of-materials kind defaults
  // to "0".
  TERPFieldLayout fmt = Obj(QStringLiteral("combo"), QStringLiteral("f"), 0, 0);
  fmt.Optionen = QStringLiteral("@AUSGABEFORMATE");
  TERPFieldLayout art = Obj(QStringLiteral("stuecklistenart"), QStringLiteral("s"), 0, 40);
  Rahmen r;
  r.Zeigen({fmt, art}, SpaltenDetailaufbau({QStringLiteral("f"), QStringLiteral("s")}), {});
  auto *cf = dynamic_cast<TKivERPComboBox *>(r.F->EditorControl(QStringLiteral("f")));
  ASSERT_NE(cf, nullptr);
  EXPECT_EQ(cf->count(), ERPAusgabeFormatOptionen(QString()).split(u'|').size());
  auto *cs = dynamic_cast<TKivERPComboBox *>(r.F->EditorControl(QStringLiteral("s")));
  ASSERT_NE(cs, nullptr);
  // The stored value is empty, which leaves an ordinary combo box without a selection, as in the
  // case with index -1 above.
  EXPECT_EQ(cs->GewaehlterSchluessel(), QStringLiteral("0"));
}

// Checks objects that show or embed something instead of editing a column, and that they stay out
// of the registry of value controls.
TEST(DetailAufbau, AnzeigeUndEingebetteteObjekte)
{
  QVector<TERPColumnDef> spalten = SpaltenDetailaufbau({QStringLiteral("a")});
  TERPFieldLayout lbl = Obj(QStringLiteral("label"), QStringLiteral("a"), 0, 0);
  lbl.Recht = QStringLiteral("kunden:ansehen");
  TERPFieldLayout linie = Obj(QStringLiteral("line"), QString(), 0, 40, 300, 2);
  TERPFieldLayout grid = Obj(QStringLiteral("grid"), QStringLiteral("kinder"), 0, 60, 400, 200);
  grid.GridModul = QStringLiteral("kontakte");
  grid.NurLesen = true;
  // Bound to the same column as the label above. Since only this object is a data object, "a"
  // appears once in the registry and leads to the edit.
  TERPFieldLayout unbekannt = Obj(QStringLiteral("wasanderes"), QStringLiteral("a"), 0, 300);
  Rahmen r;
  r.Zeigen({lbl, linie, grid, unbekannt}, spalten, {QStringLiteral("wert")});
  // The first label found must be that of the label object, which stands first in the layout. Its
  // right, set only there, tells it apart from a caption with the same text.
  auto *l = Irgendwo<TKivERPLabel>(r.F->Inhalt());
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->text(), QStringLiteral("Cap a"));
  EXPECT_EQ(l->ERPRecht(), QStringLiteral("kunden:ansehen"));
  auto *g = Irgendwo<TKivERPGrid>(r.F->Inhalt());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->ERPFeld(), QStringLiteral("kinder"));
  EXPECT_EQ(g->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(g->selectionBehavior(), QAbstractItemView::SelectRows);
  // NurLesen: no "+" button; without the column chooser hook the column button is disabled.
  QPushButton *neu = nullptr, *spaltenKnopf = nullptr;
  // Sorts the buttons by object name: each one without the name "GridNeuKnopf" goes to
  // spaltenKnopf, and the last of them wins. This holds as long as the mask has just one other
  // button.
  for (QPushButton *b : r.F->Inhalt()->findChildren<QPushButton *>())
    (b->objectName() == u"GridNeuKnopf" ? neu : spaltenKnopf) = b;
  ASSERT_TRUE(neu && spaltenKnopf);
  EXPECT_TRUE(neu->isHidden());
  EXPECT_FALSE(spaltenKnopf->isEnabled());
  EXPECT_EQ(ERPTagText(spaltenKnopf), QStringLiteral("kontakte||"));
  // An unknown control type builds an edit; only the data object is registered.
  EXPECT_EQ(r.F->EditorKeys(), QStringList{QStringLiteral("a")});
  EXPECT_NE(dynamic_cast<TKivERPEdit *>(r.F->EditorControl(QStringLiteral("a"))), nullptr);
}

// ---------------------------------------------------------------------------------------------
// A rebuild started from a value control's own signal: the old controls leave the content and
// the registry at once, raise nothing more and are freed once control is back in the loop.
TEST(DetailAufbau, NeuaufbauImEigenenSignal)
{
  const QVector<TERPColumnDef> spalten = SpaltenDetailaufbau({QStringLiteral("k"), QStringLiteral("e")});
  TERPFieldLayout k = Obj(QStringLiteral("combo"), QStringLiteral("k"), 0, 0);
  k.Optionen = QStringLiteral("1|2|3");
  TERPFieldLayout e = Obj(QStringLiteral("edit"), QStringLiteral("e"), 0, 40);
  Rahmen r;
  r.F->show();
  r.Zeigen({k, e}, spalten, {QStringLiteral("1"), QStringLiteral("x")});
  // QPointer turns null when its widget is destroyed, so the test can tell a control that is only
  // detached from one that is really gone.
  QPointer<QWidget> alt = r.F->EditorControl(QStringLiteral("k"));
  QPointer<QWidget> altEdit = r.F->EditorControl(QStringLiteral("e"));
  auto *box = dynamic_cast<TKivERPComboBox *>(alt.data());
  ASSERT_NE(box, nullptr);
  int aufbauten = 0, signaleNachher = 0;
  // Connected to the old box only. The box built as its replacement is not connected, so its
  // changes do not count here.
  QObject::connect(box, &QComboBox::currentIndexChanged, r.F.get(), [&] {
    // Only the first signal rebuilds the mask. Later ones are counted, which also keeps the
    // handler from starting one rebuild after another.
    if (aufbauten++ == 0) {
      r.F->MaskeAufbauen();
      // Still inside the signal: the old box is out of the content and the registry.
      EXPECT_FALSE(r.F->Inhalt()->isAncestorOf(box));
      EXPECT_NE(r.F->EditorControl(QStringLiteral("k")), box);
      EXPECT_FALSE(box->isVisible());
    } else {
      ++signaleNachher;
    }
  });
  // The stored "1" selects index 0, so moving to 2 is a real change and raises the signal.
  box->setCurrentIndex(2);
  ASSERT_EQ(aufbauten, 1);
  ASSERT_FALSE(alt.isNull()) << "never freed under its own feet";
  // A change from 2 back to 0 would raise the signal on a live box, so a count of 0 shows that it
  // has been silenced.
  box->setCurrentIndex(0);  // the outgoing box raises nothing any more
  EXPECT_EQ(signaleNachher, 0);
  // Carries out the pending deferred deletions without running an event loop. The old controls
  // must survive until here and be gone directly afterwards.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alt.isNull());
  EXPECT_TRUE(altEdit.isNull());
  EXPECT_EQ(r.F->EditorKeys().size(), 2);
  for (QWidget *w : r.F->EditorControls())
    EXPECT_TRUE(r.F->Inhalt()->isAncestorOf(w));
}

// The tab order must follow TabReihenfolge and not the order of the array: a, b, c with the
// numbers 3, 1, 2 gives b, c, a.
TEST(DetailAufbau, TabulatorFolgtDerLayoutReihenfolge)
{
  const QVector<TERPColumnDef> spalten = SpaltenDetailaufbau({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  TERPFieldLayout a = Obj(QStringLiteral("edit"), QStringLiteral("a"), 0, 0);
  a.TabReihenfolge = 3;
  TERPFieldLayout b = Obj(QStringLiteral("lookup"), QStringLiteral("b"), 0, 40);
  b.TabReihenfolge = 1;
  TERPFieldLayout c = Obj(QStringLiteral("edit"), QStringLiteral("c"), 0, 80);
  c.TabReihenfolge = 2;
  for (TERPFieldLayout *l : {&a, &b, &c})
    l->TabStopp = true;
  Rahmen r;
  r.Zeigen({a, b, c}, spalten, {});
  QWidget *ea = r.F->EditorControl(QStringLiteral("a"));
  // A lookup field is made of several widgets. The one that takes part in the tab order is its
  // inner edit, so the search has to start there.
  QWidget *eb = dynamic_cast<TKivERPSuchfeld *>(r.F->EditorControl(QStringLiteral("b")))->Edit();
  QWidget *ec = r.F->EditorControl(QStringLiteral("c"));
  // Finds the next widget that the tab key can reach, skipping labels and layout widgets. The
  // focus chain is a ring, so the loop ends at the starting widget if there is no other.
  auto naechstes = [](QWidget *AVon) {
    QWidget *w = AVon->nextInFocusChain();
    while (w != AVon && !(w->focusPolicy() & Qt::TabFocus))
      w = w->nextInFocusChain();
    return w;
  };
  EXPECT_EQ(naechstes(eb), ec);
  EXPECT_EQ(naechstes(ec), ea);
}
