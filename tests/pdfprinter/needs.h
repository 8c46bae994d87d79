#pragma once
#include <QtGlobal>
#include <gtest/gtest.h>

// A test whose outside program is missing skips, but fails where CI is set.
#define LANTOVA_NEED(condition, what)                            \
  if (!(condition)) {                                            \
    if (qEnvironmentVariableIsSet("CI")) FAIL() << what;         \
    GTEST_SKIP() << what;                                        \
  }
