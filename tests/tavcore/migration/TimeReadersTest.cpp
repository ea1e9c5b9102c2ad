#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

#include "tavcore/migration/Tav6Tav7DocumentMigration.h"
#include "tests/support/Command.h"
#include "tests/support/ScratchDir.h"

namespace tav::test {
namespace {

using M = Tav6Tav7DocumentMigration;

TEST(TimeReadersTest, TimeOfDayByFormat) {
  struct Row {
    const char* text;
    int32_t format;
    double seconds;
  };
  const Row rows[] = {
      {"02:30:00", 1, 52200}, {"12:15:00", 0, 900},  {"12:15:00", 1, 44100}, {"14:30:00", 2, 52200},
      {"01:00:00", 5, 0},     {"00:30:00", 5, 1800}, {"1:30", 2, 5400},      {"00:05:00", 2, 300},
      {"", 2, 0},             {"x", 2, 0},           {"00:10:00", 2, 600},
  };
  for (const Row& row : rows) EXPECT_EQ(M::ParseTimeOfDay(row.text, row.format), row.seconds) << row.text;
}

class DateTimeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (savedTz_) setenv("TZ", savedTz_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
    setlocale(LC_ALL, "C");
  }
  void UseZone(const char* zone) {
    if (!savedTz_ && std::getenv("TZ")) savedTz_ = std::getenv("TZ");
    setenv("TZ", zone, 1);
    tzset();
  }
  std::optional<std::string> savedTz_;
};

TEST_F(DateTimeTest, ReadsUtcWhateverTheZoneAndLocale) {
  for (const char* zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "JST-9"}) {
    UseZone(zone);
    EXPECT_EQ(M::ParseDateTime("2019-03-10T14:05:30.75Z"), 1552226730) << zone;
  }
  // A comma-decimal locale of our own, so the number reading is shown not to depend on it.
  tavtest::ScratchDir dir;
  const auto made = tavtest::RunCommand("localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() +
                                        " >/dev/null 2>&1; echo $?");
  ASSERT_EQ(made.output, "0\n");
  setenv("LOCPATH", dir.path().c_str(), 1);
  const char* set = setlocale(LC_ALL, "de_DE.UTF-8");
  unsetenv("LOCPATH");
  ASSERT_NE(set, nullptr);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5");  // the locale is really in force
  EXPECT_EQ(M::ParseDateTime("2019-03-10T14:05:30.75Z"), 1552226730);
  EXPECT_EQ(M::ParseTimeOfDay("1:30", 2), 5400);
}

TEST_F(DateTimeTest, EdgesOfTheText) {
  UseZone("UTC0");
  EXPECT_EQ(M::ParseDateTime(""), 0);
  EXPECT_EQ(M::ParseDateTime("1970-01-01T00:00:00Z"), 0);
  EXPECT_EQ(M::ParseDateTime("2019-03-10"), 1552176000);  // the rest stays 0
  EXPECT_EQ(M::ParseDateTime("99999999999-01-01T00:00:00Z"), -1);
  EXPECT_EQ(M::ParseDateTime("2019-03-10T14:05:1e30Z"), -1);
}

}  // namespace
}  // namespace tav::test
