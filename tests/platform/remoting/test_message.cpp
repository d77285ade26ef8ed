/*
 * Checks the binary envelope by encoding messages, decoding them again and, in many tests,
 * damaging the bytes in between. BeispielAnfrage supplies a message with string, boolean, integer
 * and row values; EinfacheAnfrage a minimal one whose offsets can be counted from its end.
 * Damaged, oversized or inconsistent input must raise ERemotingFormatError. The tests that patch
 * bytes rely on the layout, with 32-bit little-endian lengths and counts ahead of their content
 * and a type byte ahead of each value, so a change of format means recalculating their offsets.
 */
#include <gtest/gtest.h>

#include "platform/remoting/kivRemoting.Message.h"

#include <limits>

using namespace kivRemoting;

namespace {

// Gathers values that are easily lost on the way: a leading U+FEFF, an empty string, a character
// outside the basic plane, tabs, both integer limits, rows with empty fields and an empty row
// list.
TMessage BeispielAnfrage() {
  TMessage m;
  m.ClientId = QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}");
  m.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("MailService"), QStringLiteral("NachrichtenSeiteSortiert"));
  m.WriteString(QStringLiteral("AKontoId"), QStringLiteral("\uFEFFK-1"));
  m.WriteString(QStringLiteral("AStatus"), QString());
  m.WriteString(QStringLiteral("ASuche"), QStringLiteral("Grüße \U0001F600\tTab"));
  m.WriteBoolean(QStringLiteral("AGelesen"), true);
  m.WriteBoolean(QStringLiteral("AAlt"), false);
  m.WriteInteger(QStringLiteral("AOffset"), std::numeric_limits<int32_t>::min());
  m.WriteInteger(QStringLiteral("AAnzahl"), std::numeric_limits<int32_t>::max());
  m.WriteRows(QStringLiteral("AZeilen"), {{QStringLiteral("ui.style"), QStringLiteral("dunkel"), 7},
                                          {QString(), QString(), -1},
                                          {QStringLiteral("mandant"), QStringLiteral("a\t\tc"), 0}});
  m.WriteRows(QStringLiteral("ALeer"), {});
  return m;
}

// Overwrites four existing bytes, lowest first: 100000 is 0x000186A0 and becomes A0 86 01 00. The
// array keeps its size, so APos + 3 must lie inside it.
void PutU32(QByteArray &A, qsizetype APos, uint32_t AValue) {
  for (int i = 0; i < 4; ++i) A[APos + i] = char((AValue >> (8 * i)) & 0xFF);
}

// A request whose only parameter is a string "AX" = "abc"; returns the offset of that value's length.
QByteArray EinfacheAnfrage(qsizetype *AWertLaenge = nullptr) {
  TMessage m;
  m.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("S"), QStringLiteral("O"));
  m.WriteString(QStringLiteral("AX"), QStringLiteral("abc"));
  const QByteArray b = Encode(m);
  // The envelope ends with the value: a four-byte length and the three bytes of "abc", so the
  // length starts seven bytes before the end.
  if (AWertLaenge) *AWertLaenge = b.size() - 3 - 4;
  return b;
}

} // namespace

