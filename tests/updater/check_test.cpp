/*
 * Tests the update check end to end against a local HTTPS server. run_update_check fetches a JSON
 * document from the configured endpoint and compares its version with the running one. It then
 * asks a dialog, and on yes downloads and verifies the package and replaces a fake AppImage in a
 * temporary home. FakeMainLoop's thread stands in for the UI thread, and FakeDialog records every
 * call and whether it came from another thread. Each test publishes a document and package, runs a
 * check, drains the loop, and then inspects the server's request log, the dialog's calls and the
 * install directory.
 */
#include "update_check.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "build_versions.h"
#include "https_server.h"
#include "temp_home.h"
#include "test_signing.h"

namespace corvane::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::kOlder;
using testing::kRunning;
using testing::TestHttpsServer;
using testing::TestKey;

// Stands in for the GTK main loop: one thread that runs posted tasks in order.
class FakeMainLoop {
 public:
  // The worker captures the shared State rather than this, so callables handed out by post() keep
  // a valid queue even after the loop object is gone.
  FakeMainLoop() : state_(std::make_shared<State>()) {
    thread_ = std::thread([s = state_] {
      std::unique_lock lock(s->mutex);
      for (;;) {
        // The loop wakes for a task or for stop. With stop set it still runs whatever is queued,
        // and returns only once the queue is empty.
        s->cv.wait(lock, [&] { return s->stop || !s->tasks.empty(); });
        if (s->tasks.empty()) return;
        auto task = std::move(s->tasks.front());
        s->tasks.pop_front();
        // busy is set before the lock is released, so drain cannot see an empty queue and return
        // while the task just taken off is still running. The task runs unlocked so it can post
        // further tasks without deadlocking.
        s->busy = true;
        lock.unlock();
        task();
        lock.lock();
        s->busy = false;
        // notify_all wakes drain as well as this loop, since both wait on the same condition
        // variable.
        s->cv.notify_all();
      }
    });
    // The loop thread's id is what FakeDialog compares against to tell whether a dialog call came
    // from the main thread.
    main_id_ = thread_.get_id();
  }
  ~FakeMainLoop() {
    {
      std::lock_guard lock(state_->mutex);
      state_->stop = true;
    }
    state_->cv.notify_all();
    thread_.join();
  }
  FakeMainLoop(const FakeMainLoop&) = delete;
  FakeMainLoop& operator=(const FakeMainLoop&) = delete;

  // Once stop is set, posted tasks are dropped, so a background check that finishes after the loop
  // is destroyed posts nothing.
  PostToMain post() const {
    return [s = state_](std::function<void()> task) {
      std::lock_guard lock(s->mutex);
      if (s->stop) return;
      s->tasks.push_back(std::move(task));
      s->cv.notify_all();
    };
  }
  // A task that posts another keeps drain waiting, because the new task is queued before busy is
  // cleared.
  void drain() const {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->tasks.empty() && !state_->busy; });
  }
  std::thread::id id() const { return main_id_; }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
    bool busy = false;
    bool stop = false;
  };
  std::shared_ptr<State> state_;
  std::thread thread_;
  std::thread::id main_id_;
};

// Answers every question with one fixed answer and records all calls under a mutex, because the
// check may reach it from a thread other than the test's.
class FakeDialog : public UpdateDialog {
 public:
  FakeDialog(bool answer, std::thread::id main) : answer_(answer), main_(main) {}

  bool ask_yes_no(const std::string& title, const std::string& text) override {
    std::lock_guard lock(mutex_);
    questions_.push_back({title, text});
    // The flag is sticky: a single call from any thread other than the loop's makes
    // called_off_main true for the rest of this dialog's life.
    off_main_ |= std::this_thread::get_id() != main_;
    asked_.notify_all();
    return answer_;
  }
  void show_message(const std::string& text) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(text);
    off_main_ |= std::this_thread::get_id() != main_;
  }

  std::vector<DialogText> questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
  }
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  bool called_off_main() const {
    std::lock_guard lock(mutex_);
    return off_main_;
  }
  // Returns false if no question is recorded within the limit. Tests that start a check in the
  // background use it because they have nothing to drain.
  bool wait_for_question(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return asked_.wait_for(lock, limit, [&] { return !questions_.empty(); });
  }

 private:
  bool answer_;
  std::thread::id main_;
  mutable std::mutex mutex_;
  std::condition_variable asked_;
  std::vector<DialogText> questions_;
  std::vector<std::string> messages_;
  bool off_main_ = false;
};

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Only file names are returned, in directory_iterator order; the tests compare against one-element
// lists, so the order never matters.
std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    out.push_back(e.path().filename());
  return out;
}

