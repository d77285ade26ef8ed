#pragma once
// The contracts of the application server's services: the row type of list answers and its
// owning array, one interface per service with its operations in slot order (the order is part
// of the contract), and the rights matcher. Names, parameters and slot order match the wire
// table in platform/remoting/kivRemoting.Services (the proxies' tests check every operation
// against it); the proxies that implement the interfaces are in uERPServiceProxies.
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/Exception.h"

// Index errors of TERPZeilenArray ("Arrayindex ausserhalb des Bereichs: %d").
KIV_DECLARE_EXCEPTION(ERangeError, Exception)

// One row of a list answer: Id (the row's key), Zellen (its payload), RowVersion (the row's
// version for optimistic concurrency). Which payload Zellen holds depends on the operation.
class TERPZeile {
public:
  const QString &Id() const { return FId; }
  void SetId(const QString &AValue) { FId = AValue; }
  const QString &Zellen() const { return FZellen; }
  void SetZellen(const QString &AValue) { FZellen = AValue; }
  int32_t RowVersion() const { return FRowVersion; }
  void SetRowVersion(int32_t AValue) { FRowVersion = AValue; }

private:
  QString FId;
  QString FZellen;
  int32_t FRowVersion = 0;
};

// An ordered list of rows that owns its elements: replacing, deleting, clearing or shrinking
// frees the elements concerned, and the array frees all of them when it goes. A returned array
// belongs to the caller (std::unique_ptr).
class TERPZeilenArray {
public:
  TERPZeilenArray() = default;
  ~TERPZeilenArray();
  TERPZeilenArray(const TERPZeilenArray &) = delete;
  TERPZeilenArray &operator=(const TERPZeilenArray &) = delete;

  int GetCount() const { return FCount; }
  int Count() const { return FCount; }
  // Raise ERangeError for an index below 0 or not below the count.
  TERPZeile *GetItems(int AIndex) const;
  // Takes ownership of AValue and frees the element it replaces (unless it is the same one).
  void SetItems(int AIndex, TERPZeile *AValue);
  TERPZeile *GetItemRef(int AIndex) const { return GetItems(AIndex); }
  void SetItemRef(int AIndex, TERPZeile *AValue) { SetItems(AIndex, AValue); }
  // A new empty row, appended; the array owns it.
  TERPZeile *Add();
  // Appends AElement (the array takes ownership) and answers its index.
  int Add(TERPZeile *AElement);
  void Delete(int AIndex);
  void Clear();
  // New count: elements beyond it are freed; new places get a new empty row each when
  // AAllocItems is set, else stay empty (nullptr).
  void Resize(int ANewCount, bool AAllocItems = true);
  static QString GetItemType() { return QStringLiteral("TERPZeile"); }
  static QString GetItemClass() { return QStringLiteral("TERPZeile"); }
  static int GetItemSize() { return int(sizeof(TERPZeile *)); }
  // Length of the storage (grows only in Add: by 4 up to 8 places, by 16 up to 64, then by a quarter).
  int Capacity() const { return int(FItems.size()); }

private:
  void Pruefen(int AIndex) const;
  std::vector<TERPZeile *> FItems;
  int FCount = 0;
};

// Service "LoginService".
class IERPLoginService {
public:
  static constexpr const char *IID = "{7E1B4A20-5B7C-4D8E-9A11-3C6F2B8D4E01}";
  virtual ~IERPLoginService() = default;
  virtual bool Login(const QString &AUserName, const QString &APassword) = 0;
  virtual bool LoginSso(const QString &ATicket) = 0;
  virtual void Logout() = 0;
  virtual QString GetRechte() = 0;
};

// Service "TabellenService".
class IERPTabellenService {
public:
  static constexpr const char *IID = "{6F2C9A44-0D3B-4E71-9C5A-2B8E7D1F3A60}";
  virtual ~IERPTabellenService() = default;
  virtual QString TabelleSpeichern(const QString &ADefJson) = 0;
  virtual QString GetCustomTabellen() = 0;
  virtual QString FeldVorgaben() = 0;
  virtual int32_t Anzahl(const QString &AModul, const QString &AFilterFeld, const QString &AFilterWert,
                         const QString &ASuche, const QString &ASuchSpalten) = 0;
  virtual QString Gruppen(const QString &AModul, const QString &AFilter, const QString &ASuche,
                          const QString &ASuchSpalten, const QString &AGruppe, const QString &ASummen, bool AAbsteigend,
                          int32_t AMax) = 0;
};

