// Folders and programs of the build a test or bench program belongs to, read at run time from
// the data file the build writes beside this header (kiv-pfade/<target>.txt, lines NAME=value).
// Copied into the build tree by cmake/KivHelpers.cmake; the generated per-target headers define
// each path macro as a call of Text, so compiled code holds no checkout path.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

namespace kivPfade {

// The build folder: the nearest folder above the running program that holds kiv-pfade/.
inline std::string BauOrdner()
{
  std::string exe(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n <= 0)
    return {};
  exe.resize(std::size_t(n));
  for (std::string dir = exe.substr(0, exe.rfind('/')); !dir.empty(); dir = dir.substr(0, dir.rfind('/'))) {
    if (std::ifstream(dir + "/kiv-pfade/kivPfade.h").good())
      return dir;
    if (dir.find('/') == std::string::npos)
      break;
  }
  return {};
}

// The value of a path macro; stays valid for the whole run. A missing file or name stops the
// program with a message, as a wrong path would only fail later and less clearly.
inline const char *Text(const char *AZiel, const char *AName)
{
  static std::mutex sperre;
  static std::map<std::string, std::map<std::string, std::string>> werte;
  const std::lock_guard<std::mutex> halten(sperre);
  auto ziel = werte.find(AZiel);
  if (ziel == werte.end()) {
    std::map<std::string, std::string> zeilen;
    const std::string datei = BauOrdner() + "/kiv-pfade/" + AZiel + ".txt";
    std::ifstream ein(datei);
    for (std::string zeile; std::getline(ein, zeile);) {
      const auto gleich = zeile.find('=');
      if (gleich != std::string::npos)
        zeilen[zeile.substr(0, gleich)] = zeile.substr(gleich + 1);
    }
    ziel = werte.emplace(AZiel, std::move(zeilen)).first;
  }
  const auto wert = ziel->second.find(AName);
  if (wert == ziel->second.end()) {
    std::fprintf(stderr, "kivPfade: %s is not in the build's kiv-pfade/%s.txt\n", AName, AZiel);
    std::abort();
  }
  return wert->second.c_str();
}

} // namespace kivPfade
