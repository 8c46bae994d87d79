#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// Folder of the running executable; ctrl/, logs/ and the helpers live there.
// LUMIVAR_PROGRAM_DIR replaces it (tests lay out a program folder of their own).
QString programFolder();

// Joins the program folder and a relative path written with either separator
// ("ctrl\\dpconfig.ini" and "ctrl/dpconfig.ini" name the same file).
QString programPath(const QString& folder, const QString& relative);

// Name of the effective user, cut to 24 characters; the service-user setting is
// compared with this form.
QString currentUserName();
// The whole name of the effective user, uncut.
QString effectiveUserName();

// File name of the running executable, without folder ("Lumivar").
QString executableName();

// Previous-instance test: an exclusive lock on a file of the program folder,
// held for the life of the object. acquired() is false when another process of
// the same program folder holds it.
class InstanceLock {
 public:
  InstanceLock(const QString& folder, const QString& name);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  bool acquired() const { return fd_ >= 0; }
  // Not acquired because another process holds it (rather than because the
  // lock file could not be made).
  bool heldElsewhere() const { return heldElsewhere_; }

 private:
  int fd_ = -1;
  bool heldElsewhere_ = false;
};

// Settings name programs as "Kelbrun.exe"; on this system the program is the
// file "Kelbrun" of the program folder. Returns the path to start, or an empty
// text when no such program exists.
QString resolveProgram(const QString& folder, const QString& name);

// Starts a program detached with an argument vector (no shell). Returns the pid,
// or -1 when it could not be started.
std::int64_t startDetached(const QString& program, const QStringList& args,
                           const QString& workingDir = {});

// Processes of this machine as /proc shows them.
struct ProcessInfo {
  std::int64_t pid = 0;
  unsigned uid = 0;
  QString exePath;        // target of /proc/<pid>/exe; empty when unreadable
  std::uint64_t rssBytes = 0;
};
std::vector<ProcessInfo> listProcesses();

// Resident memory of this process.
std::uint64_t ownResidentBytes();

// Resident memory of one process; 0 when it is gone.
std::uint64_t residentBytesOfProcess(std::int64_t pid);

// Keeps the picture-sized buffers of printing in one heap that holds on to
// them. Every printed image goes through several buffers of megabytes: mapped
// afresh each time, or given back by a composer thread's own heap after each
// page, their page faults cost more than encoding the page (twice the time of
// the same page on the main thread). So every thread allocates from the main
// heap, and buffers of up to 16 MiB stay in it. Called first thing, before any
// thread starts.
void keepPictureBuffersInHeap();

// Gives the pages of freed memory that the heap keeps back to the system (it
// keeps the address space, so the next burst only faults them in again). For
// when the service is idle: a burst of pages would otherwise stay resident.
void giveFreedMemoryBack();

}  // namespace platform
