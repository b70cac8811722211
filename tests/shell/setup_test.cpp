/*
 * Tests app_setup, which loads the stored records, stores the database connection, spawns a task
 * and then builds the overlay window with its setters. OrderedApp extends FakeApp and logs, at
 * each spawn, how many records and whether a connection the shared state holds; it also logs each
 * window build, so the order of these steps can be asserted. Other cases cover a failing setter
 * that is ignored silently, a failed build whose error is returned after the task was spawned, a
 * row that fails to load, and a record file that is not a database, which is fatal before any
 * step. The exit_on_close cases run in death-test children.
 */
#include "setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "database.h"
#include "fake_shell.h"
#include "sqlite_util.h"
#include "temp_home.h"

namespace corvane {
namespace {

using testing::ElementsAre;
using testing::Pair;

// Records when the task is spawned and the overlay built, and what the state
// held at that moment.
class OrderedApp : public FakeApp {
 public:
  // Reads records and db through their locks before handing the task on to FakeApp::spawn, so the
  // log shows the state in place when the task is spawned.
  void spawn(std::function<void()> task) override {
    auto records = app_state->records->lock();
    auto db = app_state->db.lock();
    steps.push_back("spawn records=" + std::to_string((*records)->size()) +
                    " db=" + ((*db)->has_value() ? "yes" : "no"));
    FakeApp::spawn(std::move(task));
  }
  corvane::Expected<std::shared_ptr<corvane::Window>, corvane::ShellError> build_window(
      const corvane::WindowBuilder& builder) override {
    steps.push_back("build " + builder.label);
    auto built = FakeApp::build_window(builder);
    // Only a successful build has added a window to receive failing_setter, which names the setter
    // call the fake window should fail.
    if (built) windows.back()->failing_setter = failing_setter;
    return built;
  }
  std::vector<std::string> steps;
  std::string failing_setter;
};

// Builds the record file with the program's own database code and stores one monza row. A failing
// ASSERT here returns only from this helper, not from the calling test.
void seed_record_file() {
  init_database();
  auto c = open_connection();
  ASSERT_TRUE(c);
  ASSERT_TRUE(insert_record("monza", "bmw_m4_gt3", 107000, 108000, *c));
}

TEST(AppSetup, RunsItsStepsInOrder) {
  TempHome home;
  seed_record_file();
  OrderedApp app;
  auto done = app_setup(app);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(std::filesystem::exists(home.record_file()));
  // The list is filled and the connection stored before the task starts; the
  // task starts before the overlay exists.
  EXPECT_THAT(app.steps, ElementsAre("spawn records=1 db=yes", "build overlay"));
  ASSERT_EQ(app.spawned.size(), 1u);
  ASSERT_EQ(app.built.size(), 1u);
  EXPECT_EQ(app.built[0].page, "overlay.html");
  EXPECT_TRUE(app.built[0].transparent);
  EXPECT_TRUE(app.built[0].fullscreen);
  ASSERT_EQ(app.windows.size(), 1u);
  // The overlay's four setters, in the order they are called, each with its value.
  EXPECT_THAT(
      app.windows[0]->calls,
      ElementsAre(Pair("ignore_cursor_events", "true"), Pair("decorations", "false"),
                  Pair("always_on_top", "true"), Pair("title", "Overlay - Tarnel Corvane")));
  EXPECT_EQ((*app.app_state->records->lock())->at(0).track, "monza");
}

TEST(AppSetup, SetterErrorsAreDropped) {
  // A fresh home and app for each setter, so each run fails exactly one; all four calls are still
  // made and nothing is printed.
  for (const char* failing : {"ignore_cursor_events", "decorations", "always_on_top", "title"}) {
    TempHome home;
    OrderedApp app;
    app.failing_setter = failing;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto done = app_setup(app);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(done) << failing;
    EXPECT_EQ(app.windows.at(0)->calls.size(), 4u) << failing;
  }
}

TEST(AppSetup, AFailedOverlayBuildIsReturnedWithTheRestInPlace) {
  TempHome home;
  OrderedApp app;
  app.fail_build = true;
  auto done = app_setup(app);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "build refused");
  EXPECT_EQ(app.spawned.size(), 1u);
  EXPECT_TRUE((*app.app_state->db.lock())->has_value());
}

TEST(AppSetup, AFailedLoadLeavesAnEmptyListAndGoesOn) {
  TempHome home;
  seed_record_file();
  {
    // Scoped so that this connection is closed before app_setup opens the file.
    RawDb db(home.record_file());
    // 4294967296 is 2^32, which does not fit in 32 bits: loading this row fails while the file
    // stays a valid database.
    db.exec("UPDATE record SET target_time = 4294967296");
  }
  OrderedApp app;
  testing::internal::CaptureStdout();
  auto done = app_setup(app);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to retrieve records\n");
  ASSERT_TRUE(done);
  // db=yes: the connection is stored even though its records could not be read.
  EXPECT_THAT(app.steps, ElementsAre("spawn records=0 db=yes", "build overlay"));
}

TEST(AppSetup, AnUnusableRecordFileIsFatal) {
  TempHome home;
  std::filesystem::create_directories(home.record_file().parent_path());
  // Text that is not SQLite, in a file that exists and is not empty.
  std::ofstream(home.record_file()) << "this is not a database, only some text of some length";
  OrderedApp app;
  testing::internal::CaptureStderr();
  EXPECT_THROW(app_setup(app), FatalError);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Panic: ", 0), 0u) << err;
  // The fatal error comes before the task is spawned or any window is built.
  EXPECT_TRUE(app.steps.empty());
}

TEST(ExitOnCloseDeathTest, OtherEventsReturn) {
  // The block runs in a child process; reaching exit(3) after the loop shows that none of the five
  // kinds ended it.
  EXPECT_EXIT(
      {
        for (auto kind :
             {WindowEvent::Kind::Resized, WindowEvent::Kind::Moved, WindowEvent::Kind::Focused,
              WindowEvent::Kind::Unfocused, WindowEvent::Kind::Destroyed}) {
          exit_on_close({kind, "main"});
        }
        std::exit(3);
      },
      testing::ExitedWithCode(3), "");
}

TEST(ExitOnCloseDeathTest, ACloseRequestOfAnyWindowEndsWithZeroAfterFlushing) {
  TempHome home;
  for (const char* label : {"main", "overlay"}) {
    // Each label gets its own output file under the temporary home.
    std::filesystem::path out = home.base() / (std::string(label) + ".out");
    // "pending line" has no newline, so it stays in stdout's buffer; finding it in the file shows
    // exit_on_close flushed before exiting with 0.
    EXPECT_EXIT(
        {
          if (!std::freopen(out.string().c_str(), "w", stdout)) std::exit(4);
          std::fputs("pending line", stdout);
          exit_on_close({WindowEvent::Kind::CloseRequested, label});
        },
        testing::ExitedWithCode(0), "")
        << label;
    EXPECT_EQ(file_bytes(out), "pending line") << label;
  }
}

}  // namespace
}  // namespace corvane
