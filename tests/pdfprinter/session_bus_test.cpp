// The session lookup against a logind stand-in on a bus of its own.
#include "support/peer_required.h"
#include "pdfprinter/launcher.h"
#include "pdfprinter/session.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

using namespace pdfprinter;

TEST(LogindSessions, ReadsTheActiveSessionOfSeat0FromTheSystemBus) {
  REQUIRE_PEER(!QStandardPaths::findExecutable("dbus-daemon").isEmpty(), "dbus-daemon missing");
  QTemporaryDir dir;
  QProcess daemon;
  // The session configuration lets an ordinary user own the logind name. Without forking, the
  // daemon stays this process's child, so kill() reaches it, and its first output line is the
  // address.
  daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1",
                               "--address=unix:path=" + dir.filePath("bus")});
  ASSERT_TRUE(daemon.waitForReadyRead(10000));
  const QString address = QString::fromUtf8(daemon.readLine()).trimmed();

  const QString me = accountOf(::geteuid())->name;
  QProcess logind;
  logind.start(QStringLiteral(LANTOVA_FAKE_LOGIND), {address, QString::number(::geteuid()), me, "x11"});
  // Waits for the "ready" line, since a lookup made earlier could find no owner of the name.
  ASSERT_TRUE(logind.waitForReadyRead(10000));
  ASSERT_EQ(logind.readLine().trimmed(), "ready");

  // Read once by the first use of the system bus.
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
  LogindSessions sessions;
  const std::optional<SessionRecord> s = sessions.activeSession("seat0");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->id, "3");
  EXPECT_EQ(s->userName, me);
  EXPECT_EQ(s->uid, ::geteuid());
  EXPECT_EQ(s->type, "x11");
  EXPECT_EQ(s->display, ":1");
  EXPECT_TRUE(isLocalGraphical(*s));
  EXPECT_FALSE(sessions.activeSession("seat9"));

  // The record carries this process's own uid, so no change of user is needed and the test runs
  // without root.
  const RunAs run = takeSessionUser(sessions);
  EXPECT_TRUE(run.sessionUser);
  EXPECT_EQ(environmentValue(run.env, "DISPLAY"), ":1");

  logind.kill();
  daemon.kill();
  logind.waitForFinished();
  daemon.waitForFinished();
}
