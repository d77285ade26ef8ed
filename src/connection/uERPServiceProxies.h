/*
 * Lets callers use a remote service through its contract as if it were a local object: the proxy
 * behind it turns the method call into a request, sends it and hands back the decoded result.
 * TROProxy keeps the message and channel, each concrete proxy adds its wire name and operations,
 * and TERPAufruf carries a single call. An operation builds a TERPAufruf, fills Anfrage, runs
 * Senden and only then reads Antwort. Proxies made on one message share its client id, while
 * request and answer belong to the call. Some proxies also declare a private Aufruf that takes the
 * operation and its parameters by name.
 */
#pragma once
// One proxy class per service: each operation is one remote call on the message and channel the
// proxy was made with (the factories of uERPConnection always pass the shared ones). What each
// operation writes and reads is the wire table of platform/remoting/kivRemoting.Services.
#include <QString>
#include <QStringList>

#include <memory>

#include "connection/uERPServiceContracts.h"
#include "platform/remoting/kivRemoting.Channel.h"
#include "platform/remoting/kivRemoting.Message.h"

// Base of the proxies: holds message and channel and performs the steps of one call.
class TROProxy {
public:
  // Raises EArgumentException without a message or a channel. Gives the message a new random
  // client id when it has none.
  TROProxy(std::shared_ptr<kivRemoting::TBinMessage> AMessage, std::shared_ptr<kivRemoting::THttpChannel> AChannel);
  virtual ~TROProxy() = default;
  // Declaring the copy operations also keeps the compiler from generating moves, so a proxy is
  // handed around by pointer or reference. The using declarations in the concrete classes inherit
  // the two-argument constructor, not a copy constructor.
  TROProxy(const TROProxy &) = delete;
  TROProxy &operator=(const TROProxy &) = delete;

protected:
  // The service name on the wire.
  virtual QString GetInterfaceName() const = 0;

  // One remote call: the request starts as a copy carrying the shared message's client id and
  // the library, service and operation names; Senden dispatches it through the channel and
  // decodes the answer; an error answer of the server raises kivRemoting::ERemotingServerError
  // with the server's message.
  class TERPAufruf {
  public:
    // Takes the whole proxy because a nested class may read the private FMessage and FChannel and
    // call the protected GetInterfaceName. That virtual call needs a fully constructed proxy: use
    // this from an operation, not from the constructor of TROProxy, where the function is still
    // pure.
    TERPAufruf(TROProxy &AProxy, const QString &AOperation);
    // Returns a reference into this object, so parameters go straight into the request. Values
    // written after Senden no longer reach the server, and the reference ends with the call
    // object.
    kivRemoting::TMessage &Anfrage() { return FAnfrage; }
    // Belongs between the last write to Anfrage and the first read of Antwort. When it raises, the
    // rest of the operation is skipped, so no result is read from an answer that reports an error.
    void Senden();
    kivRemoting::TMessage &Antwort() { return FAntwort; }

  private:
    // A shared reference of its own, so the channel stays alive until the call ends even if the
    // proxy is released meanwhile.
    std::shared_ptr<kivRemoting::THttpChannel> FKanal;
    // Held by value: parameters written here do not land in the message the proxies share, so one
    // call leaves nothing behind for the next.
    kivRemoting::TMessage FAnfrage;
    kivRemoting::TMessage FAntwort;
  };
  // Turns decoded rows into the array type the contracts return. Takes the rows by value, so a
  // caller that no longer needs them can move them in, and passes ownership of the result to the
  // caller. Static, since it needs neither message nor channel of a proxy.
  static std::unique_ptr<TERPZeilenArray> ZeilenArray(kivRemoting::TRows ARows);

private:
  // Private, so the concrete proxies reach the shared message only through a TERPAufruf, which
  // works on a copy. Shared ownership keeps it alive until its last user is gone.
  std::shared_ptr<kivRemoting::TBinMessage> FMessage;
  std::shared_ptr<kivRemoting::THttpChannel> FChannel;
};

