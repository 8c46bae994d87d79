/*
 * Loads, edits, checks and writes the settings kept in two files under ctrl/. Values are held by
 * control name, and settingsLineTable() ties those names to line positions, so defaults, loading
 * and writing walk the same table. open() reads both files, and the handlers then change values in
 * memory. save() runs the checks, the password step and the file writing in that order, and goes
 * on to the restart only when all three succeed. A failed check returns the name of the control
 * concerned, or an empty name.
 */
#include "service/config_form.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>

#include "common/codepage.h"
#include "common/linefile.h"
#include "common/numbers.h"
#include "platform/system.h"
#include "service/product.h"
#include "service/rebootlog.h"
#include "service/settings_password.h"

namespace service {

namespace {

using K = SettingsLineKind;

// Marks "no logo" in txt_logo; logoChosen() stores it and logoPreview() compares with it, so both
// need the same spelling.
const QString kVazio = QStringLiteral("Vazio");
const QString kInstanceNotice =
    QString::fromUtf8("Atenção : Deixe todos os itens pré-configurados antes de criar uma nova instância !!!");

QString settingsPath(const QString& folder) {
  return platform::programPath(folder, QStringLiteral("ctrl/dpconfig.ini"));
}
QString printerPath(const QString& folder) {
  return platform::programPath(folder, QStringLiteral("ctrl/dpconfigimp.ini"));
}

// Lines 1 and 2 come back as the number they read as: "0012" as "12", a word as "0".
QString normalisedNumber(const QString& line) {
  const double v = common::leadingNumber(line);
  if (v == static_cast<double>(static_cast<long long>(v))) return QString::number(static_cast<long long>(v));
  // Reached for fractions: 12.5 stays "12.5", as the 'g' format adds no trailing zeros.
  return QString::number(v, 'g', 15);
}

// Bounds that leaveBox() pulls a number back to; both ends are allowed values.
struct Range {
  const char* control;
  double low, high;
};
constexpr Range kRanges[] = {
    {"txt_menusolimite", 20000000, 1000000000},
    {"txt_nivel", 5, 50},
    {"txt_time2", 1, 10},
};

// Through long long, 1000000000 prints in full; QString::number() on the double would give
// "1e+09".
QString wholeText(double v) { return QString::number(static_cast<long long>(v)); }

}  // namespace

// The state of a form before any file is read; the constructor starts from it. Reserved rows are
// left out because they have no value to edit.
ConfigValues designedConfigValues() {
  ConfigValues v;
  for (const SettingsLine& l : settingsLineTable()) {
    if (l.kind == K::Check) v.setChecked(QString::fromLatin1(l.control), false);
    if (l.kind == K::Text || l.kind == K::ProgramFile)
      v.setText(QString::fromLatin1(l.control), QString::fromUtf8(l.designed));
  }
  // The printer choice is set apart from the table loop, as it is stored in the second file.
  v.setText(QStringLiteral("AETPTRINTER(0)"), QStringLiteral("Default"));
  return v;
}

// A control without fixed choices gets an empty list.
QStringList configComboEntries(const QString& control) {
  if (control == u"posicion" || control == u"cbo_posrodape" || control == u"cbo_posinicio")
    return {QStringLiteral("Esquerdo"), QStringLiteral("Meio"), QStringLiteral("Direito")};
  if (control == u"cbo_dimensaologo") {
    QStringList e{QStringLiteral("Normal")};
    // Adds five entries after "Normal"; the first reads "Dividir \2 aumentando a DPI".
    for (int d = 2; d <= 6; ++d) e << QStringLiteral("Dividir \\%1 aumentando a DPI").arg(d);
    return e;
  }
  return {};
}

// Gives one line for each table row, in table order. loadSettings() finds a value by its position
// alone, so an empty value must still take up its line. The program file line comes from the
// caller: writeFiles() passes programFile(), currentLines() the text of executavel1.
QStringList configFileLines(const ConfigValues& values, const QString& programFileLine) {
  QStringList lines;
  for (const SettingsLine& l : settingsLineTable()) {
    const QString control = QString::fromLatin1(l.control);
    QString line;
    switch (l.kind) {
      case K::Text: line = values.text(control); break;
      case K::Check: line = values.checked(control) ? QStringLiteral("1") : QStringLiteral("0"); break;
      case K::Reserved: line = QString::fromLatin1(l.designed); break;
      case K::ProgramFile: line = programFileLine; break;
    }
    // A line break left inside a value would shift the lines after it, and they would load into
    // the wrong controls.
    lines << singleLine(line);
  }
  return lines;
}

QString singleLine(QString value) {
  // The pair goes first so that it becomes one space; replaced singly, its two characters would
  // leave two.
  value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  value.replace(u'\r', u' ');
  value.replace(u'\n', u' ');
  return value;
}

QString defaultFooterText() {
  return QString::fromUtf8("Impressão somente para fins de documentação.");
}

QString defaultHeaderText() {
  return QString::fromUtf8(
      "A impressão em papel reduz o impacto ambiental reforçando o nosso comprometimento com a sustentabilidade.");
}

QString aeTitleProblem(const QString& aeTitle) {
  // What a peer can call: at most 16 characters of the DICOM default repertoire,
  // no backslash, not blanks alone; blanks at the ends are lost when it is read.
  if (aeTitle.trimmed().isEmpty()) return QString::fromUtf8("O AET não pode ser formado só por espaços.");
  // Comes after the test for blanks alone, which would otherwise get this less fitting message.
  // Blanks inside the name, as in "SALA 1", pass.
  if (aeTitle.trimmed() != aeTitle) return QString::fromUtf8("O AET não pode começar nem terminar com espaços.");
  if (aeTitle.size() > 16) return QString::fromUtf8("O AET pode ter no máximo 16 caracteres.");
  for (const QChar c : aeTitle)
    if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == u'\\')
      return QString::fromUtf8("O AET aceita somente letras, números e sinais simples (sem \\).");
  return {};
}

