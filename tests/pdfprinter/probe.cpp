// A command for the launcher and backend tests: records its arguments, the job
// title and the output folder it was given, copies the job (its last argument),
// prints $PROBE_SAY and ends with $PROBE_EXIT.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* out = std::getenv("PROBE_OUT");
  if (!out) return 99;
  std::ofstream args(std::string(out) + ".args");
  for (int i = 1; i < argc; ++i) args << argv[i] << '\n';
  const char* title = std::getenv("LANTOVA_JOB_TITLE");
  std::ofstream(std::string(out) + ".title") << (title ? title : "");
  const char* folder = std::getenv("LANTOVA_OUTPUT_FOLDER");
  std::ofstream(std::string(out) + ".folder") << (folder ? folder : "");
  if (argc > 1) {
    std::ifstream job(argv[argc - 1], std::ios::binary);
    std::ofstream copy(out, std::ios::binary);
    copy << job.rdbuf();
  }
  if (const char* say = std::getenv("PROBE_SAY")) std::puts(say);
  const char* code = std::getenv("PROBE_EXIT");
  return code ? std::atoi(code) : 0;
}