// Service "EinstellungService".
class IERPEinstellungService {
public:
  static constexpr const char *IID = "{C5F70853-8DAB-4F9C-AE44-6F9A5CB17D04}";
  virtual ~IERPEinstellungService() = default;
  virtual QString GetEinstellung(const QString &ASchluessel) = 0;
  virtual void SetEinstellung(const QString &ASchluessel, const QString &AWert) = 0;
  virtual std::unique_ptr<TERPZeilenArray> GetAlleEinstellungen() = 0;
  virtual std::unique_ptr<TERPZeilenArray> GetAlleStandardEinstellungen() = 0;
  virtual QString GetStandardEinstellung(const QString &ASchluessel) = 0;
  virtual void SetStandardEinstellung(const QString &ASchluessel, const QString &AWert) = 0;
};

// Service "MailService".
class IERPMailService {
public:
  static constexpr const char *IID = "{A3C2E7F1-5D64-4B8A-9F0E-2C7B61D4E9A5}";
  virtual ~IERPMailService() = default;
  virtual QString PostfachTesten(const QString &AKontoId) = 0;
  virtual QString PostfachZertifikatVertrauen(const QString &AKontoId) = 0;
  virtual QString AbrufenJetzt(const QString &AKontoId) = 0;
  virtual QString TicketAusMail(const QString &AMailId, const QString &AGruppe) = 0;
  virtual QString TicketVorschlag(const QString &AMailId) = 0;
  virtual QString TicketAusMailZuordnen(const QString &AMailId, const QString &ATicketId) = 0;
  virtual bool MailIgnorieren(const QString &AMailId) = 0;
  virtual QString Kontakte(const QString &AKundeNr, const QString &AInteressentNr) = 0;
  virtual QString KontaktePartner(const QString &AKundeNr, const QString &AInteressentNr,
                                  const QString &ALieferantNr) = 0;
  virtual QString KundenNachTelefon(const QString &AZiffern) = 0;
  virtual QString TicketBestaetigen(const QString &ATicketId, const QString &ACode) = 0;
  virtual QString Postfaecher() = 0;
  virtual QString Nachrichten(const QString &AKontoId, const QString &AStatus, const QString &ASuche, int32_t AMax) = 0;
  virtual QString Nachricht(const QString &AMailId) = 0;
  virtual QString NachrichtKompakt(const QString &AMailId) = 0;
  virtual QString Anhang(const QString &AAnhangId) = 0;
  virtual bool StatusSetzen(const QString &AMailId, const QString &AStatus) = 0;
  virtual QString NachrichtenSeite(const QString &AKontoId, const QString &AStatus, const QString &ASuche,
                                   int32_t AOffset, int32_t AAnzahl) = 0;
  virtual QString NachrichtenSeiteSortiert(const QString &AKontoId, const QString &AStatus, const QString &ASuche,
                                           const QString &ASort, int32_t AOffset, int32_t AAnzahl) = 0;
  virtual QString NachrichtenTicket(const QString &ATicketId, int32_t AOffset, int32_t AAnzahl) = 0;
  virtual bool MailLoeschen(const QString &AMailId) = 0;
  virtual int32_t BilderSpeichern(const QString &AMailId, const QString &ABilderJson) = 0;
  virtual bool GelesenSetzen(const QString &AMailId, bool AGelesen) = 0;
  virtual QString Einstellungen() = 0;
  virtual bool EinstellungenSetzen(const QString &AJson) = 0;
  virtual bool Vertrauen(const QString &AArt, const QString &AWert) = 0;
  virtual int32_t VertrauenLeeren() = 0;
  virtual QString VertrauenListe() = 0;
};

// Service "DesignService".
class IERPDesignService {
public:
  static constexpr const char *IID = "{D6A81964-9F0D-4E1A-BF66-8B1C7ED39F16}";
  virtual ~IERPDesignService() = default;
  virtual QString GetDesign(const QString &AModulId) = 0;
  virtual std::unique_ptr<TERPZeilenArray> GetAlleDesigns() = 0;
  virtual bool SetDesign(const QString &AModulId, const QString &AJson) = 0;
  virtual QString GetVersion(const QString &ADesignId) = 0;
  virtual std::unique_ptr<TERPZeilenArray> ListeDesigns(const QString &AModulId) = 0;
  virtual QString SpeichereVersion(const QString &AModulId, const QString &ADesignId, const QString &AJson,
                                   const QString &ABezeichnung) = 0;
  virtual bool Freigeben(const QString &ADesignId) = 0;
  virtual bool Aktivieren(const QString &ADesignId) = 0;
  virtual bool AlsStandard(const QString &AModulId, const QString &ADesignId) = 0;
  virtual bool Zuordnen(const QString &AModulId, const QString &ARolle, const QString &ADesignId) = 0;
  virtual std::unique_ptr<TERPZeilenArray> ListeZuordnungen(const QString &AModulId) = 0;
  virtual QString DesignStand() = 0;
};

