// kivERPServer: the stand-in application server of the kivERP client.
#include "kivServer.Start.h"

#include "platform/rtl/Exception.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments();
  args.removeFirst();
  kivServer::TStartOptionen o;
  try {
    o = kivServer::OptionenLesen(args);
  } catch (const Exception &e) {
    std::fprintf(stderr, "kivERPServer: %s\n\n%s\n", e.what(), kivServer::Hilfetext().toUtf8().constData());
    return 2;
  }
  if (o.Hilfe) {
    std::printf("%s\n", kivServer::Hilfetext().toUtf8().constData());
    return 0;
  }
  return kivServer::ServerAusfuehren(o);
}
