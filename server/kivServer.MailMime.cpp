/*
 * Reads raw mail into plain fields, texts and attachments, and builds automatic replies, both with
 * GMime. MailLesen estimates the number of parts first, parses the source, copies the headers and
 * lets TLeser walk the part tree, which keeps count of parts and decoded bytes and marks the
 * result as cut when a limit is reached. MailAntwortBauen goes the other way: it checks addresses
 * and identifiers before it creates a message and writes that out as bytes. GMime's objects are
 * reference counted, so what is returned is copied out before they are released.
 */
#include "kivServer.MailMime.h"

// Qt's "signals" keyword would rename a member of GLib's headers.
#ifdef signals
#undef signals
#endif
#include <gmime/gmime.h>

#include <mutex>

namespace kivServer {

namespace {

void GMimeStarten()
{
  // GMime needs its initialisation before first use; call_once makes threads that arrive together
  // wait until it is done.
  static std::once_flag einmal;
  std::call_once(einmal, [] { g_mime_init(); });
}

QString Utf8(const char *AText) { return AText ? QString::fromUtf8(AText) : QString(); }

// Takes ownership of a string GMime allocated.
QString Utf8Frei(char *AText)
{
  const QString s = Utf8(AText);
  g_free(AText);
  return s;
}

// "<a@b>" becomes "a@b", so identifiers from different headers can be compared directly.
QString OhneKlammern(QString AId)
{
  AId = AId.trimmed();
  if (AId.startsWith(QLatin1Char('<')) && AId.endsWith(QLatin1Char('>')) && AId.size() >= 2)
    AId = AId.mid(1, AId.size() - 2).trimmed();
  return AId;
}

// A display name as an address list shows it: decoded, control characters as blanks, and in
// double quotes (backslash and quote escaped) unless it is plain words. GMime's own display form
// escapes a backslash without quoting the name, which no reader takes as an address any more.
QString NamensText(const char *AName)
{
  // Example: "Jan Meier" stays as it is, while "Meier, Jan" is put in quotes, since its comma
  // would otherwise separate two addresses. Characters beyond ASCII count as plain.
  QString n = Utf8(AName);
  for (QChar &c : n)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      c = QLatin1Char(' ');
  n = n.simplified();
  bool schlicht = true;
  for (const QChar c : std::as_const(n))
    if (c.unicode() < 0x80 && !c.isLetterOrNumber() && c != QLatin1Char(' ') && !QByteArrayView("!#$%&'*+-/=?^_`{|}~").contains(char(c.unicode())))
      schlicht = false;
  if (schlicht)
    return n;
  // Backslashes are doubled before quotes are escaped, or the new backslashes would be doubled
  // too.
  n.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
  return QLatin1Char('"') + n + QLatin1Char('"');
}

// Writes mailboxes as "Name <address>" and a group as "Team: a@x, b@y;". Recursion ends at depth
// 4, so a deeply nested group cannot exhaust the stack; what lies deeper is left out.
void AdressenSchreiben(InternetAddressList *AListe, QStringList &AAus, int ATiefe)
{
  for (int i = 0; i < internet_address_list_length(AListe); ++i) {
    InternetAddress *a = internet_address_list_get_address(AListe, i);
    const QString name = NamensText(internet_address_get_name(a));
    if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
      QString adr = Utf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a))).trimmed();
      for (QChar &c : adr)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
          c = QLatin1Char(' ');
      AAus << (name.isEmpty() ? adr : name + QStringLiteral(" <") + adr + QLatin1Char('>'));
    } else if (INTERNET_ADDRESS_IS_GROUP(a)) {
      // Groups do not nest; members of a nested one are listed in the outer group.
      QStringList mitglieder;
      if (ATiefe < 4)
        AdressenSchreiben(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), mitglieder, ATiefe + 1);
      if (ATiefe > 0)
        AAus << mitglieder;
      else
        AAus << (name.isEmpty() ? QStringLiteral("\"\"") : name) + QStringLiteral(": ") + mitglieder.join(QStringLiteral(", ")) + QLatin1Char(';');
    }
  }
}

// The addresses of a header as readable text that reads back as the same addresses.
QString AdressText(InternetAddressList *AListe)
{
  if (!AListe || internet_address_list_length(AListe) == 0)
    return {};
  QStringList teile;
  AdressenSchreiben(AListe, teile, 0);
  return teile.join(QStringLiteral(", "));
}

