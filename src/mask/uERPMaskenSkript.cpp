/*
 * Compiles the Pascal script of a mask once and then runs its routines as the mask raises events,
 * with the script reaching the mask through the registered object Form. An event passes from the
 * event list to the routine call; the routine may set fields or cancel, and the answer tells the
 * caller whether to go on. Form keeps the state of the current event, so it is reset before each
 * routine call and read after it. The rest serves writing scripts: a compile check without a mask,
 * the help catalogue, a small tokenizer that finds and removes empty routines, and a self-test
 * started from the command line.
 */
#include "mask/uERPMaskenSkript.h"

#include <QFile>
#include <QScopeGuard>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

#include "connection/uERPConnection.Anmeldung.h"
#include "controls/kivERP.GtinFeld.h"
#include "controls/kivERP.UStIdFeld.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Json.h"
#include "script/kivPascalScript.Engine.h"

using kivPascalScript::TkivPascalScript;
using kivPascalScript::TkpsArgs;
using kivPascalScript::TkpsValue;

// When true, GtinFormat is not registered, so a script calling it meets an unknown name. It is
// read at each registration and has no effect on engines already set up.
bool ERPSkriptTestOhneGtinFormat = false;

namespace {

const QString KZeilenumbruch = QStringLiteral("\r\n");

// Rethrows the stored exception to sort it by type, so it must not be handed a null pointer. The
// callers here pass std::current_exception() from inside a catch block, where one is always
// present.
QString FehlertextVon(std::exception_ptr AFehler)
{
  try {
    std::rethrow_exception(AFehler);
  } catch (const Exception &e) {
    return e.Message();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("?");
  }
}

// The registrations every mask engine has, also the designer's scratch engine: Form, the
// read-only host variables User and Tenant, and the check functions.
void Anmelden(TkivPascalScript *AScript, TERPSkriptForm *AForm, bool AMitSitzung)
{
  AScript->RegisterObject(QStringLiteral("Form"), AForm);
  if (AMitSitzung) {
    // read at each access: a tenant switch or a late login is seen by the next event
    AScript->RegisterVariable(QStringLiteral("User"), [] { return TkpsValue::FromString(ERPAnmeldename); });
    AScript->RegisterVariable(QStringLiteral("Tenant"), [] { return TkpsValue::FromString(ERPMandantName); });
  } else {
    // The names are registered with empty values, so a script that uses User or Tenant compiles in
    // the scratch engine just as it does in a mask.
    AScript->RegisterVariable(QStringLiteral("User"), [] { return TkpsValue::FromString(QString()); });
    AScript->RegisterVariable(QStringLiteral("Tenant"), [] { return TkpsValue::FromString(QString()); });
  }
  ERPSkriptGtinRegistrieren(AScript);
}

// An empty answer normally means valid, but it also comes back when the finding is invalid and
// lists no reason. Code that needs the verdict itself should ask for validity.
QString ErsterFehler(bool AGueltig, const QStringList &AFehler)
{
  return AGueltig || AFehler.isEmpty() ? QString() : AFehler.first();
}

}  // namespace

// --- Form ---------------------------------------------------------------------------------------

TERPSkriptForm::TERPSkriptForm(std::shared_ptr<IERPSkriptMaske> AMaske, QObject *AOwner)
    : QObject(AOwner), FMaske(std::move(AMaske))
{
}

// FMaske is null when the script is only being compiled for a check. Each access to the mask tests
// for that: readers answer empty or false, and setters do nothing.
QString TERPSkriptForm::Module() const { return FMaske ? FMaske->SkriptModul() : QString(); }
QString TERPSkriptForm::Id() const { return FMaske ? FMaske->SkriptDatensatzId() : QString(); }
bool TERPSkriptForm::IsNew() const { return FMaske && FMaske->SkriptIstNeu(); }

QString TERPSkriptForm::Field(const QString &AKey) const { return FMaske ? FMaske->SkriptFeld(AKey) : QString(); }

void TERPSkriptForm::SetField(const QString &AKey, const QString &AValue)
{
  if (FMaske)
    FMaske->SkriptSetzeFeld(AKey, AValue);
}

void TERPSkriptForm::SetVisible(const QString &AKey, bool AValue)
{
  if (FMaske)
    FMaske->SkriptSichtbar(AKey, AValue);
}

void TERPSkriptForm::SetEnabled(const QString &AKey, bool AValue)
{
  if (FMaske)
    FMaske->SkriptAktiv(AKey, AValue);
}

void TERPSkriptForm::Focus(const QString &AKey)
{
  if (FMaske)
    FMaske->SkriptFokus(AKey);
}

void TERPSkriptForm::Section(const QString &AName)
{
  if (FMaske)
    FMaske->SkriptSektion(AName);
}

void TERPSkriptForm::Message(const QString &AText)
{
  // The quiet flag is Form's own copy; TERPMaskenSkript::SetStill keeps it equal to the one that
  // guards the error messages.
  if (!FStill)
    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), AText);
}

bool TERPSkriptForm::Confirm(const QString &AText)
{
  // A quiet run has nobody to ask, so the script takes its "yes" branch.
  if (FStill)
    return true;
  return ERPFrageDialog(ERPText(QStringLiteral("Frage")), AText, ERPText(QStringLiteral("Ja")),
                        ERPText(QStringLiteral("Nein")));
}

