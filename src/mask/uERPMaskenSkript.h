#pragma once
// Mask scripts: the host that compiles the script of one mask design and runs the routines its
// event bindings name, the help catalogue and editing aids of the designer's code view, and the
// self-test behind "--skript-test=".
//
// Scripts come from designs stored on the server; running them is the point. What keeps a
// faulty or hostile script from harming the program are the engine's own limits (10,000,000
// statements over the whole life of one mask script, call depth 200, the native stack guard)
// and the bridge, which refuses a script's Free on registered objects such as Form. The texts
// of Form.Message and Form.Confirm are shown as plain text. UI thread only.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace kivPascalScript {
class TkivPascalScript;
}

// What a mask offers its script. The module frame and the detail mask implement it; the
// self-test uses TTestMaske. Field keys are the design keys, matched ignoring case.
class IERPSkriptMaske {
public:
  virtual ~IERPSkriptMaske() = default;
  virtual QString SkriptModul() = 0;
  virtual QString SkriptDatensatzId() = 0;  // empty for a new record
  virtual bool SkriptIstNeu() = 0;
  virtual QString SkriptFeld(const QString &AKey) = 0;
  virtual void SkriptSetzeFeld(const QString &AKey, const QString &AWert) = 0;
  virtual void SkriptSichtbar(const QString &AKey, bool AWert) = 0;
  virtual void SkriptAktiv(const QString &AKey, bool AWert) = 0;
  virtual void SkriptFokus(const QString &AKey) = 0;
  virtual void SkriptSektion(const QString &AName) = 0;
};

// The script object "Form". Without a mask (the designer's syntax check) every member that
// would reach the mask does nothing and reads empty or false.
class TERPSkriptForm : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Module READ Module)
  Q_PROPERTY(QString Id READ Id)
  Q_PROPERTY(bool IsNew READ IsNew)
  Q_PROPERTY(QString Event READ Event)
  Q_PROPERTY(QString SenderKey READ SenderKey)
  Q_PROPERTY(bool Abbruch READ Abbruch)
  Q_PROPERTY(QString Grund READ Grund)

public:
  explicit TERPSkriptForm(std::shared_ptr<IERPSkriptMaske> AMaske, QObject *AOwner = nullptr);

  QString Module() const;
  QString Id() const;
  bool IsNew() const;
  QString Event() const { return FEvent; }
  QString SenderKey() const { return FSenderKey; }
  bool Abbruch() const { return FAbbruch; }
  QString Grund() const { return FGrund; }

  Q_INVOKABLE QString Field(const QString &AKey) const;
  Q_INVOKABLE void SetField(const QString &AKey, const QString &AValue);
  Q_INVOKABLE void SetVisible(const QString &AKey, bool AValue);
  Q_INVOKABLE void SetEnabled(const QString &AKey, bool AValue);
  Q_INVOKABLE void Focus(const QString &AKey);
  Q_INVOKABLE void Section(const QString &AName);
  // Information box titled "Hinweis"; nothing while Still.
  Q_INVOKABLE void Message(const QString &AText);
  // Question box titled "Frage" with "Ja" and "Nein"; while Still it asks nobody and answers
  // true, as the dialog recorder does.
  Q_INVOKABLE bool Confirm(const QString &AText);
  // Marks the running event as cancelled; the script goes on.
  Q_INVOKABLE void Cancel(const QString &AReason);
  // The host calls this before each event that runs a routine.
  Q_INVOKABLE void Zuruecksetzen(const QString &AEvent, const QString &ASenderKey);

  // Set by the owning mask script: no box may appear.
  bool Still() const { return FStill; }
  void SetStill(bool AValue) { FStill = AValue; }

private:
  std::shared_ptr<IERPSkriptMaske> FMaske;
  QString FEvent;
  QString FSenderKey;
  bool FAbbruch = false;
  QString FGrund;
  bool FStill = false;
};

// The compiled script of one mask design. Its engine lives as long as the object: globals keep
// their values from event to event, and the step limit counts all events together.
class TERPMaskenSkript {
public:
  TERPMaskenSkript(std::shared_ptr<IERPSkriptMaske> AMaske, const QString &AQuelle);
  ~TERPMaskenSkript();
  TERPMaskenSkript(const TERPMaskenSkript &) = delete;
  TERPMaskenSkript &operator=(const TERPMaskenSkript &) = delete;

