/*
 * Holds the table of remote operations and checks a decoded request against it. ServiceDefs builds
 * the table once; FindService and FindOperation search it in two steps, because an operation name
 * is unique only within its service. CheckRequest drives both, then compares the request's
 * parameters with the entry by position, name and type, and answers a text instead of throwing.
 * Editing an entry therefore changes which requests pass: once a parameter is renamed, moved or
 * added, requests in the old form are refused.
 */
#include "platform/remoting/kivRemoting.Services.h"

namespace kivRemoting {

namespace {
// CheckRequest compares these values with the type of a received parameter and converts nothing,
// so an entry such as {"AMax", I} refuses the text "10".
constexpr TValueType S = TValueType::String, I = TValueType::Integer, B = TValueType::Boolean, R = TValueType::Rows;
// Stands in place of a result type where an operation gives no value, as in Logout. An empty
// parameter list alone does not mean that: GetRechte takes nothing and has S as its result.
constexpr std::nullopt_t P = std::nullopt; // procedure
} // namespace

// An operation is listed with its name, its parameters in the order they must be sent, and its
// result type or P; Login takes two Strings and gives a Boolean. Keep the names plain ASCII: the
// lookups read them as Latin-1, where an umlaut stored as UTF-8 would become two characters.
const std::vector<TServiceDef> &ServiceDefs() {
  // Built on the first call, which C++ makes thread-safe, and constant afterwards. The elements
  // stay in place until the program exits, so pointers into the table can be kept. One operation
  // must not list a parameter name twice or have more than 64 parameters: TMessage::Write refuses
  // both, so no decoded request could match such an entry.
  static const std::vector<TServiceDef> defs = {
      {"LoginService",
       "IERPLoginService",
       "{7E1B4A20-5B7C-4D8E-9A11-3C6F2B8D4E01}",
       {
           {"Login", {{"AUserName", S}, {"APassword", S}}, B},
           {"LoginSso", {{"ATicket", S}}, B},
           {"Logout", {}, P},
           {"GetRechte", {}, S},
       }},
      {"TabellenService",
       "IERPTabellenService",
       "{6F2C9A44-0D3B-4E71-9C5A-2B8E7D1F3A60}",
       {
           {"TabelleSpeichern", {{"ADefJson", S}}, S},
           {"GetCustomTabellen", {}, S},
           {"FeldVorgaben", {}, S},
           {"Anzahl", {{"AModul", S}, {"AFilterFeld", S}, {"AFilterWert", S}, {"ASuche", S}, {"ASuchSpalten", S}}, I},
           {"Gruppen",
            {{"AModul", S},
             {"AFilter", S},
             {"ASuche", S},
             {"ASuchSpalten", S},
             {"AGruppe", S},
             {"ASummen", S},
             {"AAbsteigend", B},
             {"AMax", I}},
            S},
       }},
      {"EinstellungService",
       "IERPEinstellungService",
       "{C5F70853-8DAB-4F9C-AE44-6F9A5CB17D04}",
       {
           {"GetEinstellung", {{"ASchluessel", S}}, S},
           {"SetEinstellung", {{"ASchluessel", S}, {"AWert", S}}, P},
           {"GetAlleEinstellungen", {}, R},
           {"GetAlleStandardEinstellungen", {}, R},
           {"GetStandardEinstellung", {{"ASchluessel", S}}, S},
           {"SetStandardEinstellung", {{"ASchluessel", S}, {"AWert", S}}, P},
       }},
      {"MailService",
       "IERPMailService",
       "{A3C2E7F1-5D64-4B8A-9F0E-2C7B61D4E9A5}",
       {
           {"PostfachTesten", {{"AKontoId", S}}, S},
           {"PostfachZertifikatVertrauen", {{"AKontoId", S}}, S},
           {"AbrufenJetzt", {{"AKontoId", S}}, S},
           {"TicketAusMail", {{"AMailId", S}, {"AGruppe", S}}, S},
           {"TicketVorschlag", {{"AMailId", S}}, S},
           {"TicketAusMailZuordnen", {{"AMailId", S}, {"ATicketId", S}}, S},
           {"MailIgnorieren", {{"AMailId", S}}, B},
           {"Kontakte", {{"AKundeNr", S}, {"AInteressentNr", S}}, S},
           {"KontaktePartner", {{"AKundeNr", S}, {"AInteressentNr", S}, {"ALieferantNr", S}}, S},
           {"KundenNachTelefon", {{"AZiffern", S}}, S},
           {"TicketBestaetigen", {{"ATicketId", S}, {"ACode", S}}, S},
           {"Postfaecher", {}, S},
           {"Nachrichten", {{"AKontoId", S}, {"AStatus", S}, {"ASuche", S}, {"AMax", I}}, S},
           {"Nachricht", {{"AMailId", S}}, S},
           {"NachrichtKompakt", {{"AMailId", S}}, S},
           {"Anhang", {{"AAnhangId", S}}, S},
           {"StatusSetzen", {{"AMailId", S}, {"AStatus", S}}, B},
           {"NachrichtenSeite", {{"AKontoId", S}, {"AStatus", S}, {"ASuche", S}, {"AOffset", I}, {"AAnzahl", I}}, S},
           {"NachrichtenSeiteSortiert",
            {{"AKontoId", S}, {"AStatus", S}, {"ASuche", S}, {"ASort", S}, {"AOffset", I}, {"AAnzahl", I}},
            S},
           {"NachrichtenTicket", {{"ATicketId", S}, {"AOffset", I}, {"AAnzahl", I}}, S},
           {"MailLoeschen", {{"AMailId", S}}, B},
           {"BilderSpeichern", {{"AMailId", S}, {"ABilderJson", S}}, I},
           {"GelesenSetzen", {{"AMailId", S}, {"AGelesen", B}}, B},
           {"Einstellungen", {}, S},
           {"EinstellungenSetzen", {{"AJson", S}}, B},
           {"Vertrauen", {{"AArt", S}, {"AWert", S}}, B},
           {"VertrauenLeeren", {}, I},
           {"VertrauenListe", {}, S},
       }},
      {"DesignService",
       "IERPDesignService",
       "{D6A81964-9F0D-4E1A-BF66-8B1C7ED39F16}",
       {
           {"GetDesign", {{"AModulId", S}}, S},
           {"GetAlleDesigns", {}, R},
           {"SetDesign", {{"AModulId", S}, {"AJson", S}}, B},
           {"GetVersion", {{"ADesignId", S}}, S},
           {"ListeDesigns", {{"AModulId", S}}, R},
           {"SpeichereVersion", {{"AModulId", S}, {"ADesignId", S}, {"AJson", S}, {"ABezeichnung", S}}, S},
           {"Freigeben", {{"ADesignId", S}}, B},
           {"Aktivieren", {{"ADesignId", S}}, B},
           {"AlsStandard", {{"AModulId", S}, {"ADesignId", S}}, B},
           {"Zuordnen", {{"AModulId", S}, {"ARolle", S}, {"ADesignId", S}}, B},
           {"ListeZuordnungen", {{"AModulId", S}}, R},
           {"DesignStand", {}, S},
       }},
      {"UebersetzungService",
       "IERPUebersetzungService",
       "{E7B92A75-0A1E-4F2B-B077-9C2D8FE4A017}",
       {
           {"GetAlle", {{"ASprache", S}}, R},
           {"SetText", {{"ASprache", S}, {"ASchluessel", S}, {"AText", S}}, B},
       }},
      {"DashboardService",
       "IERPDashboardService",
       "{7C2E9A41-3B5D-4F8E-9A6C-2D4B6E8F0A13}",
       {
           {"Kacheln", {}, S},
           {"Speichern", {{"AJson", S}}, S},
           {"Loeschen", {{"AId", S}}, S},
           {"Positionen", {{"AJson", S}}, S},
           {"Wert", {{"AId", S}}, S},
           {"Testen", {{"ASql", S}}, S},
       }},
      {"SucheService",
       "IERPSucheService",
       "{0B7A5D3E-6C21-4F9B-8E44-1D2C3A4B5E6F}",
       {
           {"Volltext", {{"AText", S}, {"AModul", S}, {"ALimit", I}}, S},
           {"Status", {}, S},
       }},
      {"MandantService",
       "IERPMandantService",
       "{F8C03B86-1B2F-4A3C-9188-AD3E9FF5B128}",
       {
           {"ListeMandanten", {}, R},
           {"AktuellerMandant", {}, S},
           {"Wechseln", {{"AId", S}}, S},
           {"NeuerMandant",
            {{"ANummer", S},
             {"AName", S},
             {"AFirma", S},
             {"ALand", S},
             {"ATyp", S},
             {"AVorlageNr", S},
             {"AWaehrung", S}},
            S},
           {"TypAendern", {{"AId", S}, {"ATyp", S}}, B},
           {"Speichern", {{"AId", S}, {"ARowVersion", I}, {"AZellen", S}}, B},
           {"Anlegen", {{"AZellen", S}}, S},
           {"Loeschen", {{"AId", S}, {"ARowVersion", I}}, B},
       }},
      {"SperrService",
       "IERPSperrService",
       "{8C1E5B2A-4D7F-4A63-9E20-6B3D1F7C9A45}",
       {
           {"Anfordern", {{"AModul", S}, {"AId", S}, {"ARechner", S}, {"ATitel", S}, {"AErzwingen", B}}, S},
           {"Status", {{"AModul", S}, {"AId", S}}, S},
           {"Freigeben", {{"AModul", S}, {"AId", S}}, P},
           {"Erneuern", {}, S},
           {"AlleFreigeben", {}, P},
           {"Liste", {}, S},
           {"Aufheben", {{"AModul", S}, {"AId", S}}, B},
           {"GesperrteIds", {{"AModul", S}}, S},
       }},
      {"UStIdService",
       "IERPUStIdService",
       "{5D2A7C41-9B3E-4F0A-8C6D-2E1F7A9B3C50}",
       {
           {"Pruefen", {{"AModul", S}, {"AId", S}, {"AUStId", S}}, S},
           {"Verlauf", {{"AModul", S}, {"AId", S}}, S},
       }},
      {"BelegAusgabeService",
       "IERPBelegAusgabeService",
       "{8B4E2D17-6C3A-4F59-9E21-7A5D0C3B8F42}",
       {
           {"Info", {{"ABelegId", S}}, S},
           {"Erzeugen", {{"ABelegId", S}, {"AFormat", S}}, S},
           {"Pruefen", {{"ABelegId", S}, {"AFormat", S}}, S},
           {"Senden", {{"ABelegId", S}, {"AFormat", S}, {"AAn", S}, {"ABetreff", S}, {"AText", S}}, S},
       }},
      {"CRMService",
       "ICRMService",
       "{5E3A9C71-2B4D-4F86-A1C9-7D0E3B5F8A24}",
       {
           {"Partnerakte", {{"ATyp", S}, {"ANummer", S}}, S},
           {"Zeitstrahl", {{"ATyp", S}, {"ANummer", S}, {"AFilter", S}, {"ASeite", I}}, S},
           {"InteressentUmwandeln", {{"AInteressentNr", S}}, S},
           {"MailZuordnen", {{"AMailId", S}, {"ATyp", S}, {"ANummer", S}, {"AKontakt", S}}, S},
           {"MailZuordnungLoesen", {{"AMailId", S}}, S},
           {"MailsZuordnenBestand", {}, S},
           {"ChancePhase", {{"ANummer", S}, {"APhase", S}, {"AVerlustgrund", S}}, S},
           {"ChanceAngebotVerknuepfen", {{"ANummer", S}, {"AAngebotNr", S}}, S},
           {"KampagneTeilnehmer", {{"ANummer", S}}, S},
           {"KampagneSenden", {{"ANummer", S}}, S},
           {"Wiedervorlagen", {{"ALogin", S}}, S},
           {"PipelineSumme", {{"AOwner", S}}, S},
           {"ZuletztZugeordnet", {{"AAnzahl", I}}, S},
           {"Kalender", {{"ALogin", S}, {"AVon", S}, {"ABis", S}}, S},
       }},
      {"BelegService",
       "IERPBelegService",
       "{7B2F4E6A-9C31-4D85-B2E7-0A6D5F3C8E19}",
       {
           {"ZielBelegarten", {{"AQuellTyp", S}}, S},
           {"UebernahmeVorschau", {{"ABelegId", S}, {"ARegelCode", S}}, S},
           {"Uebernehmen", {{"ABelegId", S}, {"ARegelCode", S}, {"AOptionenJson", S}}, S},
           {"Belegkette", {{"ABelegId", S}}, S},
           {"Regeln", {}, S},
           {"RegelSpeichern", {{"ACode", S}, {"AName", S}, {"ARegelJson", S}, {"AAktiv", B}}, S},
           {"RegelVorgabe", {{"ACode", S}}, S},
           {"RegelnZuruecksetzen", {}, S},
       }},
      {"WorkflowService",
       "IERPWorkflowService",
       "{3D9A7C52-6E14-4B8F-A07D-2C5E8F1B6A93}",
       {
           {"Liste", {}, S},
           {"Laden", {{"AId", S}}, S},
           {"Speichern", {{"AId", S}, {"ACode", S}, {"AName", S}, {"ADefinitionJson", S}, {"AStatus", S}}, S},
           {"Aktivieren", {{"AId", S}}, S},
           {"Deaktivieren", {{"AId", S}}, S},
           {"Loeschen", {{"AId", S}}, S},
           {"Vorgaben", {}, S},
           {"Starten", {{"AWorkflowId", S}, {"AModul", S}, {"ARecordId", S}, {"AVariablen", S}}, S},
           {"Probelauf", {{"ADefinitionJson", S}, {"AModul", S}, {"ARecordId", S}}, S},
           {"Instanzen", {{"AWorkflowId", S}, {"AStatus", S}, {"AMax", I}}, S},
           {"Protokoll", {{"AInstanzId", S}}, S},
           {"Abbrechen", {{"AInstanzId", S}}, S},
           {"MeineAufgaben", {{"ANurOffene", B}}, S},
           {"OffeneAufgaben", {}, S},
           {"Entscheiden", {{"ATaskId", S}, {"AEntscheidung", S}, {"AKommentar", S}}, S},
           {"KITesten", {}, S},
           {"KIEinstellungen", {}, S},
           {"KIEinstellungenSpeichern", {{"AEndpoint", S}, {"AModell", S}, {"AKey", S}}, S},
       }},
  };
  return defs;
}

// Compares case-sensitively from the front, so "loginservice" finds nothing, and a second entry
// with the same name would never be reached. An unknown name gives nullptr, which has to be tested
// before the service is passed on by reference.
const TServiceDef *FindService(const QString &AName) {
  for (const TServiceDef &s : ServiceDefs())
    if (AName == QLatin1String(s.Name))
      return &s;
  return nullptr;
}

// Searches one service only: "Speichern" takes AJson in DashboardService, but AId, ARowVersion and
// AZellen in MandantService. The name alone selects the entry, so a variant with other parameters
// needs a name of its own, like Kontakte and KontaktePartner. The pointer leads into AService and
// is valid as long as that is.
const TOperationDef *FindOperation(const TServiceDef &AService, const QString &AName) {
  for (const TOperationDef &o : AService.Operations)
    if (AName == QLatin1String(o.Name))
      return &o;
  return nullptr;
}

// Answers an empty text when the request fits, otherwise the reason for the first mismatch. The
// order is needed: the service must be known before its operation can be looked up, and the
// operation before parameters can be compared. Contents are not examined, so an empty AUserName
// passes.
QString CheckRequest(const TMessage &ARequest) {
  // Decode accepts answers and error envelopes as well, so a well-formed message is not yet a
  // request.
  if (ARequest.Kind != TMessageKind::Request)
    return QStringLiteral("Keine Anfrage");
  if (ARequest.Library != QLatin1String(kLibraryName))
    return QStringLiteral("Unbekannte Bibliothek \"%1\"").arg(ARequest.Library);
  const TServiceDef *s = FindService(ARequest.Service);
  if (!s)
    return QStringLiteral("Service \"%1\" not found (unknown service)").arg(ARequest.Service);
  const TOperationDef *o = FindOperation(*s, ARequest.Operation);
  // Both names go into one arg() call, which replaces them together. With two calls in a row, an
  // operation named "%2" would itself be replaced by the service name.
  if (!o)
    return QStringLiteral("Operation \"%1\" of service \"%2\" not found").arg(ARequest.Operation, ARequest.Service);
  const size_t n = ARequest.Parameters.size();
  // Walks the expected parameters, not the received ones. A Login request with only AUserName
  // passes at i = 0 and fails at i = 1, where APassword is reported as missing. For an operation
  // without parameters the loop does not run.
  for (size_t i = 0; i < o->Params.size(); ++i) {
    const QString name = QLatin1String(o->Params[i].Name);
    // Has to come before the access below, which would otherwise read past the end of a shorter
    // request.
    if (i >= n)
      return QStringLiteral("Parameter \"%1\" fehlt").arg(name);
    const TParameter &p = ARequest.Parameters[i];
    // Position counts, not just presence. Login with only APassword fails here at i = 0, as a
    // wrong name at position 1, and not as a missing AUserName.
    if (p.Name != name)
      return QStringLiteral("Parameter %1 heißt \"%2\" statt \"%3\"").arg(i + 1).arg(p.Name, name);
    if (TypeOf(p.Value) != o->Params[i].Type)
      return QStringLiteral("Parameter \"%1\" hat den Typ %2 statt %3")
          .arg(name, TypeName(TypeOf(p.Value)), TypeName(o->Params[i].Type));
  }
  // After the loop all expected parameters have matched, so the first surplus one sits at index
  // Params.size(), and n being larger proves that it exists. Logout with one parameter gives 1 > 0
  // and names Parameters[0].
  if (n > o->Params.size())
    return QStringLiteral("Überzähliger Parameter \"%1\"").arg(ARequest.Parameters[o->Params.size()].Name);
  // The entry's result type plays no part in this check; only what the caller sent is compared.
  return QString();
}

} // namespace kivRemoting