// The first mailbox of a list, also inside a group.
InternetAddressMailbox *ErstesPostfach(InternetAddressList *AListe, int ATiefe = 0)
{
  // The result belongs to the list and with it to the message; the caller has to copy from it
  // before the message is released.
  if (!AListe || ATiefe > 4)
    return nullptr;
  for (int i = 0; i < internet_address_list_length(AListe); ++i) {
    InternetAddress *a = internet_address_list_get_address(AListe, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(a))
      return INTERNET_ADDRESS_MAILBOX(a);
    if (INTERNET_ADDRESS_IS_GROUP(a))
      if (auto *m = ErstesPostfach(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), ATiefe + 1))
        return m;
  }
  return nullptr;
}

QStringList Referenzen(GMimeObject *AObjekt, const char *AKopf)
{
  QStringList r;
  const char *wert = g_mime_object_get_header(AObjekt, AKopf);
  if (!wert)
    return r;
  GMimeReferences *refs = g_mime_references_parse(nullptr, wert);
  if (!refs)
    return r;
  // At most 200 identifiers are kept, however long the header is.
  for (int i = 0; i < g_mime_references_length(refs) && r.size() < 200; ++i)
    r << OhneKlammern(Utf8(g_mime_references_get_message_id(refs, i)));
  g_mime_references_free(refs);
  return r;
}

QByteArray StreamBytes(GMimeStream *AStream)
{
  // The array belongs to the stream, so the bytes are copied and survive its release.
  GByteArray *a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(AStream));
  return a ? QByteArray(reinterpret_cast<const char *>(a->data), static_cast<qsizetype>(a->len)) : QByteArray();
}

// State of one walk through the part tree: the result being filled, the parts counted so far and
// the decoded bytes so far.
struct TLeser {
  TMailGelesen &M;
  int Teile = 0;
  qsizetype Dekodiert = 0;

  // Takes one place for a part, containers included. Being refused sets Gekuerzt, which also ends
  // the loops in Gehen.
  bool Platz()
  {
    if (Teile >= kMailMaxTeile || Dekodiert > kMailMaxDekodiert) {
      M.Gekuerzt = true;
      return false;
    }
    ++Teile;
    return true;
  }

  QByteArray Inhalt(GMimePart *ATeil)
  {
    GMimeDataWrapper *w = g_mime_part_get_content(ATeil);
    if (!w)
      return {};
    GMimeStream *s = g_mime_stream_mem_new();
    // Writing the wrapper undoes Base64 or quoted-printable, so the bytes are the file itself. The
    // wrapper is borrowed from the part; just the stream is ours to release.
    g_mime_data_wrapper_write_to_stream(w, s);
    QByteArray b = StreamBytes(s);
    g_object_unref(s);
    return b;
  }

