// kivERPServer: the stand-in application server of the kivERP client.
#include "kivServer.Start.h"

#include "platform/rtl/Exception.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
  // Document PDFs lay out text with Qt's fonts, which need a GUI application; the server has no
  // screen, so the platform is forced before the application exists.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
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
