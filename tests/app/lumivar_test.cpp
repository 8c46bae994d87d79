#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>

#include "common/launchword.h"
#include "common/linefile.h"
#include "support/tempdir.h"

namespace {

// A free port on loopback, released for the program to take.
quint16 freePort() {
  QTcpServer s;
  EXPECT_TRUE(s.listen(QHostAddress::LocalHost, 0));
  return s.serverPort();
}

QStringList settingsLines(quint16 port) {
  QStringList l(56, QStringLiteral("0"));
  l[2] = QStringLiteral("LUMIVARTEST");
  l[3] = QStringLiteral("127.0.0.1");
  l[4] = QString::number(port);
  l[10] = QStringLiteral("/tmp");
  l[18] = QStringLiteral("Reservado");
  l[21] = QStringLiteral("Reservado");
  l[24] = QStringLiteral("Teste");
  l[25] = QStringLiteral("Lumivar.exe");
  l[26] = QStringLiteral("Kelbrun.exe");
  l[27] = QStringLiteral("284000000");
  l[28] = QStringLiteral("9");
  l[29] = QStringLiteral("2");
  return l;
}

class ProgramFolder {
 public:
  ProgramFolder() {
    program_ = dir_.file(QStringLiteral("Lumivar"));
    EXPECT_TRUE(QFile::copy(QStringLiteral(LUMIVAR_PROGRAM_BIN "/Lumivar"), program_));
    QFile::setPermissions(program_, QFile::permissions(program_) | QFileDevice::ExeOwner);
    port_ = freePort();
    EXPECT_TRUE(common::writeLines(dir_.file(QStringLiteral("ctrl/dpconfig.ini")), settingsLines(port_)));
  }
  QString path() const { return dir_.path(); }
  QString file(const QString& rel) const { return dir_.file(rel); }
  quint16 port() const { return port_; }

  // Starts the program as a user would, under the given locale, headless.
  std::unique_ptr<QProcess> start(const QStringList& args, const QString& locale = QStringLiteral("pt_BR.UTF-8")) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("LANG"), locale);
    env.remove(QStringLiteral("LUMIVAR_PROGRAM_DIR"));
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(dir_.path());
    p->start(program_, args);
    EXPECT_TRUE(p->waitForStarted(10000));
    return p;
  }

  // The lines of this month's restart log; empty while there is none.
  QStringList rebootLines() const {
    const QStringList files = QDir(dir_.file(QStringLiteral("logs"))).entryList({QStringLiteral("reboot_*.log")});
    QStringList lines;
    for (const QString& f : files) lines += common::readLines(dir_.file(QStringLiteral("logs/") + f)).value_or(QStringList{});
    return lines;
  }

  // Waits, within a deadline, until the restart log holds a line ending in `text`.
  bool waitForRebootLine(const QString& text, QProcess* running, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      for (const QString& l : rebootLines())
        if (l.endsWith(text)) return true;
      if (running->state() != QProcess::Running) return false;
      running->waitForFinished(50);  // returns early if the program ends
    }
    return false;
  }

 private:
  TempProgramFolder dir_;
  QString program_;
  quint16 port_ = 0;
};

// C-ECHO from dcmjs-dimse; returns its status line ("ECHO 0") or the error.
QString echo(quint16 port) {
  QProcess node;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PEER_NODE_MODULES));
  node.setProcessEnvironment(env);
  node.start(QStringLiteral("node"), {QStringLiteral(ECHO_PEER_SCRIPT), QStringLiteral("echo"), QString::number(port)});
  if (!node.waitForFinished(30000)) {
    node.kill();
    node.waitForFinished();
    return QStringLiteral("timeout");
  }
  return QString::fromUtf8(node.readAllStandardOutput()).trimmed() + QString::fromUtf8(node.readAllStandardError()).trimmed();
}

void stop(QProcess& p) {
  p.terminate();
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished();
  }
}

TEST(LumivarProgram, StartsNormallyListensAnswersEchoAndRefusesASecondInstance) {
  ProgramFolder folder;
  auto first = folder.start({});
  ASSERT_TRUE(folder.waitForRebootLine(QString::fromUtf8("- Iniciando a aplicação normalmente..."), first.get()))
      << first->readAllStandardError().toStdString();
  const QStringList lines = folder.rebootLines();
  ASSERT_EQ(lines.size(), 1);
  // date + "-" + time + text
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}-\\d\\d:\\d\\d:\\d\\d- Iniciando")).match(lines[0]).hasMatch())
      << lines[0].toStdString();

  EXPECT_EQ(echo(folder.port()), "ECHO 0");

  QElapsedTimer took;
  took.start();
  auto second = folder.start({});
  ASSERT_TRUE(second->waitForFinished(10000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_TRUE(second->readAllStandardError().isEmpty());
  EXPECT_TRUE(second->readAllStandardOutput().isEmpty());
  EXPECT_EQ(folder.rebootLines().size(), 1);  // no start line of its own

  ASSERT_EQ(first->state(), QProcess::Running);
  EXPECT_EQ(echo(folder.port()), "ECHO 0");
  QFile close(folder.file(QStringLiteral("ctrl/Termino.log")));
  ASSERT_TRUE(close.open(QIODevice::ReadOnly));
  EXPECT_EQ(close.readAll(), " \r\n");
  stop(*first);
}

TEST(LumivarProgram, WritesTheStartLineOfItsCommandLine) {
  struct Case {
    QString arg;
    QString line;
  } cases[] = {
      {QStringLiteral("debug"), QString::fromUtf8("- Iniciando a aplicação em modo de depuração de erros...")},
      {common::launchWord(), QString::fromUtf8("- Iniciando a aplicação em modo automático...")},
  };
  for (const auto& c : cases) {
    ProgramFolder folder;
    auto p = folder.start({c.arg});
    EXPECT_TRUE(folder.waitForRebootLine(c.line, p.get())) << c.arg.toStdString();
    EXPECT_EQ(echo(folder.port()), "ECHO 0") << c.arg.toStdString();
    stop(*p);
  }
}

TEST(LumivarProgram, RefusesARegionalFormatItCannotWorkWithAndWritesNothing) {
  ProgramFolder folder;
  auto p = folder.start({common::launchWord()}, QStringLiteral("en_US.UTF-8"));
  ASSERT_TRUE(p->waitForFinished(20000));
  EXPECT_NE(p->exitCode(), 0);
  // Which check refuses depends on today's date under this locale's month-first order.
  EXPECT_TRUE(QString::fromUtf8(p->readAllStandardError()).contains(QString::fromUtf8("para o Aplicativo : ")));
  EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("ctrl/Termino.log"))));
  EXPECT_TRUE(folder.rebootLines().isEmpty());
}

TEST(LumivarProgram, EndsWithAClearErrorWhenThePortIsTaken) {
  ProgramFolder folder;
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::Any, folder.port()));
  auto p = folder.start({common::launchWord()});
  ASSERT_TRUE(p->waitForFinished(20000));
  EXPECT_NE(p->exitCode(), 0);
  EXPECT_TRUE(p->readAllStandardError().contains(QByteArray::number(folder.port())));
  EXPECT_TRUE(folder.rebootLines().isEmpty());  // the load step ended before its start line
}

}  // namespace
