#pragma once
#include <QString>
#include <QStringList>

#include <optional>

namespace pdfprinter {

// What the backend runs for a job, from the registry.
struct BackendConfig {
  QString launcher;         // LantovaRun
  QStringList command;      // handed to it, one argument each
  QString noSessionFolder;  // where jobs go when nobody is at the screen
  bool portKnown = false;
};

// Reads the registry. The backend runs as root, so the file, the launcher and
// the command's program must lie in folders only root may change (see
// trusted.h), the programs named by their full paths; otherwise nullopt with
// the reason.
std::optional<BackendConfig> loadBackendConfig(const QString& path, QString* error);

// The CUPS backend: no argument lists the device; six or seven (job id, user,
// title, copies, options, [file]) hand the job to the launcher. Returns a CUPS
// backend status.
int runBackend(int argc, char** argv);

}  // namespace pdfprinter
