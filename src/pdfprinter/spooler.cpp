/*
 * Carries out the spooler operations on CUPS. Queues are created, queried and deleted through IPP
 * requests, while monitor, driver and port exist as copied files and as entries in the registry
 * file. An operation that needs the registry loads it afresh, checks that what it depends on is
 * registered, and saves its change, so the file is the state shared between steps and between the
 * installer and the remover.
 */
#include "pdfprinter/spooler.h"

#include "pdfprinter/files.h"
#include "pdfprinter/launcher.h"
#include "pdfprinter/names.h"
#include "pdfprinter/registry.h"
#include "pdfprinter/trusted.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

// PPDs are deprecated in CUPS 2 but remain the way to describe a PostScript queue.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/cups.h>
#include <cups/ppd.h>

namespace pdfprinter {

namespace {

// The URI is assembled with escaping, so a printer name with a space, such as "My Printer", ends
// as "/printers/My%20Printer".
QByteArray printerUri(const QString& printer) {
  char uri[1024];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", printer.toUtf8().constData());
  return uri;
}

// The caller owns the request until it passes it to send(), which consumes it. Further operation
// attributes must be added before those of the printer group.
ipp_t* printerRequest(ipp_op_t op, const QString& printer) {
  ipp_t* req = ippNewRequest(op);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               printerUri(printer).constData());
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return req;
}

// Sends the request (and consumes it); 1 or the IPP status of the failure.
int send(ipp_t* req, const char* resource, const char* file = nullptr) {
  ipp_t* resp = file ? cupsDoFileRequest(CUPS_HTTP_DEFAULT, req, resource, file)
                     : cupsDoRequest(CUPS_HTTP_DEFAULT, req, resource);
  // The status is kept by the CUPS library, not in the response, so the response can be freed
  // first, even when it is null.
  ippDelete(resp);
  const ipp_status_t status = cupsLastError();
  // The IPP success codes 0 to 2 all become 1. A failure keeps its own number: "not found",
  // 0x0406, is returned as 1030.
  return status <= IPP_STATUS_OK_CONFLICTING ? 1 : static_cast<int>(status);
}

// Reads errno, so it must be called before anything else can overwrite the value of the failed
// call.
int errnoResult() { return errno == ENOENT ? spooler_error::fileNotFound : spooler_error::accessDenied; }

// The text of a command after its program (a quoted one or the first word).
QString argumentsOf(const QString& command) {
  const QString c = command.trimmed();
  // The result keeps its leading space, so it can be appended directly to another program:
  // "/opt/a/LantovaPdf -q" gives " -q". Without a closing quote, or without a space after an
  // unquoted program, there are no arguments and the result is empty.
  const qsizetype end = c.startsWith(u'"') ? c.indexOf(u'"', 1) + 1 : c.indexOf(u' ');
  return end <= 0 ? QString() : c.mid(end);
}

// The launcher and the default command are the installed copies. A converter
// of an earlier installation, wherever its program folder was, becomes this
// one with its arguments kept; a command of the administrator's own stays.
void pointAtInstalledPrograms(Registry& reg, const QString& programDir) {
  const QString converter = programDir + u'/' + names::converter;
  QString command = reg.value(QStringLiteral("Command"));
  // Three cases follow. With no command the default converter is set; "/opt/old/LantovaPdf -q"
  // becomes the installed converter with " -q" kept; a command whose program has another file name
  // is left as it is.
  const QStringList words = QProcess::splitCommand(command);
  if (words.isEmpty()) {
    command = quoteSpaces(converter);
  } else if (QFileInfo(words.first()).fileName() == names::converter && words.first() != converter) {
    command = quoteSpaces(converter) + argumentsOf(command);
  }
  // Both keys are removed before being added again, since value() returns the first entry and an
  // old one left in place would win.
  reg.removeKey(QStringLiteral("Launcher"));
  reg.removeKey(QStringLiteral("Command"));
  reg.add(QStringLiteral("Launcher"), programDir + u'/' + names::launcher);
  reg.add(QStringLiteral("Command"), command);
  // Added only when absent, so a folder set by the administrator survives a repeated installation.
  if (!reg.has(QStringLiteral("NoSessionFolder"))) reg.add(QStringLiteral("NoSessionFolder"), names::noSessionFolder);
}

}  // namespace

// Requests a single attribute to keep the reply small. Any failed request reads as "does not
// exist", including one that could not reach the scheduler.
bool IppQueueAdmin::exists(const QString& printer) {
  ipp_t* req = printerRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, printer);
  static const char* const wanted[] = {"printer-name"};
  ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, wanted);
  return send(req, "/") == 1;
}