// Only records the wish: the routine runs on after this call, and a second Cancel replaces the
// reason of the first. Ausloesen reads the flag once the routine has returned.
void TERPSkriptForm::Cancel(const QString &AReason)
{
  FAbbruch = true;
  FGrund = AReason;
}

// Clears the cancel state together with the new event's data; otherwise a Cancel from an earlier
// event would also veto this one.
void TERPSkriptForm::Zuruecksetzen(const QString &AEvent, const QString &ASenderKey)
{
  FEvent = AEvent;
  FSenderKey = ASenderKey;
  FAbbruch = false;
  FGrund.clear();
}

// --- the mask script -----------------------------------------------------------------------------

TERPMaskenSkript::TERPMaskenSkript(std::shared_ptr<IERPSkriptMaske> AMaske, const QString &AQuelle)
    : FMaske(std::move(AMaske)), FQuelle(AQuelle)
{
  // A mask without a script gets neither Form nor engine. The methods that use them test for null,
  // so events on such a mask pass without effect.
  if (AQuelle.trimmed().isEmpty())
    return;
  FHost = std::make_unique<TERPSkriptForm>(FMaske);
  FScript = std::make_unique<TkivPascalScript>();
  try {
    FScript->SetScriptText(AQuelle);
    Anmelden(FScript.get(), FHost.get(), true);
    // This is the only compile; later events use its result. A failure is kept in FFehler and
    // reported when the first event with a routine arrives, not during construction.
    FBereit = FScript->Compile();
    if (!FBereit)
      FFehler = FScript->LastError().FullMessage;
  } catch (...) {
    // An error raised while setting the text or registering is treated like a failed compile, so
    // it does not leave the constructor.
    FBereit = false;
    FFehler = FehlertextVon(std::current_exception());
  }
}

TERPMaskenSkript::~TERPMaskenSkript()
{
  // the engine's registry points at Form: the engine goes first
  FScript.reset();
  FHost.reset();
}

void TERPMaskenSkript::SetStill(bool AValue)
{
  FStill = AValue;
  if (FHost)
    FHost->SetStill(AValue);
}

void TERPMaskenSkript::Melden(const QString &AText) const
{
  if (!FStill)
    ERPInfoDialog(ERPText(QStringLiteral("Maskenskript")), AText);
}

// Answers whether the mask may go on. False comes only from a routine that ran to its end and
// called Cancel; no script, a blank name, a failed compile, an unknown routine and a runtime error
// all give true, so a broken script does not keep the user from working.
bool TERPMaskenSkript::Ausloesen(const QString &ARoutine, const QString &AEreignis, const QString &AObjekt)
{
  if (!FScript)
    return true;
  const QString routine = ARoutine.trimmed();
  if (routine.isEmpty())
    return true;
  if (!FBereit) {
    // A script that does not compile would fail at every event, so the message is given once per
    // script object. The flag is also set in a quiet run, where no dialog appears.
    if (!FGemeldet) {
      FGemeldet = true;
      Melden(ERPText(QStringLiteral("Das Skript dieser Maske hat einen Fehler und wird nicht ausgeführt:")) +
             KZeilenumbruch + FFehler);
    }
    return true;
  }
  if (!FScript->RoutineExists(routine))
    return true;
  // An event raised while another one runs (a handler's SetField that makes the mask report a
  // change) gets its own reset, but must not wipe out what the outer handler decided: the outer
  // state comes back when the inner event is over.
  struct TAeusseresEreignis {
    TERPSkriptForm *Form;
    bool Verschachtelt;
    QString Event, SenderKey, Grund;
    bool Abbruch;
    ~TAeusseresEreignis()
    {
      // After the outermost event the state stays as the routine left it, because the caller still
      // fetches the reason through Abbruchgrund.
      if (!Verschachtelt)
        return;
      // The reset must come before Cancel because it clears the cancel flag. Example: a handler
      // calls Cancel('x') and then SetField, which raises an inner event that does not cancel; the
      // inner call answers true, and afterwards the flag and 'x' are back for the outer handler.
      Form->Zuruecksetzen(Event, SenderKey);
      if (Abbruch)
        Form->Cancel(Grund);
    }
  } aeusseres{FHost.get(), FLaufend > 0, FHost->Event(), FHost->SenderKey(), FHost->Grund(), FHost->Abbruch()};
  // The outer state and the nesting test above are taken before the counter rises and before the
  // reset below. With FLaufend at 0 the event counts as outermost, from 1 on as nested. The guard
  // lowers the counter on every way out, also after an exception.
  ++FLaufend;
  const auto ende = qScopeGuard([this] { --FLaufend; });
  FHost->Zuruecksetzen(AEreignis, AObjekt);
  try {
    // The Sender a routine receives is Form itself, not the control. The key of the control is
    // found in Form's SenderKey.
    FScript->Call(routine, {TkpsValue::FromObject(FHost.get())});
    // The answer is computed before the local objects are destroyed, so a nested event reports its
    // own decision and only then is the outer one restored.
    return !FHost->Abbruch();
  } catch (...) {
    // A routine that raises does not veto, even if it called Cancel before the error. Unlike a
    // compile error, this message appears each time it happens.
    FFehler = ERPTextFmt(QStringLiteral("Fehler in \"%s\": %s"), {routine, FehlertextVon(std::current_exception())});
    Melden(FFehler);
    return true;
  }
}

