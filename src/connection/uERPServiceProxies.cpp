/*
 * Client-side stubs that turn C++ method calls into remote requests to the ERP server and hand
 * back its typed answers. A call builds a local TERPAufruf, writes its arguments under their
 * parameter names, runs Senden and then reads the value called "Result", unless the operation has
 * none. Senden must come between writing and reading, because it encodes the request and fills the
 * answer. The calls of a proxy share its message, which supplies the client id, and its channel,
 * which carries the bytes; no results are cached. Services with many similar operations route them
 * through a private Aufruf helper that takes lists of names and values. Nothing here catches
 * exceptions, so server errors and malformed replies reach the caller of the stub.
 */
#include "connection/uERPServiceProxies.h"

using namespace kivRemoting;

// Both pointers are moved into the members first, so the checks below must test FMessage and
// FChannel; the parameters are already empty by then. Shared ownership lets several proxies work
// on the same message and channel. A null pointer ends construction with an exception, so a
// finished proxy has both, and the stubs don't check again.
TROProxy::TROProxy(std::shared_ptr<TBinMessage> AMessage, std::shared_ptr<THttpChannel> AChannel)
    : FMessage(std::move(AMessage)), FChannel(std::move(AChannel)) {
  if (!FMessage)
    throw EArgumentException(QStringLiteral("Proxy ohne Nachricht"));
  if (!FChannel)
    throw EArgumentException(QStringLiteral("Proxy ohne Kanal"));
  // Must follow the null check, since it dereferences the message. It runs during construction so
  // that the client id is settled before a TERPAufruf can copy it.
  FMessage->EnsureClientId();
}

// One TERPAufruf stands for one remote call and starts with a fresh request, so parameters of an
// earlier call cannot leak into it. The interface name comes from the proxy that makes the call.
// That keeps equal operation names apart: "Speichern", for example, exists on the dashboard, the
// Mandant and the workflow proxy.
TROProxy::TERPAufruf::TERPAufruf(TROProxy &AProxy, const QString &AOperation) : FKanal(AProxy.FChannel) {
  // The id is read anew for each call, so a change to the shared message affects calls built
  // afterwards but not a request that already exists.
  FAnfrage.ClientId = AProxy.FMessage->ClientId();
  FAnfrage.InitializeRequest(QString::fromLatin1(kLibraryName), AProxy.GetInterfaceName(), AOperation);
}

// Does one full round trip: the request is encoded, passed to the channel, and the returned bytes
// are decoded into FAntwort. A normal return guarantees that FAntwort is of kind Answer, which is
// why the stubs read "Result" without checking the kind themselves. There is no retry; an
// exception from encoding, transport or decoding goes straight up.
void TROProxy::TERPAufruf::Senden() {
  FAntwort = Decode(FKanal->Dispatch(Encode(FAnfrage)));
  // Tested before the general check below. In the other order a server error would be reported as
  // a format error, and the class and text sent by the server would be lost.
  if (FAntwort.Kind == TMessageKind::Error)
    throw ERemotingServerError(FAntwort.ErrorClass, FAntwort.ErrorMessage);
  // Catches the remaining kinds, such as a reply that decodes properly but is neither an answer
  // nor an error. Without it the stubs would look for "Result" in a message that was never meant
  // to carry one.
  if (FAntwort.Kind != TMessageKind::Answer)
    throw ERemotingFormatError(QStringLiteral("Der Server hat keine Antwort geschickt"));
}

// Converts the plain rows of an answer into the object list that the proxies return. Each row
// becomes one TERPZeile in the same order, with id, cells and row version carried over. No rows
// give an empty array rather than a null pointer, so callers can iterate without a check. The
// caller owns the result.
std::unique_ptr<TERPZeilenArray> TROProxy::ZeilenArray(TRows ARows) {
  auto a = std::make_unique<TERPZeilenArray>();
  for (TRow &r : ARows) {
    // The pointer is only used to fill the new element and is not deleted here; the array created
    // it.
    TERPZeile *z = a->Add();
    z->SetId(r.Id);
    z->SetZellen(r.Zellen);
    z->SetRowVersion(r.RowVersion);
  }
  return a;
}

namespace {
// Writes the string parameters of a shared call routine in list order.
void Strings(TMessage &AAnfrage, const QStringList &ANamen, const QStringList &AWerte) {
  // The names decide how many parameters are written. With names {"AModul", "AId"} and the single
  // value "X", AModul gets "X" and AId still goes out, with a null QString as its value. Values
  // beyond the last name are ignored. Since pairing is purely by position, both lists must be kept
  // in the same order when a parameter is added.
  for (qsizetype i = 0; i < ANamen.size(); ++i)
    AAnfrage.WriteString(ANamen[i], i < AWerte.size() ? AWerte[i] : QString());
}
} // namespace

// --- LoginService --------------------------------------------------------------------

bool TERPLoginServiceProxy::Login(const QString &AUserName, const QString &APassword) {
  // The returned Boolean is the server's verdict. A false result therefore differs from a failed
  // call, which arrives as an exception out of Senden. No token is read back or stored in the
  // proxy; what this request has in common with later ones is the client id of the shared message.
  TERPAufruf a(*this, QStringLiteral("Login"));
  a.Anfrage().WriteString(QStringLiteral("AUserName"), AUserName);
  a.Anfrage().WriteString(QStringLiteral("APassword"), APassword);
  a.Senden();
  return a.Antwort().ReadBoolean(QStringLiteral("Result"));
}

// Same course as Login but with a single ticket string in place of name and password. Here too,
// false is a regular answer and not an error.
bool TERPLoginServiceProxy::LoginSso(const QString &ATicket) {
  TERPAufruf a(*this, QStringLiteral("LoginSso"));
  a.Anfrage().WriteString(QStringLiteral("ATicket"), ATicket);
  a.Senden();
  return a.Antwort().ReadBoolean(QStringLiteral("Result"));
}

// Has no result to read, yet Senden still waits for the reply and checks it, so a refusal by the
// server throws. The proxy itself is left unchanged, and its message and channel stay usable for
// further calls.
void TERPLoginServiceProxy::Logout() {
  TERPAufruf a(*this, QStringLiteral("Logout"));
  a.Senden();
}