// Service "UebersetzungService".
class IERPUebersetzungService {
public:
  static constexpr const char *IID = "{E7B92A75-0A1E-4F2B-B077-9C2D8FE4A017}";
  virtual ~IERPUebersetzungService() = default;
  virtual std::unique_ptr<TERPZeilenArray> GetAlle(const QString &ASprache) = 0;
  virtual bool SetText(const QString &ASprache, const QString &ASchluessel, const QString &AText) = 0;
};

// Service "DashboardService".
class IERPDashboardService {
public:
  static constexpr const char *IID = "{7C2E9A41-3B5D-4F8E-9A6C-2D4B6E8F0A13}";
  virtual ~IERPDashboardService() = default;
  virtual QString Kacheln() = 0;
  virtual QString Speichern(const QString &AJson) = 0;
  virtual QString Loeschen(const QString &AId) = 0;
  virtual QString Positionen(const QString &AJson) = 0;
  virtual QString Wert(const QString &AId) = 0;
  virtual QString Testen(const QString &ASql) = 0;
};

// Service "SucheService".
class IERPSucheService {
public:
  static constexpr const char *IID = "{0B7A5D3E-6C21-4F9B-8E44-1D2C3A4B5E6F}";
  virtual ~IERPSucheService() = default;
  virtual QString Volltext(const QString &AText, const QString &AModul, int32_t ALimit) = 0;
  virtual QString Status() = 0;
};

// Service "MandantService".
class IERPMandantService {
public:
  static constexpr const char *IID = "{F8C03B86-1B2F-4A3C-9188-AD3E9FF5B128}";
  virtual ~IERPMandantService() = default;
  virtual std::unique_ptr<TERPZeilenArray> ListeMandanten() = 0;
  virtual QString AktuellerMandant() = 0;
  virtual QString Wechseln(const QString &AId) = 0;
  virtual QString NeuerMandant(const QString &ANummer, const QString &AName, const QString &AFirma,
                               const QString &ALand, const QString &ATyp, const QString &AVorlageNr,
                               const QString &AWaehrung) = 0;
  virtual bool TypAendern(const QString &AId, const QString &ATyp) = 0;
  virtual bool Speichern(const QString &AId, int32_t ARowVersion, const QString &AZellen) = 0;
  virtual QString Anlegen(const QString &AZellen) = 0;
  virtual bool Loeschen(const QString &AId, int32_t ARowVersion) = 0;
};

// Service "SperrService".
class IERPSperrService {
public:
  static constexpr const char *IID = "{8C1E5B2A-4D7F-4A63-9E20-6B3D1F7C9A45}";
  virtual ~IERPSperrService() = default;
  virtual QString Anfordern(const QString &AModul, const QString &AId, const QString &ARechner, const QString &ATitel,
                            bool AErzwingen) = 0;
  virtual QString Status(const QString &AModul, const QString &AId) = 0;
  virtual void Freigeben(const QString &AModul, const QString &AId) = 0;
  virtual QString Erneuern() = 0;
  virtual void AlleFreigeben() = 0;
  virtual QString Liste() = 0;
  virtual bool Aufheben(const QString &AModul, const QString &AId) = 0;
  virtual QString GesperrteIds(const QString &AModul) = 0;
};

// Service "UStIdService".
class IERPUStIdService {
public:
  static constexpr const char *IID = "{5D2A7C41-9B3E-4F0A-8C6D-2E1F7A9B3C50}";
  virtual ~IERPUStIdService() = default;
  virtual QString Pruefen(const QString &AModul, const QString &AId, const QString &AUStId) = 0;
  virtual QString Verlauf(const QString &AModul, const QString &AId) = 0;
};

// Service "BelegAusgabeService".
class IERPBelegAusgabeService {
public:
  static constexpr const char *IID = "{8B4E2D17-6C3A-4F59-9E21-7A5D0C3B8F42}";
  virtual ~IERPBelegAusgabeService() = default;
  virtual QString Info(const QString &ABelegId) = 0;
  virtual QString Erzeugen(const QString &ABelegId, const QString &AFormat) = 0;
  virtual QString Pruefen(const QString &ABelegId, const QString &AFormat) = 0;
  virtual QString Senden(const QString &ABelegId, const QString &AFormat, const QString &AAn, const QString &ABetreff,
                         const QString &AText) = 0;
};

