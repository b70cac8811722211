/*
 * Tests the line that fatal writes to stderr before throwing FatalError. One test checks its exact
 * layout with message, file, line and unwind flag. The other checks that lines written from two
 * threads never interleave.
 */
#include "panic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace corvane {
namespace {

TEST(Panic, LineCarriesMessageLocationAndUnwindFlag) {
  testing::internal::CaptureStderr();
  int line = 0;
  try {
    // The call sits on the next line, so this records the line number that the output must carry.
    // The column is left unchecked.
    line = __LINE__ + 1;
    fatal("Database initialize should succeed: disk I/O error (code 10)");
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "Database initialize should succeed: disk I/O error (code 10)");
  }
  std::string err = testing::internal::GetCapturedStderr();
  // The file appears quoted with each backslash doubled, so the C++ literal needs four backslashes
  // per separator.
  std::string expected_start =
      "Panic: PanicInfo { payload: Any { .. }, message: Some(Database initialize should "
      "succeed: disk I/O error (code 10)), location: Location { file: "
      "\"tests\\\\app\\\\panic_test.cpp\", line: " +
      std::to_string(line) + ", col: ";
  EXPECT_TRUE(err.starts_with(expected_start)) << err;
  EXPECT_TRUE(err.ends_with(" }, can_unwind: true }\n")) << err;
}

TEST(Panic, ConcurrentFatalErrorsWriteWholeLines) {
  testing::internal::CaptureStderr();
  auto worker = [] {
    for (int i = 0; i < 50; ++i) {
      try {
        fatal(std::string(200, 'x'));
      } catch (const FatalError&) {
      }
    }
  };
  // Two threads each raise 50 errors with 200-character messages. There must be exactly 100 lines,
  // each starting and ending whole, which fails if the threads' writes mix within a line.
  std::thread a(worker), b(worker);
  a.join();
  b.join();
  std::string err = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t start = 0; start < err.size();) {
    size_t end = err.find('\n', start);
    // A missing final newline would mean a partly written line.
    ASSERT_NE(end, std::string::npos);
    std::string_view line(err.data() + start, end - start);
    EXPECT_TRUE(line.starts_with("Panic: PanicInfo { "));
    EXPECT_TRUE(line.ends_with("can_unwind: true }"));
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 100u);
}

}  // namespace
}  // namespace corvane