int IppQueueAdmin::add(const QString& printer, const QString& deviceUri, const QString& ppdPath) {
  ipp_t* req = printerRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER, printer);
  ippAddString(req, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, deviceUri.toUtf8().constData());
  ippAddString(req, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, "Lantova PDF printer");
  ippAddBoolean(req, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
  ippAddInteger(req, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
  // The PPD travels as the file attached to the request, so cupsd receives its contents rather
  // than a path.
  const int added = send(req, "/admin/", QFile::encodeName(ppdPath).constData());
  if (added != 1) return added;
  // Both requests are sent even if the first fails, and the error of the first takes precedence. A
  // failure here is returned although the queue has already been added.
  const int accepting = send(printerRequest(IPP_OP_CUPS_ACCEPT_JOBS, printer), "/admin/");
  const int resumed = send(printerRequest(IPP_OP_RESUME_PRINTER, printer), "/admin/");
  return accepting != 1 ? accepting : resumed;
}

int IppQueueAdmin::remove(const QString& printer) {
  return send(printerRequest(IPP_OP_CUPS_DELETE_PRINTER, printer), "/admin/");
}

SpoolerPaths cupsPaths() {
  // A variable that is set but empty counts as unset. With CUPS_SERVERBIN=/usr/lib/cups, backends
  // go to /usr/lib/cups/backend.
  auto env = [](const char* name, const char* builtIn) {
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? QString::fromUtf8(builtIn) : v;
  };
  SpoolerPaths p;
  p.backendDir = env("CUPS_SERVERBIN", LANTOVA_CUPS_SERVERBIN) + QStringLiteral("/backend");
  p.driverDir = env("CUPS_DATADIR", LANTOVA_CUPS_DATADIR) + QStringLiteral("/model");
  p.registryFile = registryPath();
  p.programDir = names::installedPrograms;
  return p;
}

// The queue administration is held by reference, so it must outlive the spooler.
CupsSpooler::CupsSpooler(SpoolerPaths paths, QString programFolder, QueueAdmin& queues)
    : paths_(std::move(paths)), programFolder_(std::move(programFolder)), queues_(queues) {}

// Creates the folder when it is missing; an empty result means it could not be created.
QString CupsSpooler::driverDirectory() const {
  return QDir().mkpath(paths_.driverDir) ? paths_.driverDir : QString();
}

int CupsSpooler::copyToDriverDirectory(const QString& file, bool keepExisting) {
  // CUPS uses the printer description only; its own filters stand for the driver modules.
  if (!file.endsWith(QStringLiteral(".ppd"), Qt::CaseInsensitive)) return spooler_error::notOnThisSystem;
  const QString dir = driverDirectory();
  if (dir.isEmpty()) return -1;
  if (copyFile(programFolder_ + QStringLiteral("/Drivers/") + file, dir + u'/' + file, !keepExisting, 0644))
    return 1;
  // With keepExisting, a file already there is the wanted outcome and counts as success. This
  // relies on errno as copyFile left it.
  return errno == EEXIST && keepExisting ? 1 : errnoResult();
}

int CupsSpooler::copyMonitorToSystem(const QString& file) {
  // 0700: CUPS runs such a backend as root, which it needs to reach the session user.
  if (!copyFile(programFolder_ + u'/' + names::monitor + u'/' + file, paths_.backendDir + u'/' + file, true,
                0700))
    return errnoResult();
  // What the backend runs as root never stays in the program folder, which its
  // owner could change: root's own copies, in a folder of root's.
  const QByteArray dir = QFile::encodeName(paths_.programDir);
  // A folder that already exists keeps its mode and owner, and has to pass the check below as it
  // stands.
  if (::mkdir(dir.constData(), 0755) == 0) {
    ::chmod(dir.constData(), 0755);  // every session user runs the converter, whatever the umask
  } else if (errno != EEXIST) {
    return errnoResult();
  }
  QString why;
  // The descriptor itself is not used; what counts is whether the folder is accepted. The check
  // comes before the copies, so no program is placed in a refused folder.
  const int fd = openTrusted(paths_.programDir, TrustedKind::Folder, &why);
  if (fd < 0) return errno == EPERM ? spooler_error::accessDenied : errnoResult();
  ::close(fd);
  for (const QString& program : {names::launcher, names::converter}) {
    if (!copyFile(programFolder_ + u'/' + program, paths_.programDir + u'/' + program, true, 0755))
      return errnoResult();
  }
  return 1;
}

int CupsSpooler::installMonitor(const QString& name, const QString& file) {
  Registry reg;
  if (!reg.load(paths_.registryFile)) return spooler_error::accessDenied;
  // Noted before any change, because the remaining work is done either way and only the new entry
  // and the result depend on it.
  const bool installed = !reg.entry(QStringLiteral("Monitor"), name).isEmpty();
  for (const QString& program : {names::launcher, names::converter}) {
    // Requires what copyMonitorToSystem put in place, so a failed copy step does not end in a
    // registered monitor without its programs.
    if (!QFileInfo(paths_.programDir + u'/' + program).isFile()) return spooler_error::fileNotFound;
  }
  const QByteArray backend = QFile::encodeName(paths_.backendDir + u'/' + file);
  struct stat st {};
  // lstat does not follow links, so a link under the backend's name is treated as a missing file.
  if (::lstat(backend.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return spooler_error::fileNotFound;
  // CUPS refuses a backend that others may change, and runs it as root only at 0700.
  if (::geteuid() == 0 && st.st_uid != 0 && ::chown(backend.constData(), 0, 0) != 0) return errnoResult();
  if (::chmod(backend.constData(), 0700) != 0) return errnoResult();
  // Run again (from a program folder moved meanwhile, or over an older
  // installation), the step still brings the configuration up to date.
  if (!installed) reg.add(QStringLiteral("Monitor"), name + u' ' + file);
  // Runs for a repeated installation too, which is how an older Command comes to name the
  // installed converter.
  pointAtInstalledPrograms(reg, paths_.programDir);
  if (!reg.save(paths_.registryFile)) return spooler_error::accessDenied;
  // 3006 does not mean that nothing happened: the backend's mode and the configuration have been
  // renewed by then.
  return installed ? spooler_error::monitorAlreadyInstalled : 1;
}

int CupsSpooler::installDriver(const QString& name, const QString& driverFile, const QString& dataFile,
                               const QString& configFile, int version) {
  Q_UNUSED(version);
  Registry reg;
  if (!reg.load(paths_.registryFile)) return spooler_error::accessDenied;
  // A registered driver keeps its entry unchanged, and its PPD is not examined again.
  if (!reg.entry(QStringLiteral("Driver"), name).isEmpty()) return spooler_error::driverAlreadyInstalled;
  const QString dir = driverDirectory();
  const QString ppdPath = dir + u'/' + dataFile;
  // The folder is tested as well because an empty one would turn the path into "/lantova.ppd", in
  // the root folder.
  if (dir.isEmpty() || !QFileInfo(ppdPath).isFile()) return spooler_error::fileNotFound;
  // The PPD is the driver here; CUPS's own PostScript filters stand for the
  // driver and configuration modules, which are only remembered for removal.
  ppd_file_t* ppd = ppdOpenFile(QFile::encodeName(ppdPath).constData());
  // Opened just to prove that the PPD parses, so a damaged one is rejected here and not when the
  // queue is added.
  if (!ppd) return spooler_error::invalidData;
  ppdClose(ppd);
  // The position of the words matters: installPrinter takes the second as the PPD, and
  // deleteDriver treats all after the first as files. Words are split at spaces, so none of the
  // names may contain one.
  reg.add(QStringLiteral("Driver"), QStringList{name, dataFile, driverFile, configFile}.join(u' '));
  return reg.save(paths_.registryFile) ? 1 : spooler_error::accessDenied;
}

int CupsSpooler::installPort(const QString& monitor) {
  Registry reg;
  if (!reg.load(paths_.registryFile)) return spooler_error::accessDenied;
  // The port belongs to the monitor, so installMonitor must have registered it first.
  if (reg.entry(QStringLiteral("Monitor"), monitor).isEmpty()) return spooler_error::unknownPrintMonitor;
  // The monitor adds its one port itself, as the installer expects.
  if (!reg.entry(QStringLiteral("Port"), names::port).isEmpty()) return spooler_error::alreadyExists;
  reg.add(QStringLiteral("Port"), names::port);
  return reg.save(paths_.registryFile) ? 1 : spooler_error::accessDenied;
}

int CupsSpooler::installPrinter(const QString& printer, const QString& port, const QString& driver) {
  Registry reg;
  if (!reg.load(paths_.registryFile)) return spooler_error::accessDenied;
  if (reg.entry(QStringLiteral("Port"), port).isEmpty()) return spooler_error::unknownPort;
  const QStringList drv = reg.entry(QStringLiteral("Driver"), driver);
  // Two words are the minimum, the driver's name and its PPD, since the PPD is read from the
  // second.
  if (drv.size() < 2) return spooler_error::unknownPrinterDriver;
  // An existing queue is left untouched, whoever created it.
  if (queues_.exists(printer)) return spooler_error::printerAlreadyExists;
  const int added = queues_.add(printer, port, paths_.driverDir + u'/' + drv.at(1));
  if (added != 1) return added;
  // Drops an entry left over from a queue that was deleted by other means, so the printer is
  // listed once.
  reg.removeEntry(QStringLiteral("Printer"), printer);
  reg.add(QStringLiteral("Printer"), QStringList{printer, port, driver}.join(u' '));
  return reg.save(paths_.registryFile) ? 1 : spooler_error::accessDenied;
}

bool CupsSpooler::openPrinter(const QString& printer) { return queues_.exists(printer); }

int CupsSpooler::deletePrinter(const QString& printer) {
  const int removed = queues_.remove(printer);
  // The entry is kept while the queue still exists, so deleteDriver can go on refusing to remove
  // its driver.
  if (removed != 1) return removed;
  Registry reg;
  // The queue is gone by now, so trouble with the registry does not change the result. A leftover
  // entry does not block deleteDriver, which also asks whether the queue exists.
  if (reg.load(paths_.registryFile)) {
    reg.removeEntry(QStringLiteral("Printer"), printer);
    reg.save(paths_.registryFile);
  }
  return 1;
}

int CupsSpooler::deletePort(const QString& port) {
  Registry reg;
  if (!reg.load(paths_.registryFile)) return spooler_error::accessDenied;
  if (reg.entry(QStringLiteral("Port"), port).isEmpty()) return spooler_error::unknownPort;
  reg.removeEntry(QStringLiteral("Port"), port);
  return reg.save(paths_.registryFile) ? 1 : spooler_error::accessDenied;
}

int CupsSpooler::deleteDriver(const QString& name, bool deleteUnusedFiles) {
  Registry reg;
  if (!reg.load(paths_.registryFile)) return spooler_error::accessDenied;
  const QStringList drv = reg.entry(QStringLiteral("Driver"), name);
  if (drv.isEmpty()) return spooler_error::unknownPrinterDriver;
  // An entry reads "printer port driver", so word 2 is the driver and word 0 the queue. Both
  // conditions must hold: an entry whose queue has vanished does not keep the driver in use.
  for (const QString& p : reg.values(QStringLiteral("Printer"))) {
    const QStringList words = p.split(u' ', Qt::SkipEmptyParts);
    if (words.value(2) == name && queues_.exists(words.value(0))) return spooler_error::driverInUse;
  }
  reg.removeEntry(QStringLiteral("Driver"), name);
  reg.removeKey(QStringLiteral("Printer"));
  // Saved before the files are deleted, so a failed save leaves a registered driver with its PPD
  // still in place.
  if (!reg.save(paths_.registryFile)) return spooler_error::accessDenied;
  if (deleteUnusedFiles) {
    // Skips the name and tries the PPD and both module names. The modules are not copied on this
    // system, so failed removals are ignored.
    for (const QString& f : drv.mid(1)) QFile::remove(paths_.driverDir + u'/' + f);
  }
  return 1;
}

int CupsSpooler::deleteMonitor(const QString& name) {
  Registry reg;
  if (!reg.load(paths_.registryFile)) return spooler_error::accessDenied;
  const QStringList mon = reg.entry(QStringLiteral("Monitor"), name);
  // The second word is the backend's file name, without which there is nothing to delete.
  if (mon.size() < 2) return spooler_error::unknownPrintMonitor;
  // deletePort must come first, or the port's URI would name a backend that no longer exists.
  if (reg.has(QStringLiteral("Port"))) return spooler_error::monitorInUse;
  // Files go before the entry here. If the save fails, the monitor stays registered and the step
  // can be repeated, because files that are already missing do not stop it.
  QFile::remove(paths_.backendDir + u'/' + mon.at(1));
  for (const QString& program : {names::launcher, names::converter}) QFile::remove(paths_.programDir + u'/' + program);
  ::rmdir(QFile::encodeName(paths_.programDir).constData());  // only when nothing else is in it
  reg.removeEntry(QStringLiteral("Monitor"), name);
  reg.removeKey(QStringLiteral("Launcher"));
  // This also drops a command of the administrator's own, so a new installation starts with the
  // default converter.
  reg.removeKey(QStringLiteral("Command"));
  reg.removeKey(QStringLiteral("NoSessionFolder"));  // its users' PDFs stay
  return reg.save(paths_.registryFile) ? 1 : spooler_error::accessDenied;
}

}  // namespace pdfprinter

#pragma GCC diagnostic pop
