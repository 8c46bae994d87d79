#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

namespace service {

// What the service starts outside itself: its neighbours in the program folder
// (reboot helper, process closer, memory cleaner) and the desktop's viewer for a
// folder or a file.
class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() = default;
  // name as the settings write it ("Kelbrun.exe"); false when the program is not
  // in the program folder or could not be started.
  virtual bool startNeighbour(const QString& name, const QStringList& args) = 0;
  // Whether startNeighbour would find the program (not whether it would start).
  virtual bool hasNeighbour(const QString& name) const = 0;
  virtual bool openInDesktop(const QString& path) = 0;
};

class SystemLauncher final : public ProgramLauncher {
 public:
  explicit SystemLauncher(QString programFolder) : folder_(std::move(programFolder)) {}
  bool startNeighbour(const QString& name, const QStringList& args) override;
  bool hasNeighbour(const QString& name) const override;
  bool openInDesktop(const QString& path) override;

 private:
  QString folder_;
};

// Records the starts; only the names in `present` start, unless they are
// `failing` too (there, but they do not start).
class RecordingLauncher final : public ProgramLauncher {
 public:
  struct Start {
    QString name;
    QStringList args;
  };
  bool startNeighbour(const QString& name, const QStringList& args) override {
    if (!present.contains(name) || failing.contains(name)) return false;
    started.push_back({name, args});
    return true;
  }
  bool hasNeighbour(const QString& name) const override { return present.contains(name); }
  bool openInDesktop(const QString& path) override {
    opened.push_back(path);
    return openSucceeds;
  }
  QSet<QString> present;
  QSet<QString> failing;
  bool openSucceeds = true;
  std::vector<Start> started;
  QStringList opened;
};

}  // namespace service
