// Where the viewer's browser peers find their tools: the node tree with puppeteer-core (the build
// tree's, the environment's or the main build's) and Debian's headless Chromium.
#pragma once

#include <QFile>
#include <QString>

namespace kivViewerPeerTest {

inline const char *const KPeerBrowser = "/usr/bin/chromium-headless-shell";

// The tools folder holding node_modules/puppeteer-core, or empty (the peer then skips).
inline QString PeerNodeDir()
{
  for (const QString &dir : {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR),
                             QString::fromUtf8(KIV_NODE_DIR_FALLBACK)})
    if (!dir.isEmpty() && QFile::exists(dir + "/tools/node_modules/puppeteer-core/package.json"))
      return dir + "/tools";
  return {};
}

} // namespace kivViewerPeerTest
