// The echo client: its contexts, and echoes against the real peer.
#include "nettool/readback.h"
#include "support.h"

using nettest::NodePeer;
using nettest::runTool;

namespace {

struct ContextCase {
  int contexts;
  int syntaxes;
};

class EchoContexts : public ::testing::TestWithParam<ContextCase> {};

TEST_P(EchoContexts, IdsGrowByTwoWithTheFirstSyntaxes) {
  const auto c = GetParam();
  const auto contexts = nettool::proposedEchoContexts(c.contexts, c.syntaxes);
  ASSERT_EQ(int(contexts.size()), c.contexts);
  for (int i = 0; i < c.contexts; ++i) {
    EXPECT_EQ(contexts[i].id, 1 + 2 * i);
    EXPECT_EQ(contexts[i].abstractSyntax, "1.2.840.10008.1.1");
    ASSERT_EQ(int(contexts[i].transferSyntaxes.size()), c.syntaxes);
    EXPECT_EQ(contexts[i].transferSyntaxes.front(), "1.2.840.10008.1.2");
    if (c.syntaxes == 30) { EXPECT_EQ(contexts[i].transferSyntaxes.back(), "1.2.840.10008.1.2.4.93"); }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EchoContexts,
                         ::testing::Values(ContextCase{1, 1}, ContextCase{3, 30}, ContextCase{128, 2}));

TEST(EchoClient, VerifiesTheRealPeerWithAdvancingMessageIds) {
  QTemporaryDir dir;
  NodePeer peer({"scp", dir.path()});
  const quint16 port = peer.waitReady();
  ASSERT_NE(port, 0);
  const auto r = runTool({"DECHOSCU", "127.0.0.1", QString::number(port), "-v", "--repeat", "5",
                          "--propose-pc", "3", "--propose-ts", "30"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (int id = 1; id <= 5; ++id)
    EXPECT_NE(r.out.find("Echo [" + std::to_string(id) + "], Complete [Status: Success]\n"), std::string::npos)
        << r.out;
  EXPECT_NE(r.out.find("Releasing Association\n"), std::string::npos);
}

TEST(EchoClient, AFailedEchoEndsTheRepeatsAndAbortsWithExitCodeZero) {
  QTemporaryDir dir;
  NodePeer peer({"scp", dir.path(), "--silent-echo"});
  const quint16 port = peer.waitReady();
  ASSERT_NE(port, 0);
  const auto r = runTool({"DECHOSCU", "127.0.0.1", QString::number(port), "-v", "--repeat", "3",
                          "--dimse-timeout", "1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Echo [1], "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Echo [2]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Aborting Association\n"), std::string::npos) << r.out;
  // The error lines stand between the progress lines, in the order they happened.
  const size_t failed = r.out.find("vellorandix: Failed:\n");
  const size_t scuFailed = r.out.find("vellorandix: SCU Failed:\n");
  const size_t aborting = r.out.find("Aborting Association\n");
  ASSERT_NE(failed, std::string::npos) << r.out;
  EXPECT_GT(failed, r.out.find("Echo [1], "));
  EXPECT_LT(failed, scuFailed);
  EXPECT_LT(scuFailed, aborting);
}

TEST(EchoClient, RejectedAssociationIsAnErrorExit) {
  QTemporaryDir dir;
  NodePeer peer({"scp", dir.path(), "--reject"});
  const quint16 port = peer.waitReady();
  ASSERT_NE(port, 0);
  const auto r = runTool({"DECHOSCU", "127.0.0.1", QString::number(port)});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("vellorandix: Association Rejected:\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("Called AE Title Not Recognized"), std::string::npos) << r.err;
}

TEST(EchoClient, GarbageInsteadOfAnAnswerIsAnErrorNotACrash) {
  NodePeer peer({"garbage-server"});
  const quint16 port = peer.waitReady();
  ASSERT_NE(port, 0);
  const auto r = runTool({"DECHOSCU", "127.0.0.1", QString::number(port)});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("vellorandix: Association Request Failed:"), std::string::npos) << r.err;
}

}  // namespace