// The next major version, which is newer than the running version whatever that is.
const std::string kNewer = testing::kNextMajor;
constexpr const char* kDocPath = "/corvane/update.json";
constexpr const char* kPackagePath = "/download/Corvane_1.0.0_amd64.AppImage";
constexpr const char* kNotes = "Faster overlay.\nNew tracks.";
// The two builds differ in content, so read_file of the target tells which one is installed.
const std::string kOldApp = testing::fake_appimage("old build");
const std::string kNewApp = testing::fake_appimage(std::string(200000, 'n'));

class UpdateCheck : public ::testing::Test {
 public:  // the case tables below set the fixture up
  // Certificates are made once per suite in a randomly named temp directory. server_ is built from
  // *certs_, so this must run before any fixture is constructed, and the pointers are freed only
  // in TearDownTestSuite.
  static void SetUpTestSuite() {
    std::random_device rd;
    cert_dir_ = new fs::path(fs::temp_directory_path() / ("corvane-certs-" + std::to_string(rd())));
    fs::create_directories(*cert_dir_);
    certs_ = new testing::TestCertificates(testing::TestCertificates::make(*cert_dir_));
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*cert_dir_, ec);
    delete certs_;
    delete cert_dir_;
  }

  // Every precondition for a check is switched on here, so each case changes only the one setting
  // it tests. The installed file starts as the old build with mode 0755.
  void SetUp() override {
    std::ofstream(target_, std::ios::binary) << kOldApp;
    fs::permissions(target_, fs::perms(0755));
    settings_.active = true;
    settings_.dialog = true;
    settings_.endpoints = {server_.url(kDocPath)};
    settings_.pubkey = key_.public_key_base64();
    options_.platform = "linux-x86_64";
    options_.ca_file = certs_->ca_file.string();
    options_.install_target = target_;
    options_.connect_timeout = 5s;
    options_.document_timeout = 20s;
    options_.package_timeout = 20s;
  }

  // Both platforms carry the same signature, but only the linux-x86_64 entry matches
  // options_.platform.
  void publish(const std::string& version, const std::string& package,
               const std::string& signature) {
    nlohmann::json doc = {
        {"version", version},
        {"notes", kNotes},
        {"pub_date", "2024-03-01T12:00:00Z"},
        {"platforms",
         {{"linux-x86_64", {{"url", server_.url(kPackagePath)}, {"signature", signature}}},
          {"windows-x86_64",
           {{"url", server_.url("/download/Corvane_1.0.0_x64_en-US.msi")},
            {"signature", signature}}}}}};
    server_.serve(kDocPath, doc.dump());
    server_.serve(kPackagePath, package);
  }
  // Signs kNewApp with the fixture's key, whose public half is already in settings_.pubkey, so
  // this package verifies.
  void publish_good(const std::string& version = kNewer) {
    publish(version, kNewApp, key_.sign_base64(kNewApp));
  }

  // Each call gets a fresh dialog, so its questions and messages belong to this check alone.
  // Draining ensures every task the check posted has run before the results are read.
  CheckOutcome check(bool answer) {
    dialog_ = std::make_shared<FakeDialog>(answer, loop_.id());
    CheckOutcome outcome = run_update_check(settings_, options_, dialog_, loop_.post());
    loop_.drain();
    EXPECT_FALSE(dialog_->called_off_main());
    return outcome;
  }

  bool package_requested() const {
    for (const auto& r : server_.requests()) {
      if (r.path == kPackagePath) return true;
    }
    return false;
  }
  // Checks the content and that the directory holds only Corvane.AppImage, so a failed install
  // leaves no stray download or temp file beside it.
  void expect_unchanged() const {
    EXPECT_TRUE(read_file(target_) == kOldApp) << "the installed file changed";
    EXPECT_EQ(entries(target_.parent_path()), std::vector<fs::path>{"Corvane.AppImage"});
  }

  static inline fs::path* cert_dir_ = nullptr;
  static inline testing::TestCertificates* certs_ = nullptr;

  // Members initialise in declaration order: target_ needs temp_ to exist already, and server_
  // needs the suite's certificates.
  TempHome temp_{"apps"};
  fs::path target_ = temp_.home() / "Corvane.AppImage";
  TestKey key_ = TestKey::make();
  TestHttpsServer server_{*certs_};
  FakeMainLoop loop_;
  std::shared_ptr<FakeDialog> dialog_;
  UpdaterSettings settings_;
  CheckOptions options_;
};