QString ipAddressProblem(const QString& ip) {
  const QString why = QString::fromUtf8("Informe um endereço IP no formato 127.0.0.1.");
  const QStringList parts = ip.split(u'.');
  if (parts.size() != 4) return why;
  for (const QString& p : parts) {
    // An empty part comes from a doubled or trailing dot, as in "10..0.1". At most three digits go
    // on to toInt(), so it cannot overflow.
    if (p.isEmpty() || p.size() > 3) return why;
    for (const QChar c : p)
      if (c < u'0' || c > u'9') return why;
    if (p.toInt() > 255) return why;
  }
  return {};
}

QString portProblem(const QString& port) {
  const auto v = common::strictInt32(port);
  // The comparison with the trimmed text refuses blanks around the number, whether or not the
  // parser accepts them.
  if (!v || *v < 1 || *v > 65535 || port.trimmed() != port)
    return QString::fromUtf8("A porta deve ser um número de 1 a 65535.");
  return {};
}

// Empty when the text fits code page 1252; otherwise the message lists the characters that do not.
QString unsavableTextMessage(const QString& caption, const QString& text) {
  const QString outside = common::outsideCp1252(text);
  if (outside.isEmpty()) return {};
  QStringList shown;
  // Goes by code points and not by QChar, so a character made of a surrogate pair, such as an
  // emoji, is shown whole.
  for (const char32_t cp : outside.toUcs4()) shown << QString::fromUcs4(&cp, 1);
  return QString::fromUtf8("Obs : O campo \"%1\" tem caracteres que não podem ser gravados: %2\r\n"
                           "Use somente letras, números e sinais do português.")
      .arg(caption, shown.join(u' '));
}