  // Runs ARoutine with Form as its one argument. False only when the routine ran to its end
  // and called Form.Cancel; a blank name, a missing routine, a script that did not compile and
  // a run-time error all answer true (errors are shown in a "Maskenskript" box unless Still).
  bool Ausloesen(const QString &ARoutine, const QString &AEreignis, const QString &AObjekt);
  // Ausloesen of the routine that the binding list AListe names for AEreignis.
  bool AusListe(const QString &AListe, const QString &AEreignis, const QString &AObjekt);
  // The reason given to Form.Cancel in the last event that ran a routine.
  QString Abbruchgrund() const;

  bool Still() const { return FStill; }
  void SetStill(bool AValue);
  bool Bereit() const { return FBereit; }
  QString Fehler() const { return FFehler; }
  QString Quelle() const { return FQuelle; }
  // The script object; nullptr for a blank source.
  TERPSkriptForm *Form() const { return FHost.get(); }

private:
  void Melden(const QString &AText) const;

  std::unique_ptr<kivPascalScript::TkivPascalScript> FScript;
  std::unique_ptr<TERPSkriptForm> FHost;
  std::shared_ptr<IERPSkriptMaske> FMaske;
  QString FQuelle;
  QString FFehler;
  bool FBereit = false;
  bool FGemeldet = false;
  bool FStill = false;
  int FLaufend = 0;  // events running now (nested when a handler's call raises another)
};

// Registers GtinValid, GtinCheck, GtinFormat, VatIdValid, VatIdCheck and VatIdCountry, each
// with exactly one argument.
void ERPSkriptGtinRegistrieren(kivPascalScript::TkivPascalScript *AScript);
// Test seam: while set, ERPSkriptGtinRegistrieren leaves out GtinFormat, so the self-test can be
// seen failing. Never set by the program.
extern bool ERPSkriptTestOhneGtinFormat;

// --- catalogue and designer support -----------------------------------------------------------

enum class TERPSkriptArt { saObjekt, saMethode, saEigenschaft, saGlobal, saEreignis, saSprache, saBeispiel };

struct TERPSkriptEintrag {
  TERPSkriptArt Art = TERPSkriptArt::saObjekt;
  QString Gruppe;
  QString Name;
  QString Signatur;
  QString Beschreibung;
  QString Beispiel;  // lines joined by CR LF
};

struct TSkriptToken {
  int Start = 0;   // 1-based position in the text
  int Laenge = 0;  // in UTF-16 code units
  QString Wort;    // lower case; empty for ";" and "."
};

// The help catalogue (80 entries), read from the program's data on every call.
QList<TERPSkriptEintrag> ERPSkriptKatalog();
// Names of the catalogue's objects, methods, properties and globals, in catalogue order.
QStringList ERPSkriptBezeichner();
QString ERPSkriptStatusHilfe();
// Header of a new script for the form (module) AFormName.
QString ERPSkriptVorlage(const QString &AFormName);
// Words, ";" and "." of a script text; comments and strings are passed over.
QList<TSkriptToken> ERPSkriptTokens(const QString &AText);
// Removes every routine whose body is blank; ANamen gets the removed names in removal order.
bool ERPSkriptLeereRoutinenEntfernen(QString &AText, QStringList &ANamen);
// Compiles ASource against a mask engine's registrations without running it. A blank source
// is correct.
bool ERPSkriptPruefen(const QString &ASource, QString &AFehler, int &AZeile, int &ASpalte);

// --- self-test --------------------------------------------------------------------------------

// In-memory mask of the self-test: starts with code=DE and no description.
class TTestMaske : public IERPSkriptMaske {
public:
  TTestMaske();
  QString SkriptModul() override;
  QString SkriptDatensatzId() override;
  bool SkriptIstNeu() override;
  QString SkriptFeld(const QString &AKey) override;
  void SkriptSetzeFeld(const QString &AKey, const QString &AWert) override;
  void SkriptSichtbar(const QString &AKey, bool AWert) override;
  void SkriptAktiv(const QString &AKey, bool AWert) override;
  void SkriptFokus(const QString &AKey) override;
  void SkriptSektion(const QString &AName) override;

  QStringList FWerte;  // name=value pairs
  QString Sichtbar;    // last SkriptSichtbar: key "=" True/False
  QString Aktiv;       // last SkriptAktiv, same form
  QString Fokus;
  QString Sektion;
};

// The 29 checks of the mask-script machinery; ABericht gets the report (CR LF lines).
bool ERPSkriptSelbsttest(QString &ABericht);
// The "--skript-test=<file>" switch (case-insensitive, the last one wins, double quotes trimmed
// from both ends of the path). Without it (or with an empty path): false. With it: runs this
// self-test and the layout migration self-test, writes the report as UTF-8 with BOM (a write
// failure is ignored) and ends the process with 0 when both passed, else 1. Needs no
// application object and shows nothing.
bool ERPSkriptTestAusfuehren(int argc, char **argv);
