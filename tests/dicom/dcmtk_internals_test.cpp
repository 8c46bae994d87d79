#include "dicom/dcmtk_internals.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace {

// The self-test fails with a reason until the process takes handed-over
// connections, and passes on this toolkit afterwards. Alone in its program:
// marking the process cannot be undone.
TEST(DcmtkInternalsTest, SelfTestNeedsHandOverAndPassesOnThisToolkit) {
  EXPECT_FALSE(dcmtk_internals::selfTest().empty());
  dcmtk_internals::receiveHandedOverConnections();
  EXPECT_EQ(dcmtk_internals::selfTest(), "");
}

// A hand-over the toolkit never took gives the process-wide handle and its lock
// back at the end of its scope, so the next connection can be handed over.
TEST(DcmtkInternalsTest, AHandOverNotTakenEndsWithItsScope) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  {
    dcmtk_internals::HandOver handOver(fds[0]);
    EXPECT_EQ(dcmExternalSocketHandle.get(), fds[0]);
    EXPECT_FALSE(handOver.taken());
  }
  EXPECT_EQ(dcmExternalSocketHandle.get(), DCMNET_INVALID_SOCKET);
  auto next = std::async(std::launch::async, [&] {
    dcmtk_internals::HandOver handOver(fds[1]);
    return dcmExternalSocketHandle.get();
  });
  ASSERT_EQ(next.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(next.get(), fds[1]);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