// All cases run one after another on one fixture, each replacing what the server offers. The
// platform change is last, so it cannot affect the others.
TEST_F(UpdateCheck, NothingNewerIsSilent) {
  struct Case {
    const char* name;
    std::function<void(UpdateCheck&)> serve;
    CheckOutcome expected;
  } cases[] = {
      {"same version", [](UpdateCheck& t) { t.publish_good(kRunning); }, CheckOutcome::up_to_date},
      {"older version", [](UpdateCheck& t) { t.publish_good(kOlder); }, CheckOutcome::up_to_date},
      {"pre-release of the running version",
       [](UpdateCheck& t) { t.publish_good(kRunning + "-rc.1"); }, CheckOutcome::up_to_date},
      {"malformed document",
       [](UpdateCheck& t) { t.server_.serve(kDocPath, R"({"version": ")" + kNewer + "\"}"); },
       CheckOutcome::check_failed},
      {"not found", [](UpdateCheck& t) { t.server_.serve(kDocPath, "gone", 404); },
       CheckOutcome::check_failed},
      {"newer, but not for this platform",
       [](UpdateCheck& t) {
         // The version is newer, but no entry matches the changed platform, so the outcome is
         // no_package without a question or a download.
         t.publish_good();
         t.options_.platform = "linux-riscv64";
       },
       CheckOutcome::no_package},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve(*this);
    EXPECT_EQ(check(true), c.expected);
    EXPECT_TRUE(dialog_->questions().empty());
    EXPECT_TRUE(dialog_->messages().empty());
    EXPECT_FALSE(package_requested());
    expect_unchanged();
  }
}

// With No, only one request is made, for the document. Its Accept and User-Agent headers are
// fixed, and the User-Agent carries the running version.
TEST_F(UpdateCheck, AsksWithTheExactTitleAndTextAndHonoursNo) {
  publish_good();
  EXPECT_EQ(check(false), CheckOutcome::declined);

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, kDocPath);
  EXPECT_EQ(requests[0].headers["accept"], "application/json");
  EXPECT_EQ(requests[0].headers["user-agent"], "corvane-updater/" + kRunning);

  auto questions = dialog_->questions();
  ASSERT_EQ(questions.size(), 1u);
  // The title ends in a space and the comparison is exact.
  EXPECT_EQ(questions[0].title, "A new version of Corvane is available! ");
  EXPECT_EQ(
      questions[0].text,
      "Corvane " + kNewer + " is now available -- you have " + kRunning +
          ".\n\nWould you like to install it now?\n\nRelease Notes:\nFaster overlay.\nNew tracks.");
  EXPECT_TRUE(dialog_->messages().empty());
  EXPECT_FALSE(package_requested());
  expect_unchanged();
}