TEST(RemotingMessage, RoundTripKeepsEveryTypeNameAndOrder) {
  const TMessage a = BeispielAnfrage();
  const TMessage b = Decode(Encode(a));
  EXPECT_EQ(b.Kind, TMessageKind::Request);
  EXPECT_EQ(b.Library, QStringLiteral("kivERP"));
  EXPECT_EQ(b.Service, QStringLiteral("MailService"));
  EXPECT_EQ(b.Operation, QStringLiteral("NachrichtenSeiteSortiert"));
  EXPECT_EQ(b.ClientId, a.ClientId);
  // Compares the names as a list, which covers their order as well as their presence.
  EXPECT_EQ(b.ParameterNames(), a.ParameterNames());
  EXPECT_EQ(b.ReadString(QStringLiteral("AKontoId")), QStringLiteral("\uFEFFK-1")); // not taken for a mark
  EXPECT_EQ(b.ReadString(QStringLiteral("ASuche")), QStringLiteral("Grüße \U0001F600\tTab"));
  EXPECT_TRUE(b.ReadBoolean(QStringLiteral("AGelesen")));
  EXPECT_FALSE(b.ReadBoolean(QStringLiteral("AAlt")));
  EXPECT_EQ(b.ReadInteger(QStringLiteral("AOffset")), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(b.ReadInteger(QStringLiteral("AAnzahl")), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(b.ReadRows(QStringLiteral("AZeilen")), a.ReadRows(QStringLiteral("AZeilen")));
  EXPECT_TRUE(b.ReadRows(QStringLiteral("ALeer")).empty());
}

TEST(RemotingMessage, EmptyStringParameterStillTravels) {
  const TMessage b = Decode(Encode(BeispielAnfrage()));
  const TParameter *p = b.Find(QStringLiteral("AStatus"));
  // An empty string must arrive as a present parameter, not as a missing one. ASSERT stops here
  // because the next lines dereference the pointer.
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(TypeOf(p->Value), TValueType::String);
  EXPECT_TRUE(std::get<QString>(p->Value).isEmpty());
}

TEST(RemotingMessage, AnswersAndErrorsRoundTrip) {
  TMessage anfrage = BeispielAnfrage();
  TMessage antwort = TMessage::AnswerTo(anfrage);
  antwort.WriteBoolean(QStringLiteral("Result"), false);
  TMessage b = Decode(Encode(antwort));
  EXPECT_EQ(b.Kind, TMessageKind::Answer);
  // An answer repeats the operation and client id of its request.
  EXPECT_EQ(b.Operation, anfrage.Operation);
  EXPECT_EQ(b.ClientId, anfrage.ClientId);
  EXPECT_FALSE(b.ReadBoolean(QStringLiteral("Result")));

  // An answer to which nothing is written, as for an operation without a result, decodes with no
  // parameters.
  TMessage prozedur = TMessage::AnswerTo(anfrage);
  EXPECT_TRUE(Decode(Encode(prozedur)).Parameters.empty());

  const TMessage f = Decode(Encode(TMessage::ErrorTo(anfrage, QStringLiteral("EERPFehler"), QStringLiteral("Sitzung ungültig"))));
  EXPECT_EQ(f.Kind, TMessageKind::Error);
  EXPECT_EQ(f.ErrorClass, QStringLiteral("EERPFehler"));
  EXPECT_EQ(f.ErrorMessage, QStringLiteral("Sitzung ungültig"));
}

TEST(RemotingMessage, ReadingChecksPresenceAndType) {
  const TMessage b = Decode(Encode(BeispielAnfrage()));
  try {
    // AOffset exists but holds an integer, so this tests the type check and not the lookup.
    b.ReadString(QStringLiteral("AOffset"));
    FAIL() << "type mismatch not refused";
  } catch (const ERemotingFormatError &E) {
    EXPECT_EQ(E.Message(), QStringLiteral("Parameter \"AOffset\" hat den Typ Integer statt String"));
  }
  // The request has no "Result"; a missing parameter raises the same exception type as a wrong
  // one.
  EXPECT_THROW(b.ReadBoolean(QStringLiteral("Result")), ERemotingFormatError);
  EXPECT_THROW(b.ReadRows(QStringLiteral("AKontoId")), ERemotingFormatError);
  TMessage m;
  m.WriteString(QStringLiteral("A"), QString());
  // Writing is checked too: a name already in use is refused even with another type, and so is an
  // empty name.
  EXPECT_THROW(m.WriteInteger(QStringLiteral("A"), 1), ERemotingFormatError);
  EXPECT_THROW(m.WriteInteger(QString(), 1), ERemotingFormatError);
}

TEST(RemotingMessage, EveryTruncationIsRefused) {
  for (const QByteArray &voll : {Encode(BeispielAnfrage()),
                                 Encode(TMessage::ErrorTo(BeispielAnfrage(), QStringLiteral("E"), QStringLiteral("m")))}) {
    // The undamaged envelope must decode first, otherwise the refusals below would prove nothing.
    ASSERT_NO_THROW(Decode(voll));
    // Runs from the empty input up to the envelope lacking only its last byte.
    for (qsizetype n = 0; n < voll.size(); ++n)
      EXPECT_THROW(Decode(voll.left(n)), ERemotingFormatError) << "prefix " << n;
    // A surplus byte is refused as well, so an envelope must be consumed exactly to its end.
    EXPECT_THROW(Decode(voll + '\0'), ERemotingFormatError);
  }
}

TEST(RemotingMessage, MalformedHeadersAndValuesAreRefused) {
  qsizetype wertLaenge = 0;
  const QByteArray gut = EinfacheAnfrage(&wertLaenge);
  ASSERT_NO_THROW(Decode(gut));
  // The type byte stands directly before the length of the value.
  const qsizetype typPos = wertLaenge - 1;
  struct TFall {
    const char *Name;
    std::function<void(QByteArray &)> Aendern;
  };
  // Offsets 4, 5 and 6 are version, kind and reserved byte, and offset 8 holds the length of the
  // library name. Kinds 0 and 4 lie just outside the three in use. A string length of 4 exceeds
  // the three bytes left by one. 0xC3 opens a two-byte UTF-8 sequence, which 'x' cannot continue.
  const std::vector<TFall> faelle = {
      {"magic", [](QByteArray &b) { b[0] = 'X'; }},
      {"version", [](QByteArray &b) { b[4] = 2; }},
      {"kind 0", [](QByteArray &b) { b[5] = 0; }},
      {"kind 4", [](QByteArray &b) { b[5] = 4; }},
      {"reserved", [](QByteArray &b) { b[6] = 1; }},
      {"type 5", [&](QByteArray &b) { b[typPos] = 5; }},
      {"type 0", [&](QByteArray &b) { b[typPos] = 0; }},
      {"huge string length", [&](QByteArray &b) { PutU32(b, wertLaenge, 0xFFFFFFFFu); }},
      {"string length one too long", [&](QByteArray &b) { PutU32(b, wertLaenge, 4); }},
      {"invalid UTF-8", [&](QByteArray &b) { b[wertLaenge + 4] = char(0xC3); b[wertLaenge + 5] = 'x'; }},
      {"library name beyond limit", [](QByteArray &b) { PutU32(b, 8, 100000); }},
  };
  for (const TFall &f : faelle) {
    // Each case damages its own copy, so the changes do not add up.
    QByteArray b = gut;
    f.Aendern(b);
    EXPECT_THROW(Decode(b), ERemotingFormatError) << f.Name;
  }
  try {
    QByteArray b = gut;
    b[4] = 2;
    Decode(b);
    FAIL() << "other version accepted";
  } catch (const ERemotingFormatError &E) {
    // Another version gets a message naming both numbers, so the user can tell it from a damaged
    // envelope.
    EXPECT_EQ(E.Message(), QStringLiteral("Protokollversion 2 wird nicht unterstützt (erwartet 1)"));
  }
}

TEST(RemotingMessage, CountsAreCheckedBeforeAllocation) {
  // Boolean value 2, a row count far beyond the bytes present, a parameter count beyond the limit.
  TMessage m;
  m.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("S"), QStringLiteral("O"));
  m.WriteBoolean(QStringLiteral("B"), true);
  QByteArray b = Encode(m);
  // The boolean value is the last byte of this envelope, and only 0 and 1 are valid there.
  b[b.size() - 1] = 2;
  EXPECT_THROW(Decode(b), ERemotingFormatError);

  TMessage r;
  r.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("S"), QStringLiteral("O"));
  r.WriteRows(QStringLiteral("Result"), {});
  QByteArray rb = Encode(r);
  // An empty row list ends the envelope with its count. The patched count announces 2147483647
  // rows with no bytes behind it, which must be refused before memory is reserved for them.
  PutU32(rb, rb.size() - 4, 0x7FFFFFFFu);
  EXPECT_THROW(Decode(rb), ERemotingFormatError);

  TMessage p;
  p.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("S"), QStringLiteral("O"));
  QByteArray pb = Encode(p);
  // Without parameters the envelope ends with their count; it is set one above the limit, and the
  // zero bytes give the reader something to find after it.
  PutU32(pb, pb.size() - 4, uint32_t(kMaxParameters + 1));
  pb.append(QByteArray(1000, '\0'));
  EXPECT_THROW(Decode(pb), ERemotingFormatError);

  // Duplicate names in a hand-made envelope.
  TMessage d;
  d.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("S"), QStringLiteral("O"));
  d.WriteInteger(QStringLiteral("A"), 1);
  d.WriteInteger(QStringLiteral("B"), 2);
  QByteArray db = Encode(d);
  // Looks for the name B followed by its type byte. Starting ten bytes before the end keeps the
  // hit within the second parameter.
  const qsizetype zweiterName = db.indexOf("B\x02", db.size() - 10);
  ASSERT_GT(zweiterName, 0);
  // Replacing one letter leaves all lengths intact, so the repeated name is the only fault in the
  // envelope.
  db[zweiterName] = 'A';
  EXPECT_THROW(Decode(db), ERemotingFormatError);
}

TEST(RemotingMessage, OversizedInputIsRefused) {
  // One byte above the limit for a whole envelope.
  EXPECT_THROW(Decode(QByteArray(kMaxEnvelopeBytes + 1, 'K')), ERemotingFormatError);
  TMessage m;
  // Limits apply when writing too: a service name of 300 characters must fail in Encode, not only
  // at the receiver.
  m.InitializeRequest(QStringLiteral("kivERP"), QString(300, QChar('S')), QStringLiteral("O"));
  EXPECT_THROW(Encode(m), ERemotingFormatError);
  TMessage g;
  g.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("S"), QStringLiteral("O"));
  // Each string takes little more than half the limit, so neither is too large alone, but together
  // they exceed it by about 20 bytes.
  g.WriteString(QStringLiteral("A"), QString(int(kMaxEnvelopeBytes / 2 + 10), QChar('x')));
  g.WriteString(QStringLiteral("B"), QString(int(kMaxEnvelopeBytes / 2 + 10), QChar('x')));
  EXPECT_THROW(Encode(g), ERemotingFormatError);
}
