#pragma once
// The 56 lines of ctrl/dpconfig.ini: one value per line, its meaning given by
// its place alone. The service's reader, the settings form, the new instance
// and the tests all go by this one table. Header-only, so that a test of the
// built program can lay out a file without linking the service.
#include <QString>
#include <QStringList>
#include <array>

namespace service {

// Line numbers (1-based, as in the file) by what the line holds.
namespace settings_line {
enum Number : int {
  WindowWidth = 1, WindowLevel, LocalAeTitle, LocalIp, Port,
  BlackBackground, WindowAdjust, MemoryCleaner, SettingsPassword, SaveImages,
  ImageFolder, DebugMode, CloseOnErrors, CompensationControl, PrintLut,
  ColorPrinting, FooterOn, FooterText, PrinterAeTitle, LogoOn,
  LogoFile, Reserved22, LogoPosition, FooterAlignment, Description,
  ProgramFile, SupportProgramFile, MemoryLimit, MemoryLevel, RestartDelay,
  MemoryWatchdog, NoStatusToPeers, ConvertToBmp, HeaderOn, HeaderText,
  HeaderAlignment, FixedOrientation, FixedCopies, Letterhead, HeaderLines,
  FooterLines, LogoSizeMode, LogEvents, CheckPrinterEachJob, RestartTime1On,
  RestartTime1, RestartTime2On, RestartTime2, RestartTime3On, RestartTime3,
  RestartTime4On, RestartTime4, ScheduleOn, UserCheck, ServiceUser,
  InvertedWidth,
};
inline constexpr int kCount = InvertedWidth;
// Restart time k (0 to 3) and its on flag.
constexpr int restartTimeOn(int k) { return RestartTime1On + 2 * k; }
constexpr int restartTime(int k) { return RestartTime1 + 2 * k; }
}  // namespace settings_line

enum class SettingsLineKind {
  Text,         // text or combo box, written as it stands
  Check,        // "1" / "0"; read back by the leading-number rule
  Reserved,     // "Reservado" from the settings form, not read back by it
  ProgramFile,  // the running program's file name + ".exe"; read into executavel1
};

struct SettingsLine {
  int number;           // 1 to 56
  const char* control;  // the settings form's control that writes it; "" for none
  const char* designed; // what the line holds for the form as designed
  SettingsLineKind kind;
};

namespace detail {
using K = SettingsLineKind;
namespace L = settings_line;
inline constexpr std::array<SettingsLine, settings_line::kCount> kSettingsLines{{
    {L::WindowWidth, "LB_WID", "0", K::Text},
    {L::WindowLevel, "LB_LEV", "0", K::Text},
    {L::LocalAeTitle, "txt_aet_local", "QLPRINTER", K::Text},
    {L::LocalIp, "txt_ip_local", "127.0.0.1", K::Text},
    {L::Port, "txt_porta_local", "104", K::Text},
    {L::BlackBackground, "chk_backcolor", "0", K::Check},
    {L::WindowAdjust, "chk_habajust", "0", K::Check},
    {L::MemoryCleaner, "chk_improdape", "0", K::Check},
    {L::SettingsPassword, "chk_senha1", "0", K::Check},
    {L::SaveImages, "chk_gravarimg", "0", K::Check},
    {L::ImageFolder, "txt_localimg", "c:\\", K::Text},
    {L::DebugMode, "chk_logon", "0", K::Check},
    {L::CloseOnErrors, "chk_loggrav", "0", K::Check},
    {L::CompensationControl, "chk_contcomp", "0", K::Check},
    {L::PrintLut, "chk_lutadd", "0", K::Check},
    {L::ColorPrinting, "chk_ColorBasic", "0", K::Check},
    {L::FooterOn, "chk_rodape", "0", K::Check},
    {L::FooterText, "txt_rodape", "", K::Text},
    {L::PrinterAeTitle, "", "Reservado", K::Reserved},
    {L::LogoOn, "chk_logo", "0", K::Check},
    {L::LogoFile, "txt_logo", "Vazio", K::Text},
    {L::Reserved22, "", "Reservado", K::Reserved},
    {L::LogoPosition, "posicion", "Esquerdo", K::Text},
    {L::FooterAlignment, "cbo_posrodape", "Meio", K::Text},
    {L::Description, "txt_descricao", "", K::Text},
    {L::ProgramFile, "executavel1", "Lumivar.exe", K::ProgramFile},
    {L::SupportProgramFile, "executavel2", "Kelbrun.exe", K::Text},
    {L::MemoryLimit, "txt_menusolimite", "284000000", K::Text},
    {L::MemoryLevel, "txt_nivel", "9", K::Text},
    {L::RestartDelay, "txt_time2", "2", K::Text},
    {L::MemoryWatchdog, "chk_memativi", "0", K::Check},
    {L::NoStatusToPeers, "chk_status", "0", K::Check},
    {L::ConvertToBmp, "chk_bmp", "0", K::Check},
    {L::HeaderOn, "chk_inicio", "0", K::Check},
    {L::HeaderText, "txt_inicio", "", K::Text},
    {L::HeaderAlignment, "cbo_posinicio", "Meio", K::Text},
    {L::FixedOrientation, "chk_orientar", "0", K::Check},
    {L::FixedCopies, "chk_copias", "0", K::Check},
    {L::Letterhead, "Chk_papeltimbrado", "0", K::Check},
    {L::HeaderLines, "txt_tit", "0", K::Text},
    {L::FooterLines, "txt_rod", "0", K::Text},
    {L::LogoSizeMode, "cbo_dimensaologo", "Normal", K::Text},
    {L::LogEvents, "chk_logarevento", "0", K::Check},
    {L::CheckPrinterEachJob, "chk_validarimp", "0", K::Check},
    {L::RestartTime1On, "Chhora1", "0", K::Check},
    {L::RestartTime1, "hora1", "01:00:00", K::Text},
    {L::RestartTime2On, "Chhora2", "0", K::Check},
    {L::RestartTime2, "hora2", "10:00:00", K::Text},
    {L::RestartTime3On, "Chhora3", "0", K::Check},
    {L::RestartTime3, "hora3", "16:00:00", K::Text},
    {L::RestartTime4On, "Chhora4", "0", K::Check},
    {L::RestartTime4, "hora4", "19:00:00", K::Text},
    {L::ScheduleOn, "chk_ativaragenda", "0", K::Check},
    {L::UserCheck, "Chk_user", "0", K::Check},
    {L::ServiceUser, "txt_user", "", K::Text},
    {L::InvertedWidth, "chk_invert", "0", K::Check},
}};

constexpr bool inFileOrder() {
  for (std::size_t i = 0; i < kSettingsLines.size(); ++i)
    if (kSettingsLines[i].number != static_cast<int>(i) + 1) return false;
  return true;
}
static_assert(inFileOrder(), "the settings lines stand in the order of the file");
}  // namespace detail

// The 56 lines in the order of the file.
inline constexpr const std::array<SettingsLine, settings_line::kCount>& settingsLineTable() {
  return detail::kSettingsLines;
}
// Line n (1 to 56).
inline constexpr const SettingsLine& settingsLine(int n) { return detail::kSettingsLines[static_cast<std::size_t>(n - 1)]; }

// The file of the form as designed, its line 26 naming the shipped program.
inline QStringList designedSettingsLines() {
  QStringList lines;
  for (const SettingsLine& l : settingsLineTable()) lines << QString::fromUtf8(l.designed);
  return lines;
}

// Puts value on line n (1-based) of lines, padding a short list with blank lines.
inline void setSettingsLine(QStringList& lines, int n, const QString& value) {
  while (lines.size() < n) lines << QString();
  lines[n - 1] = value;
}

// Line n (1-based) of lines; blank past the end.
inline QString settingsLineOf(const QStringList& lines, int n) { return lines.value(n - 1); }

}  // namespace service