// The table is built on the first call and kept. A control without a row is returned under its own
// name, so a message still names something.
QString configFieldCaption(const QString& control) {
  static const QMap<QString, QString> captions = [] {
    const std::pair<const char*, const char*> rows[] = {
        {"LB_WID", "W."},
        {"LB_LEV", "L."},
        {"txt_aet_local", "AET"},
        {"txt_ip_local", "IP"},
        {"txt_porta_local", "Porta"},
        {"txt_localimg", "Local"},
        {"txt_rodape", "Rodapé"},
        {"txt_logo", "Logo"},
        {"posicion", "Posição do logotipo"},
        {"cbo_posrodape", "Posição do rodapé"},
        {"txt_descricao", "Descrição"},
        {"executavel2", "Executavel de apoio"},
        {"txt_menusolimite", "Limite em Bytes"},
        {"txt_nivel", "Tempo de verificação de serviço realizado"},
        {"txt_time2", "Tempo de verificação de retorno da reinicialização do processo"},
        {"txt_inicio", "Texto inicial (Cabeçalho)"},
        {"cbo_posinicio", "Posição do cabeçalho"},
        {"txt_tit", "Titulo (Linhas)"},
        {"txt_rod", "Rodapé (Linhas)"},
        {"cbo_dimensaologo", "Compensação (Dimensão)"},
        {"hora1", "Agendamento 1"},
        {"hora2", "Agendamento 2"},
        {"hora3", "Agendamento 3"},
        {"hora4", "Agendamento 4"},
        {"txt_user", "Usuário"},
        {"AETPTRINTER(0)", "Impressora"},
    };
    QMap<QString, QString> m;
    for (const auto& [control, caption] : rows) m.insert(QString::fromLatin1(control), QString::fromUtf8(caption));
    return m;
  }();
  return captions.value(control, control);
}

// A name of 25 characters or more gives an empty text, unlike platform::currentUserName(), which
// cuts it to 24.
QString formUserName(const QString& loginName) { return loginName.size() > 24 ? QString() : loginName; }

// Used by frameworkCheck() when the environment brings no test of its own. It looks for the
// commands on the search path and starts neither.
bool dotNetRuntimeFound() {
  return !QStandardPaths::findExecutable(QStringLiteral("mono")).isEmpty() ||
         !QStandardPaths::findExecutable(QStringLiteral("dotnet")).isEmpty();
}

ConfigForm::ConfigForm(ConfigFormEnv env) : values(designedConfigValues()), env_(std::move(env)) {}

void ConfigForm::open() {
  // Cleared before loadSettings(), which may set it again from the memory cleaner's line.
  frameworkChecked = false;
  printerEntries = QStringList{QStringLiteral("Default")} + env_.printers;
  loadSettings();
  loadPrinter();
  const QString choice = values.text(QStringLiteral("AETPTRINTER(0)"));
  // False when the stored name matches none of the printers, upper and lower case aside. "Default"
  // counts as found without being in env_.printers.
  printerFound = choice.compare(QStringLiteral("DEFAULT"), Qt::CaseInsensitive) == 0 ||
                 env_.printers.contains(choice, Qt::CaseInsensitive);
}

