#include "service/settings_reader.h"

#include "common/linefile.h"
#include "common/numbers.h"
#include "platform/system.h"

namespace service {
namespace {

void setInt32(std::int32_t& target, std::optional<std::int32_t> v) {
  if (v) target = *v;
}
void setInt16(std::int16_t& target, std::optional<std::int16_t> v) {
  if (v) target = *v;
}

void applyLine(int n, const QString& line, Settings& s, SettingsReadEffects& fx, QChar group) {
  const bool flag = common::isFlagOn(line);
  switch (n) {
    case 1:
      setInt32(s.windowWidth, common::leadingInt32(line));
      fx.widthCaption = QString::number(s.windowWidth);
      break;
    case 2:
      setInt32(s.windowLevel, common::leadingInt32(line));
      fx.levelCaption = QString::number(s.windowLevel);
      break;
    case 3: s.localAeTitle = line; break;
    case 4: s.localIp = line; break;
    case 5:
      setInt32(s.port, common::strictInt32(line));
      fx.portLine = line;
      break;
    case 6: s.blackBackground = flag; fx.blackIndicator = flag; break;
    case 7:
      s.windowAdjust = flag;
      fx.widthLevelActive = flag;
      fx.stepButtonsVisible = flag;
      break;
    case 8:
      s.memoryCleaner = flag;
      if (!flag) fx.timerGcOff = true;
      break;
    case 9: s.settingsPassword = flag; fx.passwordIndicator = flag; break;
    case 10: s.saveImages = flag; fx.saveIndicator = flag; break;
    case 11: s.imageFolder = line; fx.pathCaption = line; break;
    case 12: s.debugMode = flag; fx.debugIndicator = flag; break;
    case 13: s.closeOnErrors = flag; fx.closeIndicator = flag; break;
    case 14:
      s.compensationControl = flag;
      if (!flag) fx.stepButtonsVisible = false;
      break;
    case 15: s.printLut = flag; break;
    case 16: s.colorPrinting = flag; break;
    case 17: s.footerOn = flag; break;
    case 18: s.footerText = line; break;
    case 19: s.printerAeTitle = line; break;
    case 20: s.logoOn = flag; break;
    case 21: s.logoFile = line; break;
    case 22: break;
    case 23:
      s.logoPosition = line.isEmpty() ? QChar() : line.at(0);
      s.logoPositionText = line;
      fx.positionCaption = QStringLiteral("Posição : ") + line;
      break;
    case 24: s.footerAlignment = line; break;
    case 25: s.description = line; fx.descriptionCaption = line; break;
    case 26: s.programFile = line; break;
    case 27: s.supportProgramFile = line; break;
    case 28: setInt32(s.memoryLimit, common::leadingInt32(line)); break;
    case 29: setInt16(s.memoryLevel, common::leadingInt16(line)); break;
    case 30: setInt16(s.restartDelaySeconds, common::strictInt16(line)); break;
    case 31:
      s.memoryWatchdog = flag;
      // Built here, with the limit as read so far (before it is raised to the minimum).
      fx.watchdogCaption =
          flag ? QStringLiteral("Limite para memória \\ Nivel : ") + groupedNumber(s.memoryLimit, group) +
                     QStringLiteral(" Bytes \\  ") + QString::number(s.memoryLevel)
               : QStringLiteral("Processo de memória e reinicialização = Desativado");
      break;
    case 32: s.noStatusToPeers = flag; break;
    case 33: s.convertToBmp = flag; break;
    case 34: s.headerOn = flag; break;
    case 35: s.headerText = line; break;
    case 36: s.headerAlignment = line; break;
    case 37: s.fixedOrientation = flag; break;
    case 38: s.fixedCopies = flag; break;
    case 39: s.letterhead = flag; break;
    case 40: setInt16(s.headerLines, common::strictInt16(line)); break;
    case 41: setInt16(s.footerLines, common::strictInt16(line)); break;
    case 42: s.logoSizeMode = line; fx.logoSizeCaption = line; break;
    case 43: s.logEvents = flag; break;
    case 44: s.checkPrinterEachJob = flag; break;
    case 45: case 47: case 49: case 51: s.restartTimeOn[(n - 45) / 2] = flag; break;
    case 46: case 48: case 50: case 52: {
      const int k = (n - 46) / 2;
      s.restartTime[k] = line;
      fx.timeCaption[k] = line;
      break;
    }
    case 53: s.scheduleOn = flag; break;
    case 54: s.userCheck = flag; break;
    case 55: s.serviceUser = line; break;
    case 56: s.invertedWidth = flag; break;
    default: break;  // lines after 56 belong to no setting
  }
}

}  // namespace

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
  for (int i = 0; i < lines.size(); ++i) applyLine(i + 1, lines.at(i), s, fx, groupSeparator);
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
  if (s.memoryLimit < kMinimumMemoryLimit) s.memoryLimit = kMinimumMemoryLimit;
  return fx;
}

QString portSettingProblem(const QString& folder, const Settings& s, const SettingsReadEffects& fx) {
  if (s.port >= 1 && s.port <= 65535) return {};
  const QString file = platform::programPath(folder, QStringLiteral("ctrl/dpconfig.ini"));
  if (!fx.portLine)
    return QStringLiteral("%1 has no line 5 (the listen port): it has %2 lines").arg(file).arg(fx.lineCount);
  // The line may be any bytes: show it short and printable.
  QString shown = fx.portLine->left(32);
  for (QChar& c : shown)
    if (!c.isPrint()) c = u'?';
  if (fx.portLine->size() > 32) shown += QStringLiteral("...");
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

QString groupedNumber(std::int64_t value, QChar groupSeparator) {
  if (value == 0) return {};
  const bool negative = value < 0;
  QString digits = QString::number(negative ? -value : value);
  for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, groupSeparator);
  return negative ? QStringLiteral("-") + digits : digits;
}

std::int16_t headerOffsetFor(const Settings& s) { return s.headerOn ? 250 : 0; }

}  // namespace service