  // Handles a part without children: an embedded message, a body text or an attachment. The two
  // flags say whether it lies inside a related part and whether it belongs to the body there.
  void Blatt(GMimeObject *AObjekt, bool AImRelated, bool AWurzelImRelated)
  {
    if (!Platz())
      return;
    if (GMIME_IS_MESSAGE_PART(AObjekt)) {
      // An attached message is kept whole, as a file the user can open.
      GMimeMessage *innen = g_mime_message_part_get_message(GMIME_MESSAGE_PART(AObjekt));
      TMailTeil t;
      t.Typ = QStringLiteral("message/rfc822");
      if (innen) {
        GMimeStream *s = g_mime_stream_mem_new();
        g_mime_object_write_to_stream(GMIME_OBJECT(innen), nullptr, s);
        t.Daten = StreamBytes(s);
        g_object_unref(s);
        // The subject serves as file name and passes through MailDateiname, which keeps what
        // follows the last slash: "A/B" becomes "B.eml".
        const QString betreff = Utf8(g_mime_message_get_subject(innen)).trimmed();
        t.Dateiname = MailDateiname(betreff.isEmpty() ? QString() : betreff + QStringLiteral(".eml"));
      } else {
        t.Dateiname = MailDateiname(QString());
      }
      Dekodiert += t.Daten.size();
      M.Teile.push_back(std::move(t));
      return;
    }
    if (!GMIME_IS_PART(AObjekt))
      return;
    GMimePart *teil = GMIME_PART(AObjekt);
    GMimeContentType *ct = g_mime_object_get_content_type(AObjekt);
    const QString typ = ct ? Utf8Frei(g_mime_content_type_get_mime_type(ct)).toLower() : QStringLiteral("text/plain");
    GMimeContentDisposition *disp = g_mime_object_get_content_disposition(AObjekt);
    const bool anhang = disp && g_mime_content_disposition_is_attachment(disp);
    const QString cid = OhneKlammern(Utf8(g_mime_object_get_content_id(AObjekt)));
    const QString name = Utf8(g_mime_part_get_filename(teil));
    const bool text = typ == QLatin1String("text/plain"), html = typ == QLatin1String("text/html");
    // The body: the first plain and the first HTML part that is no attachment and has no name.
    if ((text || html) && !anhang && name.isEmpty() && (!AImRelated || AWurzelImRelated) &&
        (text ? M.Text.isEmpty() : M.Html.isEmpty()) && GMIME_IS_TEXT_PART(AObjekt)) {
      // The bytes are counted before the text is converted from its character set, so no
      // conversion is done beyond the limit. A further text part of the same type, once that body
      // is filled, falls through and is kept as an attachment.
      const QByteArray roh = Inhalt(teil);
      Dekodiert += roh.size();
      QString inhalt;
      if (Dekodiert <= kMailMaxDekodiert)
        inhalt = Utf8Frei(g_mime_text_part_get_text(GMIME_TEXT_PART(AObjekt)));
      (text ? M.Text : M.Html) = inhalt;
      return;
    }
    TMailTeil t;
    t.Typ = typ;
    t.ContentId = cid;
    // Anything beside the body of a related part counts as inline, and so does a part with a
    // Content-ID elsewhere, because the HTML can refer to it.
    t.Inline = (AImRelated && !AWurzelImRelated) || !cid.isEmpty();
    t.Dateiname = MailDateiname(name);
    t.Daten = Inhalt(teil);
    Dekodiert += t.Daten.size();
    // A part that goes over the limit is dropped whole, since half a file would be of no use;
    // exactly reaching the limit is allowed.
    if (Dekodiert > kMailMaxDekodiert) {
      M.Gekuerzt = true;
      return;
    }
    M.Teile.push_back(std::move(t));
  }

  void Gehen(GMimeObject *AObjekt, int ATiefe, bool AImRelated, bool AWurzelImRelated)
  {
    if (!AObjekt)
      return;
    // Bounds the recursion for containers nested in containers.
    if (ATiefe > kMailMaxTiefe) {
      M.Gekuerzt = true;
      return;
    }
    if (!GMIME_IS_MULTIPART(AObjekt)) {
      Blatt(AObjekt, AImRelated, AWurzelImRelated);
      return;
    }
    if (!Platz())
      return;
    GMimeMultipart *mp = GMIME_MULTIPART(AObjekt);
    GMimeContentType *ct = g_mime_object_get_content_type(AObjekt);
    // Example: related holding (alternative holding plain and HTML) and an image. The alternative
    // is child 0 and passes "belongs to the body" down to both texts; the image is child 1 and
    // becomes inline.
    const bool related = ct && g_mime_content_type_is_type(ct, "multipart", "related");
    const int n = g_mime_multipart_get_count(mp);
    for (int i = 0; i < n && !M.Gekuerzt; ++i)
      // In a related part the first child is the body, the others are what it shows.
      Gehen(g_mime_multipart_get_part(mp, i), ATiefe + 1, related || AImRelated,
            related ? i == 0 : AWurzelImRelated);
  }
};

// How many parts a source may declare: each multipart names a boundary, each embedded message
// its type. Counted before parsing, so that a source of countless nested parts is never built.
qsizetype TeileGeschaetzt(const QByteArray &ARoh)
{
  // A rough count by words, without parsing: a simple multipart/alternative message usually gives
  // 1. The words count in body text too, so the result can be higher than the real number of
  // parts.
  qsizetype n = 0;
  for (const char *wort : {"boundary", "message/"}) {
    const QByteArrayView w(wort);
    for (qsizetype p = 0; (p = ARoh.indexOf(w, p)) >= 0; p += w.size())
      ++n;
  }
  // Headers are not case sensitive: count the upper-case spelling too.
  for (const char *wort : {"BOUNDARY", "Boundary", "MESSAGE/", "Message/"}) {
    const QByteArrayView w(wort);
    for (qsizetype p = 0; (p = ARoh.indexOf(w, p)) >= 0; p += w.size())
      ++n;
  }
  return n;
}

} // namespace