// The rights come back as one string that is passed on unparsed; splitting or interpreting it is
// up to the caller.
QString TERPLoginServiceProxy::GetRechte() {
  TERPAufruf a(*this, QStringLiteral("GetRechte"));
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// --- TabellenService -----------------------------------------------------------------

QString TERPTabellenServiceProxy::TabelleSpeichern(const QString &ADefJson) {
  TERPAufruf a(*this, QStringLiteral("TabelleSpeichern"));
  a.Anfrage().WriteString(QStringLiteral("ADefJson"), ADefJson);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

QString TERPTabellenServiceProxy::GetCustomTabellen() {
  TERPAufruf a(*this, QStringLiteral("GetCustomTabellen"));
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

QString TERPTabellenServiceProxy::FeldVorgaben() {
  TERPAufruf a(*this, QStringLiteral("FeldVorgaben"));
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// Five string parameters in a row share the same type, so the compiler cannot notice two swapped
// arguments. Empty filter or search texts are still written as parameters; none is left out.
int32_t TERPTabellenServiceProxy::Anzahl(const QString &AModul, const QString &AFilterFeld, const QString &AFilterWert,
                                         const QString &ASuche, const QString &ASuchSpalten) {
  TERPAufruf a(*this, QStringLiteral("Anzahl"));
  a.Anfrage().WriteString(QStringLiteral("AModul"), AModul);
  a.Anfrage().WriteString(QStringLiteral("AFilterFeld"), AFilterFeld);
  a.Anfrage().WriteString(QStringLiteral("AFilterWert"), AFilterWert);
  a.Anfrage().WriteString(QStringLiteral("ASuche"), ASuche);
  a.Anfrage().WriteString(QStringLiteral("ASuchSpalten"), ASuchSpalten);
  a.Senden();
  return a.Antwort().ReadInteger(QStringLiteral("Result"));
}

// Mixes string, Boolean and integer parameters, each of which needs the matching Write method.
// AMax is sent as given, without a range check, so zero or a negative number also reaches the
// server.
QString TERPTabellenServiceProxy::Gruppen(const QString &AModul, const QString &AFilter, const QString &ASuche,
                                          const QString &ASuchSpalten, const QString &AGruppe, const QString &ASummen,
                                          bool AAbsteigend, int32_t AMax) {
  TERPAufruf a(*this, QStringLiteral("Gruppen"));
  a.Anfrage().WriteString(QStringLiteral("AModul"), AModul);
  a.Anfrage().WriteString(QStringLiteral("AFilter"), AFilter);
  a.Anfrage().WriteString(QStringLiteral("ASuche"), ASuche);
  a.Anfrage().WriteString(QStringLiteral("ASuchSpalten"), ASuchSpalten);
  a.Anfrage().WriteString(QStringLiteral("AGruppe"), AGruppe);
  a.Anfrage().WriteString(QStringLiteral("ASummen"), ASummen);
  a.Anfrage().WriteBoolean(QStringLiteral("AAbsteigend"), AAbsteigend);
  a.Anfrage().WriteInteger(QStringLiteral("AMax"), AMax);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// --- EinstellungService --------------------------------------------------------------

QString TERPEinstellungServiceProxy::GetEinstellung(const QString &ASchluessel) {
  TERPAufruf a(*this, QStringLiteral("GetEinstellung"));
  a.Anfrage().WriteString(QStringLiteral("ASchluessel"), ASchluessel);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// Since there is no return value, success shows only in the absence of an exception. Callers that
// need to report a failure have to catch what Senden throws.
void TERPEinstellungServiceProxy::SetEinstellung(const QString &ASchluessel, const QString &AWert) {
  TERPAufruf a(*this, QStringLiteral("SetEinstellung"));
  a.Anfrage().WriteString(QStringLiteral("ASchluessel"), ASchluessel);
  a.Anfrage().WriteString(QStringLiteral("AWert"), AWert);
  a.Senden();
}

// The rows are taken out of the answer and rebuilt by ZeilenArray. The array has to stand on its
// own, because the local call object and its answer are gone once this method returns.
std::unique_ptr<TERPZeilenArray> TERPEinstellungServiceProxy::GetAlleEinstellungen() {
  TERPAufruf a(*this, QStringLiteral("GetAlleEinstellungen"));
  a.Senden();
  return ZeilenArray(a.Antwort().TakeRows(QStringLiteral("Result")));
}

// Shaped like GetAlleEinstellungen but bound to its own operation name. The default settings are a
// separate set of calls for reading one, reading all and writing, so a change to one family does
// not carry over to the other.
std::unique_ptr<TERPZeilenArray> TERPEinstellungServiceProxy::GetAlleStandardEinstellungen() {
  TERPAufruf a(*this, QStringLiteral("GetAlleStandardEinstellungen"));
  a.Senden();
  return ZeilenArray(a.Antwort().TakeRows(QStringLiteral("Result")));
}

QString TERPEinstellungServiceProxy::GetStandardEinstellung(const QString &ASchluessel) {
  TERPAufruf a(*this, QStringLiteral("GetStandardEinstellung"));
  a.Anfrage().WriteString(QStringLiteral("ASchluessel"), ASchluessel);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

void TERPEinstellungServiceProxy::SetStandardEinstellung(const QString &ASchluessel, const QString &AWert) {
  TERPAufruf a(*this, QStringLiteral("SetStandardEinstellung"));
  a.Anfrage().WriteString(QStringLiteral("ASchluessel"), ASchluessel);
  a.Anfrage().WriteString(QStringLiteral("AWert"), AWert);
  a.Senden();
}

// --- MailService ---------------------------------------------------------------------

QString TERPMailServiceProxy::PostfachTesten(const QString &AKontoId) {
  TERPAufruf a(*this, QStringLiteral("PostfachTesten"));
  a.Anfrage().WriteString(QStringLiteral("AKontoId"), AKontoId);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

QString TERPMailServiceProxy::PostfachZertifikatVertrauen(const QString &AKontoId) {
  TERPAufruf a(*this, QStringLiteral("PostfachZertifikatVertrauen"));
  a.Anfrage().WriteString(QStringLiteral("AKontoId"), AKontoId);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

QString TERPMailServiceProxy::AbrufenJetzt(const QString &AKontoId) {
  TERPAufruf a(*this, QStringLiteral("AbrufenJetzt"));
  a.Anfrage().WriteString(QStringLiteral("AKontoId"), AKontoId);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// Creates the request from the mail id and a group; the text answer is returned without
// interpretation. TicketAusMailZuordnen below differs in its second parameter, an existing ticket
// id instead of a group, and since both are plain strings only the operation name tells the two
// calls apart.
QString TERPMailServiceProxy::TicketAusMail(const QString &AMailId, const QString &AGruppe) {
  TERPAufruf a(*this, QStringLiteral("TicketAusMail"));
  a.Anfrage().WriteString(QStringLiteral("AMailId"), AMailId);
  a.Anfrage().WriteString(QStringLiteral("AGruppe"), AGruppe);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

QString TERPMailServiceProxy::TicketVorschlag(const QString &AMailId) {
  TERPAufruf a(*this, QStringLiteral("TicketVorschlag"));
  a.Anfrage().WriteString(QStringLiteral("AMailId"), AMailId);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

QString TERPMailServiceProxy::TicketAusMailZuordnen(const QString &AMailId, const QString &ATicketId) {
  TERPAufruf a(*this, QStringLiteral("TicketAusMailZuordnen"));
  a.Anfrage().WriteString(QStringLiteral("AMailId"), AMailId);
  a.Anfrage().WriteString(QStringLiteral("ATicketId"), ATicketId);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// False is the server's regular answer and should be handled by the caller; it does not raise an
// exception.
bool TERPMailServiceProxy::MailIgnorieren(const QString &AMailId) {
  TERPAufruf a(*this, QStringLiteral("MailIgnorieren"));
  a.Anfrage().WriteString(QStringLiteral("AMailId"), AMailId);
  a.Senden();
  return a.Antwort().ReadBoolean(QStringLiteral("Result"));
}

QString TERPMailServiceProxy::Kontakte(const QString &AKundeNr, const QString &AInteressentNr) {
  TERPAufruf a(*this, QStringLiteral("Kontakte"));
  a.Anfrage().WriteString(QStringLiteral("AKundeNr"), AKundeNr);
  a.Anfrage().WriteString(QStringLiteral("AInteressentNr"), AInteressentNr);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// Kontakte with a third number added. It is an operation of its own, so the two-parameter call
// keeps its exact request and existing callers are not affected.
QString TERPMailServiceProxy::KontaktePartner(const QString &AKundeNr, const QString &AInteressentNr,
                                              const QString &ALieferantNr) {
  TERPAufruf a(*this, QStringLiteral("KontaktePartner"));
  a.Anfrage().WriteString(QStringLiteral("AKundeNr"), AKundeNr);
  a.Anfrage().WriteString(QStringLiteral("AInteressentNr"), AInteressentNr);
  a.Anfrage().WriteString(QStringLiteral("ALieferantNr"), ALieferantNr);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// The digits are a string and not a number, which preserves leading zeros: "0301" stays "0301" and
// does not shrink to 301. Nothing is stripped or normalised here.
QString TERPMailServiceProxy::KundenNachTelefon(const QString &AZiffern) {
  TERPAufruf a(*this, QStringLiteral("KundenNachTelefon"));
  a.Anfrage().WriteString(QStringLiteral("AZiffern"), AZiffern);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

QString TERPMailServiceProxy::TicketBestaetigen(const QString &ATicketId, const QString &ACode) {
  TERPAufruf a(*this, QStringLiteral("TicketBestaetigen"));
  a.Anfrage().WriteString(QStringLiteral("ATicketId"), ATicketId);
  a.Anfrage().WriteString(QStringLiteral("ACode"), ACode);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

QString TERPMailServiceProxy::Postfaecher() {
  TERPAufruf a(*this, QStringLiteral("Postfaecher"));
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// Limits the list by AMax alone and has no offset, so it cannot ask for a later part.
// NachrichtenSeite takes offset and count for that.
QString TERPMailServiceProxy::Nachrichten(const QString &AKontoId, const QString &AStatus, const QString &ASuche,
                                          int32_t AMax) {
  TERPAufruf a(*this, QStringLiteral("Nachrichten"));
  a.Anfrage().WriteString(QStringLiteral("AKontoId"), AKontoId);
  a.Anfrage().WriteString(QStringLiteral("AStatus"), AStatus);
  a.Anfrage().WriteString(QStringLiteral("ASuche"), ASuche);
  a.Anfrage().WriteInteger(QStringLiteral("AMax"), AMax);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

QString TERPMailServiceProxy::Nachricht(const QString &AMailId) {
  TERPAufruf a(*this, QStringLiteral("Nachricht"));
  a.Anfrage().WriteString(QStringLiteral("AMailId"), AMailId);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

QString TERPMailServiceProxy::NachrichtKompakt(const QString &AMailId) {
  TERPAufruf a(*this, QStringLiteral("NachrichtKompakt"));
  a.Anfrage().WriteString(QStringLiteral("AMailId"), AMailId);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// The attachment arrives as a string like the other results and is returned in the form in which
// the server sent it. Any decoding is left to the caller.
QString TERPMailServiceProxy::Anhang(const QString &AAnhangId) {
  TERPAufruf a(*this, QStringLiteral("Anhang"));
  a.Anfrage().WriteString(QStringLiteral("AAnhangId"), AAnhangId);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

bool TERPMailServiceProxy::StatusSetzen(const QString &AMailId, const QString &AStatus) {
  TERPAufruf a(*this, QStringLiteral("StatusSetzen"));
  a.Anfrage().WriteString(QStringLiteral("AMailId"), AMailId);
  a.Anfrage().WriteString(QStringLiteral("AStatus"), AStatus);
  a.Senden();
  return a.Antwort().ReadBoolean(QStringLiteral("Result"));
}

// Stateless paging: the proxy remembers no position, so the caller has to pass the offset, the
// count and the same filters again for every page. Neither number is checked here.
QString TERPMailServiceProxy::NachrichtenSeite(const QString &AKontoId, const QString &AStatus, const QString &ASuche,
                                               int32_t AOffset, int32_t AAnzahl) {
  TERPAufruf a(*this, QStringLiteral("NachrichtenSeite"));
  a.Anfrage().WriteString(QStringLiteral("AKontoId"), AKontoId);
  a.Anfrage().WriteString(QStringLiteral("AStatus"), AStatus);
  a.Anfrage().WriteString(QStringLiteral("ASuche"), ASuche);
  a.Anfrage().WriteInteger(QStringLiteral("AOffset"), AOffset);
  a.Anfrage().WriteInteger(QStringLiteral("AAnzahl"), AAnzahl);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// Takes the parameters of NachrichtenSeite plus ASort, which stands between the search text and
// the offset. ASort is an uninterpreted string. As the sort order isn't remembered either, it must
// be repeated for each page, or the pages won't fit together.
QString TERPMailServiceProxy::NachrichtenSeiteSortiert(const QString &AKontoId, const QString &AStatus,
                                                       const QString &ASuche, const QString &ASort, int32_t AOffset,
                                                       int32_t AAnzahl) {
  TERPAufruf a(*this, QStringLiteral("NachrichtenSeiteSortiert"));
  a.Anfrage().WriteString(QStringLiteral("AKontoId"), AKontoId);
  a.Anfrage().WriteString(QStringLiteral("AStatus"), AStatus);
  a.Anfrage().WriteString(QStringLiteral("ASuche"), ASuche);
  a.Anfrage().WriteString(QStringLiteral("ASort"), ASort);
  a.Anfrage().WriteInteger(QStringLiteral("AOffset"), AOffset);
  a.Anfrage().WriteInteger(QStringLiteral("AAnzahl"), AAnzahl);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// Pages through messages by ticket id instead of by account, status and search text, with the same
// pair of offset and count.
QString TERPMailServiceProxy::NachrichtenTicket(const QString &ATicketId, int32_t AOffset, int32_t AAnzahl) {
  TERPAufruf a(*this, QStringLiteral("NachrichtenTicket"));
  a.Anfrage().WriteString(QStringLiteral("ATicketId"), ATicketId);
  a.Anfrage().WriteInteger(QStringLiteral("AOffset"), AOffset);
  a.Anfrage().WriteInteger(QStringLiteral("AAnzahl"), AAnzahl);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

bool TERPMailServiceProxy::MailLoeschen(const QString &AMailId) {
  TERPAufruf a(*this, QStringLiteral("MailLoeschen"));
  a.Anfrage().WriteString(QStringLiteral("AMailId"), AMailId);
  a.Senden();
  return a.Antwort().ReadBoolean(QStringLiteral("Result"));
}

// The pictures are packed into a single JSON string and so cost one request instead of one for
// each picture. The answer is an integer and has to be read with ReadInteger, unlike the Boolean
// of the neighbouring calls.
int32_t TERPMailServiceProxy::BilderSpeichern(const QString &AMailId, const QString &ABilderJson) {
  TERPAufruf a(*this, QStringLiteral("BilderSpeichern"));
  a.Anfrage().WriteString(QStringLiteral("AMailId"), AMailId);
  a.Anfrage().WriteString(QStringLiteral("ABilderJson"), ABilderJson);
  a.Senden();
  return a.Antwort().ReadInteger(QStringLiteral("Result"));
}

// AGelesen is written in both cases, so the same call can set the mark (true) or take it back
// (false).
bool TERPMailServiceProxy::GelesenSetzen(const QString &AMailId, bool AGelesen) {
  TERPAufruf a(*this, QStringLiteral("GelesenSetzen"));
  a.Anfrage().WriteString(QStringLiteral("AMailId"), AMailId);
  a.Anfrage().WriteBoolean(QStringLiteral("AGelesen"), AGelesen);
  a.Senden();
  return a.Antwort().ReadBoolean(QStringLiteral("Result"));
}

QString TERPMailServiceProxy::Einstellungen() {
  TERPAufruf a(*this, QStringLiteral("Einstellungen"));
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// Transfers the mail settings as one JSON text, the counterpart to Einstellungen. Unlike
// SetEinstellung of the settings proxy it answers with a Boolean, so callers have to look at the
// result as well as catch exceptions.
bool TERPMailServiceProxy::EinstellungenSetzen(const QString &AJson) {
  TERPAufruf a(*this, QStringLiteral("EinstellungenSetzen"));
  a.Anfrage().WriteString(QStringLiteral("AJson"), AJson);
  a.Senden();
  return a.Antwort().ReadBoolean(QStringLiteral("Result"));
}

bool TERPMailServiceProxy::Vertrauen(const QString &AArt, const QString &AWert) {
  TERPAufruf a(*this, QStringLiteral("Vertrauen"));
  a.Anfrage().WriteString(QStringLiteral("AArt"), AArt);
  a.Anfrage().WriteString(QStringLiteral("AWert"), AWert);
  a.Senden();
  return a.Antwort().ReadBoolean(QStringLiteral("Result"));
}

// Takes no parameter, so it cannot be restricted to one entry. The result is a whole number and
// not a success flag; zero is thus a valid answer.
int32_t TERPMailServiceProxy::VertrauenLeeren() {
  TERPAufruf a(*this, QStringLiteral("VertrauenLeeren"));
  a.Senden();
  return a.Antwort().ReadInteger(QStringLiteral("Result"));
}

QString TERPMailServiceProxy::VertrauenListe() {
  TERPAufruf a(*this, QStringLiteral("VertrauenListe"));
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// --- DesignService -------------------------------------------------------------------

QString TERPDesignServiceProxy::GetDesign(const QString &AModulId) {
  TERPAufruf a(*this, QStringLiteral("GetDesign"));
  a.Anfrage().WriteString(QStringLiteral("AModulId"), AModulId);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

std::unique_ptr<TERPZeilenArray> TERPDesignServiceProxy::GetAlleDesigns() {
  TERPAufruf a(*this, QStringLiteral("GetAlleDesigns"));
  a.Senden();
  return ZeilenArray(a.Antwort().TakeRows(QStringLiteral("Result")));
}

// Returns only a Boolean. SpeichereVersion is the call to use when the caller needs the text that
// the server sends back after saving.
bool TERPDesignServiceProxy::SetDesign(const QString &AModulId, const QString &AJson) {
  TERPAufruf a(*this, QStringLiteral("SetDesign"));
  a.Anfrage().WriteString(QStringLiteral("AModulId"), AModulId);
  a.Anfrage().WriteString(QStringLiteral("AJson"), AJson);
  a.Senden();
  return a.Antwort().ReadBoolean(QStringLiteral("Result"));
}

QString TERPDesignServiceProxy::GetVersion(const QString &ADesignId) {
  TERPAufruf a(*this, QStringLiteral("GetVersion"));
  a.Anfrage().WriteString(QStringLiteral("ADesignId"), ADesignId);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

std::unique_ptr<TERPZeilenArray> TERPDesignServiceProxy::ListeDesigns(const QString &AModulId) {
  TERPAufruf a(*this, QStringLiteral("ListeDesigns"));
  a.Anfrage().WriteString(QStringLiteral("AModulId"), AModulId);
  a.Senden();
  return ZeilenArray(a.Antwort().TakeRows(QStringLiteral("Result")));
}

// All four parameters are always sent, including an empty ADesignId or ABezeichnung; the proxy
// does not treat an empty id as a special case.
QString TERPDesignServiceProxy::SpeichereVersion(const QString &AModulId, const QString &ADesignId,
                                                 const QString &AJson, const QString &ABezeichnung) {
  TERPAufruf a(*this, QStringLiteral("SpeichereVersion"));
  a.Anfrage().WriteString(QStringLiteral("AModulId"), AModulId);
  a.Anfrage().WriteString(QStringLiteral("ADesignId"), ADesignId);
  a.Anfrage().WriteString(QStringLiteral("AJson"), AJson);
  a.Anfrage().WriteString(QStringLiteral("ABezeichnung"), ABezeichnung);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

bool TERPDesignServiceProxy::Freigeben(const QString &ADesignId) {
  TERPAufruf a(*this, QStringLiteral("Freigeben"));
  a.Anfrage().WriteString(QStringLiteral("ADesignId"), ADesignId);
  a.Senden();
  return a.Antwort().ReadBoolean(QStringLiteral("Result"));
}

bool TERPDesignServiceProxy::Aktivieren(const QString &ADesignId) {
  TERPAufruf a(*this, QStringLiteral("Aktivieren"));
  a.Anfrage().WriteString(QStringLiteral("ADesignId"), ADesignId);
  a.Senden();
  return a.Antwort().ReadBoolean(QStringLiteral("Result"));
}

// Needs both module and design, whereas Freigeben and Aktivieren manage with the design id alone.
bool TERPDesignServiceProxy::AlsStandard(const QString &AModulId, const QString &ADesignId) {
  TERPAufruf a(*this, QStringLiteral("AlsStandard"));
  a.Anfrage().WriteString(QStringLiteral("AModulId"), AModulId);
  a.Anfrage().WriteString(QStringLiteral("ADesignId"), ADesignId);
  a.Senden();
  return a.Antwort().ReadBoolean(QStringLiteral("Result"));
}

// The role sits between module and design. With three strings of the same type a swapped order
// compiles without a warning, so check the sequence at each call site when changing this
// signature.
bool TERPDesignServiceProxy::Zuordnen(const QString &AModulId, const QString &ARolle, const QString &ADesignId) {
  TERPAufruf a(*this, QStringLiteral("Zuordnen"));
  a.Anfrage().WriteString(QStringLiteral("AModulId"), AModulId);
  a.Anfrage().WriteString(QStringLiteral("ARolle"), ARolle);
  a.Anfrage().WriteString(QStringLiteral("ADesignId"), ADesignId);
  a.Senden();
  return a.Antwort().ReadBoolean(QStringLiteral("Result"));
}

std::unique_ptr<TERPZeilenArray> TERPDesignServiceProxy::ListeZuordnungen(const QString &AModulId) {
  TERPAufruf a(*this, QStringLiteral("ListeZuordnungen"));
  a.Anfrage().WriteString(QStringLiteral("AModulId"), AModulId);
  a.Senden();
  return ZeilenArray(a.Antwort().TakeRows(QStringLiteral("Result")));
}

// Asks the server on each call; the proxy keeps no earlier value to compare with. Detecting a
// change means that the caller stores the last string and compares it.
QString TERPDesignServiceProxy::DesignStand() {
  TERPAufruf a(*this, QStringLiteral("DesignStand"));
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// --- UebersetzungService -------------------------------------------------------------

std::unique_ptr<TERPZeilenArray> TERPUebersetzungServiceProxy::GetAlle(const QString &ASprache) {
  TERPAufruf a(*this, QStringLiteral("GetAlle"));
  a.Anfrage().WriteString(QStringLiteral("ASprache"), ASprache);
  a.Senden();
  return ZeilenArray(a.Antwort().TakeRows(QStringLiteral("Result")));
}

// Addresses one text by language and key and sends the new wording as the third value. An empty
// AText is written like any other value, so it does not mean "leave unchanged" on this side.
bool TERPUebersetzungServiceProxy::SetText(const QString &ASprache, const QString &ASchluessel, const QString &AText) {
  TERPAufruf a(*this, QStringLiteral("SetText"));
  a.Anfrage().WriteString(QStringLiteral("ASprache"), ASprache);
  a.Anfrage().WriteString(QStringLiteral("ASchluessel"), ASchluessel);
  a.Anfrage().WriteString(QStringLiteral("AText"), AText);
  a.Senden();
  return a.Antwort().ReadBoolean(QStringLiteral("Result"));
}

// --- DashboardService ----------------------------------------------------------------

QString TERPDashboardServiceProxy::Aufruf(const QString &AOperation, const QString &AName, const QString &AWert) {
  TERPAufruf a(*this, AOperation);
  // The test looks at the name and not at the value. Loeschen with an empty id therefore still
  // sends AId, while Kacheln sends no parameter at all.
  if (!AName.isEmpty())
    a.Anfrage().WriteString(AName, AWert);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

QString TERPDashboardServiceProxy::Kacheln() { return Aufruf(QStringLiteral("Kacheln"), QString(), QString()); }

QString TERPDashboardServiceProxy::Speichern(const QString &AJson) {
  return Aufruf(QStringLiteral("Speichern"), QStringLiteral("AJson"), AJson);
}

QString TERPDashboardServiceProxy::Loeschen(const QString &AId) {
  return Aufruf(QStringLiteral("Loeschen"), QStringLiteral("AId"), AId);
}

// Sends the same parameter name as Speichern, so only the operation name separates the two
// requests.
QString TERPDashboardServiceProxy::Positionen(const QString &AJson) {
  return Aufruf(QStringLiteral("Positionen"), QStringLiteral("AJson"), AJson);
}

QString TERPDashboardServiceProxy::Wert(const QString &AId) {
  return Aufruf(QStringLiteral("Wert"), QStringLiteral("AId"), AId);
}

// The statement goes out as an ordinary string parameter and is not examined on the client. Its
// outcome comes back as text, like that of the other dashboard calls.
QString TERPDashboardServiceProxy::Testen(const QString &ASql) {
  return Aufruf(QStringLiteral("Testen"), QStringLiteral("ASql"), ASql);
}

// --- SucheService --------------------------------------------------------------------

QString TERPSucheServiceProxy::Volltext(const QString &AText, const QString &AModul, int32_t ALimit) {
  TERPAufruf a(*this, QStringLiteral("Volltext"));
  a.Anfrage().WriteString(QStringLiteral("AText"), AText);
  a.Anfrage().WriteString(QStringLiteral("AModul"), AModul);
  a.Anfrage().WriteInteger(QStringLiteral("ALimit"), ALimit);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

QString TERPSucheServiceProxy::Status() {
  TERPAufruf a(*this, QStringLiteral("Status"));
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// --- MandantService ------------------------------------------------------------------

std::unique_ptr<TERPZeilenArray> TERPMandantServiceProxy::ListeMandanten() {
  TERPAufruf a(*this, QStringLiteral("ListeMandanten"));
  a.Senden();
  return ZeilenArray(a.Antwort().TakeRows(QStringLiteral("Result")));
}

// Queries the server each time. The proxy holds no copy of the current Mandant, so it cannot go
// stale after Wechseln.
QString TERPMandantServiceProxy::AktuellerMandant() {
  TERPAufruf a(*this, QStringLiteral("AktuellerMandant"));
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// Only sends the id and returns the server's text; nothing in this proxy or its message is changed
// by the switch. Data that the caller loaded earlier is left as it was.
QString TERPMandantServiceProxy::Wechseln(const QString &AId) {
  TERPAufruf a(*this, QStringLiteral("Wechseln"));
  a.Anfrage().WriteString(QStringLiteral("AId"), AId);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// Seven strings of the same type follow one another, so a new parameter should be added with care:
// the names in the request, the signature and the call sites must stay in step.
QString TERPMandantServiceProxy::NeuerMandant(const QString &ANummer, const QString &AName, const QString &AFirma,
                                              const QString &ALand, const QString &ATyp, const QString &AVorlageNr,
                                              const QString &AWaehrung) {
  TERPAufruf a(*this, QStringLiteral("NeuerMandant"));
  a.Anfrage().WriteString(QStringLiteral("ANummer"), ANummer);
  a.Anfrage().WriteString(QStringLiteral("AName"), AName);
  a.Anfrage().WriteString(QStringLiteral("AFirma"), AFirma);
  a.Anfrage().WriteString(QStringLiteral("ALand"), ALand);
  a.Anfrage().WriteString(QStringLiteral("ATyp"), ATyp);
  a.Anfrage().WriteString(QStringLiteral("AVorlageNr"), AVorlageNr);
  a.Anfrage().WriteString(QStringLiteral("AWaehrung"), AWaehrung);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

bool TERPMandantServiceProxy::TypAendern(const QString &AId, const QString &ATyp) {
  TERPAufruf a(*this, QStringLiteral("TypAendern"));
  a.Anfrage().WriteString(QStringLiteral("AId"), AId);
  a.Anfrage().WriteString(QStringLiteral("ATyp"), ATyp);
  a.Senden();
  return a.Antwort().ReadBoolean(QStringLiteral("Result"));
}

// ARowVersion comes from the caller, because the proxy does not remember which version was loaded.
// Rows delivered through ZeilenArray carry such a number. The cells are sent as one string and are
// not checked here.
bool TERPMandantServiceProxy::Speichern(const QString &AId, int32_t ARowVersion, const QString &AZellen) {
  TERPAufruf a(*this, QStringLiteral("Speichern"));
  a.Anfrage().WriteString(QStringLiteral("AId"), AId);
  a.Anfrage().WriteInteger(QStringLiteral("ARowVersion"), ARowVersion);
  a.Anfrage().WriteString(QStringLiteral("AZellen"), AZellen);
  a.Senden();
  return a.Antwort().ReadBoolean(QStringLiteral("Result"));
}

// Needs neither an id nor a row version, unlike Speichern, and answers with a string instead of a
// Boolean.
QString TERPMandantServiceProxy::Anlegen(const QString &AZellen) {
  TERPAufruf a(*this, QStringLiteral("Anlegen"));
  a.Anfrage().WriteString(QStringLiteral("AZellen"), AZellen);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// Sends the row version along with the id, as Speichern does. TypAendern gets by without one.
bool TERPMandantServiceProxy::Loeschen(const QString &AId, int32_t ARowVersion) {
  TERPAufruf a(*this, QStringLiteral("Loeschen"));
  a.Anfrage().WriteString(QStringLiteral("AId"), AId);
  a.Anfrage().WriteInteger(QStringLiteral("ARowVersion"), ARowVersion);
  a.Senden();
  return a.Antwort().ReadBoolean(QStringLiteral("Result"));
}

// --- SperrService --------------------------------------------------------------------

// AErgebnisArt: "s" reads a string result, "b" a Boolean one (answered as "True" or "False"),
// anything else no result.
QString TERPSperrServiceProxy::Aufruf(const QString &AOperation, const QStringList &ANamen, const QStringList &AWerte,
                                      const QString &ABoolName, bool ABoolWert, const QString &AErgebnisArt) {
  TERPAufruf a(*this, AOperation);
  Strings(a.Anfrage(), ANamen, AWerte);
  // Written whenever a name is given, even if the value is false. Anfordern without force thus
  // sends four strings followed by AErzwingen = false. The Boolean goes out after all the strings,
  // so this helper cannot place one between two of them.
  if (!ABoolName.isEmpty())
    a.Anfrage().WriteBoolean(ABoolName, ABoolWert);
  a.Senden();
  if (AErgebnisArt == QLatin1String("s"))
    return a.Antwort().ReadString(QStringLiteral("Result"));
  // Turns the Boolean into text so that one return type can serve all three kinds of result.
  // Aufheben turns it back.
  if (AErgebnisArt == QLatin1String("b"))
    return a.Antwort().ReadBoolean(QStringLiteral("Result")) ? QStringLiteral("True") : QStringLiteral("False");
  // Reached for operations without a result. Senden has already run, so server errors have been
  // thrown by now even though nothing is read from the answer.
  return QString();
}

QString TERPSperrServiceProxy::Anfordern(const QString &AModul, const QString &AId, const QString &ARechner,
                                         const QString &ATitel, bool AErzwingen) {
  return Aufruf(QStringLiteral("Anfordern"),
                {QStringLiteral("AModul"), QStringLiteral("AId"), QStringLiteral("ARechner"), QStringLiteral("ATitel")},
                {AModul, AId, ARechner, ATitel}, QStringLiteral("AErzwingen"), AErzwingen, QStringLiteral("s"));
}

// The null name switches the optional Boolean off, and the false after it is merely a filler that
// is never sent.
QString TERPSperrServiceProxy::Status(const QString &AModul, const QString &AId) {
  return Aufruf(QStringLiteral("Status"), {QStringLiteral("AModul"), QStringLiteral("AId")}, {AModul, AId}, QString(),
                false, QStringLiteral("s"));
}

// The null result kind makes Aufruf skip reading. Asking for "s" here would look for a "Result"
// that this operation is not treated as having.
void TERPSperrServiceProxy::Freigeben(const QString &AModul, const QString &AId) {
  Aufruf(QStringLiteral("Freigeben"), {QStringLiteral("AModul"), QStringLiteral("AId")}, {AModul, AId}, QString(),
         false, QString());
}

// Both lists are empty, so the loop in Strings does not run and the request consists of the client
// id and the names of library, interface and operation. Which locks are meant does not depend on
// any argument.
QString TERPSperrServiceProxy::Erneuern() {
  return Aufruf(QStringLiteral("Erneuern"), {}, {}, QString(), false, QStringLiteral("s"));
}

void TERPSperrServiceProxy::AlleFreigeben() {
  Aufruf(QStringLiteral("AlleFreigeben"), {}, {}, QString(), false, QString());
}

QString TERPSperrServiceProxy::Liste() {
  return Aufruf(QStringLiteral("Liste"), {}, {}, QString(), false, QStringLiteral("s"));
}

// Requests the result kind "b", receives "True" or "False" and converts it back to a Boolean.
// compare returns 0 for equal texts, so "True" gives true and "False" gives false. If the texts in
// Aufruf are ever changed, this comparison has to change with them.
bool TERPSperrServiceProxy::Aufheben(const QString &AModul, const QString &AId) {
  return Aufruf(QStringLiteral("Aufheben"), {QStringLiteral("AModul"), QStringLiteral("AId")}, {AModul, AId}, QString(),
                false, QStringLiteral("b"))
             .compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

QString TERPSperrServiceProxy::GesperrteIds(const QString &AModul) {
  return Aufruf(QStringLiteral("GesperrteIds"), {QStringLiteral("AModul")}, {AModul}, QString(), false,
                QStringLiteral("s"));
}

// --- UStIdService --------------------------------------------------------------------

QString TERPUStIdServiceProxy::Aufruf(const QString &AOperation, const QStringList &ANamen, const QStringList &AWerte) {
  TERPAufruf a(*this, AOperation);
  Strings(a.Anfrage(), ANamen, AWerte);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

// The number to check is sent together with module and record id, and it is taken from the
// argument, so the caller decides which value is checked.
QString TERPUStIdServiceProxy::Pruefen(const QString &AModul, const QString &AId, const QString &AUStId) {
  return Aufruf(QStringLiteral("Pruefen"), {QStringLiteral("AModul"), QStringLiteral("AId"), QStringLiteral("AUStId")},
                {AModul, AId, AUStId});
}

QString TERPUStIdServiceProxy::Verlauf(const QString &AModul, const QString &AId) {
  return Aufruf(QStringLiteral("Verlauf"), {QStringLiteral("AModul"), QStringLiteral("AId")}, {AModul, AId});
}

// --- BelegAusgabeService -------------------------------------------------------------

QString TERPBelegAusgabeServiceProxy::Aufruf(const QString &AOperation, const QStringList &ANamen,
                                             const QStringList &AWerte) {
  TERPAufruf a(*this, AOperation);
  Strings(a.Anfrage(), ANamen, AWerte);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

QString TERPBelegAusgabeServiceProxy::Info(const QString &ABelegId) {
  return Aufruf(QStringLiteral("Info"), {QStringLiteral("ABelegId")}, {ABelegId});
}

QString TERPBelegAusgabeServiceProxy::Erzeugen(const QString &ABelegId, const QString &AFormat) {
  return Aufruf(QStringLiteral("Erzeugen"), {QStringLiteral("ABelegId"), QStringLiteral("AFormat")},
                {ABelegId, AFormat});
}

// Takes the same two parameters as Erzeugen; only the operation name decides whether the server is
// asked to create or to check.
QString TERPBelegAusgabeServiceProxy::Pruefen(const QString &ABelegId, const QString &AFormat) {
  return Aufruf(QStringLiteral("Pruefen"), {QStringLiteral("ABelegId"), QStringLiteral("AFormat")},
                {ABelegId, AFormat});
}

// A service operation that happens to share its name with the transport step of TERPAufruf.
// Recipient, subject and text follow document and format, and the value list must repeat exactly
// the order of the name list: if AAn and ABetreff were swapped in one of them, the subject would
// be sent as the recipient.
QString TERPBelegAusgabeServiceProxy::Senden(const QString &ABelegId, const QString &AFormat, const QString &AAn,
                                             const QString &ABetreff, const QString &AText) {
  return Aufruf(QStringLiteral("Senden"),
                {QStringLiteral("ABelegId"), QStringLiteral("AFormat"), QStringLiteral("AAn"),
                 QStringLiteral("ABetreff"), QStringLiteral("AText")},
                {ABelegId, AFormat, AAn, ABetreff, AText});
}

// --- CRMService ----------------------------------------------------------------------

QString TERPCrmServiceProxy::Aufruf(const QString &AOperation, const QStringList &ANamen, const QStringList &AWerte,
                                    const QString &AIntName, int32_t AIntWert) {
  TERPAufruf a(*this, AOperation);
  Strings(a.Anfrage(), ANamen, AWerte);
  // The name decides, not the number. ASeite = 0 is therefore transmitted as a real value and is
  // not mistaken for a missing parameter.
  if (!AIntName.isEmpty())
    a.Anfrage().WriteInteger(AIntName, AIntWert);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

QString TERPCrmServiceProxy::Partnerakte(const QString &ATyp, const QString &ANummer) {
  return Aufruf(QStringLiteral("Partnerakte"), {QStringLiteral("ATyp"), QStringLiteral("ANummer")}, {ATyp, ANummer});
}

// Each call fetches a single page. The page number is sent unchanged, and the caller keeps track
// of it and of the filter.
QString TERPCrmServiceProxy::Zeitstrahl(const QString &ATyp, const QString &ANummer, const QString &AFilter,
                                        int32_t ASeite) {
  return Aufruf(QStringLiteral("Zeitstrahl"),
                {QStringLiteral("ATyp"), QStringLiteral("ANummer"), QStringLiteral("AFilter")},
                {ATyp, ANummer, AFilter}, QStringLiteral("ASeite"), ASeite);
}

QString TERPCrmServiceProxy::InteressentUmwandeln(const QString &AInteressentNr) {
  return Aufruf(QStringLiteral("InteressentUmwandeln"), {QStringLiteral("AInteressentNr")}, {AInteressentNr});
}

// Links a mail to a partner given by type and number, plus a contact. MailZuordnungLoesen needs
// the mail id alone to undo this.
QString TERPCrmServiceProxy::MailZuordnen(const QString &AMailId, const QString &ATyp, const QString &ANummer,
                                          const QString &AKontakt) {
  return Aufruf(
      QStringLiteral("MailZuordnen"),
      {QStringLiteral("AMailId"), QStringLiteral("ATyp"), QStringLiteral("ANummer"), QStringLiteral("AKontakt")},
      {AMailId, ATyp, ANummer, AKontakt});
}

QString TERPCrmServiceProxy::MailZuordnungLoesen(const QString &AMailId) {
  return Aufruf(QStringLiteral("MailZuordnungLoesen"), {QStringLiteral("AMailId")}, {AMailId});
}

// Has no parameters and so cannot be narrowed down to single mails or partners. As in the other
// stubs, the thread that calls it is occupied until Dispatch returns.
QString TERPCrmServiceProxy::MailsZuordnenBestand() { return Aufruf(QStringLiteral("MailsZuordnenBestand"), {}, {}); }

// The loss reason is always part of the request, also for phases where the caller has none and
// passes an empty string.
QString TERPCrmServiceProxy::ChancePhase(const QString &ANummer, const QString &APhase, const QString &AVerlustgrund) {
  return Aufruf(QStringLiteral("ChancePhase"),
                {QStringLiteral("ANummer"), QStringLiteral("APhase"), QStringLiteral("AVerlustgrund")},
                {ANummer, APhase, AVerlustgrund});
}

QString TERPCrmServiceProxy::ChanceAngebotVerknuepfen(const QString &ANummer, const QString &AAngebotNr) {
  return Aufruf(QStringLiteral("ChanceAngebotVerknuepfen"), {QStringLiteral("ANummer"), QStringLiteral("AAngebotNr")},
                {ANummer, AAngebotNr});
}

QString TERPCrmServiceProxy::KampagneTeilnehmer(const QString &ANummer) {
  return Aufruf(QStringLiteral("KampagneTeilnehmer"), {QStringLiteral("ANummer")}, {ANummer});
}

QString TERPCrmServiceProxy::KampagneSenden(const QString &ANummer) {
  return Aufruf(QStringLiteral("KampagneSenden"), {QStringLiteral("ANummer")}, {ANummer});
}

QString TERPCrmServiceProxy::Wiedervorlagen(const QString &ALogin) {
  return Aufruf(QStringLiteral("Wiedervorlagen"), {QStringLiteral("ALogin")}, {ALogin});
}

QString TERPCrmServiceProxy::PipelineSumme(const QString &AOwner) {
  return Aufruf(QStringLiteral("PipelineSumme"), {QStringLiteral("AOwner")}, {AOwner});
}

// Sends only the integer. The two empty lists are needed to get to the arguments for its name and
// value.
QString TERPCrmServiceProxy::ZuletztZugeordnet(int32_t AAnzahl) {
  return Aufruf(QStringLiteral("ZuletztZugeordnet"), {}, {}, QStringLiteral("AAnzahl"), AAnzahl);
}

// Start and end are strings and go out exactly as given; no date is parsed and the order of the
// two is not checked.
QString TERPCrmServiceProxy::Kalender(const QString &ALogin, const QString &AVon, const QString &ABis) {
  return Aufruf(QStringLiteral("Kalender"), {QStringLiteral("ALogin"), QStringLiteral("AVon"), QStringLiteral("ABis")},
                {ALogin, AVon, ABis});
}

// --- BelegService --------------------------------------------------------------------

QString TERPBelegServiceProxy::Aufruf(const QString &AOperation, const QStringList &ANamen, const QStringList &AWerte,
                                      const QString &ABoolName, bool ABoolWert) {
  TERPAufruf a(*this, AOperation);
  Strings(a.Anfrage(), ANamen, AWerte);
  if (!ABoolName.isEmpty())
    a.Anfrage().WriteBoolean(ABoolName, ABoolWert);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

QString TERPBelegServiceProxy::ZielBelegarten(const QString &AQuellTyp) {
  return Aufruf(QStringLiteral("ZielBelegarten"), {QStringLiteral("AQuellTyp")}, {AQuellTyp});
}

QString TERPBelegServiceProxy::UebernahmeVorschau(const QString &ABelegId, const QString &ARegelCode) {
  return Aufruf(QStringLiteral("UebernahmeVorschau"), {QStringLiteral("ABelegId"), QStringLiteral("ARegelCode")},
                {ABelegId, ARegelCode});
}

// Sends the document and rule of UebernahmeVorschau plus the options as JSON text. The preview
// knows nothing of these options, so its result cannot reflect them.
QString TERPBelegServiceProxy::Uebernehmen(const QString &ABelegId, const QString &ARegelCode,
                                           const QString &AOptionenJson) {
  return Aufruf(QStringLiteral("Uebernehmen"),
                {QStringLiteral("ABelegId"), QStringLiteral("ARegelCode"), QStringLiteral("AOptionenJson")},
                {ABelegId, ARegelCode, AOptionenJson});
}

QString TERPBelegServiceProxy::Belegkette(const QString &ABelegId) {
  return Aufruf(QStringLiteral("Belegkette"), {QStringLiteral("ABelegId")}, {ABelegId});
}

QString TERPBelegServiceProxy::Regeln() { return Aufruf(QStringLiteral("Regeln"), {}, {}); }

// AAktiv is sent in both states, so saving with false transmits the inactive state explicitly
// instead of leaving it out.
QString TERPBelegServiceProxy::RegelSpeichern(const QString &ACode, const QString &AName, const QString &ARegelJson,
                                              bool AAktiv) {
  return Aufruf(QStringLiteral("RegelSpeichern"),
                {QStringLiteral("ACode"), QStringLiteral("AName"), QStringLiteral("ARegelJson")},
                {ACode, AName, ARegelJson}, QStringLiteral("AAktiv"), AAktiv);
}

QString TERPBelegServiceProxy::RegelVorgabe(const QString &ACode) {
  return Aufruf(QStringLiteral("RegelVorgabe"), {QStringLiteral("ACode")}, {ACode});
}

QString TERPBelegServiceProxy::RegelnZuruecksetzen() { return Aufruf(QStringLiteral("RegelnZuruecksetzen"), {}, {}); }

// --- WorkflowService -----------------------------------------------------------------

QString TERPWorkflowServiceProxy::Aufruf(const QString &AOperation, const QStringList &ANamen,
                                         const QStringList &AWerte, const QString &ABoolName, bool ABoolWert,
                                         const QString &AIntName, int32_t AIntWert) {
  TERPAufruf a(*this, AOperation);
  Strings(a.Anfrage(), ANamen, AWerte);
  if (!ABoolName.isEmpty())
    a.Anfrage().WriteBoolean(ABoolName, ABoolWert);
  if (!AIntName.isEmpty())
    a.Anfrage().WriteInteger(AIntName, AIntWert);
  a.Senden();
  return a.Antwort().ReadString(QStringLiteral("Result"));
}

QString TERPWorkflowServiceProxy::Liste() { return Aufruf(QStringLiteral("Liste"), {}, {}); }

QString TERPWorkflowServiceProxy::Laden(const QString &AId) {
  return Aufruf(QStringLiteral("Laden"), {QStringLiteral("AId")}, {AId});
}

// The definition is one JSON string that is not validated here. AId is sent even when empty, since
// Strings writes a parameter for each name.
QString TERPWorkflowServiceProxy::Speichern(const QString &AId, const QString &ACode, const QString &AName,
                                            const QString &ADefinitionJson, const QString &AStatus) {
  return Aufruf(QStringLiteral("Speichern"),
                {QStringLiteral("AId"), QStringLiteral("ACode"), QStringLiteral("AName"),
                 QStringLiteral("ADefinitionJson"), QStringLiteral("AStatus")},
                {AId, ACode, AName, ADefinitionJson, AStatus});
}

QString TERPWorkflowServiceProxy::Aktivieren(const QString &AId) {
  return Aufruf(QStringLiteral("Aktivieren"), {QStringLiteral("AId")}, {AId});
}

QString TERPWorkflowServiceProxy::Deaktivieren(const QString &AId) {
  return Aufruf(QStringLiteral("Deaktivieren"), {QStringLiteral("AId")}, {AId});
}

QString TERPWorkflowServiceProxy::Loeschen(const QString &AId) {
  return Aufruf(QStringLiteral("Loeschen"), {QStringLiteral("AId")}, {AId});
}

QString TERPWorkflowServiceProxy::Vorgaben() { return Aufruf(QStringLiteral("Vorgaben"), {}, {}); }

// Starts a workflow by its id, so the definition itself is not part of the request. The variables
// are handed over as one string.
QString TERPWorkflowServiceProxy::Starten(const QString &AWorkflowId, const QString &AModul, const QString &ARecordId,
                                          const QString &AVariablen) {
  return Aufruf(QStringLiteral("Starten"),
                {QStringLiteral("AWorkflowId"), QStringLiteral("AModul"), QStringLiteral("ARecordId"),
                 QStringLiteral("AVariablen")},
                {AWorkflowId, AModul, ARecordId, AVariablen});
}

// Sends the definition itself instead of a workflow id. An edited version can thus be tried out
// without calling Speichern first.
QString TERPWorkflowServiceProxy::Probelauf(const QString &ADefinitionJson, const QString &AModul,
                                            const QString &ARecordId) {
  return Aufruf(QStringLiteral("Probelauf"),
                {QStringLiteral("ADefinitionJson"), QStringLiteral("AModul"), QStringLiteral("ARecordId")},
                {ADefinitionJson, AModul, ARecordId});
}

// The arguments are positional, so the unused Boolean has to be filled with QString() and false to
// reach the integer. With AMax = 20 the request holds AWorkflowId, AStatus and AMax = 20, and no
// Boolean.
QString TERPWorkflowServiceProxy::Instanzen(const QString &AWorkflowId, const QString &AStatus, int32_t AMax) {
  return Aufruf(QStringLiteral("Instanzen"), {QStringLiteral("AWorkflowId"), QStringLiteral("AStatus")},
                {AWorkflowId, AStatus}, QString(), false, QStringLiteral("AMax"), AMax);
}

QString TERPWorkflowServiceProxy::Protokoll(const QString &AInstanzId) {
  return Aufruf(QStringLiteral("Protokoll"), {QStringLiteral("AInstanzId")}, {AInstanzId});
}

QString TERPWorkflowServiceProxy::Abbrechen(const QString &AInstanzId) {
  return Aufruf(QStringLiteral("Abbrechen"), {QStringLiteral("AInstanzId")}, {AInstanzId});
}

// Only the Boolean is sent. With ANurOffene = false the parameter is still present, because the
// helper tests its name and not its value.
QString TERPWorkflowServiceProxy::MeineAufgaben(bool ANurOffene) {
  return Aufruf(QStringLiteral("MeineAufgaben"), {}, {}, QStringLiteral("ANurOffene"), ANurOffene);
}

QString TERPWorkflowServiceProxy::OffeneAufgaben() { return Aufruf(QStringLiteral("OffeneAufgaben"), {}, {}); }

// The decision is a free string as far as this proxy is concerned; a misspelt value isn't caught
// here. The comment is sent even when it is empty.
QString TERPWorkflowServiceProxy::Entscheiden(const QString &ATaskId, const QString &AEntscheidung,
                                              const QString &AKommentar) {
  return Aufruf(QStringLiteral("Entscheiden"),
                {QStringLiteral("ATaskId"), QStringLiteral("AEntscheidung"), QStringLiteral("AKommentar")},
                {ATaskId, AEntscheidung, AKommentar});
}

QString TERPWorkflowServiceProxy::KITesten() { return Aufruf(QStringLiteral("KITesten"), {}, {}); }

QString TERPWorkflowServiceProxy::KIEinstellungen() { return Aufruf(QStringLiteral("KIEinstellungen"), {}, {}); }

// The three values always go out together, so a field the caller leaves empty is sent as an empty
// value and not skipped. Whoever wants to change only one of them has to supply the other two as
// well.
QString TERPWorkflowServiceProxy::KIEinstellungenSpeichern(const QString &AEndpoint, const QString &AModell,
                                                           const QString &AKey) {
  return Aufruf(QStringLiteral("KIEinstellungenSpeichern"),
                {QStringLiteral("AEndpoint"), QStringLiteral("AModell"), QStringLiteral("AKey")},
                {AEndpoint, AModell, AKey});
}