// The same object serves as an IERPLoginService for callers and as a TROProxy for the transport.
// The inherited constructor brings the checks for message and channel with it.
class TERPLoginServiceProxy final : public TROProxy, public IERPLoginService {
public:
  using TROProxy::TROProxy;
  // False is an ordinary answer, whereas an error reported by the server arrives as an exception
  // from the call; a caller has to handle both.
  bool Login(const QString &AUserName, const QString &APassword) override;
  bool LoginSso(const QString &ATicket) override;
  void Logout() override;
  QString GetRechte() override;

protected:
  // This literal goes onto the wire and is independent of the C++ class name:
  // TERPLoginServiceProxy can be renamed freely, while a changed literal addresses another
  // service. The same holds for the override in each proxy below.
  QString GetInterfaceName() const override { return QStringLiteral("LoginService"); }
};

class TERPTabellenServiceProxy final : public TROProxy, public IERPTabellenService {
public:
  using TROProxy::TROProxy;
  QString TabelleSpeichern(const QString &ADefJson) override;
  QString GetCustomTabellen() override;
  QString FeldVorgaben() override;
  int32_t Anzahl(const QString &AModul, const QString &AFilterFeld, const QString &AFilterWert, const QString &ASuche,
                 const QString &ASuchSpalten) override;
  QString Gruppen(const QString &AModul, const QString &AFilter, const QString &ASuche, const QString &ASuchSpalten,
                  const QString &AGruppe, const QString &ASummen, bool AAbsteigend, int32_t AMax) override;

protected:
  QString GetInterfaceName() const override { return QStringLiteral("TabellenService"); }
};

class TERPEinstellungServiceProxy final : public TROProxy, public IERPEinstellungService {
public:
  using TROProxy::TROProxy;
  QString GetEinstellung(const QString &ASchluessel) override;
  void SetEinstellung(const QString &ASchluessel, const QString &AWert) override;
  // The caller owns the returned rows. The Standard operations mirror the other three with the
  // same signatures, so a call to the wrong set compiles unnoticed.
  std::unique_ptr<TERPZeilenArray> GetAlleEinstellungen() override;
  std::unique_ptr<TERPZeilenArray> GetAlleStandardEinstellungen() override;
  QString GetStandardEinstellung(const QString &ASchluessel) override;
  void SetStandardEinstellung(const QString &ASchluessel, const QString &AWert) override;

protected:
  QString GetInterfaceName() const override { return QStringLiteral("EinstellungService"); }
};

class TERPMailServiceProxy final : public TROProxy, public IERPMailService {
public:
  using TROProxy::TROProxy;
  QString PostfachTesten(const QString &AKontoId) override;
  QString PostfachZertifikatVertrauen(const QString &AKontoId) override;
  QString AbrufenJetzt(const QString &AKontoId) override;
  QString TicketAusMail(const QString &AMailId, const QString &AGruppe) override;
  QString TicketVorschlag(const QString &AMailId) override;
  QString TicketAusMailZuordnen(const QString &AMailId, const QString &ATicketId) override;
  bool MailIgnorieren(const QString &AMailId) override;
  QString Kontakte(const QString &AKundeNr, const QString &AInteressentNr) override;
  QString KontaktePartner(const QString &AKundeNr, const QString &AInteressentNr, const QString &ALieferantNr) override;
  QString KundenNachTelefon(const QString &AZiffern) override;
  QString TicketBestaetigen(const QString &ATicketId, const QString &ACode) override;
  QString Postfaecher() override;
  QString Nachrichten(const QString &AKontoId, const QString &AStatus, const QString &ASuche, int32_t AMax) override;
  QString Nachricht(const QString &AMailId) override;
  QString NachrichtKompakt(const QString &AMailId) override;
  QString Anhang(const QString &AAnhangId) override;
  bool StatusSetzen(const QString &AMailId, const QString &AStatus) override;
  // AOffset and AAnzahl are neighbours of the same type. The arguments 40 and 20 mean offset 40
  // and count 20; swapped, they compile as well and mean offset 20 and count 40. The sorted
  // variant puts ASort in front of this pair.
  QString NachrichtenSeite(const QString &AKontoId, const QString &AStatus, const QString &ASuche, int32_t AOffset,
                           int32_t AAnzahl) override;
  QString NachrichtenSeiteSortiert(const QString &AKontoId, const QString &AStatus, const QString &ASuche,
                                   const QString &ASort, int32_t AOffset, int32_t AAnzahl) override;
  QString NachrichtenTicket(const QString &ATicketId, int32_t AOffset, int32_t AAnzahl) override;
  bool MailLoeschen(const QString &AMailId) override;
  int32_t BilderSpeichern(const QString &AMailId, const QString &ABilderJson) override;
  bool GelesenSetzen(const QString &AMailId, bool AGelesen) override;
  QString Einstellungen() override;
  bool EinstellungenSetzen(const QString &AJson) override;
  bool Vertrauen(const QString &AArt, const QString &AWert) override;
  int32_t VertrauenLeeren() override;
  QString VertrauenListe() override;

protected:
  QString GetInterfaceName() const override { return QStringLiteral("MailService"); }
};

