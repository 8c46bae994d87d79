/*
 * Runs the printer setup and removal against the fake spooler and checks three results: the order
 * and arguments of the spooler calls, the lines in the log file, and the messages shown to the
 * user. Each setup test passes the folder that holds the log, and two runs on one folder share one
 * log. Further cases make the log unusable and expect the installation to go on regardless.
 */
#include "fake_spooler.h"
#include "pdfprinter/setup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

using pdfprinter::runRemove;
using pdfprinter::runSetup;

namespace {

// The log must end with CR LF. Splitting then yields an empty last element ("a\r\nb\r\n" gives
// "a", "b" and ""), which is dropped. A log that cannot be opened gives an empty list.
QStringList logLines(const QString& folder) {
  QFile f(folder + QStringLiteral("/LantovaSetupInfo.txt"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray all = f.readAll();
  EXPECT_TRUE(all.endsWith("\r\n"));
  QStringList lines = QString::fromLatin1(all).split(QStringLiteral("\r\n"));
  lines.removeLast();
  return lines;
}

// Pairs each result with the label at the same position, so the labels must keep the order in
// which setup logs its steps. There are ten, and a longer list would read past the array.
QStringList stepsWith(const QStringList& results) {
  static const char* labels[] = {"DriverFile: ",       "ConfigFile: ",     "HelpFile: ",
                                 "DataFile: ",         "NTFFILE: ",        "CopyMonitor32Dir: ",
                                 "InstallMonitor: ",   "InstallDriver: ",  "InstallPort: ",
                                 "InstallPrinter: "};
  QStringList out;
  for (int i = 0; i < results.size(); ++i) out << QString::fromLatin1(labels[i]) + results[i];
  return out;
}

}  // namespace

TEST(LantovaSetup, TwoRunsLogTheirOwnCommandLineAndStepsAndTheSecondItsErrors) {
  QTemporaryDir dir;
  platform::RecordingMessages messages;
  FakeSpooler first;
  runSetup(first, dir.path(), messages);
  EXPECT_TRUE(messages.shown.empty());

  // The second run meets everything installed.
  FakeSpooler second;
  // Four steps return something other than 1, and all four codes must appear in the log. Only the
  // 1802 of installPrinter also leads to a message, as the single entry checked below shows.
  second.results = {{QStringLiteral("installMonitor"), 3006},
                    {QStringLiteral("installDriver"), 1795},
                    {QStringLiteral("installPort"), 183},
                    {QStringLiteral("installPrinter"), 1802}};
  runSetup(second, dir.path(), messages);

  // The second run appends to the log, so the expected text is both runs in sequence, each opened
  // by its own command line.
  QStringList expected{QStringLiteral("CommandLine: ") + dir.path()};
  expected << stepsWith({"1", "1", "1", "1", "1", "1", "1", "1", "1", "1"});
  expected << QStringLiteral("CommandLine: ") + dir.path();
  expected << stepsWith({"1", "1", "1", "1", "1", "1", "3006", "1795", "183", "1802"});
  EXPECT_EQ(logLines(dir.path()), expected);

  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].title, QStringLiteral("Print driver installer"));
  EXPECT_EQ(messages.shown[0].text, QStringLiteral("Unable to install printer Lantova - lantovamon:/ - Lantova : (1802),"));
  EXPECT_EQ(messages.shown[0].icon, platform::MessageIcon::None);
}

TEST(LantovaSetup, CallsTheStepsInOrderWithTheirCopyRules) {
  QTemporaryDir dir;
  platform::RecordingMessages messages;
  FakeSpooler spooler;
  runSetup(spooler, dir.path(), messages);
  // The words at the end of the copy lines record the `keep` flag: lantova.ppd is the only driver
  // file copied with it off. The files are copied before the monitor and driver that name them are
  // installed, and the printer comes last because it refers to the port and the driver.
  EXPECT_EQ(spooler.calls, (QStringList{
                               "copyToDriverDirectory pscript5.dll keep",
                               "copyToDriverDirectory ps5ui.dll keep",
                               "copyToDriverDirectory pscript5.hlp keep",
                               "copyToDriverDirectory lantova.ppd replace",
                               "copyToDriverDirectory pscript.ntf keep",
                               "copyMonitorToSystem lantovamon",
                               "installMonitor LantovaMon lantovamon",
                               "installDriver Lantova pscript5.dll lantova.ppd ps5ui.dll 2",
                               "installPort LantovaMon",
                               "installPrinter Lantova lantovamon:/ Lantova",
                           }));
}

TEST(LantovaSetup, AnUnwritableLogLosesItsLinesButTheInstallationRuns) {
  platform::RecordingMessages messages;
  FakeSpooler spooler;
  // One entry makes all five driver file copies return -1, on top of a folder that does not exist.
  // The ten calls are those five, the monitor copy and the four installations, so no failure cuts
  // the sequence short.
  spooler.results = {{QStringLiteral("copyToDriverDirectory"), -1}};
  runSetup(spooler, QStringLiteral("/nonexistent/lantova"), messages);
  EXPECT_EQ(spooler.calls.size(), 10);
  EXPECT_TRUE(messages.shown.empty());
}

TEST(LantovaSetup, ALinkOrSecondNamePlantedAsTheLogIsNotWrittenThrough) {
  // Root installs from a folder its owner may fill beforehand.
  for (bool hardLink : {false, true}) {
    SCOPED_TRACE(hardLink ? "second name" : "symbolic link");
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim");
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("root's file\n");
    v.close();
    // The log goes into a subfolder while the victim lies outside it, so only the planted name
    // connects the two.
    QDir().mkpath(dir.filePath("program"));
    const QString log = dir.filePath("program/LantovaSetupInfo.txt");
    // The two cases need different defences. Refusing to follow links stops the symbolic one, but
    // a hard link is an ordinary file, recognisable only by a link count above one.
    if (hardLink) {
      ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(log).constData()), 0);
    } else {
      ASSERT_TRUE(QFile::link(victim, log));
    }
    platform::RecordingMessages messages;
    FakeSpooler spooler;
    runSetup(spooler, dir.filePath("program"), messages);
    EXPECT_EQ(spooler.calls.size(), 10) << "the installation still runs";
    QFile after(victim);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // An exact comparison catches both appended log lines and a file that was emptied on opening.
    EXPECT_EQ(after.readAll(), "root's file\n");
  }
}

TEST(LantovaRemove, RemovesEverythingAndIgnoresFailures) {
  struct Case {
    const char* name;
    bool printerThere;
    // Scripted as the answer of all four delete operations: 1 is the fake's usual result, 5 stands
    // for a failure.
    int failing;
    QStringList calls;
  };
  // These three calls are expected in every case. Only deletePrinter depends on openPrinter, so
  // the case without a printer has four calls and the others five.
  const QStringList rest{"deletePort lantovamon:/", "deleteDriver Lantova files", "deleteMonitor LantovaMon"};
  const Case cases[] = {
      {"installed", true, 1, QStringList{"openPrinter Lantova", "deletePrinter Lantova"} + rest},
      {"printer gone", false, 1, QStringList{"openPrinter Lantova"} + rest},
      {"all failing", true, 5, QStringList{"openPrinter Lantova", "deletePrinter Lantova"} + rest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSpooler spooler;
    spooler.printerThere = c.printerThere;
    for (const char* op : {"deletePrinter", "deletePort", "deleteDriver", "deleteMonitor"})
      spooler.results[QString::fromLatin1(op)] = c.failing;
    runRemove(spooler);
    EXPECT_EQ(spooler.calls, c.calls);
  }
}
