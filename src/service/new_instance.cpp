#include "service/new_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>

#include "common/linefile.h"
#include "common/numbers.h"
#include "platform/system.h"
#include "service/config_form.h"
#include "service/product.h"

namespace service {
namespace {

using platform::MessageIcon;

const char* const kUnexpected =
    "Houve algum erro não esperado !!! \nEntre em contato para solucionar o problema ...";

// The program file a settings name stands for on this system ("Lumivar.exe" is
// the file "Lumivar").
QString withoutExe(const QString& name) {
  return name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) ? name.left(name.size() - 4) : name;
}

bool isInside(const QString& path, const QString& folder) {
  const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  QString fc = QFileInfo(folder).canonicalFilePath();
  auto under = [&](const QString& root) { return !root.isEmpty() && (p == root || p.startsWith(root + '/')); };
  return under(f) || under(fc);
}

// A value of a desktop entry: the escapes the desktop entry format gives a string value.
QString desktopValue(const QString& s) {
  QString out = s;
  out.replace('\\', QLatin1String("\\\\")).replace('\n', QLatin1String("\\n")).replace('\r', QLatin1String("\\r"));
  return out;
}

// One argument of an Exec line, quoted as the desktop entry format asks.
QString execArgument(const QString& s) {
  QString q = s;
  for (const char c : {'\\', '"', '`', '$'}) q.replace(QChar(c), QStringLiteral("\\") + QChar(c));
  q = '"' + q + '"';
  q.replace('\\', QLatin1String("\\\\"));  // string-value escaping comes on top
  q.replace('%', QLatin1String("%%"));
  return q;
}

}  // namespace

QString CleanFileName(const QString& name) {
  QString s = name.trimmed();
  for (const QChar c : {QChar(' '), QChar('?'), QChar('\\'), QChar(':'), QChar('/'), QChar('\'')}) s.replace(c, QChar('.'));
  return s;
}

InstanceSource InstanceSource::fromProgramDir(const QString& programDir) {
  InstanceSource s;
  s.programDir = programDir;
  s.lines = common::readLines(platform::programPath(programDir, QStringLiteral("ctrl/dpconfig.ini"))).value_or(QStringList{});
  while (s.lines.size() < settings_line::kCount) s.lines << QString();
  return s;
}

const QStringList& NewInstance::ctrlFiles() {
  static const QStringList files{"Termino.log", "ctrlmail.ini", "curto.wav",  "longo.wav", "dpconfigimp.ini",
                                 "Mirrowen.exe", "clear.exe",   "Dovrane.exe", "logoexe.bmp", "time1.ini",
                                 "time2.ini",   "time3.ini",   "time4.ini",
                                 // The settings password: line 9 comes along, so must what it asks for.
                                 "senha.ini",   "senha.salt"};
  return files;
}

const QStringList& NewInstance::programFiles() {
  static const QStringList files{"Kelbrun.exe", "Mirrowen.exe", "clear.exe", "Dovrane.exe"};
  return files;
}

NewInstance::NewInstance(const InstanceSource& source, platform::Messages& messages)
    : source_(source), messages_(messages) {}

QString NewInstance::proposedName() const {
  QString exe = source_.executable().trimmed();
  if (exe.isEmpty()) exe = QStringLiteral("Lumivar.exe");
  return exe.left(qMax(0, exe.size() - 4)) + QStringLiteral("_001");
}

QString NewInstance::folderFor(const QString& name) const {
  // Beside the running program's folder, whatever that folder is called.
  QDir parent(QDir::cleanPath(QFileInfo(source_.programDir).absoluteFilePath()));
  parent.cdUp();
  return QDir::cleanPath(parent.absolutePath() + '/' + name);
}

bool NewInstance::copy(const QString& from, const QString& to) {
  bool ok = QFileInfo(from).isFile();
  if (ok) {
    // Into a new folder, so an existing target is a file this attempt made.
    if (QFileInfo::exists(to)) QFile::remove(to);
    ok = QFile::copy(from, to);
  }
  if (!ok)
    messages_.show(MessageIcon::Exclamation, programTitle(),
                   QStringLiteral("Atenção : Arquivo ausente ou travado por algum motivo !!!\r\n"
                                  "Recupere o arquivo e recomeçe o trabalho.\r\n> ") +
                       from);
  return ok;
}

