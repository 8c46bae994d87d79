#include "helpers/closer.h"

namespace helpers {

QString closerProgramName(CloserKind kind) {
  return kind == CloserKind::Mirrowen ? QStringLiteral("Mirrowen") : QStringLiteral("clear");
}

QString closerCaption(CloserKind kind) {
  return kind == CloserKind::Mirrowen ? QStringLiteral("Atualizando os processos...")
                                      : QStringLiteral("Fechando os processos...");
}

QString closerTarget(const QStringList& args) {
  const QString text = commandLineText(args);
  return text.isEmpty() ? QStringLiteral("calc.exe") : text;
}

namespace {

// A program's name without the ".exe" that the settings give it.
QString withoutExe(const QString& name) {
  static const QString exe = QStringLiteral(".exe");
  return name.size() > exe.size() && name.endsWith(exe, Qt::CaseInsensitive) ? name.chopped(exe.size()) : name;
}

bool sameName(const QString& a, const QString& b) {
  return withoutExe(a).compare(withoutExe(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

bool exePathMatches(const QString& exePath, const QString& target) {
  if (target.isEmpty() || exePath.isEmpty()) return false;
  // A target with a folder names one executable; a bare name is the whole
  // file name, never a part of one ("sh" is not "bash").
  if (target.contains(u'/')) return sameName(exePath, target);
  return sameName(exePath.mid(exePath.lastIndexOf(u'/') + 1), target);
}

CloserSelection selectProcesses(const std::vector<platform::ProcessInfo>& processes,
                                const QString& target, unsigned uid, std::int64_t selfPid) {
  CloserSelection out;
  for (const platform::ProcessInfo& p : processes) {
    if (p.uid != uid || !exePathMatches(p.exePath, target)) continue;
    if (p.pid == selfPid)
      out.self = true;
    else
      out.others.push_back(p);
  }
  return out;
}

CloserRun::CloserRun(CloserKind kind, const QStringList& args, const platform::Clock& clock,
                     Environment env)
    : kind_(kind), target_(closerTarget(args)), schedule_(clock, kTickMs), env_(std::move(env)) {}

void CloserRun::advance() {
  for (int due = schedule_.takeDue(); due > 0 && !finished_; --due) tick();
}

qint64 CloserRun::msUntilNextTick() const {
  return finished_ ? -1 : schedule_.msUntilNext();
}

void CloserRun::tick() {
  ++bars_;
  if (onBar_) onBar_(bars_);
  if (finished_) return;  // cancelled while the bar was painted
  if (bars_ == 1) {
    closeProcesses();
    if (finished_) return;
  }
  if (bars_ >= kBars) {
    if (kind_ == CloserKind::Mirrowen) restart();
    finished_ = true;
  }
}

void CloserRun::closeProcesses() {
  const CloserSelection sel = selectProcesses(env_.processes.list(), target_,
                                              env_.processes.selfUid(), env_.processes.selfPid());
  if (!sel.others.empty()) env_.processes.end(sel.others);
  if (sel.self) {
    endedItself_ = true;
    finished_ = true;
  }
}

void CloserRun::restart() {
  if (startNeighbour(env_.starter, env_.programFolder, target_, {}) >= 0) return;
  restartFailed_ = true;
  env_.messages.show(platform::MessageIcon::Critical, closerProgramName(kind_),
                     QStringLiteral("Erro ao tentar reiniciar o aplicativo !\r\nVerifique o objeto : ") +
                         env_.programFolder + u'/' + target_);
}

}  // namespace helpers
