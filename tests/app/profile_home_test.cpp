// The record file under profile folders that the tests choose: HOME points the Linux build's
// profile folder anywhere, which the Windows build's profile folder cannot be (its tests run
// under a chosen user name instead).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "database.h"
#include "fatal_message.h"
#include "sqlite_util.h"
#include "temp_home.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

TEST(RecordFile, PathIsTheProfileFolderWithTheSuffix) {
  TempHome home;
  EXPECT_EQ(database_path(), home.home().string() + "/.config/corvane/database.sqlite");
  // Asked afresh on every call.
  home.set(home.base() / "other");
  EXPECT_EQ(database_path(), (home.base() / "other").string() + "/.config/corvane/database.sqlite");
}

TEST(RecordFile, ProfilePathThatIsNotUtf8IsFatal) {
  TempHome home;
  home.set(home.base() / "bad\xff");
  EXPECT_THAT(fatal_message([] { database_path(); }), HasSubstr("UTF-8"));
}

TEST(RecordFile, ProfileFolderThatCannotBeCreatedIsFatal) {
  TempHome home;
  std::ofstream(home.base() / "plain-file").close();
  home.set(home.base() / "plain-file" / "home");
  EXPECT_THAT(fatal_message([] { init_database(); }),
              HasSubstr("Failed to create the database folder"));
}

class UnusualProfileNames : public testing::TestWithParam<const char*> {};

TEST_P(UnusualProfileNames, BothConnectionsOpenTheSameFile) {
  TempHome home(GetParam());
  init_database();
  auto conn = open_connection();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(insert_record("monza", "bmw_m4_gt3", 100000, 99000, *conn));
  RawDb db(home.record_file());
  EXPECT_THAT(db.rows("SELECT track FROM record"), ElementsAre("monza"));
  EXPECT_EQ(fs::directory_iterator(home.record_file().parent_path())->path().filename(),
            "database.sqlite");
}

INSTANTIATE_TEST_SUITE_P(Table, UnusualProfileNames,
                         testing::Values("J\xC3\xBCrgen \xC3\x98stergaard", "driver#1", "100%done",
                                         "a?b", "file:x"),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace corvane
