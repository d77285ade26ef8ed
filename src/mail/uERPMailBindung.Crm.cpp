// CRM links from mail: the partner chip and its menu, the CRM items of the context menu, linking
// a mail to a partner or removing the link, and new activities and opportunities from a mail.
//
// The right checks here only decide what the menus offer and which box the user sees; the
// server checks "crm: bearbeiten" again on every assign and remove, so a forged call is refused
// there. Everything runs on the UI thread with blocking calls on the shared channel.
#include "mail/uERPMailBindung.h"

#include <QAction>
#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMenu>
#include <QPixmap>

#include <exception>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "crm/uERPCrmDaten.h"
#include "crm/uERPCrmPartnerWahl.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "workspace/uERPDatensatzDialog.h"

using namespace kivMail;

namespace {

// The glyph is drawn at 32 pixels in the theme's text colour of this moment, so the icon is a
// snapshot and keeps its colour once a menu holds it. GlyphBitmap hands out a pointer that may be
// null; the image is copied into a pixmap, and a missing glyph gives an empty icon, so the entry
// still appears with its text.
QIcon MailCrmGlyphe(const QString &AName)
{
  static const QStringList sammlungen{QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")};
  const TKivERPThemePalette p = ERPThemePalette();
  const QImage *bild = kivRibbon::GlyphBitmap(AName, sammlungen, 32, p.Text, p.Text);
  return bild ? QIcon(QPixmap::fromImage(*bild)) : QIcon();
}

// A text of the mail object; any other JSON type counts as missing.
QString MailCrmText(const QJsonObject &AO, const char *ASchluessel)
{
  const QJsonValue v = AO.value(QLatin1String(ASchluessel));
  return v.isString() ? v.toString() : QString();
}

// The first AMax UTF-16 units, without leaving half of a surrogate pair at the end.
QString MailCrmKuerzen(const QString &AText, int AMax)
{
  if (AText.size() <= AMax)
    return AText;
  int n = AMax;
  // Example: AText is "ab" plus an emoji stored as two units, AMax is 3. The unit at index 2 is
  // the high half of the pair, so n falls to 2 and the result is "ab". The result can therefore be
  // one unit shorter than AMax.
  if (n > 0 && AText.at(n - 1).isHighSurrogate())
    --n;
  return AText.left(n);
}

// Type and number of the partner the presets name: the mail object's, else the row's.
void MailCrmPartnerVorgaben(const QJsonObject &AMail, const QString &AZeilenTyp, const QString &AZeilenNummer,
                            QStringList &AFelder, QStringList &AWerte)
{
  QString typ = MailCrmText(AMail, "partnerType");
  QString nummer = MailCrmText(AMail, "partnerNumber");
  // The number decides, and type and number are taken from the same source. A type in the mail
  // object without a number is replaced by the row's pair, so the two never come from different
  // partners.
  if (nummer.isEmpty()) {
    typ = AZeilenTyp;
    nummer = AZeilenNummer;
  }
  // Without a number in either source both lists stay as they were: the mask then opens with no
  // partner fields at all instead of empty ones.
  if (nummer.isEmpty())
    return;
  AFelder << QStringLiteral("partner_type") << QStringLiteral("partner_number");
  AWerte << typ << nummer;
  const QString kontakt = MailCrmText(AMail, "contactNumber");
  if (!kontakt.isEmpty()) {
    AFelder << QStringLiteral("contact_number");
    AWerte << kontakt;
  }
}

// A missing or empty subject is replaced by the translated placeholder. The limit comes from the
// caller, 500 units for an activity and 300 for a chance, and applies to the placeholder too.
QString MailCrmBetreff(const QJsonObject &AMail, int AMax)
{
  const QString betreff = MailCrmText(AMail, "subject");
  return MailCrmKuerzen(betreff.isEmpty() ? ERPText(QStringLiteral("(ohne Betreff)")) : betreff, AMax);
}

// Trimming comes before the cut, so blank lines at the start of the body do not use up the 2000
// units.
QString MailCrmKoerper(const QJsonObject &AMail) { return MailCrmKuerzen(MailCrmText(AMail, "bodyText").trimmed(), 2000); }

// A UTC time as the ISO UTC text the CRM writes (ERPCrmUtcText) and the masks read in *_utc
// columns. Written from the UTC value itself: a trip through local time would move an instant of
// the repeated hour at the end of summer time by one hour.
QString MailCrmUtc(TDateTime AUtc)
{
  return DateTimeToQDateTime(AUtc, true).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

TDateTime MailCrmJetztUtc() { return QDateTimeToDateTime(QDateTime::currentDateTimeUtc()); }

// When the hook is set it takes the place of the real dialog, and its result is handled like the
// dialog's own: true leads to the success hint in NeuAusMail.
bool MailCrmNeuDialog(const QString &AModul, const QStringList &AFelder, const QStringList &AWerte)
{
  if (ERPCrmNeuDialogHook)
    return ERPCrmNeuDialogHook(AModul, AFelder, AWerte);
  return TERPDatensatzDialog::AusfuehrenNeu(AModul, AFelder, AWerte);
}

} // namespace

// Fills two parallel lists, where the value at index i belongs to the field at index i. What the
// caller had in them is replaced. The current time and the login come in as arguments, so the
// result depends on the arguments and the language texts and not on a clock read in here.
void ERPMailAktivitaetVorgaben(const QJsonObject &AMail, const QString &AZeilenTyp, const QString &AZeilenNummer,
                               TDateTime AJetztUtc, const QString &ALogin, QStringList &AFelder, QStringList &AWerte)
{
  // IsoNachUtc answers 0 both for a missing and for an unreadable time, so one test covers both
  // cases and the activity then starts at AJetztUtc.
  TDateTime start = IsoNachUtc(MailCrmText(AMail, "receivedAt"));
  if (start == 0)
    start = AJetztUtc;
  const QString absender = MailCrmText(AMail, "fromName").trimmed() + QStringLiteral(" <") + MailCrmText(AMail, "fromAddress") +
                           QLatin1Char('>');
  // Eight fields here and eight values below, in the same order. A field added to one list without
  // its partner in the other shifts every later value onto the wrong field.
  AFelder = {QStringLiteral("kind"),  QStringLiteral("subject"),     QStringLiteral("direction"),  QStringLiteral("owner_login"),
             QStringLiteral("start_utc"), QStringLiteral("done"), QStringLiteral("done_at_utc"), QStringLiteral("description")};
  // The mail is entered as an incoming activity that is already done: start_utc carries the time
  // of receipt, done_at_utc the moment of the call. Without a readable receipt time both are the
  // same.
  AWerte = {QStringLiteral("email"),
            MailCrmBetreff(AMail, 500),
            QStringLiteral("ein"),
            ALogin,
            MailCrmUtc(start),
            QStringLiteral("1"),
            MailCrmUtc(AJetztUtc),
            ERPTextFmt(QStringLiteral("E-Mail von %s"), {absender}) + QStringLiteral("\r\n\r\n") + MailCrmKoerper(AMail)};
  // Must follow the two assignments above, because it appends its pairs to the lists. A mail with
  // partner and contact ends with eleven fields, one without a partner with eight.
  MailCrmPartnerVorgaben(AMail, AZeilenTyp, AZeilenNummer, AFelder, AWerte);
}

// Works like ERPMailAktivitaetVorgaben with parallel lists, but needs no time: five fixed pairs,
// then the partner fields appended at the end.
void ERPMailChanceVorgaben(const QJsonObject &AMail, const QString &AZeilenTyp, const QString &AZeilenNummer,
                           const QString &ALogin, QStringList &AFelder, QStringList &AWerte)
{
  AFelder = {QStringLiteral("title"), QStringLiteral("owner_login"), QStringLiteral("status"), QStringLiteral("source"),
             QStringLiteral("description")};
  AWerte = {MailCrmBetreff(AMail, 300), ALogin, QStringLiteral("offen"), ERPText(QStringLiteral("E-Mail")),
            MailCrmKoerper(AMail)};
  MailCrmPartnerVorgaben(AMail, AZeilenTyp, AZeilenNummer, AFelder, AWerte);
}

// ---------------------------------------------------------------------------------------------
// Menus

void TERPMailBindung::CrmMenuEintraegeBauen()
{
  // The separator is kept so that SetPartnerAnzeigen can hide it together with the entries;
  // otherwise a lone line would stay in the context menu.
  FMenuCrmTrenner = FMenu->addSeparator();
  // The index ties glyph, action, text and the slot in FMenuCrm together. MenueZustandPartner
  // addresses the entries by the same numbers, so the order here, in the texts below and in
  // PartnerMenuBauen must change together.
  const struct {
    const char *Glyphe;
    std::function<void(const QString &)> Aktion;
  } eintraege[5] = {
      {"person_board", [this](const QString &AId) { PartnerakteOeffnen(AId); }},
      {"person_link", [this](const QString &AId) { PartnerZuordnen(AId); }},
      {"person_delete", [this](const QString &AId) { PartnerZuordnungLoesen(AId); }},
      {"task_list_ltr", [this](const QString &AId) { AktivitaetAusMail(AId); }},
      {"lightbulb", [this](const QString &AId) { ChanceAusMail(AId); }},
  };
  const QString texte[5] = {ERPText(QStringLiteral("Partnerakte öffnen")), ERPText(QStringLiteral("Partner zuordnen ...")),
                            ERPText(QStringLiteral("Zuordnung lösen")), ERPText(QStringLiteral("Aktivität aus E-Mail ...")),
                            ERPText(QStringLiteral("Chance aus E-Mail ..."))};
  for (int i = 0; i < 5; ++i) {
    QAction *a = FMenu->addAction(MailCrmGlyphe(QLatin1String(eintraege[i].Glyphe)), texte[i]);
    // The action is copied into the lambda because the local table ends with this method.
    // FMenuMailId is read when the entry is clicked, so one set of entries serves whichever mail
    // the menu was opened for.
    connect(a, &QAction::triggered, this, [this, aktion = eintraege[i].Aktion] { aktion(FMenuMailId); });
    FMenuCrm[i] = a;
  }
}

// Builds the chip's own menu with the same five entries under the same indices as the context
// menu, so that MenueZustandPartner can treat both alike. The two separators are not stored, since
// this menu is not shown in part.
void TERPMailBindung::PartnerMenuBauen()
{
  FPartnerMenu = new QMenu(FView->MenuEltern());
  const auto eintrag = [this](int AIndex, const QString &ACaption, const char *AGlyphe, void (TERPMailBindung::*AAktion)(const QString &)) {
    QAction *a = FPartnerMenu->addAction(MailCrmGlyphe(QLatin1String(AGlyphe)), ACaption);
    connect(a, &QAction::triggered, this, [this, AAktion] { (this->*AAktion)(FMenuMailId); });
    FPmCrm[AIndex] = a;
  };
  eintrag(0, ERPText(QStringLiteral("Partnerakte öffnen")), "person_board", &TERPMailBindung::PartnerakteOeffnen);
  FPartnerMenu->addSeparator();
  eintrag(1, ERPText(QStringLiteral("Partner zuordnen ...")), "person_link", &TERPMailBindung::PartnerZuordnen);
  eintrag(2, ERPText(QStringLiteral("Zuordnung lösen")), "person_delete", &TERPMailBindung::PartnerZuordnungLoesen);
  FPartnerMenu->addSeparator();
  eintrag(3, ERPText(QStringLiteral("Aktivität aus E-Mail ...")), "task_list_ltr", &TERPMailBindung::AktivitaetAusMail);
  eintrag(4, ERPText(QStringLiteral("Chance aus E-Mail ...")), "lightbulb", &TERPMailBindung::ChanceAusMail);
}

// An index outside 0 to 4 gives null instead of reading past the array; callers have to test the
// result.
QAction *TERPMailBindung::CrmMenuEintrag(int AIndex) const { return AIndex >= 0 && AIndex < 5 ? FMenuCrm[AIndex] : nullptr; }

QAction *TERPMailBindung::PartnerMenuEintrag(int AIndex) const { return AIndex >= 0 && AIndex < 5 ? FPmCrm[AIndex] : nullptr; }

// Switches the CRM part of the mail view on or off. It can be called repeatedly: visibility and
// callback are set anew each time, while the chip menu is built on the first switch to on and then
// kept.
void TERPMailBindung::SetPartnerAnzeigen(bool AWert)
{
  FPartnerAnzeigen = AWert;
  if (FMenuCrmTrenner)
    FMenuCrmTrenner->setVisible(AWert);
  for (QAction *a : FMenuCrm)
    if (a)
      a->setVisible(AWert);
  if (!AWert) {
    // Without the callback the view has nobody to report a click on the chip to, so ViewPartner is
    // no longer reached from there.
    FView->OnPartner = nullptr;
    return;
  }
  FView->OnPartner = [this](const QString &AId, bool AMenu, const QPointF &APos) { ViewPartner(AId, AMenu, APos); };
  if (!FPartnerMenu)
    PartnerMenuBauen();
}

void TERPMailBindung::ViewPartner(const QString &AId, bool AMenu, const QPointF &AScreenPos)
{
  if (AId.isEmpty())
    return;
  // A plain click on the chip opens the partner file directly; a request for the menu goes on
  // below.
  if (!AMenu) {
    PartnerakteOeffnen(AId);
    return;
  }
  if (!FPartnerMenu)
    return;
  // Must be set before the menu appears: popup returns at once, and the entries read this id
  // later, when one is clicked.
  FMenuMailId = AId;
  MenueZustandPartner(AId, true);
  FPartnerMenu->popup(AScreenPos.toPoint());
}

// Sets text and enabled state of the five entries for one mail. It has to run before each display,
// because the partner and the rights are read now and not followed afterwards.
void TERPMailBindung::MenueZustandPartner(const QString &AId, bool APartnerMenue)
{
  QAction *const *items = APartnerMenue ? FPmCrm : FMenuCrm;
  // Each menu fills its five slots in one go, so an empty first slot means that this menu has not
  // been built yet.
  if (!items[0])
    return;
  QString typ, nummer, name;
  // The return value is not needed: a mail the view does not find leaves the number empty and is
  // treated like one without a partner.
  PartnerVon(AId, typ, nummer, name);
  const bool hatPartner = !nummer.isEmpty();
  const bool bearbeiten = ERPDarf(QStringLiteral("crm"), QStringLiteral("bearbeiten"));
  // Opening needs a partner and the right to view, removing needs a partner and the right to edit.
  // Assigning needs the edit right alone, since it also replaces an existing partner. The last two
  // entries depend on the "neu" right of their own modules and work without a partner.
  items[0]->setEnabled(hatPartner && ERPDarf(QStringLiteral("crm"), QStringLiteral("ansehen")));
  items[1]->setText(hatPartner ? ERPText(QStringLiteral("Anderen Partner zuordnen ...")) : ERPText(QStringLiteral("Partner zuordnen ...")));
  items[1]->setEnabled(bearbeiten);
  items[2]->setEnabled(bearbeiten && hatPartner);
  items[3]->setEnabled(ERPDarf(QStringLiteral("crm_aktivitaeten"), QStringLiteral("neu")));
  items[4]->setEnabled(ERPDarf(QStringLiteral("crm_chancen"), QStringLiteral("neu")));
}

// ---------------------------------------------------------------------------------------------
// Partner data and the link

bool TERPMailBindung::PartnerVon(const QString &AId, QString &ATyp, QString &ANummer, QString &AName)
{
  // The outputs are cleared first, so callers that ignore the result never see values left from an
  // earlier mail.
  ATyp.clear();
  ANummer.clear();
  AName.clear();
  if (AId.isEmpty())
    return false;
  return FView->PartnerVon(AId, ATyp, ANummer, AName);
}

bool TERPMailBindung::MailJson(const QString &AId, QJsonObject &AObjekt)
{
  AObjekt = {};
  if (AId.isEmpty())
    return false;
  QString text;
  // The cached text is tried first; a miss costs a blocking call to the server. The text fetched
  // here is not put into the cache.
  if (!MailKompaktLesen(AId, text)) {
    try {
      text = ERPMailService()->NachrichtKompakt(AId);
    } catch (const std::exception &) {
      // A failed call looks to the caller like a mail that is gone: NeuAusMail shows one message
      // for both.
      return false;
    }
  }
  const QJsonDocument d = QJsonDocument::fromJson(text.toUtf8());
  if (!d.isObject())
    return false;
  AObjekt = d.object();
  return true;
}

// Brings the client in line with the server's answer after an assign or a remove. Fields that are
// missing, or an answer that is no JSON object, count as empty, which shows the mail without a
// partner.
void TERPMailBindung::PartnerUebernehmen(const QString &AId, const QString &AJson)
{
  const QJsonDocument d = QJsonDocument::fromJson(AJson.toUtf8());
  const QJsonObject o = d.isObject() ? d.object() : QJsonObject();
  const QString typ = MailCrmText(o, "partnerType");
  const QString nummer = MailCrmText(o, "partnerNumber");
  const QString name = MailCrmText(o, "partnerName");
  // The cached text still names the old partner. Were it kept, MailJson would go on filling new
  // activities and chances with that partner, because the mail object wins over the row.
  MailKompaktVergessen(AId);
  FView->UpdatePartner(AId, typ, nummer, name, ERPCrmPartnerArtName(typ));
  // Only the mail on display has this flag. It can be deleted when it has neither partner nor
  // ticket: after a link is removed the flag becomes true, unless a ticket id or the status
  // "ticket" still holds it.
  if (AId == FAktuelleId)
    FAktuellLoeschbar = nummer.isEmpty() && FAktuellesTicketId.isEmpty() && FAktuellerStatus != QLatin1String("ticket");
  Geaendert();
}

void TERPMailBindung::PartnerakteOeffnen(const QString &AId)
{
  // An empty id stands for the mail on display; the other partner and CRM actions follow the same
  // rule.
  const QString id = AId.isEmpty() ? FAktuelleId : AId;
  QString typ, nummer, name;
  if (!PartnerVon(id, typ, nummer, name) || nummer.isEmpty()) {
    Hinweis(ERPText(QStringLiteral("Diese E-Mail ist keinem Partner zugeordnet.")));
    return;
  }
  if (ERPDarf(QStringLiteral("crm"), QStringLiteral("ansehen")))
    ERPCrmPartnerakteOeffnen(typ, nummer);
  else
    ERPInfoDialog(ERPText(QStringLiteral("Partnerakte")), ERPText(QStringLiteral("Keine Berechtigung für das CRM.")));
}

void TERPMailBindung::PartnerZuordnen(const QString &AId)
{
  const QString id = AId.isEmpty() ? FAktuelleId : AId;
  if (id.isEmpty())
    return;
  const QString titel = ERPText(QStringLiteral("Partner zuordnen"));
  if (!ERPDarf(QStringLiteral("crm"), QStringLiteral("bearbeiten"))) {
    ERPInfoDialog(titel, ERPText(QStringLiteral("Keine Berechtigung (crm: bearbeiten).")));
    return;
  }
  QString typ, nummer, name;
  PartnerVon(id, typ, nummer, name);
  // The picker starts with the present partner's name, but only if a number is there too, since a
  // name alone is no link.
  const QString vorgabe = nummer.isEmpty() ? QString() : name;
  QString neuTyp, neuNummer, kontakt, anzeige;
  if (!ERPCrmPartnerWaehlen(ERPText(QStringLiteral("Partner zuordnen (Kunde / Interessent / Lieferant / Ansprechpartner)")), vorgabe,
                            neuTyp, neuNummer, kontakt, anzeige))
    return;
  QString antwort;
  try {
    // Nothing on the client has changed up to here. If the call throws, the method ends after the
    // error box, and row, cache and flags still match the server.
    antwort = ERPCRMService()->MailZuordnen(id, neuTyp, neuNummer, kontakt);
  } catch (const std::exception &E) {
    ERPFehlerZeigen(titel, E);
    return;
  }
  // The row takes partner and name from the server's answer, not from the picker; the picker's
  // display text is used only for the hint.
  PartnerUebernehmen(id, antwort);
  Hinweis(ERPTextFmt(QStringLiteral("E-Mail dem Partner %s zugeordnet."), {anzeige}));
}

void TERPMailBindung::PartnerZuordnungLoesen(const QString &AId)
{
  const QString id = AId.isEmpty() ? FAktuelleId : AId;
  if (id.isEmpty())
    return;
  const QString titel = ERPText(QStringLiteral("Zuordnung lösen"));
  if (!ERPDarf(QStringLiteral("crm"), QStringLiteral("bearbeiten"))) {
    ERPInfoDialog(titel, ERPText(QStringLiteral("Keine Berechtigung (crm: bearbeiten).")));
    return;
  }
  QString typ, nummer, name;
  PartnerVon(id, typ, nummer, name);
  // Nothing to remove: the method ends without a question and without a call. The menu entry is
  // disabled in this case, but the method can also be reached with a mail that has lost its
  // partner since.
  if (nummer.isEmpty())
    return;
  // The question comes before the call because removing has a lasting effect: the automatic link
  // no longer applies to this mail. A partner without a name is shown by its number.
  if (!ERPFrageDialog(titel,
                      ERPTextFmt(QStringLiteral("Die Zuordnung der E-Mail zum Partner %s lösen? Die automatische Zuordnung "
                                                "greift danach für diese E-Mail nicht mehr."),
                                 {name.isEmpty() ? nummer : name}),
                      ERPText(QStringLiteral("Ja")), ERPText(QStringLiteral("Nein"))))
    return;
  QString antwort;
  try {
    antwort = ERPCRMService()->MailZuordnungLoesen(id);
  } catch (const std::exception &E) {
    ERPFehlerZeigen(titel, E);
    return;
  }
  PartnerUebernehmen(id, antwort);
  Hinweis(ERPText(QStringLiteral("Zuordnung gelöst.")));
}

void TERPMailBindung::AktivitaetAusMail(const QString &AId) { NeuAusMail(false, AId); }

void TERPMailBindung::ChanceAusMail(const QString &AId) { NeuAusMail(true, AId); }

// Shared path of both "new from mail" actions: check the right, load the mail, gather the presets,
// open the mask. AChance picks title, module, presets and hint, and these choices have to stay in
// step.
void TERPMailBindung::NeuAusMail(bool AChance, const QString &AId)
{
  const QString id = AId.isEmpty() ? FAktuelleId : AId;
  if (id.isEmpty())
    return;
  const QString titel = AChance ? ERPText(QStringLiteral("Chance aus E-Mail")) : ERPText(QStringLiteral("Aktivität aus E-Mail"));
  const QString modul = AChance ? QStringLiteral("crm_chancen") : QStringLiteral("crm_aktivitaeten");
  if (!ERPDarf(modul, QStringLiteral("neu"))) {
    ERPInfoDialog(titel, AChance ? ERPText(QStringLiteral("Keine Berechtigung zum Anlegen von Chancen."))
                                 : ERPText(QStringLiteral("Keine Berechtigung zum Anlegen von Aktivitäten.")));
    return;
  }
  QJsonObject mail;
  if (!MailJson(id, mail)) {
    ERPInfoDialog(titel, ERPText(QStringLiteral("Die E-Mail ist nicht mehr vorhanden.")));
    return;
  }
  QString typ, nummer, name;
  // The row's partner is only the second choice: MailCrmPartnerVorgaben uses it when the mail
  // object names no partner number.
  PartnerVon(id, typ, nummer, name);
  QStringList felder, werte;
  if (AChance)
    ERPMailChanceVorgaben(mail, typ, nummer, ERPAnmeldename, felder, werte);
  else
    ERPMailAktivitaetVorgaben(mail, typ, nummer, MailCrmJetztUtc(), ERPAnmeldename, felder, werte);
  // The hint appears only when the dialog returns true; after a false the method ends silently.
  if (MailCrmNeuDialog(modul, felder, werte))
    Hinweis(AChance ? ERPText(QStringLiteral("Chance aus der E-Mail angelegt."))
                    : ERPText(QStringLiteral("Aktivität aus der E-Mail angelegt.")));
}