// Service "CRMService".
class ICRMService {
public:
  static constexpr const char *IID = "{5E3A9C71-2B4D-4F86-A1C9-7D0E3B5F8A24}";
  virtual ~ICRMService() = default;
  virtual QString Partnerakte(const QString &ATyp, const QString &ANummer) = 0;
  virtual QString Zeitstrahl(const QString &ATyp, const QString &ANummer, const QString &AFilter, int32_t ASeite) = 0;
  virtual QString InteressentUmwandeln(const QString &AInteressentNr) = 0;
  virtual QString MailZuordnen(const QString &AMailId, const QString &ATyp, const QString &ANummer,
                               const QString &AKontakt) = 0;
  virtual QString MailZuordnungLoesen(const QString &AMailId) = 0;
  virtual QString MailsZuordnenBestand() = 0;
  virtual QString ChancePhase(const QString &ANummer, const QString &APhase, const QString &AVerlustgrund) = 0;
  virtual QString ChanceAngebotVerknuepfen(const QString &ANummer, const QString &AAngebotNr) = 0;
  virtual QString KampagneTeilnehmer(const QString &ANummer) = 0;
  virtual QString KampagneSenden(const QString &ANummer) = 0;
  virtual QString Wiedervorlagen(const QString &ALogin) = 0;
  virtual QString PipelineSumme(const QString &AOwner) = 0;
  virtual QString ZuletztZugeordnet(int32_t AAnzahl) = 0;
  virtual QString Kalender(const QString &ALogin, const QString &AVon, const QString &ABis) = 0;
};

// Service "BelegService".
class IERPBelegService {
public:
  static constexpr const char *IID = "{7B2F4E6A-9C31-4D85-B2E7-0A6D5F3C8E19}";
  virtual ~IERPBelegService() = default;
  virtual QString ZielBelegarten(const QString &AQuellTyp) = 0;
  virtual QString UebernahmeVorschau(const QString &ABelegId, const QString &ARegelCode) = 0;
  virtual QString Uebernehmen(const QString &ABelegId, const QString &ARegelCode, const QString &AOptionenJson) = 0;
  virtual QString Belegkette(const QString &ABelegId) = 0;
  virtual QString Regeln() = 0;
  virtual QString RegelSpeichern(const QString &ACode, const QString &AName, const QString &ARegelJson,
                                 bool AAktiv) = 0;
  virtual QString RegelVorgabe(const QString &ACode) = 0;
  virtual QString RegelnZuruecksetzen() = 0;
};

// Service "WorkflowService".
class IERPWorkflowService {
public:
  static constexpr const char *IID = "{3D9A7C52-6E14-4B8F-A07D-2C5E8F1B6A93}";
  virtual ~IERPWorkflowService() = default;
  virtual QString Liste() = 0;
  virtual QString Laden(const QString &AId) = 0;
  virtual QString Speichern(const QString &AId, const QString &ACode, const QString &AName,
                            const QString &ADefinitionJson, const QString &AStatus) = 0;
  virtual QString Aktivieren(const QString &AId) = 0;
  virtual QString Deaktivieren(const QString &AId) = 0;
  virtual QString Loeschen(const QString &AId) = 0;
  virtual QString Vorgaben() = 0;
  virtual QString Starten(const QString &AWorkflowId, const QString &AModul, const QString &ARecordId,
                          const QString &AVariablen) = 0;
  virtual QString Probelauf(const QString &ADefinitionJson, const QString &AModul, const QString &ARecordId) = 0;
  virtual QString Instanzen(const QString &AWorkflowId, const QString &AStatus, int32_t AMax) = 0;
  virtual QString Protokoll(const QString &AInstanzId) = 0;
  virtual QString Abbrechen(const QString &AInstanzId) = 0;
  virtual QString MeineAufgaben(bool ANurOffene) = 0;
  virtual QString OffeneAufgaben() = 0;
  virtual QString Entscheiden(const QString &ATaskId, const QString &AEntscheidung, const QString &AKommentar) = 0;
  virtual QString KITesten() = 0;
  virtual QString KIEinstellungen() = 0;
  virtual QString KIEinstellungenSpeichern(const QString &AEndpoint, const QString &AModell, const QString &AKey) = 0;
};

// True when the rights text (entries separated by ";", each a module, ":" and an action, "*" for
// any) grants AAktion on AModul. Entries are compared untrimmed and without regard to the case
// of ASCII letters; empty entries never match.
bool ERPRechtEnthalten(const QString &ARechte, const QString &AModul, const QString &AAktion);