QString MailDateiname(const QString &AName)
{
  QString n = AName;
  // Senders may give a whole path; what follows the last separator of either kind remains:
  // "C:\tmp\a.pdf" becomes "a.pdf".
  const qsizetype schnitt = std::max(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\')));
  if (schnitt >= 0)
    n = n.mid(schnitt + 1);
  QString r;
  r.reserve(n.size());
  // Drops control characters, including DEL and the range 0x80 to 0x9f.
  for (const QChar c : n)
    if (c.unicode() >= 0x20 && !(c.unicode() >= 0x7f && c.unicode() <= 0x9f))
      r += c;
  r = r.trimmed();
  if (r.size() > 255) {
    // Cut in the middle of the name, so that the ending (the file's type) stays.
    const qsizetype punkt = r.lastIndexOf(QLatin1Char('.'));
    // An ending counts up to 16 characters with its dot. A stem of 300 characters with ".pdf"
    // keeps 251 of them, 255 together. A dot at the very start begins no ending.
    const QString endung = punkt > 0 && r.size() - punkt <= 16 ? r.mid(punkt) : QString();
    QString stamm = r.left(255 - endung.size());
    // The cut may fall between the halves of a surrogate pair; the first half alone would be no
    // character. The stem has at least 239 units here, so back() is valid.
    if (stamm.back().isHighSurrogate())
      stamm.chop(1);
    r = stamm + endung;
  }
  // "." and ".." name directories, and nothing is left of a name like "report/"; these get a fixed
  // name.
  if (r.isEmpty() || r == QLatin1String(".") || r == QLatin1String(".."))
    return QStringLiteral("anhang");
  return r;
}

TMailGelesen MailLesen(const QByteArray &ARoh, bool *AOk)
{
  TMailGelesen m;
  // AOk reports on the size alone; a source that gives no message still answers true, with empty
  // fields.
  if (AOk)
    *AOk = ARoh.size() <= kMailMaxRohBytes;
  if (ARoh.size() > kMailMaxRohBytes)
    return m;
  GMimeStarten();
  QByteArray quelle = ARoh;
  if (TeileGeschaetzt(ARoh) > kMailMaxTeile) {
    // Far too many parts: the header alone is read, the body not at all.
    qsizetype ende = ARoh.indexOf("\r\n\r\n");
    const qsizetype ende2 = ARoh.indexOf("\n\n");
    // The header ends at the earlier of the two kinds of blank line; if neither occurs, the whole
    // source is taken as header.
    if (ende < 0 || (ende2 >= 0 && ende2 < ende))
      ende = ende2;
    quelle = ende >= 0 ? ARoh.left(ende) : ARoh;
    // Without its content type the message no longer counts as multipart, so the parser sees one
    // plain part and does not look for boundaries.
    quelle.replace("Content-Type", "X-Kiv-Content-Type-Cut");
    quelle.replace("content-type", "X-Kiv-Content-Type-Cut");
    quelle.replace("CONTENT-TYPE", "X-Kiv-Content-Type-Cut");
    quelle += "\n\n";
    m.Gekuerzt = true;
  }
  GMimeStream *stream = g_mime_stream_mem_new_with_buffer(quelle.constData(), static_cast<size_t>(quelle.size()));
  GMimeParser *parser = g_mime_parser_new_with_stream(stream);
  g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
  GMimeMessage *msg = g_mime_parser_construct_message(parser, nullptr);
  // Parser and stream can go now; the message holds its own references to what it needs of the
  // source.
  g_object_unref(parser);
  g_object_unref(stream);
  if (!msg)
    return m;
  // Fields are copied while msg is alive, since the mailbox and its strings belong to it.
  if (InternetAddressMailbox *von = ErstesPostfach(g_mime_message_get_from(msg))) {
    m.VonAdresse = Utf8(internet_address_mailbox_get_addr(von)).trimmed();
    m.VonName = Utf8(internet_address_get_name(INTERNET_ADDRESS(von))).trimmed();
  }
  m.An = AdressText(g_mime_message_get_to(msg));
  m.Cc = AdressText(g_mime_message_get_cc(msg));
  m.Betreff = Utf8(g_mime_message_get_subject(msg)).trimmed();
  m.MessageId = OhneKlammern(Utf8(g_mime_message_get_message_id(msg)));
  const QStringList antwort = Referenzen(GMIME_OBJECT(msg), "In-Reply-To");
  // value(0) gives an empty string when the header is missing or holds no identifier.
  m.InReplyTo = antwort.value(0);
  m.Referenzen = Referenzen(GMIME_OBJECT(msg), "References");
  // GMime gives whole seconds, stored as milliseconds; without a date, DatumMs keeps its default.
  if (GDateTime *d = g_mime_message_get_date(msg))
    m.DatumMs = static_cast<int64_t>(g_date_time_to_unix(d)) * 1000;
  TLeser leser{m};
  leser.Gehen(g_mime_message_get_mime_part(msg), 0, false, false);
  g_object_unref(msg);
  // Control characters other than line breaks and tabs do not belong in the texts.
  for (QString *t : {&m.Betreff, &m.VonName})
    for (QChar &c : *t)
      if (c.unicode() < 0x20)
        c = QLatin1Char(' ');
  return m;
}

} // namespace kivServer

