#include "helpers/reboot.h"

#include "common/launchword.h"
#include "common/linefile.h"
#include "common/numbers.h"
#include "platform/system.h"

namespace helpers {
namespace {

QString lineAt(const QStringList& lines, int number) {
  return number <= lines.size() ? lines.at(number - 1) : QString();
}

}  // namespace

QString RebootSettings::addressText() const { return ipAddress + QStringLiteral(" \\ ") + port; }

RebootSettings readRebootSettings(const QString& programFolder) {
  RebootSettings s;
  const QString path = platform::programPath(programFolder, QStringLiteral("ctrl/dpconfig.ini"));
  // A file that cannot be read counts as missing: the defaults still bring the
  // service back, empty values would not.
  const auto lines = common::readTrimmedLines(path);
  if (!lines) {
    s.aeTitle = QStringLiteral("KVPRINTER");
    s.ipAddress = QStringLiteral("127.0.0.1");
    s.port = QStringLiteral("104");
    s.program = QStringLiteral("Lumivar.exe");
    return s;
  }
  s.aeTitle = lineAt(*lines, 3);
  s.ipAddress = lineAt(*lines, 4);
  s.port = lineAt(*lines, 5);
  s.description = lineAt(*lines, 25);
  s.program = lineAt(*lines, 26);
  // A value that does not fit the 16-bit wait is dropped like an unreadable one.
  s.waitSeconds = common::leadingInt16(lineAt(*lines, 30)).value_or(0);
  if (s.waitSeconds == 0) s.waitSeconds = 5;
  return s;
}

bool isLaunchCommandLine(const QStringList& args) {
  return commandLineText(args) == common::launchWord();
}

RebootRun::RebootRun(const QStringList& args, const QString& programFolder,
                     const platform::Clock& clock, ProgramStarter& starter,
                     platform::Messages& messages)
    : args_(args),
      folder_(programFolder),
      settings_(readRebootSettings(programFolder)),
      schedule_(clock, kTickMs),
      starter_(starter),
      messages_(messages) {}

void RebootRun::activate() {
  if (finished_ || isLaunchCommandLine(args_)) return;
  refused_ = true;
  finished_ = true;
  messages_.show(platform::MessageIcon::Critical, QString::fromLatin1(kTitle),
                 QStringLiteral("Não é possível rodar esta aplicação diretamente..."));
}

void RebootRun::advance() {
  for (int due = schedule_.takeDue(); due > 0 && !finished_; --due) {
    ++elapsed_;
    if (onTick_) onTick_(elapsed_);
    if (elapsed_ < settings_.waitSeconds) continue;
    finished_ = true;
    startMainProgram();
  }
}

qint64 RebootRun::msUntilNextTick() const { return finished_ ? -1 : schedule_.msUntilNext(); }

void RebootRun::startMainProgram() {
  if (startNeighbour(starter_, folder_, settings_.program, {common::launchWord()}) >= 0) return;
  startFailed_ = true;
  const QString& exe = settings_.program;
  messages_.show(platform::MessageIcon::Exclamation, QString::fromLatin1(kTitle),
                 QStringLiteral("O aplicativo principal ") + exe +
                     QStringLiteral(" não esta disponível ou foi danificado! \r\n"
                                    "Verifique na pasta de origem do aplicativo se o arquivo esta ausente,\r\n"
                                    "Processo : Acesso ao módulo principal [ ") +
                     exe + QStringLiteral(" ]..."));
}

}  // namespace helpers
