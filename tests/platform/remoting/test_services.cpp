/*
 * Runs CheckRequest over a table of requests and compares the text it returns, which is empty for
 * an acceptable request and otherwise says what is wrong.
 */
#include <gtest/gtest.h>

#include "platform/remoting/kivRemoting.Services.h"

using namespace kivRemoting;

TEST(RemotingServices, CheckRequestNamesWhatIsWrong) {
  // Writes the parameters in the order given and with whatever type they hold, so a case can break
  // either rule.
  auto anfrage = [](const char *ADienst, const char *AOp, std::vector<TParameter> AParameter) {
    TMessage m;
    m.InitializeRequest(QStringLiteral("kivERP"), QString::fromLatin1(ADienst), QString::fromLatin1(AOp));
    for (auto &p : AParameter) m.Write(p.Name, p.Value);
    return m;
  };
  const QString s = QStringLiteral("AModul"), i = QStringLiteral("AId");
  // The cases show that service names are case-sensitive, that parameters are matched by position
  // as well as by name, and that missing, wrongly typed and surplus ones each get their own text.
  struct {
    TMessage Anfrage;
    QString Fehler;
  } faelle[] = {
      {anfrage("SperrService", "Aufheben", {{s, QStringLiteral("kunde")}, {i, QString()}}), QString()},
      {anfrage("SperrService", "AlleFreigeben", {}), QString()},
      {anfrage("Sperrservice", "Aufheben", {}), QStringLiteral("Service \"Sperrservice\" not found (unknown service)")},
      {anfrage("SperrService", "Weg", {}), QStringLiteral("Operation \"Weg\" of service \"SperrService\" not found")},
      {anfrage("SperrService", "Aufheben", {{s, QStringLiteral("k")}}), QStringLiteral("Parameter \"AId\" fehlt")},
      {anfrage("SperrService", "Aufheben", {{i, QStringLiteral("1")}, {s, QStringLiteral("k")}}),
       QStringLiteral("Parameter 1 heißt \"AId\" statt \"AModul\"")},
      {anfrage("SperrService", "Aufheben", {{s, QStringLiteral("k")}, {i, int32_t(1)}}),
       QStringLiteral("Parameter \"AId\" hat den Typ Integer statt String")},
      {anfrage("SperrService", "AlleFreigeben", {{s, true}}), QStringLiteral("Überzähliger Parameter \"AModul\"")},
  };
  for (const auto &f : faelle) EXPECT_EQ(CheckRequest(f.Anfrage), f.Fehler) << f.Anfrage.Operation.toStdString();

  // Only the library differs from an accepted request. Here and below the wording is left open and
  // just a refusal is required.
  TMessage andere = anfrage("SperrService", "AlleFreigeben", {});
  andere.Library = QStringLiteral("fremd");
  EXPECT_FALSE(CheckRequest(andere).isEmpty());
  // An answer is refused although it names a known service and operation.
  EXPECT_FALSE(CheckRequest(TMessage::AnswerTo(anfrage("SperrService", "AlleFreigeben", {}))).isEmpty());
}