namespace kivServer {

namespace {

// A line break inside a header value could begin a header of its own, so such texts are refused.
bool MitUmbruch(const QString &AText) { return AText.contains(QLatin1Char('\r')) || AText.contains(QLatin1Char('\n')); }

// An identifier GMime may write as it is: printable ASCII without blanks and angle brackets.
bool IdTauglich(const QString &AId)
{
  if (AId.isEmpty() || AId.size() > 900)
    return false;
  for (const QChar c : AId)
    if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c == QLatin1Char('<') || c == QLatin1Char('>'))
      return false;
  return true;
}

} // namespace

// Answers the bare address if the text names exactly one mailbox, otherwise an empty string;
// callers take empty as "not an address".
QString MailEinzelAdresse(const QString &AText)
{
  if (MitUmbruch(AText) || AText.trimmed().isEmpty())
    return {};
  GMimeStarten();
  const QByteArray t = AText.trimmed().toUtf8();
  InternetAddressList *l = internet_address_list_parse(nullptr, t.constData());
  QString r;
  // Two addresses give a length of 2 and a group is no mailbox, so both leave r empty.
  if (l && internet_address_list_length(l) == 1) {
    InternetAddress *a = internet_address_list_get_address(l, 0);
    if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
      const QString adr = Utf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a))).trimmed();
      const int at = int(adr.indexOf(QLatin1Char('@')));
      // One addr-spec with a local part and a domain; GMime reads "a@b, c@d" as two.
      // The text must say that address itself: bare, or in the angle brackets at its end (GMime
      // would make something of "a@x b@y" too).
      const QString text = AText.trimmed();
      const bool klammer = text.endsWith(QLatin1Char('>')) && text.lastIndexOf(QLatin1Char('<')) >= 0;
      const QString gesagt = klammer ? text.mid(text.lastIndexOf(QLatin1Char('<')) + 1).chopped(1).trimmed() : text;
      if (at > 0 && at < adr.size() - 1 && adr.count(QLatin1Char('@')) == 1 && !adr.contains(QLatin1Char(' ')) &&
          !adr.contains(QLatin1Char(',')) && !adr.contains(QLatin1Char(';')) && gesagt.compare(adr, Qt::CaseInsensitive) == 0)
        r = adr;
    }
  }
  if (l)
    g_object_unref(l);
  return r;
}

