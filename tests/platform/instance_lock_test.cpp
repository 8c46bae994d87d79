/*
 * Takes locks on temporary folders to check that one holder at a time gets a folder's lock.
 */
#include <gtest/gtest.h>

#include "platform/system.h"
#include "support/tempdir.h"

namespace {

TEST(InstanceLock, SecondHolderOfTheSameFolderIsToldSo) {
  TempProgramFolder dir;
  {
    platform::InstanceLock first(dir.path(), "Lumivar.lock");
    ASSERT_TRUE(first.acquired());
    platform::InstanceLock second(dir.path(), "Lumivar.lock");
    EXPECT_FALSE(second.acquired());
    EXPECT_TRUE(second.heldElsewhere());
    TempProgramFolder other;  // another program folder runs on its own
    EXPECT_TRUE(platform::InstanceLock(other.path(), "Lumivar.lock").acquired());
  }
  // The block's end destroyed the first lock, which must free the folder.
  platform::InstanceLock again(dir.path(), "Lumivar.lock");
  EXPECT_TRUE(again.acquired());
}

TEST(InstanceLock, AFolderWithoutRoomForTheLockIsNoOtherInstance) {
  TempProgramFolder dir;
  platform::InstanceLock lock(dir.file("missing"), "Lumivar.lock");
  EXPECT_FALSE(lock.acquired());
  // A lock that can't be made must not look like a second running instance.
  EXPECT_FALSE(lock.heldElsewhere());
}

}  // namespace
