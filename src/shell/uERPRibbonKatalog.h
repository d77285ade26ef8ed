#pragma once
// The main window's fixed command catalogue: pages, captioned groups, buttons, split menu buttons
// and separators, in the order the ribbon shows them. It is data compiled into the program
// (data/ribbon_katalog.json); the window walks it once and resolves each handler name through its
// own table. Captions are German source texts, translated when the controls are made.
#include <QString>
#include <QStringList>
#include <QVector>

struct TERPKatalogKnopf {
  QString Caption;
  bool Uebersetzt = true;  // false: the caption is shown as it stands
  bool Gross = false;
  QString Glyphe;          // name in the colour glyph collection, empty for none
  QString Tag;             // module tag, placeholder tag or handler argument; may be empty
  QString Handler;         // handler name: "ModulKnopfClick", "PlatzhalterKnopfClick" or a command
};

struct TERPKatalogMenue {
  QString Caption;
  bool Uebersetzt = true;
  bool Klein = false;      // set back to the small layout after it was made large
  QString Glyphe;
  QString Feld;            // the window field that keeps the menu, empty for none
  QStringList Eintraege;   // "caption" or "caption=key" (see PopupEintragAufloesen)
};

struct TERPKatalogEintrag {
  enum class TArt { Knopf, Menue, Trenner };
  TArt Art = TArt::Trenner;
  TERPKatalogKnopf Knopf;
  TERPKatalogMenue Menue;
};

struct TERPKatalogGruppe {
  QString Caption;
  bool Uebersetzt = true;
  QVector<TERPKatalogEintrag> Eintraege;
};

struct TERPKatalogSeite {
  QString Caption;
  QVector<TERPKatalogGruppe> Gruppen;
};

// The catalogue, read from the compiled-in data once. A damaged resource is a build fault, so it
// throws rather than giving the window half a ribbon.
const QVector<TERPKatalogSeite> &ERPRibbonKatalog();

// One entry of a popup menu: the German caption, the handler name and the tag it gets.
struct TERPPopupEintrag {
  QString Caption;
  QString Handler;
  QString Tag;
};

// Splits "caption=key" at the first "="; a key that is one of the fixed "@" commands (compared
// exactly) gives that command's handler (the two arrangement keys give the tags "andocken" and
// "zuruecksetzen", the others an empty tag), any other key opens that module tag, and no key makes
// a placeholder whose tag is the untranslated caption.
TERPPopupEintrag PopupEintragAufloesen(const QString &AText);

// Tag of a document-type button: module "belege" filtered to one type, under the caption.
QString BelegTag(const QString &ATyp, const QString &ACaption);