// Works with two kinds of id, both QString: operations on one design take ADesignId, those that
// concern a module take AModulId, and where both occur the module id comes first.
class TERPDesignServiceProxy final : public TROProxy, public IERPDesignService {
public:
  using TROProxy::TROProxy;
  QString GetDesign(const QString &AModulId) override;
  std::unique_ptr<TERPZeilenArray> GetAlleDesigns() override;
  bool SetDesign(const QString &AModulId, const QString &AJson) override;
  QString GetVersion(const QString &ADesignId) override;
  std::unique_ptr<TERPZeilenArray> ListeDesigns(const QString &AModulId) override;
  QString SpeichereVersion(const QString &AModulId, const QString &ADesignId, const QString &AJson,
                           const QString &ABezeichnung) override;
  bool Freigeben(const QString &ADesignId) override;
  bool Aktivieren(const QString &ADesignId) override;
  bool AlsStandard(const QString &AModulId, const QString &ADesignId) override;
  bool Zuordnen(const QString &AModulId, const QString &ARolle, const QString &ADesignId) override;
  std::unique_ptr<TERPZeilenArray> ListeZuordnungen(const QString &AModulId) override;
  QString DesignStand() override;

protected:
  QString GetInterfaceName() const override { return QStringLiteral("DesignService"); }
};

class TERPUebersetzungServiceProxy final : public TROProxy, public IERPUebersetzungService {
public:
  using TROProxy::TROProxy;
  std::unique_ptr<TERPZeilenArray> GetAlle(const QString &ASprache) override;
  bool SetText(const QString &ASprache, const QString &ASchluessel, const QString &AText) override;

protected:
  QString GetInterfaceName() const override { return QStringLiteral("UebersetzungService"); }
};

class TERPDashboardServiceProxy final : public TROProxy, public IERPDashboardService {
public:
  using TROProxy::TROProxy;
  QString Kacheln() override;
  QString Speichern(const QString &AJson) override;
  QString Loeschen(const QString &AId) override;
  QString Positionen(const QString &AJson) override;
  QString Wert(const QString &AId) override;
  QString Testen(const QString &ASql) override;

protected:
  QString GetInterfaceName() const override { return QStringLiteral("DashboardService"); }

private:
  // Carries exactly one name and value pair, which suffices because no operation of this service
  // has more than one parameter, and Kacheln has none. An operation with a second parameter needs
  // a wider helper, such as the list form in TERPUStIdServiceProxy.
  QString Aufruf(const QString &AOperation, const QString &AName, const QString &AWert);
};

class TERPSucheServiceProxy final : public TROProxy, public IERPSucheService {
public:
  using TROProxy::TROProxy;
  QString Volltext(const QString &AText, const QString &AModul, int32_t ALimit) override;
  QString Status() override;

protected:
  QString GetInterfaceName() const override { return QStringLiteral("SucheService"); }
};

