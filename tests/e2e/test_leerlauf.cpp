// Pauses between calls: the server closes a kept-alive connection after its idle time. A call
// after each of several such pauses must get through; the sixth used to fail with "Connection
// died" because libcurl counts its retries after dead reuses over the handle's whole life.
// Server and channel run with their shortest idle times (the server counts whole seconds), so
// the pauses take about a second each instead of five.
#include <gtest/gtest.h>

#include "kivE2eRohClient.h"

#include <chrono>
#include <thread>

TEST(Leerlauf, CallsAfterManyIdlePausesSucceed)
{
  kivTest::TKivServer server({QStringLiteral("--leerlauf"), QStringLiteral("1")});
  ASSERT_TRUE(server.Laeuft()) << server.Fehler().toStdString();
  kivTest::TRohClient client(server);
  client.Kanal().SetLeerlaufMs(500);
  for (int pause = 0; pause <= 6; ++pause) {
    if (pause > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1150));
    bool ok = false;
    EXPECT_NO_THROW(ok = client.Anmelden(server.AdminLogin(), server.AdminPasswort())) << "after pause " << pause;
    EXPECT_TRUE(ok) << "after pause " << pause;
  }
}
