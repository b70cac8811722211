// The record file under profile folders that the tests choose: HOME points the Linux build's
// profile folder anywhere, which the Windows build's profile folder cannot be (its tests run
// under a chosen user name instead).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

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

struct ProfileName {
  const char* folder;
  // HOME as a path relative to the working folder, so the record file's path begins with the
  // folder's name itself.
  bool relative = false;
};

void PrintTo(const ProfileName& name, std::ostream* os) {
  *os << (name.relative ? "relative " : "") << name.folder;
}

class UnusualProfileNames : public testing::TestWithParam<ProfileName> {};

TEST_P(UnusualProfileNames, BothConnectionsOpenTheSameFile) {
  TempHome home(GetParam().folder);
  std::optional<WorkingFolder> here;
  if (GetParam().relative) {
    here.emplace(home.base());
    home.set(GetParam().folder);
    ASSERT_TRUE(database_path().starts_with(GetParam().folder)) << database_path();
  }
  init_database();
  auto conn = open_connection();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(insert_record("monza", "bmw_m4_gt3", 100000, 99000, *conn));
  const fs::path file = fs::absolute(home.record_file());
  RawDb db(file);
  EXPECT_THAT(db.rows("SELECT track FROM record"), ElementsAre("monza"));
  EXPECT_THAT(db.rows("SELECT version FROM __diesel_schema_migrations"),
              ElementsAre("20231217003912"));
  EXPECT_EQ(fs::directory_iterator(file.parent_path())->path().filename(), "database.sqlite");
}

INSTANTIATE_TEST_SUITE_P(Table, UnusualProfileNames,
                         testing::Values(ProfileName{"J\xC3\xBCrgen \xC3\x98stergaard"},
                                         ProfileName{"driver#1"}, ProfileName{"100%done"},
                                         ProfileName{"a?b"}, ProfileName{"file:x"},
                                         // SQLite reads a name that begins with "file:" as a URI.
                                         ProfileName{"file:x", true},
                                         ProfileName{"file:x?mode=ro", true}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace corvane