class TERPMandantServiceProxy final : public TROProxy, public IERPMandantService {
public:
  using TROProxy::TROProxy;
  std::unique_ptr<TERPZeilenArray> ListeMandanten() override;
  QString AktuellerMandant() override;
  QString Wechseln(const QString &AId) override;
  QString NeuerMandant(const QString &ANummer, const QString &AName, const QString &AFirma, const QString &ALand,
                       const QString &ATyp, const QString &AVorlageNr, const QString &AWaehrung) override;
  bool TypAendern(const QString &AId, const QString &ATyp) override;
  bool Speichern(const QString &AId, int32_t ARowVersion, const QString &AZellen) override;
  QString Anlegen(const QString &AZellen) override;
  bool Loeschen(const QString &AId, int32_t ARowVersion) override;

protected:
  QString GetInterfaceName() const override { return QStringLiteral("MandantService"); }
};

class TERPSperrServiceProxy final : public TROProxy, public IERPSperrService {
public:
  using TROProxy::TROProxy;
  QString Anfordern(const QString &AModul, const QString &AId, const QString &ARechner, const QString &ATitel,
                    bool AErzwingen) override;
  QString Status(const QString &AModul, const QString &AId) override;
  void Freigeben(const QString &AModul, const QString &AId) override;
  QString Erneuern() override;
  void AlleFreigeben() override;
  QString Liste() override;
  bool Aufheben(const QString &AModul, const QString &AId) override;
  QString GesperrteIds(const QString &AModul) override;

protected:
  QString GetInterfaceName() const override { return QStringLiteral("SperrService"); }

private:
  // Returns text for whatever goes through it, although the contract also has bool and void
  // results, so such an operation has to convert or drop the text itself. With no defaults in this
  // signature, each caller passes the bool pair and the result kind explicitly, even when the
  // operation has no bool parameter.
  QString Aufruf(const QString &AOperation, const QStringList &ANamen, const QStringList &AWerte,
                 const QString &ABoolName, bool ABoolWert, const QString &AErgebnisArt);
};

class TERPUStIdServiceProxy final : public TROProxy, public IERPUStIdService {
public:
  using TROProxy::TROProxy;
  QString Pruefen(const QString &AModul, const QString &AId, const QString &AUStId) override;
  QString Verlauf(const QString &AModul, const QString &AId) override;

protected:
  QString GetInterfaceName() const override { return QStringLiteral("UStIdService"); }

private:
  // Names and values are two separate lists that belong together by position: for Verlauf, entry 0
  // would be the module and entry 1 the id in both. Nothing in the signature ties them, so a
  // parameter added to one list must go to the same place in the other.
  QString Aufruf(const QString &AOperation, const QStringList &ANamen, const QStringList &AWerte);
};

class TERPBelegAusgabeServiceProxy final : public TROProxy, public IERPBelegAusgabeService {
public:
  using TROProxy::TROProxy;
  QString Info(const QString &ABelegId) override;
  QString Erzeugen(const QString &ABelegId, const QString &AFormat) override;
  QString Pruefen(const QString &ABelegId, const QString &AFormat) override;
  QString Senden(const QString &ABelegId, const QString &AFormat, const QString &AAn, const QString &ABetreff,
                 const QString &AText) override;

protected:
  QString GetInterfaceName() const override { return QStringLiteral("BelegAusgabeService"); }

private:
  QString Aufruf(const QString &AOperation, const QStringList &ANamen, const QStringList &AWerte);
};

class TERPCrmServiceProxy final : public TROProxy, public ICRMService {
public:
  using TROProxy::TROProxy;
  QString Partnerakte(const QString &ATyp, const QString &ANummer) override;
  QString Zeitstrahl(const QString &ATyp, const QString &ANummer, const QString &AFilter, int32_t ASeite) override;
  QString InteressentUmwandeln(const QString &AInteressentNr) override;
  QString MailZuordnen(const QString &AMailId, const QString &ATyp, const QString &ANummer,
                       const QString &AKontakt) override;
  QString MailZuordnungLoesen(const QString &AMailId) override;
  QString MailsZuordnenBestand() override;
  QString ChancePhase(const QString &ANummer, const QString &APhase, const QString &AVerlustgrund) override;
  QString ChanceAngebotVerknuepfen(const QString &ANummer, const QString &AAngebotNr) override;
  QString KampagneTeilnehmer(const QString &ANummer) override;
  QString KampagneSenden(const QString &ANummer) override;
  QString Wiedervorlagen(const QString &ALogin) override;
  QString PipelineSumme(const QString &AOwner) override;
  QString ZuletztZugeordnet(int32_t AAnzahl) override;
  QString Kalender(const QString &ALogin, const QString &AVon, const QString &ABis) override;

protected:
  QString GetInterfaceName() const override { return QStringLiteral("CRMService"); }

private:
  // The optional last pair adds one int32_t beside the text lists, as Zeitstrahl has with ASeite
  // and ZuletztZugeordnet with AAnzahl. The default 0 alone cannot tell a missing number from a
  // real 0; the name has to do that.
  QString Aufruf(const QString &AOperation, const QStringList &ANamen, const QStringList &AWerte,
                 const QString &AIntName = QString(), int32_t AIntWert = 0);
};