bool NewInstance::writeSettings(const QString& settingsPath, const QString& printerPath,
                                const InstanceRequest& r) {
  namespace L = settings_line;
  // All lines but the last: the new instance's own settings form saves a whole file.
  QStringList lines = source_.lines.mid(0, L::kCount - 1);
  while (lines.size() < L::kCount - 1) lines << QString();
  // A line break in a value would shift every line after it.
  setSettingsLine(lines, L::LocalAeTitle, singleLine(r.aeTitle));
  setSettingsLine(lines, L::Port, singleLine(r.port));
  setSettingsLine(lines, L::PrinterAeTitle, singleLine(r.printer));
  setSettingsLine(lines, L::Reserved22, QString::fromLatin1(settingsLine(L::Reserved22).designed));
  setSettingsLine(lines, L::Description, singleLine(r.description));
  setSettingsLine(lines, L::ProgramFile, r.folderName + QStringLiteral(".exe"));
  const bool ok = common::writeLines(settingsPath, lines) && common::writeLines(printerPath, {singleLine(r.printer)});
  if (!ok)
    messages_.show(MessageIcon::Critical, programTitle(),
                   QStringLiteral("Houve algum erro de acesso a gravar as novas configurações da nova instância !!!"));
  return ok;
}

InstanceResult NewInstance::create(const InstanceRequest& in) {
  InstanceResult res;
  InstanceRequest r = in;

  res.description = r.description;
  auto refuse = [&](MessageIcon icon, const char* text, InstanceField field) {
    messages_.show(icon, programTitle(), QString::fromUtf8(text));
    res.focus = field;
    return res;
  };
  r.folderName = CleanFileName(r.folderName);
  // A control character (a line break above all) would break the launcher's
  // lines and the settings file's.
  const bool control = std::any_of(r.folderName.cbegin(), r.folderName.cend(),
                                   [](QChar c) { return c.category() == QChar::Other_Control; });
  if (r.folderName.isEmpty() || r.folderName == "." || r.folderName == ".." || control)
    return refuse(MessageIcon::Exclamation, "Crie uma pasta válida !!!", InstanceField::Folder);
  if (r.description.isEmpty()) r.description = programTitle();
  res.description = r.description;
  if (r.aeTitle.toUpper() == source_.aeTitle().toUpper())
    return refuse(MessageIcon::Exclamation, "Obs : Não utilize o mesmo AET, isto pode gerar algum conflito !!!",
                  InstanceField::AeTitle);
  if (r.port.toUpper() == source_.port().toUpper())
    return refuse(MessageIcon::Critical,
                  "Obs : Não utilize a mesma porta, dois aplicativos ou mais não poderão utilizar a mesma porta !!!",
                  InstanceField::Port);
  if (r.aeTitle.isEmpty())
    return refuse(MessageIcon::Exclamation, "Obs : Informe o registro para identificação do AET-Local.",
                  InstanceField::AeTitle);
  if (r.port.isEmpty() || common::leadingNumber(r.port) == 0)
    return refuse(MessageIcon::Exclamation, "Obs : Informe o registro para identificação da Porta-Local.",
                  InstanceField::Port);

  // What the new settings file holds must come back as typed.
  const struct {
    const char* caption;
    const QString& value;
    InstanceField field;
  } written[] = {{"Nova Pasta", r.folderName, InstanceField::Folder},
                 {"Descrição", r.description, InstanceField::Description},
                 {"A.E.T.", r.aeTitle, InstanceField::AeTitle},
                 {"Impressoras", r.printer, InstanceField::Printer}};
  for (const auto& w : written) {
    const QString why = unsavableTextMessage(QString::fromUtf8(w.caption), w.value);
    if (why.isEmpty()) continue;
    messages_.show(MessageIcon::Exclamation, programTitle(), why);
    res.focus = w.field;
    return res;
  }

  const QString folder = folderFor(r.folderName);
  res.newFolder = folder;
  // The running program's own folder is one that exists, not an unexpected error.
  if (QFileInfo::exists(folder))
    return refuse(MessageIcon::Exclamation,
                  "Pasta já existe, se houve alguma tentativa antes exclua a pasta e recomeçe o processo  !!!",
                  InstanceField::Folder);
  if (source_.programDir.isEmpty() || isInside(folder, source_.programDir))
    return refuse(MessageIcon::Critical, kUnexpected, InstanceField::Folder);
  QDir dir;
  if (!dir.mkdir(folder) || !dir.mkpath(folder + "/ctrl") || !dir.mkpath(folder + "/doc") ||
      !dir.mkpath(folder + "/logs"))
    return refuse(MessageIcon::Critical, kUnexpected, InstanceField::None);

  bool failed = false;
  const QString from = source_.programDir;
  for (const QString& name : ctrlFiles()) {
    // State files the running program has not written yet and helpers this
    // system keeps beside the programs are not part of its ctrl folder.
    const QString src = platform::programPath(from, "ctrl/" + withoutExe(name));
    if (!QFileInfo::exists(src)) continue;
    if (!copy(src, folder + "/ctrl/" + withoutExe(name))) failed = true;
  }
  if (!writeSettings(folder + "/ctrl/dpconfig.ini", folder + "/ctrl/dpconfigimp.ini", r)) failed = true;
  if (failed) return res;

  // The program itself is always the first program's file, under the new name.
  if (!copy(platform::programPath(from, QStringLiteral("Lumivar")), folder + '/' + r.folderName)) failed = true;
  for (const QString& name : programFiles()) {
    const QString src = platform::programPath(from, withoutExe(name));
    // The memory cleaner is optional on this system.
    if (name == QLatin1String("Dovrane.exe") && !QFileInfo::exists(src)) continue;
    if (!copy(src, folder + '/' + withoutExe(name))) failed = true;
  }
  res.ok = !failed;
  return res;
}

