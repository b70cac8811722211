#pragma once

// The Windows build's TempHome, found before tests/support/temp_home.h (the Windows tests list
// this folder first).
#include <filesystem>
#include <stdexcept>
#include <string>

#include "record_path.h"

// Windows takes the profile folder from its own settings, not from HOME, so the record file lands
// in the real profile folder (under Wine, the test prefix's). Only a profile without a record
// folder is taken, and what the test left there is removed when the object goes.
class TempHome {
 public:
  explicit TempHome(const std::string& = "home") {
    const std::string file = corvane::database_path();
    const std::string suffix = "/.config/corvane/database.sqlite";
    home_ = utf8(file.substr(0, file.size() - suffix.size()));
    record_file_ = utf8(file);
    config_existed_ = std::filesystem::exists(home_ / ".config");
    if (std::filesystem::exists(home_ / ".config/corvane")) {
      throw std::runtime_error("a record folder already exists in the profile: " + file);
    }
    // The same folder in every process of a test: a death test's child runs the test anew.
    base_ = home_ / "corvane-test-scratch";
    std::filesystem::create_directories(base_);
  }
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
    std::filesystem::remove_all(config_existed_ ? home_ / ".config/corvane" : home_ / ".config",
                                ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& home() const { return home_; }
  // A folder for the test's own files, outside the record folder.
  const std::filesystem::path& base() const { return base_; }
  std::filesystem::path record_file() const { return record_file_; }

 private:
  static std::filesystem::path utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
  }
  std::filesystem::path home_;
  std::filesystem::path base_;
  std::filesystem::path record_file_;
  bool config_existed_ = false;
};