class TERPBelegServiceProxy final : public TROProxy, public IERPBelegService {
public:
  using TROProxy::TROProxy;
  QString ZielBelegarten(const QString &AQuellTyp) override;
  QString UebernahmeVorschau(const QString &ABelegId, const QString &ARegelCode) override;
  QString Uebernehmen(const QString &ABelegId, const QString &ARegelCode, const QString &AOptionenJson) override;
  QString Belegkette(const QString &ABelegId) override;
  QString Regeln() override;
  QString RegelSpeichern(const QString &ACode, const QString &AName, const QString &ARegelJson, bool AAktiv) override;
  QString RegelVorgabe(const QString &ACode) override;
  QString RegelnZuruecksetzen() override;

protected:
  QString GetInterfaceName() const override { return QStringLiteral("BelegService"); }

private:
  // Here the optional pair is a bool, which in this contract only RegelSpeichern has, with AAktiv.
  // Operations with text parameters alone leave both defaults in place.
  QString Aufruf(const QString &AOperation, const QStringList &ANamen, const QStringList &AWerte,
                 const QString &ABoolName = QString(), bool ABoolWert = false);
};

class TERPWorkflowServiceProxy final : public TROProxy, public IERPWorkflowService {
public:
  using TROProxy::TROProxy;
  QString Liste() override;
  QString Laden(const QString &AId) override;
  QString Speichern(const QString &AId, const QString &ACode, const QString &AName, const QString &ADefinitionJson,
                    const QString &AStatus) override;
  QString Aktivieren(const QString &AId) override;
  QString Deaktivieren(const QString &AId) override;
  QString Loeschen(const QString &AId) override;
  QString Vorgaben() override;
  QString Starten(const QString &AWorkflowId, const QString &AModul, const QString &ARecordId,
                  const QString &AVariablen) override;
  QString Probelauf(const QString &ADefinitionJson, const QString &AModul, const QString &ARecordId) override;
  QString Instanzen(const QString &AWorkflowId, const QString &AStatus, int32_t AMax) override;
  QString Protokoll(const QString &AInstanzId) override;
  QString Abbrechen(const QString &AInstanzId) override;
  QString MeineAufgaben(bool ANurOffene) override;
  QString OffeneAufgaben() override;
  QString Entscheiden(const QString &ATaskId, const QString &AEntscheidung, const QString &AKommentar) override;
  QString KITesten() override;
  QString KIEinstellungen() override;
  QString KIEinstellungenSpeichern(const QString &AEndpoint, const QString &AModell, const QString &AKey) override;

protected:
  QString GetInterfaceName() const override { return QStringLiteral("WorkflowService"); }

private:
  // Both optional pairs are positional: to pass an integer, a caller has to fill the bool pair
  // first. A call with just the lists, a name and 50 compiles, but 50 converts to true and lands
  // in ABoolWert. For the AMax of Instanzen, an empty bool name and false must therefore come
  // before the integer's name and value. The same short call on the helper of TERPCrmServiceProxy
  // would pass 50 as a number.
  QString Aufruf(const QString &AOperation, const QStringList &ANamen, const QStringList &AWerte,
                 const QString &ABoolName = QString(), bool ABoolWert = false, const QString &AIntName = QString(),
                 int32_t AIntWert = 0);
};