// Returns false when the settings file could not be read, and true once its lines have been
// applied.
bool ConfigForm::loadSettings() {
  const std::optional<QStringList> lines = common::readTrimmedLines(settingsPath(env_.programFolder));
  if (!lines) {
    // No file: the lines up to the closing flag take their designed values,
    // every other control keeps the value it has.
    for (const SettingsLine& l : settingsLineTable()) {
      // The break relies on the table rows being in ascending line number.
      if (l.number > settings_line::CloseOnErrors) break;
      const QString control = QString::fromLatin1(l.control);
      if (l.kind == K::Check) values.setChecked(control, false);
      if (l.kind == K::Text) values.setText(control, QString::fromUtf8(l.designed));
    }
    return false;
  }
  // Lines are matched by position: a short file leaves the later controls as they are, and lines
  // beyond kCount are ignored.
  for (int i = 0; i < lines->size() && i < settings_line::kCount; ++i) {
    const SettingsLine& l = settingsLine(i + 1);
    const QString control = QString::fromLatin1(l.control);
    const QString& line = lines->at(i);
    switch (l.kind) {
      case K::Reserved: break;
      case K::ProgramFile: values.setText(control, line); break;
      case K::Check:
        values.setChecked(control, common::isFlagOn(line));
        // setChecked() is followed by the same rule as a change in the form, so a loaded
        // chk_memativi also clears chk_improdape.
        checkChanged(control);
        break;
      case K::Text:
        values.setText(control, l.number <= settings_line::WindowLevel ? normalisedNumber(line) : line);
        break;
    }
    // A cleaner already switched on in the file counts as checked; otherwise saving such a file
    // would stop at the framework reminder in runChecks().
    if (l.number == settings_line::MemoryCleaner) frameworkChecked = common::isFlagOn(line);
  }
  // Enabling rules at the end of the load.
  if (!values.checked(QStringLiteral("chk_ativaragenda")))
    for (int k = 1; k <= 4; ++k) values.setChecked(QStringLiteral("Chhora%1").arg(k), false);
  // Not reached without a settings file, in which case the flag keeps its earlier value.
  instanceButtonVisible =
      values.text(QStringLiteral("executavel1")).compare(QStringLiteral("Lumivar.EXE"), Qt::CaseInsensitive) == 0;
  return true;
}

// Only the first line counts. A missing file means "Default", while a file without lines leaves
// the value alone.
void ConfigForm::loadPrinter() {
  const std::optional<QStringList> lines = common::readTrimmedLines(printerPath(env_.programFolder));
  if (!lines) {
    values.setText(QStringLiteral("AETPTRINTER(0)"), QStringLiteral("Default"));
    return;
  }
  if (!lines->isEmpty()) values.setText(QStringLiteral("AETPTRINTER(0)"), lines->first());
}

// Worked out from the checks on each call, so there is no stored state to keep in step. Controls
// without a rule are enabled.
bool ConfigForm::isEnabled(const QString& control) const {
  static const QStringList schedule{QStringLiteral("Chhora1"),  QStringLiteral("Chhora2"),  QStringLiteral("Chhora3"),
                                    QStringLiteral("Chhora4"),  QStringLiteral("Command5"), QStringLiteral("Command7"),
                                    QStringLiteral("Command8"), QStringLiteral("Command9")};
  if (schedule.contains(control)) return values.checked(QStringLiteral("chk_ativaragenda"));
  if (control == u"Command6" || control == u"Command11") return values.checked(QStringLiteral("chk_improdape"));
  if (control == u"chk_improdape") return !values.checked(QStringLiteral("chk_memativi"));
  return true;
}

// Acts in one direction: switching chk_memativi on clears chk_improdape, and isEnabled() then
// keeps chk_improdape disabled until chk_memativi is off.
void ConfigForm::checkChanged(const QString& control) {
  // The memory-limit restart and the memory cleaner are never on together.
  if (control == u"chk_memativi" && values.checked(control)) values.setChecked(QStringLiteral("chk_improdape"), false);
}

// Pulls a number back into its range: "12" in txt_time2 becomes "10", and a word, which reads as
// 0, becomes "1". Text already within the range is not rewritten, and controls without a row in
// kRanges are left alone.
void ConfigForm::leaveBox(const QString& control) {
  for (const Range& r : kRanges) {
    const QString name = QString::fromLatin1(r.control);
    if (name != control) continue;
    const double v = common::leadingNumber(values.text(name));
    if (v < r.low) values.setText(name, wholeText(r.low));
    if (v > r.high) values.setText(name, wholeText(r.high));
  }
}