// A yes replaces the file in place, keeps mode 0755 and leaves no other file in the directory.
TEST_F(UpdateCheck, YesDownloadsVerifiesAndReplacesTheAppImage) {
  publish_good();
  EXPECT_EQ(check(true), CheckOutcome::installed);
  EXPECT_TRUE(package_requested());
  EXPECT_TRUE(read_file(target_) == kNewApp) << "the new package is not in place";
  struct stat st {};
  ASSERT_EQ(::stat(target_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(entries(target_.parent_path()), std::vector<fs::path>{"Corvane.AppImage"});
  EXPECT_EQ(
      dialog_->messages(),
      std::vector<std::string>{"Corvane " + kNewer +
                               " has been installed. It starts the next time you open Corvane."});
}

// changed flips bit 0x20 of the middle byte. broken_comment swaps a 12-character substring of the
// signature text for another of the same length. plain_program starts with the ELF magic, is
// correctly signed, and so fails only at install.
TEST_F(UpdateCheck, RefusedPackagesInstallNothing) {
  auto other = TestKey::make();
  std::string changed = kNewApp;
  changed[kNewApp.size() / 2] ^= 0x20;
  std::string broken_comment = key_.sign_text(kNewApp);
  broken_comment.replace(broken_comment.find("file:Corvane"), 12, "file:Malware");
  std::string plain_program =
      "\x7f"
      "ELF" +
      std::string(100, '\0');

  const std::string not_verified =
      "The update was not installed because its signature could not be verified.";
  struct Case {
    const char* name;
    std::string package;
    std::string signature;
    int package_status;
    CheckOutcome expected;
    std::string message;
  } cases[] = {
      {"a changed byte of the package", changed, key_.sign_base64(kNewApp), 200,
       CheckOutcome::verification_failed, not_verified},
      {"a signature of another key", kNewApp, other.sign_base64(kNewApp), 200,
       CheckOutcome::verification_failed, not_verified},
      {"another key under the same id", kNewApp,
       TestKey::make_with_id(key_.id).sign_base64(kNewApp), 200, CheckOutcome::verification_failed,
       not_verified},
      {"a broken trusted comment", kNewApp, testing::to_base64(broken_comment), 200,
       CheckOutcome::verification_failed, not_verified},
      {"no signature at all", kNewApp, "", 200, CheckOutcome::verification_failed, not_verified},
      {"a missing package", kNewApp, key_.sign_base64(kNewApp), 404, CheckOutcome::download_failed,
       "The update could not be downloaded."},
      {"a signed file that is no AppImage", plain_program, key_.sign_base64(plain_program), 200,
       CheckOutcome::install_failed, "The update could not be installed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish(kNewer, c.package, c.signature);
    // Overrides the package path that publish just served with an empty body and the case's
    // status.
    if (c.package_status != 200) server_.serve(kPackagePath, "", c.package_status);
    EXPECT_EQ(check(true), c.expected);
    EXPECT_EQ(dialog_->questions().size(), 1u);
    EXPECT_EQ(dialog_->messages(), std::vector<std::string>{c.message});
    expect_unchanged();
  }
}

// None of the cases lets a request reach server_. Two go to a closed port, and the untrusted
// certificate stops the connection before any request is logged.
TEST_F(UpdateCheck, UnreachableOrUntrustedServerIsSilent) {
  publish_good();
  testing::ClosedPort closed;
  struct Case {
    const char* name;
    std::string endpoint;
    std::string ca_file;
  } cases[] = {
      {"nothing listening", "https://127.0.0.1:" + std::to_string(closed.port()) + kDocPath,
       certs_->ca_file.string()},
      // Without the test CA the server's certificate is not trusted.
      {"certificate not trusted", server_.url(kDocPath), ""},
      {"plain HTTP", "http://127.0.0.1:" + std::to_string(closed.port()) + kDocPath,
       certs_->ca_file.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.endpoints = {c.endpoint};
    options_.ca_file = c.ca_file;
    EXPECT_EQ(check(true), CheckOutcome::check_failed);
    EXPECT_TRUE(dialog_->questions().empty());
    EXPECT_TRUE(dialog_->messages().empty());
    expect_unchanged();
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateCheck, DoesNotRunWithoutEverythingConfigured) {
  publish_good();
  // The test requires APPIMAGE to be unset, so that clearing install_target is the only thing
  // marking the check as outside an AppImage.
  const char* appimage = std::getenv("APPIMAGE");
  ASSERT_EQ(appimage, nullptr) << "tests run outside an AppImage";
  struct Case {
    const char* name;
    std::function<void(UpdaterSettings&, CheckOptions&)> change;
  } cases[] = {
      {"no host", [](UpdaterSettings& s, CheckOptions&) { s.endpoints.clear(); }},
      {"no public key", [](UpdaterSettings& s, CheckOptions&) { s.pubkey.clear(); }},
      {"a public key that is no key",
       [](UpdaterSettings& s, CheckOptions&) { s.pubkey = testing::to_base64("not a key"); }},
      {"not active", [](UpdaterSettings& s, CheckOptions&) { s.active = false; }},
      {"dialog off", [](UpdaterSettings& s, CheckOptions&) { s.dialog = false; }},
      {"not run from an AppImage",
       [](UpdaterSettings&, CheckOptions& o) { o.install_target.clear(); }},
  };
  // A started check holds its dialog until it has ended: once every dialog is let go, whatever
  // a wrongly started check sent has reached the server.
  std::vector<std::weak_ptr<FakeDialog>> dialogs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterSettings settings = settings_;
    CheckOptions options = options_;
    c.change(settings, options);
    auto dialog = std::make_shared<FakeDialog>(true, loop_.id());
    dialogs.push_back(dialog);
    // Each configuration is tried both synchronously, which must give not_run, and started in the
    // background with the same kind of dialog.
    EXPECT_EQ(run_update_check(settings, options, dialog, loop_.post()), CheckOutcome::not_run);
    start_update_check(settings, options, std::move(dialog), loop_.post());
  }
  // The loop is drained first so that posted tasks still holding a dialog have run before expiry
  // is checked.
  auto all_ended = [&] {
    loop_.drain();
    return std::all_of(dialogs.begin(), dialogs.end(), [](const auto& d) { return d.expired(); });
  };
  for (auto limit = std::chrono::steady_clock::now() + 30s;
       !all_ended() && std::chrono::steady_clock::now() < limit;)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(all_ended()) << "a started check has not ended";
  // The server hears the check that is configured, and nothing before it.
  EXPECT_EQ(check(false), CheckOutcome::declined);
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, kDocPath);
  expect_unchanged();
}

TEST_F(UpdateCheck, StartReturnsAtOnceAndAsksLaterOnTheMainThread) {
  publish_good();
  // With the server holding its answer, start_update_check returning before any question shows
  // that it does not wait for the network.
  server_.hold(true);
  auto dialog = std::make_shared<FakeDialog>(false, loop_.id());
  // Returns although the server has not answered.
  start_update_check(settings_, options_, dialog, loop_.post());
  EXPECT_TRUE(dialog->questions().empty());
  server_.hold(false);
  ASSERT_TRUE(dialog->wait_for_question(20s));
  EXPECT_EQ(dialog->questions()[0].title, "A new version of Corvane is available! ");
  EXPECT_FALSE(dialog->called_off_main());
}

}  // namespace
}  // namespace corvane::updater