bool TERPMaskenSkript::AusListe(const QString &AListe, const QString &AEreignis, const QString &AObjekt)
{
  // The list pairs events with routine names, as in "OnEnter=A|OnExit=B", where "onexit" yields B.
  return Ausloesen(EreignisWert(AListe, AEreignis), AEreignis, AObjekt);
}

// Meaningful right after Ausloesen answered false. An event that finds no routine to run does not
// reset Form, so an older reason can still be here after a true answer.
QString TERPMaskenSkript::Abbruchgrund() const { return FHost ? FHost->Grund() : QString(); }

// Each function takes exactly one argument and fills a fresh finding per call, so no result
// carries over. The Check variants give the first reason as text, empty for a valid number, which
// lets a script pass it straight to Form.Cancel.
void ERPSkriptGtinRegistrieren(TkivPascalScript *AScript)
{
  AScript->RegisterFunction(QStringLiteral("GtinValid"), 1, 1, [](TkpsArgs A) {
    TKivERPGtinBefund b;
    GtinPruefen(A[0].AsString(), b);
    return TkpsValue::FromBool(b.Gueltig);
  });
  AScript->RegisterFunction(QStringLiteral("GtinCheck"), 1, 1, [](TkpsArgs A) {
    TKivERPGtinBefund b;
    GtinPruefen(A[0].AsString(), b);
    return TkpsValue::FromString(ErsterFehler(b.Gueltig, b.Fehler));
  });
  if (!ERPSkriptTestOhneGtinFormat)
    AScript->RegisterFunction(QStringLiteral("GtinFormat"), 1, 1, [](TkpsArgs A) {
      TKivERPGtinBefund b;
      GtinPruefen(A[0].AsString(), b);
      // The name of the number's kind is handed out without looking at validity, so a script can
      // also name the kind of a rejected number.
      return TkpsValue::FromString(b.ArtName);
    });
  AScript->RegisterFunction(QStringLiteral("VatIdValid"), 1, 1, [](TkpsArgs A) {
    TKivERPUStIdBefund b;
    UStIdPruefen(A[0].AsString(), b);
    return TkpsValue::FromBool(b.Gueltig);
  });
  AScript->RegisterFunction(QStringLiteral("VatIdCheck"), 1, 1, [](TkpsArgs A) {
    TKivERPUStIdBefund b;
    UStIdPruefen(A[0].AsString(), b);
    return TkpsValue::FromString(ErsterFehler(b.Gueltig, b.Fehler));
  });
  AScript->RegisterFunction(QStringLiteral("VatIdCountry"), 1, 1, [](TkpsArgs A) {
    TKivERPUStIdBefund b;
    UStIdPruefen(A[0].AsString(), b);
    return TkpsValue::FromString(b.LandName);
  });
}

// --- catalogue ------------------------------------------------------------------------------------

namespace {

// The comparison is exact, including case. AArt keeps its old value when the text is unknown, so
// it may only be used after a true answer.
bool ArtAusText(const QString &AText, TERPSkriptArt &AArt)
{
  static const std::pair<const char *, TERPSkriptArt> arten[] = {
      {"saObjekt", TERPSkriptArt::saObjekt},       {"saMethode", TERPSkriptArt::saMethode},
      {"saEigenschaft", TERPSkriptArt::saEigenschaft}, {"saGlobal", TERPSkriptArt::saGlobal},
      {"saEreignis", TERPSkriptArt::saEreignis},   {"saSprache", TERPSkriptArt::saSprache},
      {"saBeispiel", TERPSkriptArt::saBeispiel}};
  for (const auto &a : arten)
    if (AText == QLatin1String(a.first)) {
      AArt = a.second;
      return true;
    }
  return false;
}

// A missing member and one that is not a string both read as empty, so an incomplete catalogue
// entry raises nothing here.
QString TextVon(const TJson &AObjekt, const char *AName)
{
  const auto it = AObjekt.find(AName);
  return it != AObjekt.end() && it->is_string() ? Utf8ToQString(it->get<std::string>()) : QString();
}

}  // namespace

QList<TERPSkriptEintrag> ERPSkriptKatalog()
{
  // Read on every call so that each caller gets an array of its own; the file is small.
  QList<TERPSkriptEintrag> eintraege;
  // The path names a resource built into the program, not a file on disk. If it cannot be opened
  // or is not a JSON array, the catalogue is empty.
  QFile datei(QStringLiteral(":/kiverp/skript_katalog.json"));
  if (!datei.open(QIODevice::ReadOnly))
    return eintraege;
  const std::optional<TJson> doc = JsonTryParse(datei.readAll());
  if (!doc || !doc->is_array())
    return eintraege;
  for (const TJson &e : *doc) {
    TERPSkriptEintrag eintrag;
    // An entry of unknown kind is dropped as a whole, while missing texts only leave their fields
    // empty.
    if (!e.is_object() || !ArtAusText(TextVon(e, "art"), eintrag.Art))
      continue;
    eintrag.Gruppe = TextVon(e, "gruppe");
    eintrag.Name = TextVon(e, "name");
    eintrag.Signatur = TextVon(e, "signatur");
    eintrag.Beschreibung = TextVon(e, "beschreibung");
    QStringList zeilen;
    const auto b = e.find("beispiel");
    // The example is stored as an array with one string per script line. Elements of another type
    // are skipped, and no line break follows the last line.
    if (b != e.end() && b->is_array())
      for (const TJson &z : *b)
        if (z.is_string())
          zeilen << Utf8ToQString(z.get<std::string>());
    eintrag.Beispiel = zeilen.join(KZeilenumbruch);
    eintraege << eintrag;
  }
  return eintraege;
}