// The button's name decides everything: the ending "_mais" steps up and any other down, the
// beginning "tit" picks txt_tit and any other txt_rod.
void ConfigForm::lineCountButton(const QString& button) {
  const bool up = button.endsWith(QStringLiteral("_mais"));
  const QString box = button.startsWith(QStringLiteral("tit")) ? QStringLiteral("txt_tit") : QStringLiteral("txt_rod");
  bool ok = false;
  // Reading and writing use the same locale, so with a decimal comma "2,5" steps up to "3,5".
  const double v = env_.locale.toDouble(values.text(box).trimmed(), &ok);
  if (!ok) return;  // not a number: the box stays as it is
  const double stepped = v + (up ? 1 : -1);
  QString text = env_.locale.toString(stepped, 'g', 15);
  // Each direction tests its own bound: up from 10 gives 11 and is set to "10", down from 0 gives
  // -1 and is set to "0".
  if (up && stepped > 10) text = QStringLiteral("10");
  if (!up && stepped < 0) text = QStringLiteral("0");
  values.setText(box, text);
}

// The three numbers lie within their rows of kRanges, so leaving the boxes does not change them.
void ConfigForm::serviceProcessDefaults() {
  values.setText(QStringLiteral("txt_menusolimite"), QStringLiteral("284000000"));
  values.setText(QStringLiteral("txt_time2"), QStringLiteral("2"));
  values.setText(QStringLiteral("txt_nivel"), QStringLiteral("9"));
  values.setText(QStringLiteral("executavel1"), programFile());
  values.setText(QStringLiteral("executavel2"), QStringLiteral("Kelbrun.exe"));
}

void ConfigForm::warningDefaults() {
  values.setChecked(QStringLiteral("chk_logon"), false);
  values.setChecked(QStringLiteral("chk_loggrav"), true);
  values.setChecked(QStringLiteral("chk_validarimp"), false);
}

void ConfigForm::captureWidthLevel(const QString& width, const QString& level) {
  values.setText(QStringLiteral("LB_WID"), width);
  values.setText(QStringLiteral("LB_LEV"), level);
}

void ConfigForm::useCurrentUser() {
  // Without a loginName function the box is emptied, as it is for a name too long for
  // formUserName().
  values.setText(QStringLiteral("txt_user"), formUserName(env_.loginName ? env_.loginName() : QString()));
}

void ConfigForm::showCurrentUser() {
  env_.messages.show(platform::MessageIcon::None, programTitle(),
                     QString::fromUtf8("Usuário atual : ") + formUserName(env_.loginName ? env_.loginName() : QString()));
}

void ConfigForm::frameworkCheck() {
  // Set before the result is known: even a framework that was not found lets the next save pass
  // the reminder in runChecks().
  frameworkChecked = true;
  const bool found = env_.frameworkFound ? env_.frameworkFound() : dotNetRuntimeFound();
  if (found) {
    env_.messages.show(platform::MessageIcon::Information, programTitle(),
                       QString::fromUtf8("Parece que encontramos o recurso necessário para executar o aplicativo externo."));
    return;
  }
  env_.messages.show(platform::MessageIcon::Exclamation, programTitle(),
                     QString::fromUtf8("Não encontramos um FRAMEWORK válido !\r\n"
                                       "Execute o TESTE para verificar se o aplicativo externo localize o recurso."));
}

// Says nothing when the program starts; the message appears only when it could not be started.
void ConfigForm::cleanerTest() {
  if (env_.launcher.startNeighbour(QStringLiteral("Dovrane.exe"), {env_.programName})) return;
  env_.messages.show(platform::MessageIcon::Critical, programTitle(),
                     QStringLiteral("Aplicativo externo para o serviço esta ausente."));
}

void ConfigForm::logoChosen(const QString& fileName) {
  values.setText(QStringLiteral("txt_logo"), fileName.isEmpty() ? kVazio : fileName);
  // Taken from the text just stored, so the check and the file name cannot disagree.
  values.setChecked(QStringLiteral("chk_logo"), values.text(QStringLiteral("txt_logo")) != kVazio);
}

