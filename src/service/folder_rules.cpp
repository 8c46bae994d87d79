#include "service/folder_rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <unistd.h>

namespace service {
namespace {

struct Refusal {
  const char* folder;
  const char* message;
};

const char* const kRoot = "Não poderá ser possível a leitura do diretório raiz... ";
const char* const kProgramFiles = "Não poderá ser possível a leitura do diretório PROGRAM FILES... ";
const char* const kArquivos = "Não poderá ser possível a leitura do diretório ARQUIVOS DE PROGRAMAS... ";
const char* const kWindows = "Não poderá ser possível a leitura do diretório WINDOWS... ";
const char* const kDoWindows = "Não poderá ser possível a leitura do diretório do WINDOWS... ";

// The system's folders in the place of the drive root, the program folders and
// the operating system's folders.
const Refusal kRefused[] = {
    {"/", kRoot},
    {"/USR", kProgramFiles},
    {"/OPT", kProgramFiles},
    {"/USR/LOCAL", kArquivos},
    {"/ETC", kWindows},
    {"/BIN", kDoWindows},
    {"/SBIN", kDoWindows},
    {"/LIB", kDoWindows},
    {"/LIB64", kDoWindows},
    {"/BOOT", kDoWindows},
    {"/PROC", kDoWindows},
    {"/SYS", kDoWindows},
    {"/DEV", kDoWindows},
    {"/RUN", kDoWindows},
};

QString normalized(const QString& path) {
  QString p = QDir::cleanPath(QDir::fromNativeSeparators(path.trimmed()));
  while (p.size() > 1 && p.endsWith('/')) p.chop(1);
  return p.toUpper();
}

QString matchTable(const QString& upper, const QString& programDir) {
  for (const auto& r : kRefused)
    if (upper == QLatin1String(r.folder)) return QString::fromUtf8(r.message);
  if (!programDir.isEmpty()) {
    // The program folder and its own control and log folders hold the programs
    // and their settings, not images.
    const QString prog = normalized(programDir);
    if (upper == prog || upper == prog + "/CTRL" || upper == prog + "/LOGS")
      return QString::fromUtf8(kProgramFiles);
  }
  return {};
}

// The kernel writes blanks, tabs, new lines and backslashes of mount names as
// octal escapes.
QString unescapeMount(QString s) {
  s.replace(QLatin1String("\\040"), QLatin1String(" "));
  s.replace(QLatin1String("\\011"), QLatin1String("\t"));
  s.replace(QLatin1String("\\012"), QLatin1String("\n"));
  s.replace(QLatin1String("\\134"), QLatin1String("\\"));
  return s;
}

// The local folder of `remote` (a mount source such as "//host/share" or
// "host:/export") plus `rest`, from the mount table; "" when nothing serves it.
QString throughMounts(const QString& remote, const QString& rest, const QString& mountTable) {
  QFile f(mountTable);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QString want = remote.toLower();
  QString best;
  int bestLen = -1;
  QString bestRest;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QStringList cols = QString::fromUtf8(raw).split(' ', Qt::SkipEmptyParts);
    if (cols.size() < 3) continue;
    QString source = unescapeMount(cols[0]);
    while (source.size() > 1 && source.endsWith('/')) source.chop(1);
    const QString full = (want + rest).toLower();
    const QString src = source.toLower();
    // The mount may serve the share itself or a folder below it.
    if (full == src || full.startsWith(src + '/')) {
      if (src.size() > bestLen) {
        bestLen = src.size();
        best = unescapeMount(cols[1]);
        bestRest = (remote + rest).mid(source.size());
      }
    }
  }
  if (bestLen < 0) return {};
  return QDir::cleanPath(best + bestRest);
}

QString existingFolder(const QString& path) {
  const QFileInfo fi(path + '/');
  return fi.isDir() && fi.isReadable() ? QDir::cleanPath(path) : QString();
}

}  // namespace

QString refusedFolderMessage(const QString& path, const QString& programDir) {
  const QString typed = normalized(path);
  QString msg = matchTable(typed, programDir);
  if (!msg.isEmpty()) return msg;
  // A link to a refused folder is that folder.
  const QString resolved = QFileInfo(QDir::fromNativeSeparators(path.trimmed())).canonicalFilePath();
  if (!resolved.isEmpty()) msg = matchTable(normalized(resolved), programDir);
  return msg;
}

QString withoutFinalSeparator(const QString& typed) {
  if (typed.endsWith('/') || typed.endsWith('\\')) return typed.left(typed.size() - 1);
  return typed;
}

QString reachableFolder(const QString& typed, const QString& mountTable) {
  const QString t = typed.trimmed();
  if (t.isEmpty()) return {};
  const QUrl url(t);
  const QString scheme = url.scheme().toLower();
  if (scheme == "smb" || scheme == "cifs") {
    const QStringList parts = url.path().split('/', Qt::SkipEmptyParts);
    if (url.host().isEmpty() || parts.isEmpty()) return {};
    const QString share = parts.first();
    const QString rest = QStringList(parts.mid(1)).join('/');
    const QString restPath = rest.isEmpty() ? QString() : '/' + rest;
    QString local = throughMounts("//" + url.host() + '/' + share, restPath, mountTable);
    if (local.isEmpty()) {
      // The desktop's own mount of the share.
      const QString gvfs = QStringLiteral("/run/user/%1/gvfs/smb-share:server=%2,share=%3")
                               .arg(getuid())
                               .arg(url.host().toLower(), share.toLower());
      if (QFileInfo(gvfs).isDir()) local = gvfs + restPath;
    }
    return local.isEmpty() ? QString() : existingFolder(local);
  }
  if (scheme == "nfs") {
    if (url.host().isEmpty()) return {};
    const QString local = throughMounts(url.host() + ':', url.path(), mountTable);
    return local.isEmpty() ? QString() : existingFolder(local);
  }
  if (t.startsWith("//") || t.startsWith("\\\\")) {
    // A share written as a Windows path: \\host\share\folder.
    const QStringList parts = QString(t).replace('\\', '/').split('/', Qt::SkipEmptyParts);
    if (parts.size() < 2) return {};
    const QString rest = QStringList(parts.mid(2)).join('/');
    const QString local = throughMounts("//" + parts[0] + '/' + parts[1],
                                        rest.isEmpty() ? QString() : '/' + rest, mountTable);
    return local.isEmpty() ? QString() : existingFolder(local);
  }
  const int colon = t.indexOf(":/");
  if (colon > 0 && !t.startsWith('/')) {
    // host:/export/folder, as an NFS mount names its source.
    const QString local = throughMounts(t.left(colon + 1), t.mid(colon + 1), mountTable);
    return local.isEmpty() ? QString() : existingFolder(local);
  }
  return existingFolder(QDir::fromNativeSeparators(t));
}

}  // namespace service
