#include <gtest/gtest.h>

#include "service/about.h"

namespace {

TEST(AboutBox, NamesTheVersionsOfTheTableAndNothingElse) {
  const std::pair<const char*, const char*> cases[] = {
      {"2.3.51", "Windows NT 3.51"}, {"2.4.0", "Windows NT 4.0"}, {"2.5.0", "Windows 2000"},
      {"2.5.1", "Windows XP"}, {"2.5.2", "Windows 2003 (SERVER)"}, {"2.6.0", "Windows Vista"},
      {"2.6.1", "Windows 7"}, {"2.6.2", "Windows 8/Server 2012"},
      {"2.6.3", "Windows 8.1/Server 2012-R2"}, {"2.10.0", "Windows 10/Server 2016"},
      {"2.6.4", "Não identificado"}, {"1.10.0", "Não identificado"},
      {"Linux.6.1", "Não identificado"}, {"", "Não identificado"},
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(service::windowsVersionName(key), QString::fromUtf8(name)) << key;
}

TEST(AboutBox, BuildsTheKeyAndWordSizeFromUname) {
  EXPECT_EQ(service::platformVersionKey("Linux", "6.1.0-18-amd64"), "Linux.6.1");
  EXPECT_EQ(service::platformVersionKey("Linux", "5.15"), "Linux.5.15");
  EXPECT_EQ(service::platformVersionKey("Linux", "6.10rc1"), "Linux.6.10");
  EXPECT_FALSE(service::platformVersionKey().isEmpty());
  EXPECT_EQ(service::wordSizeText("x86_64"), "64 Bits");
  EXPECT_EQ(service::wordSizeText("aarch64"), "64 Bits");
  EXPECT_EQ(service::wordSizeText("i686"), "32 Bits");
}

}  // namespace