// No picture has two causes: no logo chosen, which is silent, and a file that cannot be read,
// which is reported first.
std::optional<QImage> ConfigForm::logoPreview() {
  const QString file = values.text(QStringLiteral("txt_logo"));
  if (file == kVazio) return std::nullopt;
  QImageReader reader(file);
  QImage picture = reader.read();
  if (picture.isNull()) {
    env_.messages.show(platform::MessageIcon::Exclamation, programTitle(),
                       QStringLiteral("Erro na leitura da imagem [ Logotipo ] !!!\r\nVerifique ou selecione outra imagem..."));
    return std::nullopt;
  }
  return picture;
}

void ConfigForm::beforeFolderChooser(FormHandoff& handoff) const {
  handoff.SelectedFolder = values.text(QStringLiteral("txt_localimg"));
}

void ConfigForm::afterFolderChooser(const FormHandoff& handoff) {
  QString folder = handoff.SelectedFolder;
  // Either separator at the end is accepted as it is; "/tmp/img" becomes "/tmp/img/".
  if (!folder.endsWith(u'/') && !folder.endsWith(u'\\')) folder += u'/';
  values.setText(QStringLiteral("txt_localimg"), folder);
}

void ConfigForm::beforeTimePicker(int n, FormHandoff& handoff) const {
  const QString time = values.text(QStringLiteral("hora%1").arg(n));
  // Expects "HH:MM:SS": "08:30:00" gives the hour "08" and the minute "30". A shorter text gives
  // shorter or empty parts.
  handoff.PickedHour = time.left(2);
  handoff.PickedMinute = time.mid(3, 2);
}

void ConfigForm::afterTimePicker(int n, const FormHandoff& handoff) {
  // An empty hour means no time was picked; the old time and its check stay.
  if (handoff.PickedHour.isEmpty()) return;
  values.setText(QStringLiteral("hora%1").arg(n), handoff.PickedHour + u':' + handoff.PickedMinute + QStringLiteral(":00"));
  // Picking a time also switches its entry on, even while the schedule as a whole is off;
  // runChecks() clears it again on a save in that state.
  values.setChecked(QStringLiteral("Chhora%1").arg(n), true);
}

// On the instance road the notice about creating a new instance follows the text on a line of its
// own.
void ConfigForm::warn(Road road, const QString& text) {
  env_.messages.show(platform::MessageIcon::Exclamation, programTitle(),
                     road == Road::Instance ? text + QStringLiteral("\r\n") + kInstanceNotice : text);
}

