/*
 * Redirects HOME (TempHome) or the working folder (WorkingFolder) for one scope and puts the old
 * value back in the destructor. TempHome creates a randomly named base folder under the system
 * temp folder, sets HOME to a created subfolder of it, and set can later point HOME elsewhere
 * inside or outside it. Destruction restores the previous HOME, or unsets it when there was none,
 * and deletes the whole base folder.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

// Points HOME at a fresh temporary folder for the life of the object, so the
// record file lands there.
class TempHome {
 public:
  explicit TempHome(const std::string& name = "home") {
    std::random_device rd;
    // Two random numbers in the name keep tests that run at the same time in separate folders.
    base_ = std::filesystem::temp_directory_path() /
            ("corvane-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(base_);
    if (const char* old = std::getenv("HOME")) old_ = old;
    set(base_ / name);
    std::filesystem::create_directories(home_);
  }
  ~TempHome() {
    if (old_) {
      setenv("HOME", old_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    std::error_code ec;
    // Owner permissions are added back first, so a test that left the folder unreadable or
    // unwritable does not stop remove_all; both errors are swallowed through `ec`.
    std::filesystem::permissions(base_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(base_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  // Points HOME elsewhere (not created).
  void set(const std::filesystem::path& home) {
    home_ = home;
    setenv("HOME", home_.c_str(), 1);
  }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& base() const { return base_; }
  std::filesystem::path record_file() const { return home_ / ".config/corvane/database.sqlite"; }

 private:
  std::filesystem::path base_;
  std::filesystem::path home_;
  std::optional<std::string> old_;
};

// Makes `folder` the working folder for the life of the object.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& folder)
      : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolder() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::filesystem::path old_;
};
