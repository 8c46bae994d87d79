// The built Lumivar printing to a CUPS queue of the machine's cupsd that
// refuses jobs (cupsreject): a modality's N-ACTION learns that its film was not
// printed, and the printed-sheet log does not count it.
#include "support/peer_required.h"
#include <gtest/gtest.h>

#include <memory>

#include "app/program_folder.h"
#include "app_print/print_peer.h"
#include "common/linefile.h"
#include "support/node_peer.h"
#include "support/own_cups_queue.h"

namespace {

TEST(PrintingProgramOnCups, AFilmTheChosenQueueRefusesFailsItsNAction) {
  REQUIRE_PEER(testpeers::peersInstalled(), "tests/peers not installed (npm ci)");
  testsupport::OwnCupsQueue queue;
  REQUIRE_PEER(queue.made(), "cannot add a CUPS queue: " << queue.error().toStdString());
  ASSERT_TRUE(queue.reject()) << queue.error().toStdString();

  LumivarFolder folder(QStringLiteral(LUMIVAR_PROGRAM_BIN "/Lumivar"));
  QStringList options(10, QStringLiteral("0"));
  options[6] = QStringLiteral("1");  // chk_logper: every printed sheet gets its line
  ASSERT_TRUE(folder.ok() && common::writeLines(folder.file(QStringLiteral("ctrl/dpconfigimp.ini")), {queue.name()}) &&
              common::writeLines(folder.file(QStringLiteral("ctrl/templog.ini")), options));
  std::unique_ptr<QProcess> program = folder.start({});
  ASSERT_TRUE(program && folder.waitForListening(program.get(), 60000));

  const testpeers::NodeRun run = testpeers::runNodePeer(testpeers::printPeerScript(folder.port(), QStringLiteral(R"(
  const p = new Peer(GREY);
  const s = await p.session();
  const box = await p.filmBox(s.getAffectedSopInstanceUid(), 'STANDARD\\1,1', 'PORTRAIT');
  say('set', (await p.setImage(sayCells(box)[0], greyImage(16, () => 80))).getStatus());
  say('print', (await p.print(box.getAffectedSopInstanceUid())).getStatus());
  await p.release();
)")), [] { return true; }, 120000);
  LumivarFolder::stop(*program);
  ASSERT_TRUE(run.started && run.exitCode == 0) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains(QStringLiteral("set 0\n"))) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains(QStringLiteral("print 272\n"))) << run.output.toStdString();  // 0x0110
  const QStringList sheets =
      common::readLines(folder.file(QStringLiteral("logs/impresso.log"))).value_or(QStringList{});
  EXPECT_TRUE(sheets.isEmpty()) << sheets.join(u'\n').toStdString();
}

}  // namespace