// Tests the values in a fixed order and stops at the first problem, so one message is shown at a
// time. Defaults filled in on the way stay in the form even when a later test fails. The instance
// road skips the framework reminder, the clearing of the schedule checks and the default of
// cbo_dimensaologo.
ConfigCheck ConfigForm::runChecks(Road road) {
  auto isEmpty = [this](const char* control) { return values.text(QString::fromLatin1(control)).isEmpty(); };
  auto stop = [](const char* focus) { return ConfigCheck{false, QString::fromLatin1(focus)}; };
  // A peer-facing value: empty, or refused by the rule its reader goes by.
  auto refused = [&](const char* control, const QString& message, QString (*problem)(const QString&)) {
    const QString text = values.text(QString::fromLatin1(control));
    const QString why = text.isEmpty() ? QString() : problem(text);
    // An empty value is refused with the general message alone; a malformed one gets the rule's
    // reason on a second line.
    if (!text.isEmpty() && why.isEmpty()) return false;
    warn(road, why.isEmpty() ? message : message + QStringLiteral("\r\n") + why);
    return true;
  };

  if (isEmpty("txt_descricao")) values.setText(QStringLiteral("txt_descricao"), programTitle());
  if (common::leadingNumber(values.text(QStringLiteral("txt_time2"))) < 1)
    values.setText(QStringLiteral("txt_time2"), QStringLiteral("1"));
  if (refused("txt_aet_local", QStringLiteral("Obs : Informe o registro para identificação do AET-Local."), aeTitleProblem))
    return stop("txt_aet_local");
  if (refused("txt_ip_local", QStringLiteral("Obs : Informe o registro para identificação do IP-Local."), ipAddressProblem))
    return stop("txt_ip_local");
  const QString port = values.text(QStringLiteral("txt_porta_local"));
  const QString portMessage = QString::fromUtf8("Obs : Informe o registro para identificação da Porta-Local.");
  // Empty, or a text that reads as 0, gets the plain request for a port; a value such as "70000"
  // goes on to portProblem() and gets the permitted range as well.
  if (port.isEmpty() || common::leadingNumber(port) == 0) {
    warn(road, portMessage);
    return stop("txt_porta_local");
  }
  if (refused("txt_porta_local", portMessage, portProblem)) return stop("txt_porta_local");
  // A character the files cannot hold would come back as "?" after the restart.
  QStringList fields;
  // Checks are written as "1" or "0" and reserved lines come from the table, so the typed texts
  // are what needs testing. The printer name goes into the other file and is added by hand.
  for (const SettingsLine& l : settingsLineTable())
    if (l.kind == K::Text) fields << QString::fromLatin1(l.control);
  fields << QStringLiteral("AETPTRINTER(0)");
  for (const QString& control : fields) {
    const QString why = unsavableTextMessage(configFieldCaption(control), values.text(control));
    if (why.isEmpty()) continue;
    warn(road, why);
    return {false, control};
  }
  if (isEmpty("txt_rodape")) {
    values.setText(QStringLiteral("txt_rodape"), defaultFooterText());
    // The user sees the text and saves again; an instance goes on.
    if (road == Road::Save) return stop("");
  }
  if (isEmpty("txt_localimg")) {
    warn(road, QString::fromUtf8("Obs : Informe o local para a gravação temporária das imagens."));
    return stop("txt_localimg");
  }
  if (isEmpty("txt_inicio")) {
    values.setText(QStringLiteral("txt_inicio"), defaultHeaderText());
    // Filling in the default text leaves the check off, even if it was on with an empty box.
    values.setChecked(QStringLiteral("chk_inicio"), false);
  }
  // chk_habajust brings chk_contcomp with it; clearing the first does not clear the second.
  if (values.checked(QStringLiteral("chk_habajust"))) values.setChecked(QStringLiteral("chk_contcomp"), true);
  if (road == Road::Save) {
    // This stop does not set frameworkChecked, so saving again stops here again until
    // frameworkCheck() has run or the cleaner is switched off.
    if (values.checked(QStringLiteral("chk_improdape")) && !frameworkChecked) {
      env_.messages.show(platform::MessageIcon::Information, programTitle(),
                         QStringLiteral("Verifique se esta instalado o FRAMEWORK 3.5 em sua maquina."));
      return stop("");
    }
    if (!values.checked(QStringLiteral("chk_ativaragenda")))
      for (int k = 1; k <= 4; ++k) values.setChecked(QStringLiteral("Chhora%1").arg(k), false);
    if (isEmpty("cbo_dimensaologo")) values.setText(QStringLiteral("cbo_dimensaologo"), QStringLiteral("Normal"));
  }
  if (isEmpty("LB_WID")) values.setText(QStringLiteral("LB_WID"), QStringLiteral("0"));
  if (isEmpty("LB_LEV")) values.setText(QStringLiteral("LB_LEV"), QStringLiteral("0"));
  return {true, {}};
}

ConfigCheck ConfigForm::checkForInstance() { return runChecks(Road::Instance); }

// The lines as the form stands now, without running the checks or writing anything.
QStringList ConfigForm::currentLines() const {
  return configFileLines(values, values.text(QStringLiteral("executavel1")));
}