QString NewInstance::desktopFolder() {
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const QString home = env.value("HOME", QDir::homePath());
  QString desk = env.value("XDG_DESKTOP_DIR");
  if (desk.isEmpty()) {
    // The user's folder table, as xdg-user-dirs writes it.
    const QString config = env.value("XDG_CONFIG_HOME", home + "/.config");
    QFile f(config + "/user-dirs.dirs");
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
      QTextStream in(&f);
      while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.startsWith("XDG_DESKTOP_DIR=")) continue;
        QString v = line.mid(16);
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) v = v.mid(1, v.size() - 2);
        v.replace("$HOME", home);
        desk = v;
      }
    }
  }
  if (desk.isEmpty() && !home.isEmpty()) desk = home + "/Desktop";
  return desk;
}

bool NewInstance::createLauncher(const QString& newFolder, const QString& name) {
  const QString desk = desktopFolder();
  const QString file = desk + '/' + name + QStringLiteral(".desktop");
  bool ok = !desk.trimmed().isEmpty() && QFileInfo(desk).isDir() && !QFileInfo::exists(file);
  if (ok) {
    const QString target = newFolder + '/' + name;
    QString text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Version=1.0\n";
    text += "Name=" + desktopValue(name) + "\n";
    text += "Comment=" + desktopValue("Atalho para " + name) + "\n";
    // The start-up checks want the Brazilian date and time formats.
    text += "Exec=env LC_ALL=pt_BR.UTF-8 " + execArgument(target) + "\n";
    text += "Path=" + desktopValue(newFolder + '/') + "\n";
    text += "Icon=" + desktopValue(target) + "\n";
    text += "Terminal=false\n";
    QSaveFile f(file);
    ok = f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) >= 0 && f.commit();
    if (ok)
      QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
  }
  if (ok)
    messages_.show(MessageIcon::Information, programTitle(),
                   QStringLiteral("O atalho foi gerado na area de trabalho global !!!\nVerifique por favor..."));
  else
    messages_.show(MessageIcon::Exclamation, programTitle(),
                   QStringLiteral("Houve um erro ao tentar criar o atalho da nova instância !!!\n"
                                  "Realize o processo manualmente..."));
  return ok;
}

}  // namespace service
