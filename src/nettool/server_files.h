#pragma once
// The storage server's file names, sub-directories, renames and outside
// commands: everything a peer's values reach, kept apart from the network code.

#include <string>
#include <vector>

namespace nettool {

// A moment, as the file names need it.
struct Stamp {
  unsigned year, month, day, hour, minute, second, millisecond;
};
Stamp currentStamp();
std::string stampText(const Stamp& s);  // "%04u%02u%02u%02u%02u%02u%03u"

// True when a peer's value may stand as one path component: not empty, none of
// < > : * ? | nor a separator, no "..", no control character.
bool safePathValue(const std::string& value);

enum class NameForm { Uid, Unique, Time };

struct FileName {
  std::string path;      // where the object is written first
  std::string namePart;  // used by the sub-directory filing
};

// The first name of a received object. timeCounter and lastWritten carry the
// serial of time names across objects.
FileName objectFileName(NameForm form, const std::string& dir, const std::string& modality,
                        const std::string& instanceUid, const std::string& extension, const Stamp& now,
                        int& timeCounter, const std::string& lastWritten);

// "dir/modality/date/patient" with unsafe or empty values replaced.
struct SubdirPath {
  std::vector<std::string> levels;  // each directory to create, in order
  std::string file;                 // the object's new path
};
SubdirPath subdirPath(const std::string& dir, const std::string& modality, const std::string& studyDate,
                      const std::string& patientId, const std::string& namePart, const std::string& extension);

// Every occurrence, searching on after each inserted substitute.
std::string substitutePlaceholder(std::string text, const std::string& pattern, const std::string& substitute);

// All patterns in one pass over the text: a substitute is never searched again, so
// a peer's value that holds a placeholder comes out as it was sent.
std::string substitutePlaceholders(const std::string& text,
                                   const std::vector<std::pair<std::string, std::string>>& substitutes);

// The command's program and arguments, split once (blanks separate, double or
// single quotes group and are removed).
std::vector<std::string> splitCommand(const std::string& command);
// Substitutes into each argument; a substitute never splits or joins arguments.
std::vector<std::string> commandArguments(const std::string& command,
                                          const std::vector<std::pair<std::string, std::string>>& substitutes);

// Starts the program with those arguments, no shell, no inherited descriptors.
// False when it could not be started. With wait, returns after it ended.
bool startCommandProcess(const std::vector<std::string>& argv, bool wait);

// A UID as the standard has it: 1 to 64 characters, digits in dot-separated
// components, none of them empty.
bool validUid(const std::string& uid);

// A free name beside the target, for writing before the move; "" when none is found.
std::string partialFileBeside(const std::string& target);

// Moves a file unless the target exists: an object already filed there stays.
bool moveWithoutReplacing(const std::string& from, const std::string& to);

// Unnamed files, already filled to an expected size on a thread of their own,
// that the next object is written over: filling new pages of the page cache is
// most of a file write, and the reception waits for the write. Only an object
// written whole gets a name (linkUnnamed); a spare left over vanishes with the
// process.
struct SpareFile {
  int fd = -1;
  long long size = 0;
};
// The spare ready for this folder, if any (the caller then owns its descriptor);
// a spare of another folder is dropped.
SpareFile takeSpareFile(const std::string& dir);
// Asks for a spare of that size in that folder, unless one is ready or on its way.
void prepareSpareFile(const std::string& dir, long long size);
// Gives the unnamed file its name unless the name exists. False with errno set.
bool linkUnnamed(int fd, const std::string& target);

// New name of one study file: two letters of its modality and the counter.
std::string renamedStudyFile(const std::string& name, bool timeNames, int counter);

}  // namespace nettool
