// PDF objects: exact serialized forms, ownership rules, typed readers and text strings.
#include "pdf/core/kivPdf.Objects.h"

#include "PdfLowTestUtil.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <cmath>
#include <limits>

using namespace kivPdf;
using PdfLowTest::Bytes;

namespace {

// A device that accepts only a few bytes, like a full disk.
class TShortDevice : public QIODevice {
public:
  // Opened here because QIODevice::write refuses a device that is not open for writing.
  TShortDevice() { open(QIODevice::WriteOnly); }
  qint64 readData(char *, qint64) override { return -1; }
  // Takes as many bytes as still fit and reports that count, so the first oversized write comes
  // back short. Once the room is used up, a non-empty write returns -1; an empty one returns 0 and
  // is no error.
  qint64 writeData(const char *, qint64 ALen) override
  {
    const qint64 n = std::min<qint64>(ALen, FRoom);
    FRoom -= n;
    return n == 0 && ALen > 0 ? -1 : n;
  }
  // Total number of bytes the device still accepts, counted down across calls.
  qint64 FRoom = 5;
};

} // namespace

TEST(PdfObjects, RealNumberForms)
{
  // Reals are written with at most six decimals and without trailing zeros, so 1/3 gives 0.333333.
  // A tiny negative value gives "0", not "-0". The large rows lie around the point where a count
  // of millionths stops fitting int64: 9e12 gives 9e18, which fits, while -9.5e12 does not. NaN
  // and infinity have no PDF notation and become 0.
  struct {
    double Value;
    const char *Text;
  } cases[] = {
      {0.5, "0.5"},
      {-1.25, "-1.25"},
      {3.0, "3"},
      {0.0000004, "0"},
      {1.0 / 3.0, "0.333333"},
      {-0.0000004, "0"},
      {0.0000005, "0"},  // halves go to the even neighbour (0.5 micro-units -> 0)
      {0.0000015, "0.000002"},
      {-1.5, "-1.5"},
      {12.000100, "12.0001"},
      {8999999999999.5, "8999999999999.5"},
      {9e12, "9000000000000"},
      {-9.5e12, "-9500000000000"},
      {1e15, "1000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(PdfFormatReal(c.Value), QString::fromLatin1(c.Text)) << c.Text;
    EXPECT_EQ(TpdfNumber::CreateReal(c.Value)->ToPdfString(), QString::fromLatin1(c.Text)) << c.Text;
  }
  EXPECT_EQ(TpdfNumber::CreateInt(-42)->ToPdfString(), "-42");
  // The magnitude of this value does not fit int64, so negating it first to get the digits would
  // overflow.
  EXPECT_EQ(TpdfNumber::CreateInt(std::numeric_limits<int64_t>::min())->ToPdfString(), "-9223372036854775808");
}

TEST(PdfObjects, NumberKeepsIntegersAndRealsApart)
{
  auto i = TpdfNumber::CreateInt(7);
  EXPECT_TRUE(i->IsInt());
  EXPECT_EQ(i->IntValue(), 7);
  EXPECT_EQ(i->Value(), 7.0);
  auto r = TpdfNumber::CreateReal(7.9);
  EXPECT_FALSE(r->IsInt());
  // IntValue does not truncate a real to 7 but returns 0, so callers must check IsInt or use
  // Value.
  EXPECT_EQ(r->IntValue(), 0);
  EXPECT_EQ(r->Value(), 7.9);

  // Whole numbers become integers and 2.5 a real. 1e15 is whole too but is kept as a real; the
  // text shows no difference.
  auto a = TpdfArray::FromNumbers({1, 2.5, 1e15, -3});
  ASSERT_EQ(a->Count(), 4);
  EXPECT_TRUE(PdfAs<TpdfNumber>(a->GetItem(0))->IsInt());
  EXPECT_FALSE(PdfAs<TpdfNumber>(a->GetItem(1))->IsInt());
  EXPECT_FALSE(PdfAs<TpdfNumber>(a->GetItem(2))->IsInt());
  EXPECT_TRUE(PdfAs<TpdfNumber>(a->GetItem(3))->IsInt());
  EXPECT_EQ(a->ToPdfString(), "[1 2.5 1000000000000000 -3]");
}

TEST(PdfObjects, StringFormChoice)
{
  // 8 bytes, 2 unprintable: literal with escapes; 3 unprintable: hexadecimal.
  TpdfString two(Bytes({'a', 'b', 0x01, 'c', '(', 'd', 0xFF, 'e'}));
  // Unprintable bytes become three-digit octal escapes: 0xFF is 377. The unbalanced parenthesis
  // gets a backslash.
  EXPECT_EQ(two.ToPdfString(), "(ab\\001c\\(d\\377e)");
  TpdfString three(Bytes({'a', 0x01, 0x02, 'c', 'd', 'e', 0xFF, 'f'}));
  EXPECT_EQ(three.ToPdfString(), "<610102636465FF66>");

  EXPECT_EQ(TpdfString(QByteArray()).ToPdfString(), "()");
  // The second argument forces the hexadecimal form, even for an empty or fully printable string.
  EXPECT_EQ(TpdfString(QByteArray(), true).ToPdfString(), "<>");
  EXPECT_EQ(TpdfString("ab", true).ToPdfString(), "<6162>");
  // Control escapes and unbalanced parentheses.
  EXPECT_EQ(TpdfString(QByteArray("a\b\t\n\f\r)(\\xyzxyzxyzxyzxyz")).ToPdfString(),
            "(a\\b\\t\\n\\f\\r\\)\\(\\\\xyzxyzxyzxyzxyz)");
}

TEST(PdfObjects, NameEscaping)
{
  // The name is turned into UTF-8 before escaping, so ä gives the two bytes C3 and A4.
  EXPECT_EQ(TpdfName(QString::fromUtf8("A bä")).ToPdfString(), "/A#20b#C3#A4");
  // Delimiters would end the name early, and a bare # would be read as the start of an escape, so
  // all of them are written as hex.
  EXPECT_EQ(PdfEscapeName("a#b%c(d)e/f<g>h[i]j{k}l"), "a#23b#25c#28d#29e#2Ff#3Cg#3Eh#5Bi#5Dj#7Bk#7Dl");
  EXPECT_EQ(TpdfName("").ToPdfString(), "/");
  EXPECT_EQ(PdfEscapeName(QString(QChar(0x7F))), "#7F");
}

TEST(PdfObjects, ContainerAndScalarForms)
{
  TpdfDict d;
  d.PutName("Type", "Page");
  d.PutInt("Count", 3);
  // Entries keep their insertion order. No space is needed between them, as the slash of the next
  // key ends the previous value.
  EXPECT_EQ(d.ToPdfString(), "<</Type /Page/Count 3>>");
  EXPECT_EQ(TpdfDict().ToPdfString(), "<<>>");
  EXPECT_EQ(TpdfArray().ToPdfString(), "[]");

  TpdfArray a;
  a.Add(std::make_unique<TpdfNull>());
  a.Add(std::make_unique<TpdfBool>(true));
  a.Add(std::make_unique<TpdfBool>(false));
  a.Add(std::make_unique<TpdfRef>(12, 0));
  // The add methods return the array, which allows chaining.
  a.AddReal(1.5)->AddName("X");
  EXPECT_EQ(a.ToPdfString(), "[null true false 12 0 R 1.5 /X]");
}

TEST(PdfObjects, StreamWritesLengthAndExactFraming)
{
  auto dict = std::make_unique<TpdfDict>();
  dict->PutName("Type", "XObject");
  // The stream takes over ownership of the dictionary; from here on it is reached through Dict().
  TpdfStream s(std::move(dict), QByteArray("abc"));
  // Length is added on writing and counts the three data bytes, not the line break before
  // endstream.
  EXPECT_EQ(s.ToPdfBytes(), QByteArray("<</Type /XObject/Length 3>>\nstream\nabc\nendstream"));
  // An existing Length is replaced in place.
  s.Dict()->PutInt("Length", 99);
  // Z is added after Length, so the expected text also shows that Length kept its position.
  s.Dict()->PutName("Z", "z");
  s.SetData("hello");
  EXPECT_EQ(s.ToPdfBytes(), QByteArray("<</Type /XObject/Length 5/Z /z>>\nstream\nhello\nendstream"));
  // A missing dictionary becomes an empty one.
  TpdfStream empty(nullptr, QByteArray());
  EXPECT_EQ(empty.ToPdfBytes(), QByteArray("<</Length 0>>\nstream\n\nendstream"));
}

TEST(PdfObjects, OutputCallables)
{
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  TpdfOutput out(&buf);
  out.SetEncryptString([](const QByteArray &b) { return QByteArray("X") + b; });
  out.SetEncryptStream([](const QByteArray &b) { return b + b; });
  out.SetMapRef([](int32_t &n, int32_t &g) { n += 100; g = 7; });

  // Signature dictionaries keep Contents unencrypted, everything else is encrypted.
  TpdfDict sig;
  sig.Put("ByteRange", TpdfArray::FromNumbers({0, 10, 20, 30}));
  sig.Put("Contents", std::make_unique<TpdfString>("ab"));
  sig.Put("Name", std::make_unique<TpdfString>("cd"));
  sig.PutRef("P", 3, 0);
  sig.WriteTo(out);
  EXPECT_EQ(bytes, QByteArray("<</ByteRange [0 10 20 30]/Contents (ab)/Name (Xcd)/P 103 7 R>>"));
  // Writing Contents suspends the string encryptor. If it were not put back, later strings would
  // go out unencrypted; (Xcd) after Contents shows that it works again.
  ASSERT_TRUE(out.EncryptString()); // restored after the Contents value

  bytes.clear();
  // Clearing the array does not move the buffer's position; without the seek the next output would
  // start at the old offset.
  buf.seek(0);
  TpdfStream s(nullptr, "12");
  s.WriteTo(out);
  // Length is that of the encrypted data, 4 for "1212", not that of the original two bytes.
  EXPECT_EQ(bytes, QByteArray("<</Length 4>>\nstream\n1212\nendstream"));
  // Position follows the device and is no running total: after the rewind it covers this output
  // alone.
  EXPECT_EQ(out.Position(), bytes.size());

  // Without ByteRange, Contents is an ordinary entry.
  bytes.clear();
  buf.seek(0);
  TpdfDict plain;
  plain.Put("Contents", std::make_unique<TpdfString>("ab"));
  plain.WriteTo(out);
  EXPECT_EQ(bytes, QByteArray("<</Contents (Xab)>>"));

  // Writing through a failing encryptor keeps the output's encryptor and passes the error on.
  bytes.clear();
  buf.seek(0);
  // Fails for one value only, so that the error comes after Contents has been written.
  out.SetEncryptString([](const QByteArray &b) -> QByteArray {
    if (b == "boom") throw EpdfError("kaputt");
    return b;
  });
  TpdfDict failing;
  failing.Put("ByteRange", std::make_unique<TpdfArray>());
  failing.Put("Contents", std::make_unique<TpdfString>("ok"));
  failing.Put("X", std::make_unique<TpdfString>("boom"));
  EXPECT_THROW(failing.WriteTo(out), EpdfError);
  // The exception must not leave the output without its encryptor.
  EXPECT_TRUE(out.EncryptString());

  out.WriteBytes(QByteArray("0123456789"), 2, 3);
  // A count of zero writes nothing, so the output still ends with the three bytes from offset 2.
  out.WriteBytes(QByteArray("0123456789"), 2, 0);
  EXPECT_TRUE(bytes.endsWith("234"));
  // Offset 2 plus count 5 runs past the four bytes; the range is rejected, not shortened.
  EXPECT_THROW(out.WriteBytes(QByteArray("0123"), 2, 5), EArgumentOutOfRangeException);
}

TEST(PdfObjects, ShortWriteIsAnError)
{
  TShortDevice dev;
  TpdfOutput out(&dev);
  // The string is longer than the five bytes the device takes. A short count must surface as an
  // exception, otherwise a truncated file would pass as written.
  EXPECT_THROW(TpdfString("a long string that does not fit").WriteTo(out), EInOutError);
}

TEST(PdfObjects, DictPutReplacesInPlaceAndFrees)
{
  TpdfDict d;
  d.PutInt("A", 1);
  d.PutInt("B", 2);
  // Replacing A changes its value and even its type but keeps it at index 0.
  d.PutName("A", "x");
  ASSERT_EQ(d.Count(), 2);
  EXPECT_EQ(d.GetKey(0), "A");
  EXPECT_EQ(d.NameValue("A"), "x");
  EXPECT_EQ(d.ToPdfString(), "<</A /x/B 2>>");

  // Putting the very object that is stored keeps it alive.
  TpdfObject *b = d.Get("B");
  // For a moment two owning pointers hold the same object. Freeing the old value as in a normal
  // replacement would destroy the new one too.
  d.Put("B", TpdfObjectPtr(b));
  EXPECT_EQ(d.Get("B"), b);
  EXPECT_EQ(d.IntValue("B", 0), 2);

  // Extract hands ownership to the caller and removes the entry, unlike Get, which only lends a
  // pointer.
  auto extracted = d.Extract("A");
  ASSERT_TRUE(extracted);
  EXPECT_EQ(extracted->Kind(), TpdfObjectKind::okName);
  EXPECT_EQ(d.Count(), 1);
  EXPECT_EQ(d.Extract("missing"), nullptr);
  d.Remove("B");
  d.Remove("missing");
  EXPECT_EQ(d.Count(), 0);
  EXPECT_FALSE(d.Has("B"));
  EXPECT_EQ(d.IndexOf("b"), -1);
  EXPECT_THROW(d.GetKey(0), EArgumentOutOfRangeException);
  EXPECT_THROW(d.GetValueAt(-1), EArgumentOutOfRangeException);
}

TEST(PdfObjects, DictTypedReaders)
{
  TpdfDict d;
  d.PutName("N", "Page");
  d.PutInt("I", 5);
  d.PutReal("R", 2.5);
  d.PutReal("R2", 3.5);
  d.PutReal("Huge", 1e300);
  d.PutReal("Nan", std::numeric_limits<double>::quiet_NaN());
  d.PutBool("B", true);
  d.PutText("T", QString::fromUtf8("Grüße"));
  d.PutRef("Ref", 4, 0);
  d.PutName("Type", "Page");

  EXPECT_EQ(d.IntValue("I", -1), 5);
  // 2.5 gives 2 and 3.5 gives 4, so reals are rounded to the even neighbour, not truncated.
  EXPECT_EQ(d.IntValue("R", -1), 2); // halves to even
  EXPECT_EQ(d.IntValue("R2", -1), 4);
  // A value beyond the int64 range is clamped to the limit. NaN gives 0, not the default, because
  // the entry is a number.
  EXPECT_EQ(d.IntValue("Huge", -1), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(d.IntValue("Nan", -1), 0);
  // The dictionary does not resolve references, so the typed readers return the default for them.
  EXPECT_EQ(d.IntValue("Ref", -1), -1);
  EXPECT_EQ(d.IntValue("N", -1), -1);
  EXPECT_EQ(d.NumberValue("R", 0), 2.5);
  EXPECT_EQ(d.NumberValue("I", 0), 5.0);
  EXPECT_EQ(d.NumberValue("Ref", 9), 9);
  EXPECT_TRUE(d.BoolValue("B", false));
  EXPECT_TRUE(d.BoolValue("I", true));
  EXPECT_EQ(d.NameValue("N", "d"), "Page");
  // The readers are not symmetric: a string is no name and gives the default, while TextValue
  // below accepts a name as text.
  EXPECT_EQ(d.NameValue("T", "d"), "d");
  EXPECT_EQ(d.TextValue("T", "d"), QString::fromUtf8("Grüße"));
  EXPECT_EQ(d.TextValue("N", "d"), "Page");
  EXPECT_EQ(d.TextValue("Ref", "d"), "d");
  EXPECT_TRUE(d.IsType("Page"));
  EXPECT_FALSE(d.IsType("page"));
}

TEST(PdfObjects, ArrayOperations)
{
  TpdfArray a;
  a.AddInt(1)->AddInt(2)->AddInt(3);
  a.Insert(0, TpdfNumber::CreateInt(0));
  // After the insertion at the front the array has four items, so index 4 equals the count and
  // appends.
  a.Insert(4, std::make_unique<TpdfName>("end"));
  EXPECT_EQ(a.ToPdfString(), "[0 1 2 3 /end]");
  a.Put(1, std::make_unique<TpdfRef>(9, 0));
  EXPECT_EQ(a.NumberAt(1, -7), -7); // references are not resolved
  EXPECT_EQ(a.NumberAt(2, -7), 2);
  // An index outside the array gives the default here, whereas GetItem throws.
  EXPECT_EQ(a.NumberAt(99, -7), -7);
  TpdfObject *third = a.GetItem(2);
  EXPECT_EQ(a.IndexOf(third), 2);
  // The copy has the same value 2 but is another object. IndexOf compares identity, so it is not
  // found. The temporary number lives until the end of this statement, long enough to be copied.
  TpdfNumber other = *PdfAs<TpdfNumber>(TpdfNumber::CreateInt(2).get());
  EXPECT_EQ(a.IndexOf(&other), -1);
  auto x = a.Extract(2);
  EXPECT_EQ(x.get(), third);
  a.Delete(0);
  // Extract took out the 2 and Delete the leading 0, leaving three of the five items.
  EXPECT_EQ(a.ToPdfString(), "[9 0 R 3 /end]");
  EXPECT_THROW(a.GetItem(3), EArgumentOutOfRangeException);
  EXPECT_THROW(a.Delete(-1), EArgumentOutOfRangeException);
  // With three items, 3 would be the last valid position for an insertion.
  EXPECT_THROW(a.Insert(5, std::make_unique<TpdfNull>()), EArgumentOutOfRangeException);
  a.Clear();
  EXPECT_EQ(a.Count(), 0);
}

TEST(PdfObjects, CloneIsDeep)
{
  auto dict = std::make_unique<TpdfDict>();
  // Put returns a borrowed pointer. It stays valid when the dictionary moves into the stream,
  // since only the owning pointer is moved, not the objects.
  auto *inner = dict->Put("Kids", std::make_unique<TpdfArray>());
  inner->Add(std::make_unique<TpdfRef>(5, 1));
  dict->Put("S", std::make_unique<TpdfString>("x", true));
  TpdfStream s(std::move(dict), "data");
  auto c = s.Clone();
  auto *cs = PdfAs<TpdfStream>(c.get());
  ASSERT_TRUE(cs);
  EXPECT_NE(cs->Dict(), s.Dict());
  EXPECT_NE(cs->Dict()->Get("Kids"), s.Dict()->Get("Kids"));
  EXPECT_EQ(cs->ToPdfBytes(), s.ToPdfBytes());
  // Changing the original after cloning must not show in the copy, which still has one item.
  inner->AddInt(1);
  EXPECT_EQ(PdfAs<TpdfArray>(cs->Dict()->Get("Kids"))->Count(), 1);
  // The choice of hexadecimal form belongs to the string and is copied along with its bytes.
  EXPECT_TRUE(PdfAs<TpdfString>(cs->Dict()->Get("S"))->Hex());
}

TEST(PdfObjects, TextStrings)
{
  EXPECT_EQ(TpdfString(Bytes({0xFE, 0xFF, 0x00, 0x41})).AsText(), "A");
  // Little-endian UTF-16 is accepted on reading: AC 20 is U+20AC, the euro sign.
  EXPECT_EQ(TpdfString(Bytes({0xFF, 0xFE, 0x41, 0x00, 0xAC, 0x20})).AsText(), QString::fromUtf8("A€"));
  EXPECT_EQ(TpdfString(Bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA4})).AsText(), QString::fromUtf8("ä"));
  EXPECT_EQ(TpdfString(Bytes({0x80})).AsText(), QString(QChar(0x2022)));
  EXPECT_EQ(TpdfString(Bytes({0xFE})).AsText(), QString(QChar(0xFE))); // too short for a BOM
  // Without a byte order mark the bytes are read as PDFDocEncoding: 0x18 is the breve, 0x7F and
  // 0xAD keep their own code points, and 0x9F has no character and gives U+FFFD.
  EXPECT_EQ(TpdfString(Bytes({0x18, 0x7F, 0xAD, 0x9F})).AsText(),
            QString(QChar(0x02D8)) + QChar(0x7F) + QChar(0xAD) + QChar(0xFFFD));

  EXPECT_EQ(TpdfString::CreateText(QString(QChar(0x2022)))->Bytes(), Bytes({0x80}));
  EXPECT_EQ(TpdfString::CreateText(QString::fromUtf8("€"))->Bytes(), Bytes({0xA0}));
  // One byte per character is used as long as every character has a PDFDocEncoding byte; otherwise
  // the whole text becomes big-endian UTF-16 with a byte order mark.
  EXPECT_EQ(TpdfString::CreateText(QString::fromUtf8("Aä˘"))->Bytes(), Bytes({'A', 0xE4, 0x18}));
  // Byte 0x19 stands for the caron in PDFDocEncoding, so writing U+0019 as that byte would change
  // the text.
  EXPECT_EQ(TpdfString::CreateText(QString("A") + QChar(0x19))->Bytes(), Bytes({0xFE, 0xFF, 0, 'A', 0, 0x19}));
  // Byte 0xA0 is taken by the euro sign, as tested above, so a no-break space needs UTF-16.
  EXPECT_EQ(TpdfString::CreateText(QString(QChar(0xA0)))->Bytes(), Bytes({0xFE, 0xFF, 0, 0xA0}));
  EXPECT_EQ(TpdfString::CreateText(QString(QChar(0x4E2D)))->Bytes(), Bytes({0xFE, 0xFF, 0x4E, 0x2D}));
  EXPECT_TRUE(TpdfString::CreateText("")->Bytes().isEmpty());
  // FromAscii keeps the low byte of each character: 0x141 becomes 0x41, the letter A. It is lossy
  // outside Latin-1.
  EXPECT_EQ(TpdfString::FromAscii(QString(QChar(0x141)) + "b")->Bytes(), Bytes({0x41, 'b'}));

  // Every byte PdfDocDecode maps back through PdfDocEncodeChar, except the ones with no character.
  for (int b = 0; b < 256; ++b) {
    const QString s = PdfDocDecode(Bytes({b}));
    uint8_t back = 0;
    const bool ok = PdfDocEncodeChar(s[0], back);
    if (b == 0x9F) {
      EXPECT_FALSE(ok) << b; // U+FFFD has no PDFDocEncoding byte
    } else {
      EXPECT_TRUE(ok) << b;
      EXPECT_EQ(back, b);
    }
  }
}

TEST(PdfObjects, ByteHelpers)
{
  // Characters above 0xFF lose their high byte: 0x1FF becomes 0xFF.
  EXPECT_EQ(PdfAsciiBytes(QString(QChar(0x1FF)) + "a"), Bytes({0xFF, 'a'}));
  EXPECT_EQ(PdfBytesToString(Bytes({0xFF, 'a'})), QString(QChar(0xFF)) + "a");
  EXPECT_EQ(PdfBytesToStringAt(QByteArray("abcdef"), 2, 3), "cde");
  // A count running past the end is cut to the two bytes left, unlike WriteBytes, which throws.
  EXPECT_EQ(PdfBytesToStringAt(QByteArray("abcdef"), 4, 10), "ef");
  // A null array and an empty one count as equal.
  EXPECT_TRUE(PdfBytesEqual(QByteArray(), QByteArray("")));
  EXPECT_FALSE(PdfBytesEqual(QByteArray("a"), QByteArray("ab")));
}
