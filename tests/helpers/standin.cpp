// Stands in for a program the helpers start and end: it writes its arguments,
// one a line, to "<its own path>.<pid>.args" and then waits to be killed.
// With STANDIN_IGNORE_TERM set it ignores SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (::getenv("STANDIN_IGNORE_TERM")) ::signal(SIGTERM, SIG_IGN);
  char self[PATH_MAX] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  const std::string out = std::string(self, n) + "." + std::to_string(::getpid()) + ".args";
  const std::string tmp = out + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return 1;
  for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  std::fclose(f);
  // Renamed into place, so a reader never sees half a file.
  if (std::rename(tmp.c_str(), out.c_str()) != 0) return 1;
  for (;;) ::pause();
}
