#pragma once
#include <QString>
#include <QStringList>

#include <optional>

namespace pdfprinter {

// What the backend runs for a job, from the registry.
struct BackendConfig {
  QString launcher;     // LantovaRun
  QStringList command;  // handed to it, one argument each
  bool portKnown = false;
};

// Reads the registry. The backend runs as root, so the file and the programs
// it names must belong to root (or to the running user) and be writable by
// nobody else; otherwise nullopt with the reason.
std::optional<BackendConfig> loadBackendConfig(const QString& path, QString* error);

// The CUPS backend: no argument lists the device; six or seven (job id, user,
// title, copies, options, [file]) hand the job to the launcher. Returns a CUPS
// backend status.
int runBackend(int argc, char** argv);

}  // namespace pdfprinter
