#pragma once
// A second server instance in a program folder of its own: the checks, the
// folders, the copies, its settings files and its desktop launcher. No widgets.
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/messages.h"
#include "service/settings_lines.h"

namespace service {

// Trims, then turns every blank, "?", "\", ":", "/" and "'" into ".".
QString CleanFileName(const QString& name);

// What the new instance is made from: the running program's folder and the
// settings form's values now.
struct InstanceSource {
  QString programDir;          // the running program's folder
  QStringList lines;           // settings lines 1..56 as the form holds them
  QStringList printers;        // "Default" first, then the machine's printers; empty: asked of the machine
  QString aeTitle() const { return settingsLineOf(lines, settings_line::LocalAeTitle); }
  QString port() const { return settingsLineOf(lines, settings_line::Port); }
  QString executable() const { return settingsLineOf(lines, settings_line::ProgramFile); }
  // Reads ctrl/dpconfig.ini of `programDir` (missing lines empty).
  static InstanceSource fromProgramDir(const QString& programDir);
};

// The new instance as the user typed it.
struct InstanceRequest {
  QString folderName;   // txt_pasta, also the new program file name
  QString description;  // txt_descricao; "" becomes the program title
  QString aeTitle;
  QString port;
  QString printer;
};

// Where a check stopped, so the form can put the focus back.
enum class InstanceField { None, Folder, Description, AeTitle, Port, Printer };

struct InstanceResult {
  bool ok = false;
  InstanceField focus = InstanceField::None;
  QString newFolder;
  QString description;  // after the empty-description rule
};

class NewInstance {
 public:
  NewInstance(const InstanceSource& source, platform::Messages& messages);

  // The name the form proposes: the program file without ".exe" and "_001".
  QString proposedName() const;
  // The new folder for a name: beside the running program's folder.
  QString folderFor(const QString& name) const;

  // Checks, creates the folder and its sub-folders, copies the files and writes
  // the settings files. Never overwrites: an existing target is refused, as is a
  // target inside the running program's folder. Every failure is shown through
  // the messages seam and gives ok == false.
  InstanceResult create(const InstanceRequest& request);

  // Writes the desktop launcher for a created instance (XDG_DESKTOP_DIR or
  // ~/Desktop) and shows the outcome; false on failure.
  bool createLauncher(const QString& newFolder, const QString& name);
  // The user's desktop folder: XDG_DESKTOP_DIR, the user's folder table
  // (user-dirs.dirs), else ~/Desktop; "" when no home is known.
  static QString desktopFolder();

  // The files copied from ctrl/ and from the program folder, in order.
  static const QStringList& ctrlFiles();
  static const QStringList& programFiles();

 private:
  bool copy(const QString& from, const QString& to);
  bool writeSettings(const QString& settingsPath, const QString& printerPath,
                     const InstanceRequest& request);
  InstanceSource source_;
  platform::Messages& messages_;
};

}  // namespace service
