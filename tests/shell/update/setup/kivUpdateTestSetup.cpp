// A stand-in update setup: writes its arguments, one per line, then one line "fd:<n>" for every
// descriptor above the standard three that it inherited, then "ENDE", to the file or pipe that
// KIV_UPDATE_MARKER names, and ends.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
  const char *ziel = std::getenv("KIV_UPDATE_MARKER");
  if (ziel == nullptr)
    return 2;
  // Looked at before the marker is opened, without the listing's own descriptor.
  std::vector<std::string> geerbt;
  if (DIR *d = opendir("/proc/self/fd")) {
    const int eigen = dirfd(d);
    while (dirent *e = readdir(d)) {
      const int n = std::atoi(e->d_name);
      if (e->d_name[0] != '.' && n > 2 && n != eigen)
        geerbt.push_back(e->d_name);
    }
    closedir(d);
  }
  std::FILE *f = std::fopen(ziel, "w");
  if (f == nullptr)
    return 3;
  for (int i = 1; i < argc; ++i)
    std::fprintf(f, "%s\n", argv[i]);
  for (const std::string &n : geerbt)
    std::fprintf(f, "fd:%s\n", n.c_str());
  std::fprintf(f, "ENDE\n");
  std::fclose(f);
  return 0;
}