// Keeps the kinds whose names stand for something a script can refer to; events, language topics
// and examples are left out. Each call reads and parses the catalogue again, so a caller that
// needs the words often should keep the list.
QStringList ERPSkriptBezeichner()
{
  QStringList woerter;
  for (const TERPSkriptEintrag &e : ERPSkriptKatalog())
    if (e.Art == TERPSkriptArt::saObjekt || e.Art == TERPSkriptArt::saMethode ||
        e.Art == TERPSkriptArt::saEigenschaft || e.Art == TERPSkriptArt::saGlobal)
      woerter << e.Name;
  return woerter;
}

QString ERPSkriptStatusHilfe()
{
  // Only the key hints go through the translation; the script calls are code and must look the
  // same in each language.
  return ERPText(QStringLiteral("F1 Hilfe zum Skript   ·   F9 prüfen   ·   F12 Entwurf/Code")) +
         QStringLiteral("   ·   ") + QStringLiteral("Form.Field('feld'), Form.SetField('feld', Wert), Form.Cancel(Grund)");
}

// The whole template is one Pascal comment, so a new script compiles without containing a routine.
// AFormName must not contain "}", which would end the comment early.
QString ERPSkriptVorlage(const QString &AFormName)
{
  const QString n = KZeilenumbruch;
  return QStringLiteral("{ Script of form ") + AFormName + QStringLiteral(".") + n + n +
         QStringLiteral("  Jede Routine hier kann im Objektinspektor einem Ereignis zugeordnet") + n +
         QStringLiteral("  werden (Maske: BeforeOpen, BeforeSave …; Objekt: OnEnter, OnExit,") + n +
         QStringLiteral("  OnChange, OnClick). F1 zeigt, was das Skript alles kann. }") + n + n;
}

// --- tokenizer and empty routines ----------------------------------------------------------------

namespace {

// Code point at AIndex and its length in code units (a surrogate pair counts as one letter).
char32_t CodePunkt(const QString &AText, qsizetype AIndex, int &ALaenge)
{
  // AIndex must lie inside the text. A surrogate without its partner comes back as a single unit,
  // which is no letter, so the tokenizer steps over it.
  const QChar c = AText[AIndex];
  if (c.isHighSurrogate() && AIndex + 1 < AText.size() && AText[AIndex + 1].isLowSurrogate()) {
    ALaenge = 2;
    return QChar::surrogateToUcs4(c, AText[AIndex + 1]);
  }
  ALaenge = 1;
  return c.unicode();
}

// Letters are those of Unicode, so umlauts belong to words. Digits count only after the first
// character.
bool WortAnfang(char32_t AZeichen) { return AZeichen == U'_' || QChar::isLetter(AZeichen); }
bool WortZeichen(char32_t AZeichen) { return WortAnfang(AZeichen) || QChar::isDigit(AZeichen); }

}  // namespace

