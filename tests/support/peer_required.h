#pragma once
// A test whose outside peer or program (node peers, a CUPS queue, gs, a folder only
// this user may change) is missing is skipped on a developer's machine; with CI set,
// where every one must be there, it fails.
#include <gtest/gtest.h>

#include <QtGlobal>

#define REQUIRE_PEER(present, what)                                   \
  do {                                                                \
    if (!(present)) {                                                 \
      if (qEnvironmentVariableIsSet("CI")) FAIL() << what << " (CI is set)"; \
      GTEST_SKIP() << what;                                           \
    }                                                                 \
  } while (0)
