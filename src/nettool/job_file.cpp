/*
 * Reads a print job from a spool file of keyword and value lines, then takes that file out of the
 * spool folder. parseJobFile gets lines from readJobLine, stores text values through a table of
 * member pointers and checks the copy count separately. Problems go to stderr and make the result
 * false, but reading continues, so one pass shows all the bad lines.
 */
#include "nettool/job_file.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace nettool {
namespace {

// Line ends are left out so that skipping blanks never runs on into the next line.
bool isBlank(int c) { return c != EOF && c != '\r' && c != '\n' && std::isspace(static_cast<unsigned char>(c)); }

constexpr unsigned long kMostCopies = 100;

enum class Copies { Ok, NotANumber, OutOfRange };

// An unsigned decimal number as "%lu" reads it: leading blanks, an optional
// sign, digits; anything after the digits is left unread. The count must lie
// where the command line's --copies must (a "-1" reads as the largest number).
Copies readCopies(const std::string& value, std::uint32_t& copies) {
  unsigned long n = 0;
  // sscanf does not reset errno, so an old ERANGE would otherwise pass for an overflow here.
  errno = 0;
  if (std::sscanf(value.c_str(), "%lu", &n) != 1) return Copies::NotANumber;
  // "0" and "101" end here, while "3x" is taken as 3. The caller's copies is left untouched on
  // failure.
  if (errno == ERANGE || n < 1 || n > kMostCopies) return Copies::OutOfRange;
  copies = static_cast<std::uint32_t>(n);
  return Copies::Ok;
}

// The keywords whose value the job takes as it stands.
std::string PrintJob::*textField(const std::string& keyword) {
  static const std::pair<const char*, std::string PrintJob::*> fields[] = {
      {"mediumtype", &PrintJob::mediumtype}, {"destination", &PrintJob::destination},
      {"label", &PrintJob::label},           {"priority", &PrintJob::priority},
      {"owner_id", &PrintJob::owner_id},     {"study", &PrintJob::study},
      {"series", &PrintJob::series},         {"instance", &PrintJob::instance},
  };
  // The match is exact and case-sensitive.
  for (const auto& [name, field] : fields)
    if (keyword == name) return field;
  return nullptr;
}

}  // namespace

// "label  Two words" gives keyword "label" and value "Two words"; blanks at the end of the value
// are kept. True means the input ended with this line, which may still hold a keyword. A "\r\n"
// ending yields an extra empty line, which the parser skips.
bool readJobLine(std::FILE* file, std::string& keyword, std::string& value) {
  keyword.clear();
  value.clear();
  int c = std::fgetc(file);
  while (isBlank(c)) c = std::fgetc(file);
  while (c != EOF && c != '\r' && c != '\n' && !std::isspace(static_cast<unsigned char>(c))) {
    keyword += char(c);
    c = std::fgetc(file);
  }
  while (isBlank(c)) c = std::fgetc(file);
  while (c != EOF && c != '\r' && c != '\n') {
    value += char(c);
    c = std::fgetc(file);
  }
  return c == EOF;
}

bool parseJobFile(const std::string& path, const std::string& renameTarget, PrintJob& job, bool& terminate,
                  const JobDisposal& disposal) {
  bool ok = true;
  bool sawTerminate = false;
  // Holds when "terminate" is the last keyword line, blank lines after it aside.
  bool endsWithTerminate = false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "spooler: unable to open job file '%s'\n", path.c_str());
    ok = false;
  } else {
    std::string keyword, value;
    bool atEnd = false;
    while (!atEnd) {
      atEnd = readJobLine(f, keyword, value);
      if (keyword.empty() || keyword[0] == '#') continue;
      // Any later keyword, even an unknown one, cancels this; comment lines do not get this far.
      endsWithTerminate = false;
      if (keyword == "copies") {
        const Copies read = readCopies(value, job.copies);
        if (read == Copies::NotANumber) {
          std::fprintf(stderr, "spooler: parse error for 'copies' in job file '%s'\n", path.c_str());
          ok = false;
        } else if (read == Copies::OutOfRange) {
          std::fprintf(stderr, "spooler: 'copies' must be 1 to %lu in job file '%s'\n", kMostCopies, path.c_str());
          ok = false;
        }
      } else if (const auto field = textField(keyword)) {
        // A repeated keyword overwrites the earlier value.
        job.*field = value;
      } else if (keyword == "terminate") {
        sawTerminate = true;
        endsWithTerminate = true;
      } else {
        std::fprintf(stderr, "spooler: unknown keyword '%s' in job file '%s'\n", keyword.c_str(), path.c_str());
        ok = false;
      }
    }
    // readJobLine sees a read error as the end of the file, so only this check tells a cut-off job
    // from a complete one.
    if (std::ferror(f)) {
      std::fprintf(stderr, "spooler: unable to read job file '%s'\n", path.c_str());
      ok = false;
    }
    std::fclose(f);
    // A job that carries "terminate" needs no UIDs. After an earlier error this check is skipped.
    if (ok && !sawTerminate && (job.study.empty() || job.series.empty() || job.instance.empty())) {
      std::fprintf(stderr, "spooler: UIDs missing in job file '%s'\n", path.c_str());
      ok = false;
    }
  }
  terminate = sawTerminate;

  // Read once only: the file leaves the spool folder whatever became of the job.
  bool remove = disposal.deleteJobs || (disposal.alwaysDeleteTerminate && endsWithTerminate);
  // If the file cannot be moved it is deleted instead, so that it is not picked up again.
  if (!remove && std::rename(path.c_str(), renameTarget.c_str()) != 0) remove = true;
  // A file that cannot be removed makes the result false even when the job itself was read without
  // error.
  if (remove && std::remove(path.c_str()) != 0) {
    std::fprintf(stderr, "spooler: unable to delete job file '%s'\n", path.c_str());
    ok = false;
  }
  return ok;
}

}  // namespace nettool