// Delivers words, ";" and "."; comments, string literals and other characters leave no token, so a
// "begin" inside a text or comment cannot upset the block count. Start is 1-based and punctuation
// has an empty Wort: "end;" gives {1, 3, "end"} and {4, 1, ""}.
QList<TSkriptToken> ERPSkriptTokens(const QString &AText)
{
  QList<TSkriptToken> tokens;
  const qsizetype n = AText.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = AText[i];
    if (c == u'/' && i + 1 < n && AText[i + 1] == u'/') {
      const qsizetype lf = AText.indexOf(u'\n', i + 2);
      i = lf < 0 ? n : lf;  // the line feed is an ordinary character
    } else if (c == u'{') {
      const qsizetype zu = AText.indexOf(u'}', i + 1);
      // The first "}" closes the comment, since nesting is not counted. An unclosed comment
      // swallows the rest of the text.
      i = zu < 0 ? n : zu + 1;
    } else if (c == u'(' && i + 1 < n && AText[i + 1] == u'*') {
      const qsizetype zu = AText.indexOf(QStringLiteral("*)"), i + 2);
      i = zu < 0 ? n : zu + 2;
    } else if (c == u'\'') {
      ++i;
      while (i < n) {
        if (AText[i] == u'\'') {
          // A doubled quote is a quote character within the literal: in 'a''b' the scan passes
          // over both middle quotes and ends at the last one.
          if (i + 1 < n && AText[i + 1] == u'\'') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
    } else if (c == u';' || c == u'.') {
      tokens.append({int(i + 1), 1, QString()});
      ++i;
    } else {
      int laenge = 1;
      const char32_t z = CodePunkt(AText, i, laenge);
      if (!WortAnfang(z)) {
        i += laenge;
        continue;
      }
      const qsizetype start = i;
      i += laenge;
      while (i < n) {
        const char32_t w = CodePunkt(AText, i, laenge);
        if (!WortZeichen(w))
          break;
        i += laenge;
      }
      // Position and length refer to the text as written, since lower-casing can change the length
      // of some letters. Only Wort is lower case, which makes the keyword comparisons independent
      // of case.
      tokens.append({int(start + 1), int(i - start), AText.mid(start, i - start).toLower()});
    }
  }
  return tokens;
}

namespace {

bool IstRoutinenWort(const QString &AWort)
{
  return AWort == QLatin1String("procedure") || AWort == QLatin1String("function");
}

// Each of these words is closed by its own "end". A repeat block ends with "until" and must not be
// counted.
bool OeffnetBlock(const QString &AWort)
{
  return AWort == QLatin1String("begin") || AWort == QLatin1String("case") || AWort == QLatin1String("try") ||
         AWort == QLatin1String("record") || AWort == QLatin1String("asm");
}

// Weiter goes on with the next token. Entfernt means the text has changed and the token positions
// no longer fit. Ende means a block is never closed, so the pass stops.
enum class TSuche { Weiter, Entfernt, Ende };

// Looks at the routine whose keyword is token AIndex; removes it when its body is blank.
TSuche RoutinePruefen(QString &AText, const QList<TSkriptToken> &ATokens, qsizetype AIndex, QStringList &ANamen)
{
  const TSkriptToken &schluessel = ATokens[AIndex];
  QString name;
  // The name is cut from the text rather than taken from the token, so it is reported in its
  // original case.
  if (AIndex + 1 < ATokens.size())
    name = AText.mid(ATokens[AIndex + 1].Start - 1, ATokens[AIndex + 1].Laenge);
  qsizetype beginIndex = -1;
  for (qsizetype j = AIndex + 1; j < ATokens.size(); ++j) {
    // Without this stop a forward declaration would claim the "begin" of the next routine. A
    // routine containing a nested one also stops here and is therefore kept, while the nested one
    // is examined at its own keyword.
    if (IstRoutinenWort(ATokens[j].Wort))
      break;  // a declaration without body here
    if (ATokens[j].Wort == QLatin1String("begin")) {
      beginIndex = j;
      break;
    }
  }
  if (beginIndex < 0)
    return TSuche::Weiter;
  // Depth 1 is the routine's own "begin". In "begin if a then begin end; end" the inner "begin"
  // raises it to 2, the first "end" lowers it to 1, and the second is the routine's end.
  int tiefe = 1;
  qsizetype endIndex = -1;
  for (qsizetype j = beginIndex + 1; j < ATokens.size(); ++j) {
    const QString &w = ATokens[j].Wort;
    if (OeffnetBlock(w)) {
      ++tiefe;
    } else if (w == QLatin1String("end")) {
      if (tiefe == 1) {
        endIndex = j;
        break;
      }
      --tiefe;
    }
  }
  if (endIndex < 0)
    return TSuche::Ende;
  const TSkriptToken &b = ATokens[beginIndex];
  const TSkriptToken &e = ATokens[endIndex];
  const qsizetype rumpfStart = b.Start - 1 + b.Laenge;
  // The raw text between "begin" and "end" decides, not the tokens. A body holding only a comment
  // is therefore not empty, and the routine stays.
  if (!AText.mid(rumpfStart, e.Start - 1 - rumpfStart).trimmed().isEmpty())
    return TSuche::Weiter;

  // The cut starts at the keyword, so a comment above the routine remains, while declarations
  // between the header and "begin" go with it.
  const qsizetype von = schluessel.Start - 1;
  qsizetype bis = e.Start - 1 + e.Laenge;
  const qsizetype n = AText.size();
  while (bis < n && (AText[bis] == u' ' || AText[bis] == u'\t'))
    ++bis;
  if (bis < n && AText[bis] == u';')
    ++bis;
  // Line breaks and blank lines after the routine are taken along, so the next routine moves up to
  // where the removed one began.
  while (bis < n && (AText[bis] == u' ' || AText[bis] == u'\t' || AText[bis] == u'\r' || AText[bis] == u'\n'))
    ++bis;
  AText.remove(von, bis - von);
  ANamen << name;
  return TSuche::Entfernt;
}

}  // namespace

// True only when something was removed. Otherwise AText is left exactly as it was, including its
// trailing blanks, and ANamen is empty.
bool ERPSkriptLeereRoutinenEntfernen(QString &AText, QStringList &ANamen)
{
  ANamen.clear();
  if (AText.trimmed().isEmpty())
    return false;
  bool fertig = false;
  // Each removal shifts the positions of the tokens behind it, so the text is tokenised again. The
  // loop ends because each further round follows a removal that shortened the text.
  while (!fertig) {
    const QList<TSkriptToken> tokens = ERPSkriptTokens(AText);
    fertig = true;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
      if (!IstRoutinenWort(tokens[i].Wort))
        continue;
      const TSuche s = RoutinePruefen(AText, tokens, i, ANamen);
      if (s == TSuche::Entfernt) {
        fertig = false;  // tokenise again, start from the first token
        break;
      }
      if (s == TSuche::Ende)
        break;
    }
  }
  if (ANamen.isEmpty())
    return false;
  qsizetype ende = AText.size();
  // Cuts blanks and control characters, all below code 33, so that the text ends in exactly one
  // line break.
  while (ende > 0 && AText[ende - 1].unicode() < 33)
    --ende;
  AText.truncate(ende);
  AText += KZeilenumbruch;
  return true;
}