QByteArray MailAntwortBauen(const TMailAntwort &AMail)
{
  // Every check that throws comes before the first GMime object is created; an exception later on
  // would leak them, as they are released by hand.
  for (const QString *t : {&AMail.VonName, &AMail.VonAdresse, &AMail.AnName, &AMail.AnAdresse, &AMail.Betreff, &AMail.MessageId, &AMail.InReplyTo})
    if (MitUmbruch(*t))
      throw EMailAufbau(QStringLiteral("Zeilenumbruch in Adresse, Name oder Betreff."));
  const QString von = MailEinzelAdresse(AMail.VonAdresse), an = MailEinzelAdresse(AMail.AnAdresse);
  if (von.isEmpty())
    throw EMailAufbau(QStringLiteral("Die Absender-Adresse \"%1\" ist keine E-Mail-Adresse.").arg(AMail.VonAdresse.left(200)));
  if (an.isEmpty())
    throw EMailAufbau(QStringLiteral("Die Empfänger-Adresse \"%1\" ist nicht genau eine E-Mail-Adresse.").arg(AMail.AnAdresse.left(200)));
  if (!IdTauglich(AMail.MessageId))
    throw EMailAufbau(QStringLiteral("Ungültige Message-ID."));
  GMimeStarten();
  GMimeMessage *msg = g_mime_message_new(TRUE);
  // Named variables keep the UTF-8 bytes alive while GMime reads their pointers.
  const QByteArray vonName = AMail.VonName.trimmed().toUtf8(), vonAdr = von.toUtf8(), anName = AMail.AnName.trimmed().toUtf8(),
                   anAdr = an.toUtf8(), betreff = AMail.Betreff.toUtf8(), mid = AMail.MessageId.toUtf8();
  g_mime_message_add_mailbox(msg, GMIME_ADDRESS_TYPE_FROM, vonName.constData(), vonAdr.constData());
  g_mime_message_add_mailbox(msg, GMIME_ADDRESS_TYPE_TO, anName.constData(), anAdr.constData());
  g_mime_message_set_subject(msg, betreff.constData(), "utf-8");
  GDateTime *datum = g_date_time_new_from_unix_utc(AMail.DatumMs / 1000);
  g_mime_message_set_date(msg, datum);
  g_date_time_unref(datum);
  // The identifier goes in without angle brackets; GMime adds them when writing. That is why
  // IdTauglich refuses brackets.
  g_mime_message_set_message_id(msg, mid.constData());
  GMimeObject *o = GMIME_OBJECT(msg);
  // An unusable reference is left out and the reply still goes through, whereas an unusable
  // Message-ID of our own raises an error above.
  if (IdTauglich(AMail.InReplyTo)) {
    const QByteArray bezug = "<" + AMail.InReplyTo.toUtf8() + ">";
    g_mime_object_set_header(o, "In-Reply-To", bezug.constData(), nullptr);
    g_mime_object_set_header(o, "References", bezug.constData(), nullptr);
  }
  // Tells other automatic responders that this is an automatic reply, so that two of them do not
  // keep answering each other.
  g_mime_object_set_header(o, "Auto-Submitted", "auto-replied", nullptr);
  GMimeMultipart *alt = g_mime_multipart_new_with_subtype("alternative");
  // Plain text comes before HTML because the last form in an alternative part is the preferred
  // one.
  for (const auto &[art, inhalt] : {std::pair{"plain", &AMail.Text}, std::pair{"html", &AMail.Html}}) {
    GMimeTextPart *t = g_mime_text_part_new_with_subtype(art);
    const QByteArray b = inhalt->toUtf8();
    g_mime_text_part_set_text(t, b.constData());
    // Chosen after the text is set, since it depends on the content: with umlauts it becomes
    // quoted-printable or Base64, so the message stays 7-bit.
    g_mime_part_set_content_encoding(GMIME_PART(t), g_mime_part_get_best_content_encoding(GMIME_PART(t), GMIME_ENCODING_CONSTRAINT_7BIT));
    g_mime_multipart_add(alt, GMIME_OBJECT(t));
    // The multipart has taken its own reference, so ours is given up; the same holds for alt and
    // the message below.
    g_object_unref(t);
  }
  g_mime_message_set_mime_part(msg, GMIME_OBJECT(alt));
  g_object_unref(alt);
  GMimeFormatOptions *f = g_mime_format_options_new();
  // Mail is transported with CRLF line ends, whatever the platform's own are.
  g_mime_format_options_set_newline_format(f, GMIME_NEWLINE_FORMAT_DOS);
  GMimeStream *s = g_mime_stream_mem_new();
  g_mime_object_write_to_stream(o, f, s);
  const QByteArray r = StreamBytes(s);
  g_object_unref(s);
  g_mime_format_options_free(f);
  g_object_unref(msg);
  return r;
}

} // namespace kivServer
