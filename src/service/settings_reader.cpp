#include "service/settings_reader.h"

#include "common/linefile.h"
#include "common/numbers.h"
#include "platform/system.h"
#include "service/settings_lines.h"

namespace service {
namespace {

// A number that could not be read leaves the target as it was, which is 0 for these fields in a
// fresh Settings.
void setInt32(std::int32_t& target, std::optional<std::int32_t> v) {
  if (v) target = *v;
}
void setInt16(std::int16_t& target, std::optional<std::int16_t> v) {
  if (v) target = *v;
}

namespace L = settings_line;

void applyLine(int n, const QString& line, Settings& s, SettingsReadEffects& fx, QChar group) {
  // Stays false for lines the table does not mark as Check, so a new flag needs that kind in the
  // table as well as a case here.
  const bool flag = settingsLine(n).kind == SettingsLineKind::Check && common::isFlagOn(line);
  switch (n) {
    case L::WindowWidth:
      setInt32(s.windowWidth, common::leadingInt32(line));
      // Made from the stored number, not from the line, so unreadable text shows the value that
      // stays in force.
      fx.widthCaption = QString::number(s.windowWidth);
      break;
    case L::WindowLevel:
      setInt32(s.windowLevel, common::leadingInt32(line));
      fx.levelCaption = QString::number(s.windowLevel);
      break;
    case L::LocalAeTitle: s.localAeTitle = line; break;
    case L::LocalIp: s.localIp = line; break;
    case L::Port:
      setInt32(s.port, common::strictInt32(line));
      // The raw text is kept even when it is no number, so that portSettingProblem can quote it.
      fx.portLine = line;
      break;
    case L::BlackBackground: s.blackBackground = flag; fx.blackIndicator = flag; break;
    case L::WindowAdjust:
      s.windowAdjust = flag;
      fx.widthLevelActive = flag;
      fx.stepButtonsVisible = flag;
      break;
    case L::MemoryCleaner:
      s.memoryCleaner = flag;
      // Works one way: a flag that is on requests nothing here.
      if (!flag) fx.timerGcOff = true;
      break;
    case L::SettingsPassword: s.settingsPassword = flag; fx.passwordIndicator = flag; break;
    case L::SaveImages: s.saveImages = flag; fx.saveIndicator = flag; break;
    case L::ImageFolder: s.imageFolder = line; fx.pathCaption = line; break;
    case L::DebugMode: s.debugMode = flag; fx.debugIndicator = flag; break;
    case L::CloseOnErrors: s.closeOnErrors = flag; fx.closeIndicator = flag; break;
    case L::CompensationControl:
      s.compensationControl = flag;
      if (!flag) fx.stepButtonsVisible = false;
      break;
    case L::PrintLut: s.printLut = flag; break;
    case L::ColorPrinting: s.colorPrinting = flag; break;
    case L::FooterOn: s.footerOn = flag; break;
    case L::FooterText: s.footerText = line; break;
    case L::PrinterAeTitle: s.printerAeTitle = line; break;
    case L::LogoOn: s.logoOn = flag; break;
    case L::LogoFile: s.logoFile = line; break;
    case L::Reserved22: break;
    case L::LogoPosition:
      // at(0) needs at least one character, so a blank line gives a null QChar.
      s.logoPosition = line.isEmpty() ? QChar() : line.at(0);
      s.logoPositionText = line;
      fx.positionCaption = QStringLiteral("Posição : ") + line;
      break;
    case L::FooterAlignment: s.footerAlignment = line; break;
    case L::Description: s.description = line; fx.descriptionCaption = line; break;
    case L::ProgramFile: s.programFile = line; break;
    case L::SupportProgramFile: s.supportProgramFile = line; break;
    case L::MemoryLimit: setInt32(s.memoryLimit, common::leadingInt32(line)); break;
    case L::MemoryLevel: setInt16(s.memoryLevel, common::leadingInt16(line)); break;
    case L::RestartDelay: setInt16(s.restartDelaySeconds, common::strictInt16(line)); break;
    case L::MemoryWatchdog:
      s.memoryWatchdog = flag;
      // Built here, with the limit as read so far (before it is raised to the minimum).
      fx.watchdogCaption =
          flag ? QStringLiteral("Limite para memória \\ Nivel : ") + groupedNumber(s.memoryLimit, group) +
                     QStringLiteral(" Bytes \\  ") + QString::number(s.memoryLevel)
               : QStringLiteral("Processo de memória e reinicialização = Desativado");
      break;
    case L::NoStatusToPeers: s.noStatusToPeers = flag; break;
    case L::ConvertToBmp: s.convertToBmp = flag; break;
    case L::HeaderOn: s.headerOn = flag; break;
    case L::HeaderText: s.headerText = line; break;
    case L::HeaderAlignment: s.headerAlignment = line; break;
    case L::FixedOrientation: s.fixedOrientation = flag; break;
    case L::FixedCopies: s.fixedCopies = flag; break;
    case L::Letterhead: s.letterhead = flag; break;
    case L::HeaderLines: setInt16(s.headerLines, common::strictInt16(line)); break;
    case L::FooterLines: setInt16(s.footerLines, common::strictInt16(line)); break;
    case L::LogoSizeMode: s.logoSizeMode = line; fx.logoSizeCaption = line; break;
    case L::LogEvents: s.logEvents = flag; break;
    case L::CheckPrinterEachJob: s.checkPrinterEachJob = flag; break;
    case L::RestartTime1On: case L::RestartTime2On: case L::RestartTime3On: case L::RestartTime4On:
      s.restartTimeOn[(n - L::RestartTime1On) / 2] = flag;
      break;
    case L::RestartTime1: case L::RestartTime2: case L::RestartTime3: case L::RestartTime4: {
      const int k = (n - L::RestartTime1) / 2;
      s.restartTime[k] = line;
      fx.timeCaption[k] = line;
      break;
    }
    case L::ScheduleOn: s.scheduleOn = flag; break;
    case L::UserCheck: s.userCheck = flag; break;
    case L::ServiceUser: s.serviceUser = line; break;
    case L::InvertedWidth: s.invertedWidth = flag; break;
    default: break;
  }
}

}  // namespace

// Sets only the fields named here; the others keep what the caller's Settings held. These values
// are separate from the table's designed lines, which give another AE title.
void applyMissingSettings(Settings& s, SettingsReadEffects& fx) {
  s.windowWidth = 0;
  s.windowLevel = 0;
  fx.widthCaption = QStringLiteral("0");
  fx.levelCaption = QStringLiteral("0");
  s.localAeTitle = QStringLiteral("RIREVODORIVA");
  s.localIp = QStringLiteral("127.0.0.1");
  s.port = 104;
  s.blackBackground = s.windowAdjust = s.memoryCleaner = s.settingsPassword = s.saveImages = false;
  s.debugMode = s.closeOnErrors = false;
  s.imageFolder = QStringLiteral("c:\\");
}

void applySettingsLines(const QStringList& lines, Settings& s, SettingsReadEffects& fx,
                        QChar groupSeparator) {
  // Lines after the last belong to no setting.
  for (int i = 0; i < lines.size() && i < settings_line::kCount; ++i)
    applyLine(i + 1, lines.at(i), s, fx, groupSeparator);
  // Counts the whole file, lines past 56 included, for the message of portSettingProblem.
  fx.lineCount = static_cast<int>(lines.size());
}

SettingsReadEffects readSettingsFile(const QString& folder, Settings& s, QChar groupSeparator) {
  SettingsReadEffects fx;
  const auto lines = common::readTrimmedLines(platform::programPath(folder, QStringLiteral("ctrl/dpconfig.ini")));
  // A file with no lines at all (cut off by a failed save) carries no settings:
  // the service starts on the defaults, as with no file, instead of on port 0.
  if (!lines || lines->isEmpty()) {
    applyMissingSettings(s, fx);
    return fx;
  }
  fx.fileFound = true;
  applySettingsLines(*lines, s, fx, groupSeparator);
  // Done after all lines, so a limit that is absent, unreadable or negative is raised too.
  if (s.memoryLimit < kMinimumMemoryLimit) s.memoryLimit = kMinimumMemoryLimit;
  return fx;
}

// Returns an empty text when the port is usable. A port line that could not be parsed shows up
// here because a fresh Settings still holds port 0.
QString portSettingProblem(const QString& folder, const Settings& s, const SettingsReadEffects& fx) {
  if (s.port >= 1 && s.port <= 65535) return {};
  const QString file = platform::programPath(folder, QStringLiteral("ctrl/dpconfig.ini"));
  if (!fx.portLine)
    return QStringLiteral("%1 has no line 5 (the listen port): it has %2 lines").arg(file).arg(fx.lineCount);
  // The line may be any bytes: show it short and printable.
  QString shown = fx.portLine->left(32);
  for (QChar& c : shown)
    if (!c.isPrint()) c = u'?';
  // Tests the original length, so a line of 40 characters shows its first 32 and then the dots.
  if (fx.portLine->size() > 32) shown += QStringLiteral("...");
  // The two-argument arg fills both places in one pass, so a "%2" inside the path is not taken for
  // a placeholder.
  return QStringLiteral("%1, line 5: \"%2\" is not a listen port (1 to 65535)").arg(file, shown);
}

QString readPrinterFile(const QString& folder, Settings& s) {
  const auto lines = common::readTrimmedLines(platform::programPath(folder, QStringLiteral("ctrl/dpconfigimp.ini")));
  s.printerFileFound = lines.has_value();
  if (lines && !lines->isEmpty()) s.printerAeTitle = lines->first();
  s.printerName = s.printerAeTitle;
  // An empty file names no printer: the box keeps showing "Default".
  if (!lines || lines->isEmpty()) return QStringLiteral("Default");
  return s.printerAeTitle;
}

// Zero gives an empty text, so the memory caption shows no figure for a limit of 0.
QString groupedNumber(std::int64_t value, QChar groupSeparator) {
  if (value == 0) return {};
  const bool negative = value < 0;
  QString digits = QString::number(negative ? -value : value);
  // Works from the right so that the positions still to come do not shift: 1234567 with '.'
  // becomes 1234.567 at i = 4, then 1.234.567 at i = 1.
  for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, groupSeparator);
  return negative ? QStringLiteral("-") + digits : digits;
}

// Depends on the header flag alone; the header's text and line count do not change it.
std::int16_t headerOffsetFor(const Settings& s) { return s.headerOn ? 250 : 0; }

}  // namespace service