// Compiles without running a routine. On success the message is empty and line and column are 0;
// blank source counts as valid, just as a mask without a script is no error.
bool ERPSkriptPruefen(const QString &ASource, QString &AFehler, int &AZeile, int &ASpalte)
{
  AFehler.clear();
  AZeile = 0;
  ASpalte = 0;
  if (ASource.trimmed().isEmpty())
    return true;
  // both are freed on every path; the engine first, since its registry points at Form
  auto form = std::make_unique<TERPSkriptForm>(nullptr);
  auto engine = std::make_unique<TkivPascalScript>();
  try {
    engine->SetScriptText(ASource);
    Anmelden(engine.get(), form.get(), false);
    if (engine->Compile())
      return true;
    // The position comes from the engine's error, so an editor can jump to it. An exception
    // carries no position and leaves both numbers at 0.
    AFehler = engine->LastError().FullMessage;
    AZeile = engine->LastError().Line;
    ASpalte = engine->LastError().Col;
    return false;
  } catch (...) {
    AFehler = FehlertextVon(std::current_exception());
    AZeile = 0;
    ASpalte = 0;
    return false;
  }
}

// --- self-test ------------------------------------------------------------------------------------

TTestMaske::TTestMaske() : FWerte{QStringLiteral("code=DE")} {}

QString TTestMaske::SkriptModul() { return QStringLiteral("staaten"); }
QString TTestMaske::SkriptDatensatzId() { return QStringLiteral("{TEST}"); }
bool TTestMaske::SkriptIstNeu() { return true; }

namespace {

// Compares the part before the first "=", ignoring case, and returns the first match or -1.
// Entries without "=" are never found.
qsizetype WertIndex(const QStringList &AWerte, const QString &AKey)
{
  for (qsizetype i = 0; i < AWerte.size(); ++i) {
    const qsizetype gleich = AWerte[i].indexOf(u'=');
    if (gleich >= 0 && QStringView(AWerte[i]).left(gleich).compare(AKey, Qt::CaseInsensitive) == 0)
      return i;
  }
  return -1;
}

QString Wahrheit(bool AWert) { return AWert ? QStringLiteral("True") : QStringLiteral("False"); }

}  // namespace

QString TTestMaske::SkriptFeld(const QString &AKey)
{
  const qsizetype i = WertIndex(FWerte, AKey);
  // Cuts after the first "=", so a value may contain further ones: "code=a=b" yields "a=b".
  return i < 0 ? QString() : FWerte[i].mid(FWerte[i].indexOf(u'=') + 1);
}

void TTestMaske::SkriptSetzeFeld(const QString &AKey, const QString &AWert)
{
  const qsizetype i = WertIndex(FWerte, AKey);
  // An empty value deletes the entry. Reading cannot tell the difference, because a missing key
  // also yields an empty text.
  if (AWert.isEmpty()) {
    if (i >= 0)
      FWerte.removeAt(i);
  } else if (i >= 0) {
    FWerte[i] = AKey + u'=' + AWert;
  } else {
    FWerte << AKey + u'=' + AWert;
  }
}

// Each call overwrites the last one and leaves a text such as "code=False" for the self-test to
// compare.
void TTestMaske::SkriptSichtbar(const QString &AKey, bool AWert) { Sichtbar = AKey + u'=' + Wahrheit(AWert); }
void TTestMaske::SkriptAktiv(const QString &AKey, bool AWert) { Aktiv = AKey + u'=' + Wahrheit(AWert); }
void TTestMaske::SkriptFokus(const QString &AKey) { Fokus = AKey; }
void TTestMaske::SkriptSektion(const QString &AName) { Sektion = AName; }

namespace {

QString Zeilen(std::initializer_list<const char *> AZeilen)
{
  QStringList z;
  for (const char *s : AZeilen)
    z << QString::fromUtf8(s);
  return z.join(KZeilenumbruch);
}

// The save routine has two ways to cancel. The GTIN check applies only to codes longer than two
// characters, so "DE" passes and a 13-digit code is checked.
QString SkriptA()
{
  return Zeilen({"procedure FormAfterOpen(Sender: TObject);",
                 "begin",
                 "  Form.SetField('description', 'Land ' + Form.Field('code'));",
                 "  Form.SetVisible('code', False);",
                 "  Form.SetEnabled('code', True);",
                 "  Form.Focus('description');",
                 "  Form.Section('Staat');",
                 "end;",
                 "",
                 "procedure FormBeforeSave(Sender: TObject);",
                 "begin",
                 "  if Form.Field('description') = '' then",
                 "    Form.Cancel('Bezeichnung fehlt');",
                 "  if (Length(Form.Field('code')) > 2) and not GtinValid(Form.Field('code')) then",
                 "    Form.Cancel('GTIN: ' + GtinCheck(Form.Field('code')) + ' ' + GtinFormat(Form.Field('code')));",
                 "end;"});
}

// Three cases for the clean-up: a filled routine, a blank one, and one whose body is only a
// comment. Only the second may go.
QString SkriptB()
{
  return Zeilen({"procedure FormAfterOpen(Sender: TObject);",
                 "begin",
                 "  Form.Focus('code');",
                 "end;",
                 "",
                 "procedure CodeOnExit(Sender: TObject);",
                 "begin",
                 "",
                 "end;",
                 "",
                 "procedure CodeOnEnter(Sender: TObject);",
                 "begin",
                 "  { spaeter }",
                 "end;"});
}

// Writes into the caller's list, which must outlive it; heading, checks and final result thus
// share one list in order. One failed check makes the whole result negative for good.
class TBericht {
public:
  explicit TBericht(QStringList &AZeilen) : FZeilen(AZeilen) {}
  bool Pruefen(bool AOk, const QString &AText)
  {
    FZeilen << (AOk ? QStringLiteral("  OK     ") : QStringLiteral("  FEHLER ")) + AText;
    FBestanden = FBestanden && AOk;
    return AOk;
  }
  void Fehler(const QString &AText)
  {
    FZeilen << QStringLiteral("  FEHLER ") + AText;
    FBestanden = false;
  }
  bool Bestanden() const { return FBestanden; }

private:
  QStringList &FZeilen;
  bool FBestanden = true;
};

}  // namespace