bool ConfigForm::writeFiles() {
  // Both files are written beside and then renamed together: the service reads
  // them as a pair, so a failed save leaves both as they were for its next start.
  const QString settings = settingsPath(env_.programFolder);
  const QString printer = printerPath(env_.programFolder);
  // Creates ctrl/ for a first save. The result is not tested here, since a missing folder makes
  // the writing below fail.
  QDir().mkpath(QFileInfo(settings).absolutePath());
  // A negative result means both files are in place; otherwise it is the index of the file that
  // failed. The message below takes 0 for the settings file, so the order of this list matters.
  const qsizetype failed = common::writeLineFilesTogether(
      {{settings, configFileLines(values, programFile())}, {printer, {values.text(QStringLiteral("AETPTRINTER(0)"))}}});
  if (failed < 0) return true;
  env_.messages.show(platform::MessageIcon::Exclamation, programTitle(),
                     QString::fromUtf8("Não foi possível gravar as configurações em ") +
                         (failed == 0 ? QStringLiteral("ctrl\\dpconfig.ini") : QStringLiteral("ctrl\\dpconfigimp.ini")) +
                         QString::fromUtf8(" !!!\r\nNenhum dos dois arquivos foi alterado; o aplicativo não será "
                                           "reiniciado; verifique a pasta ctrl."));
  return false;
}

bool ConfigForm::passwordInPlace() {
  // A password that is asked for must exist: without one the box would open on
  // an empty text.
  if (!values.checked(QStringLiteral("chk_senha1"))) return true;
  SettingsPassword password(env_.programFolder);
  // An existing password is kept without asking; this step does not change it.
  if (password.isSet()) return true;
  // Without a function to ask with, the result is the same as when no password is given: the save
  // stops.
  const std::optional<QString> typed = env_.askNewPassword ? env_.askNewPassword() : std::nullopt;
  if (!typed || typed->isEmpty()) {
    warn(Road::Save, QString::fromUtf8("Obs : Defina a senha de acesso ao módulo, ou desmarque "
                                       "\"Pedir senha do mês para acesso ao módulo.\"."));
    return false;
  }
  if (password.set(*typed)) return true;
  env_.messages.show(platform::MessageIcon::Exclamation, programTitle(),
                     QString::fromUtf8("Não foi possível gravar a senha em ctrl\\senha.ini !!!\r\n") + password.error());
  return false;
}

ConfigCheck ConfigForm::save() {
  ConfigCheck check = runChecks(Road::Save);
  if (!check.passed) return check;
  // Comes before writeFiles(), so a save that ends without a password leaves both settings files
  // untouched.
  if (!passwordInPlace()) return {false, QStringLiteral("chk_senha1")};
  if (!writeFiles()) return {false, {}};
  env_.messages.show(platform::MessageIcon::Information, programTitle(),
                     QString::fromUtf8("Configurações efetuadas com êxito.\r\n"
                                       "O Aplicativo será reiniciado normalmente para atualizar as novas configurações..."));
  const RebootLog reboot(env_.programFolder, env_.clock, env_.formats);
  reboot.write(reboot.stamped(QString::fromUtf8(
                   "- Fechando a aplicação pelo módulo de configurações (Atualizar as configurações efetuadas)...")),
               false, nullptr, &env_.messages);
  // One reading of the clock serves both texts; with two readings around midnight the old date
  // could stand beside the new time.
  const QDateTime now = env_.clock.now();
  common::writeLines(platform::programPath(env_.programFolder, QStringLiteral("ctrl/Termino.log")),
                     {QStringLiteral("Fechado em ") + env_.formats.dateText(now.date()) + QStringLiteral(" as ") +
                      env_.formats.timeText(now.time())});
  // The settings are already written at this point, so a failed start only shows a message asking
  // for a restart by hand, and the program still ends.
  if (!env_.launcher.startNeighbour(QStringLiteral("Mirrowen.exe"), {programFile()}))
    env_.messages.show(platform::MessageIcon::Exclamation, programTitle(),
                       QString::fromUtf8("A extenção do sistema Mirrowen.exe esta ausente ou foi alterada por algum motivo!!!\r\n"
                                         "Faça a reinicialização munualmente mesmo."));
  // Comes last, after the logs are written and the neighbour has been started. Without an
  // endProgram function save() simply reports success.
  if (env_.endProgram) env_.endProgram();
  return {true, {}};
}

}  // namespace service
