/*
 * Holds the list of output formats for documents and turns it into an option string for one
 * document type. ERPAusgabeFormatOptionen walks the list, uses ERPIstRechnungsart to decide
 * whether electronic invoices may appear, and joins id and translated name of what remains. The
 * list is built anew on each call, so callers own their copy.
 */
#include "core/uERPBelegAusgabeDef.h"

#include "core/uERPSprache.h"

// The three flags sit side by side as Mail, ERechnung, Leitweg, and the profile comes last, unlike
// the field order of the struct. The compiler does not notice swapped flags.
TERPAusgabeFormat ERPAusgabeFormat(int32_t AId, const QString &AName, const QString &AArt, bool AMail, bool AERechnung,
                                   bool ALeitweg, const QString &AProfil) {
  TERPAusgabeFormat R;
  R.Id = AId;
  R.Name = AName;
  R.Art = AArt;
  R.Profil = AProfil;
  R.Mail = AMail;
  R.ERechnung = AERechnung;
  R.Leitweg = ALeitweg;
  return R;
}

QVector<TERPAusgabeFormat> ERPAusgabeFormate() {
  // Profiles are handed to the invoice writer as they stand.
  const QString Druck = QStringLiteral("druck"), Pdf = QStringLiteral("pdf"), Zugferd = QStringLiteral("zugferd"),
                Xml = QStringLiteral("xml");
  const QString En16931 = QStringLiteral("facturx_en16931"), FxXr = QStringLiteral("facturx_xrechnung"),
                Cii = QStringLiteral("xrechnung_cii"), Ubl = QStringLiteral("xrechnung_ubl"),
                Eb = QStringLiteral("ebinterface");
  // The row order is the order of the options shown. The ids are stored with documents, so they
  // must stay unique and keep their meaning; they need not ascend.
  return {
      ERPAusgabeFormat(0, QStringLiteral("Keine elektronische Belegausgabe (Druck)"), Druck, false, false, false, {}),
      ERPAusgabeFormat(1, QStringLiteral("PDF per E-Mail"), Pdf, true, false, false, {}),
      ERPAusgabeFormat(5, QStringLiteral("ZUGFeRD (EN 16931) per E-Mail"), Zugferd, true, true, false, En16931),
      ERPAusgabeFormat(12, QStringLiteral("ZUGFeRD (XRechnung) per E-Mail"), Zugferd, true, true, true, FxXr),
      ERPAusgabeFormat(7, QStringLiteral("XRechnung (CII) per E-Mail"), Xml, true, true, true, Cii),
      ERPAusgabeFormat(22, QStringLiteral("XRechnung (UBL) per E-Mail"), Xml, true, true, true, Ubl),
      ERPAusgabeFormat(11, QStringLiteral("ebInterface (Österreich) per E-Mail"), Xml, true, true, false, Eb),
      ERPAusgabeFormat(20, QStringLiteral("ZUGFeRD (EN 16931) als Datei"), Zugferd, false, true, false, En16931),
      ERPAusgabeFormat(6, QStringLiteral("XRechnung (CII) als Datei"), Xml, false, true, true, Cii),
      ERPAusgabeFormat(21, QStringLiteral("XRechnung (UBL) als Datei"), Xml, false, true, true, Ubl),
      ERPAusgabeFormat(10, QStringLiteral("ebInterface (Österreich) als Datei"), Xml, false, true, false, Eb),
  };
}

bool ERPIstRechnungsart(const QString &AArt) {
  const QString A = AArt.trimmed();
  // Exactly one letter must remain after trimming: " r " counts as an invoice type, "RG" and an
  // empty text do not.
  if (A.size() != 1) return false;
  const QChar C = A[0].toUpper();
  return C == QLatin1Char('R') || C == QLatin1Char('G');
}

QStringList ERPBelegartKuerzel() {
  return {QStringLiteral("A=Angebot"),      QStringLiteral("U=Vorkasse"),   QStringLiteral("F=Auftrag"),
          QStringLiteral("P=Packzettel"),   QStringLiteral("L=Lieferschein"), QStringLiteral("R=Rechnung"),
          QStringLiteral("G=Gutschrift"),   QStringLiteral("V=Wartungsvertrag")};
}

QString ERPAusgabeFormatOptionen(const QString &ABelegart) {
  // A blank type means no filter and yields all 11 formats. "A" leaves just ids 0 and 1, and so
  // does an unknown type.
  const bool NurOhneERechnung = !ABelegart.trimmed().isEmpty() && !ERPIstRechnungsart(ABelegart);
  QStringList Teile;
  for (const TERPAusgabeFormat &F : ERPAusgabeFormate()) {
    if (F.ERechnung && NurOhneERechnung) continue;
    // Nothing is escaped, so neither a name nor its translation may contain "|".
    Teile << QString::number(F.Id) + QLatin1Char('=') + ERPText(F.Name);
  }
  return Teile.join(QLatin1Char('|'));
}