bool ERPSkriptSelbsttest(QString &ABericht)
{
  QStringList zeilen{QStringLiteral("Maskenskript - Selbsttest")};
  TBericht b(zeilen);
  QString fehler;
  int zeile = 0, spalte = 0;

  const QString a = SkriptA();
  // The check runs in a statement of its own because the next call also reads fehler; inside one
  // argument list the order of the two would not be fixed.
  const bool aOk = ERPSkriptPruefen(a, fehler, zeile, spalte);
  b.Pruefen(aOk, QStringLiteral("Beispielskript uebersetzt (") + fehler + u')');
  const bool faulOk = ERPSkriptPruefen(QStringLiteral("procedure X; begin Y := ;"), fehler, zeile, spalte);
  b.Pruefen(!faulOk, QStringLiteral("Fehlerhaftes Skript wird erkannt"));
  b.Pruefen(!faulOk && zeile >= 1, QStringLiteral("Fehler nennt die Zeile"));

  {
    auto maske = std::make_shared<TTestMaske>();
    TERPMaskenSkript skript(maske, a);
    // Quiet before the first event, so neither a message nor a question can halt an unattended
    // run. Construction itself shows nothing, so setting it here is early enough.
    skript.SetStill(true);
    b.Pruefen(skript.Bereit(), QStringLiteral("Skript bereit (") + skript.Fehler() + u')');
    b.Pruefen(skript.Ausloesen(QStringLiteral("FormAfterOpen"), QStringLiteral("AfterOpen"), QString()),
              QStringLiteral("Ereignis laeuft"));
    const QString beschreibung = maske->SkriptFeld(QStringLiteral("description"));
    b.Pruefen(beschreibung == QLatin1String("Land DE"), QStringLiteral("SetField und Field arbeiten (Wert \"") +
                                                            beschreibung + QStringLiteral("\", Fehler \"") +
                                                            skript.Fehler() + QStringLiteral("\")"));
    b.Pruefen(maske->Sichtbar == QLatin1String("code=False"), QStringLiteral("SetVisible wirkt"));
    b.Pruefen(maske->Aktiv == QLatin1String("code=True"), QStringLiteral("SetEnabled wirkt"));
    b.Pruefen(maske->Fokus == QLatin1String("description"), QStringLiteral("Focus wirkt"));
    b.Pruefen(maske->Sektion == QLatin1String("Staat"), QStringLiteral("Section wirkt"));

    const QString speichern = QStringLiteral("FormBeforeSave"), vorSpeichern = QStringLiteral("BeforeSave");
    b.Pruefen(skript.Ausloesen(speichern, vorSpeichern, QString()), QStringLiteral("Speichern erlaubt, wenn gefuellt"));
    // Clearing the description makes Form.Field return '' and leads into the first Cancel. The
    // code is still "DE", so the second condition stays out of play.
    maske->SkriptSetzeFeld(QStringLiteral("description"), QString());
    b.Pruefen(!skript.Ausloesen(speichern, vorSpeichern, QString()), QStringLiteral("Cancel verhindert das Speichern"));
    b.Pruefen(skript.Abbruchgrund() == QLatin1String("Bezeichnung fehlt"), QStringLiteral("Grund kommt an"));

    maske->SkriptSetzeFeld(QStringLiteral("description"), QStringLiteral("x"));
    // Weighting the first twelve digits by 1 and 3 in turn gives 89, and 1 is missing to 90, so
    // the check digit 1 is right. The same number ending in 0 below must fail.
    maske->SkriptSetzeFeld(QStringLiteral("code"), QStringLiteral("4006381333931"));
    const bool gueltig = skript.Ausloesen(speichern, vorSpeichern, QString());
    b.Pruefen(gueltig, QStringLiteral("GtinValid: gueltige EAN-13 (") + skript.Abbruchgrund() + u')');
    maske->SkriptSetzeFeld(QStringLiteral("code"), QStringLiteral("4006381333930"));
    b.Pruefen(!skript.Ausloesen(speichern, vorSpeichern, QString()),
              QStringLiteral("GtinValid: falsche Pruefziffer bricht ab"));
    const QString grund = skript.Abbruchgrund();
    b.Pruefen(grund.contains(QLatin1String("GTIN-13")),
              QStringLiteral("GtinCheck/GtinFormat liefern Text (") + grund + u')');
    maske->SkriptSetzeFeld(QStringLiteral("code"), QString());
    b.Pruefen(skript.Ausloesen(QStringLiteral("GibtEsNicht"), QStringLiteral("AfterOpen"), QString()),
              QStringLiteral("Unbekannte Routine stoert nicht"));
  }

  b.Pruefen(EreignisWert(QStringLiteral("OnEnter=A|OnExit=B"), QStringLiteral("onexit")) == QLatin1String("B"),
            QStringLiteral("Ereignisliste lesen"));

  QString rest = SkriptB();
  QStringList entfernt;
  b.Pruefen(ERPSkriptLeereRoutinenEntfernen(rest, entfernt), QStringLiteral("Leere Routine gefunden"));
  b.Pruefen(entfernt == QStringList{QStringLiteral("CodeOnExit")}, QStringLiteral("Genau die leere Routine entfernt"));
  b.Pruefen(!rest.contains(QLatin1String("CodeOnExit")), QStringLiteral("Rumpf ist weg"));
  b.Pruefen(rest.contains(QLatin1String("FormAfterOpen")), QStringLiteral("Gefuellte Routine bleibt"));
  b.Pruefen(rest.contains(QLatin1String("CodeOnEnter")), QStringLiteral("Routine mit Kommentar bleibt"));
  const bool restOk = ERPSkriptPruefen(rest, fehler, zeile, spalte);
  b.Pruefen(restOk, QStringLiteral("Rest uebersetzt noch (") + fehler + u')');

  const QList<TERPSkriptEintrag> katalog = ERPSkriptKatalog();
  b.Pruefen(katalog.size() > 20, QStringLiteral("Hilfe hat Eintraege"));
  bool vollstaendig = true;
  for (const TERPSkriptEintrag &e : katalog)
    vollstaendig = vollstaendig && !e.Gruppe.isEmpty() && !e.Name.isEmpty() && !e.Signatur.isEmpty() &&
                   !e.Beschreibung.isEmpty() && !e.Beispiel.isEmpty();
  b.Pruefen(vollstaendig, QStringLiteral("Alle Hilfeeintraege vollstaendig"));
  int beispiele = 0;
  bool alleUebersetzt = true;
  for (const TERPSkriptEintrag &e : katalog) {
    if (e.Art != TERPSkriptArt::saBeispiel)
      continue;
    ++beispiele;
    // Only entries of the example kind are compiled; for the others the test just requires that an
    // example is present. A failing one gets its own report line with name and reason, ahead of
    // the summary below.
    if (!ERPSkriptPruefen(e.Beispiel, fehler, zeile, spalte)) {
      alleUebersetzt = false;
      b.Fehler(QStringLiteral("Beispiel \"") + e.Name + QStringLiteral("\": ") + fehler);
    }
  }
  b.Pruefen(beispiele > 17, QStringLiteral("Genug Beispiele (") + QString::number(beispiele) + u')');
  b.Pruefen(alleUebersetzt, QStringLiteral("Alle Beispiele uebersetzen"));
  b.Pruefen(ERPSkriptBezeichner().size() > 10, QStringLiteral("Wortschatz fuer die Einfaerbung"));

  zeilen << (b.Bestanden() ? QStringLiteral("Ergebnis: bestanden") : QStringLiteral("Ergebnis: NICHT bestanden"));
  ABericht = zeilen.join(KZeilenumbruch);
  return b.Bestanden();
}

// Returns false when the switch is missing or names no file, so the normal start can continue.
// Otherwise it ends the process with code 0 for passed and 1 for failed, and does not return.
bool ERPSkriptTestAusfuehren(int argc, char **argv)
{
  static const QString schalter = QStringLiteral("--skript-test=");
  QString pfad;
  bool gefunden = false;
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    if (argv[i] == nullptr)
      continue;
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (!arg.startsWith(schalter, Qt::CaseInsensitive))
      continue;
    gefunden = true;
    // If the switch occurs more than once, the last one counts. Quotes around the path are
    // stripped: --skript-test="a.txt" gives a.txt.
    pfad = arg.mid(schalter.size());
    qsizetype von = 0, bis = pfad.size();
    while (von < bis && pfad[von] == u'"')
      ++von;
    while (bis > von && pfad[bis - 1] == u'"')
      --bis;
    pfad = pfad.mid(von, bis - von);
  }
  if (!gefunden || pfad.isEmpty())
    return false;

  QString bericht;
  bool bestanden = false;
  try {
    bestanden = ERPSkriptSelbsttest(bericht);
    bericht += KZeilenumbruch;
    // The call stands left of &&, so the second test also runs and reports when the first has
    // failed.
    bestanden = DesignMigrationSelbsttest(bericht) && bestanden;
  } catch (...) {
    // a self-test that raises has failed; its report says so instead of the process dying
    bericht += KZeilenumbruch + QStringLiteral("  FEHLER Ausnahme: ") + FehlertextVon(std::current_exception()) +
               KZeilenumbruch;
    bestanden = false;
  }
  // The leading bytes are the UTF-8 byte order mark, which lets editors recognise the encoding of
  // the report.
  TryWriteFileAtomic(pfad, QByteArray("\xEF\xBB\xBF") + bericht.toUtf8());
  std::exit(bestanden ? 0 : 1);
}
