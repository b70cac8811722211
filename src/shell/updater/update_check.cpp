/*
 * Runs one update check on its own thread and reports to the user through a dialog reached on the
 * main thread. start_update_check moves everything into a detached thread that calls
 * run_update_check. That function decodes the configured key, parses the current version, finds
 * the file to replace, takes the first valid update document from the endpoints and asks the user
 * through post and a promise. If the user agrees, download_and_install streams the package into a
 * staged file while feeding the verifier, and installs it only after every signature check passes.
 * Each step returns a CheckOutcome, and failures after the question are also told through the
 * dialog.
 */
#include "update_check.h"

#include <future>
#include <optional>
#include <system_error>
#include <thread>

#include "http.h"
#include "install.h"
#include "minisign.h"
#include "semver.h"
#include "update_document.h"

namespace corvane::updater {
namespace {

// 1,048,576 bytes; a larger document stops the transfer and counts as a failed endpoint.
constexpr std::size_t kMaxDocumentBytes = 1 << 20;

constexpr const char* kDownloadFailed = "The update could not be downloaded.";
constexpr const char* kNotVerified =
    "The update was not installed because its signature could not be verified.";
constexpr const char* kInstallFailed = "The update could not be installed.";

void tell(const std::shared_ptr<UpdateDialog>& dialog, const PostToMain& post, std::string text) {
  // The task holds its own copies of the dialog pointer and the text, and tell returns without
  // waiting for it.
  post([dialog, text = std::move(text)] { dialog->show_message(text); });
}

// Asks on the main thread and waits here, on the check's own thread, for the answer.
bool ask(const std::shared_ptr<UpdateDialog>& dialog, const PostToMain& post,
         const DialogText& question) {
  // Shared so that both the posted task and this thread reach the promise.
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> result = answer->get_future();
  post([dialog, question, answer] {
    try {
      answer->set_value(dialog->ask_yes_no(question.title, question.text));
    } catch (...) {
      // An exception from the dialog counts as a no.
      answer->set_value(false);
    }
  });
  // Dropping this reference leaves the task as the only owner, so a task destroyed unrun breaks
  // the promise and get throws future_error.
  answer.reset();
  try {
    return result.get();
  } catch (const std::future_error&) {
    return false;  // the task was dropped unrun
  }
}

std::optional<MinisignPublicKey> configured_key(const std::string& pubkey) {
  // The setting is base64 of the whole two-line text, so it is decoded here and its key line is
  // decoded again in parse_public_key.
  auto text = decode_base64(pubkey);
  if (!text) return std::nullopt;
  return parse_public_key(*text);
}

std::optional<UpdateDocument> fetch_document(const UpdaterSettings& settings,
                                             const HttpOptions& http) {
  for (const auto& endpoint : settings.endpoints) {
    auto body = http_get_text(endpoint, "application/json", http, kMaxDocumentBytes);
    // A failed request or an unparsable document moves on to the next endpoint; the first valid
    // document wins.
    if (!body) continue;
    if (auto doc = parse_update_document(*body)) return doc;
  }
  return std::nullopt;
}

CheckOutcome download_and_install(const PlatformPackage& package, const MinisignPublicKey& key,
                                  const std::string& version, const std::filesystem::path& target,
                                  const CheckOptions& options,
                                  const std::shared_ptr<UpdateDialog>& dialog,
                                  const PostToMain& post) {
  std::optional<MinisignSignature> signature;
  // The signature is stored in the document as base64 of the four-line text.
  if (auto text = decode_base64(package.signature)) signature = parse_signature(*text);
  if (!signature) {
    tell(dialog, post, kNotVerified);
    return CheckOutcome::verification_failed;
  }
  SignatureVerifier verifier(key, *signature);
  // Checked before anything is downloaded, so a package signed by another key is never fetched.
  if (!verifier.key_matches()) {
    tell(dialog, post, kNotVerified);
    return CheckOutcome::verification_failed;
  }

  // Staged beside the file it replaces, so that the final rename stays on one file system.
  auto staged = StagedPackage::create(target.parent_path());
  if (!staged) {
    tell(dialog, post, kInstallFailed);
    return CheckOutcome::install_failed;
  }

  // Uses the package timeout instead of the document timeout.
  HttpOptions http{options.connect_timeout, options.package_timeout, options.ca_file};
  auto got = http_get(package.url, "application/octet-stream", http,
                      [&](std::span<const unsigned char> piece) {
                        // Every piece reaches the verifier before it is written; a false from
                        // write stops the transfer.
                        verifier.update(piece);
                        return staged->write(piece);
                      });
  if (!got) {
    tell(dialog, post, kDownloadFailed);
    return CheckOutcome::download_failed;
  }
  // The complete download is already in the staged file, but it is installed only after this
  // check; on failure it is left to StagedPackage's cleanup.
  if (verifier.finish() != VerifyResult::ok) {
    tell(dialog, post, kNotVerified);
    return CheckOutcome::verification_failed;
  }

  // install_appimage also refuses a package whose first bytes are not an AppImage's.
  if (!install_appimage(*staged, target)) {
    tell(dialog, post, kInstallFailed);
    return CheckOutcome::install_failed;
  }
  tell(dialog, post,
       std::string(kProductName) + " " + version + " has been installed. It starts the next time " +
           "you open " + kProductName + ".");
  return CheckOutcome::installed;
}

}  // namespace

DialogText update_dialog_text(const std::string& offered, const std::string& current,
                              const std::string& notes) {
  // Returns the title first, then the question with the release notes appended.
  return {std::string("A new version of ") + kProductName + " is available! ",
          std::string(kProductName) + " " + offered + " is now available -- you have " + current +
              ".\n\nWould you like to install it now?\n\nRelease Notes:\n" + notes};
}

CheckOutcome run_update_check(const UpdaterSettings& settings, const CheckOptions& options,
                              std::shared_ptr<UpdateDialog> dialog, const PostToMain& post) {
  if (!settings.can_check() || !dialog || !post) return CheckOutcome::not_run;
  auto key = configured_key(settings.pubkey);
  auto current = SemVer::parse(options.current_version);
  if (!key || !current) return CheckOutcome::not_run;

  std::filesystem::path target = options.install_target;
  // Without an explicit target, the running AppImage is replaced; without one, no check runs.
  if (target.empty()) {
    auto appimage = running_appimage();
    if (!appimage) return CheckOutcome::not_run;
    target = *appimage;
  }

  HttpOptions http{options.connect_timeout, options.document_timeout, options.ca_file};
  auto doc = fetch_document(settings, http);
  if (!doc) return CheckOutcome::check_failed;
  if (!offers_newer(*doc, *current)) return CheckOutcome::up_to_date;
  // The document lists one package per platform key, and only this build's key is looked up.
  auto package = doc->platforms.find(options.platform);
  if (package == doc->platforms.end()) return CheckOutcome::no_package;

  // Blocks this thread until the user answers on the main thread.
  if (!ask(dialog, post, update_dialog_text(doc->version, options.current_version, doc->notes))) {
    return CheckOutcome::declined;
  }
  return download_and_install(package->second, *key, doc->version, target, options, dialog, post);
}

void start_update_check(UpdaterSettings settings, CheckOptions options,
                        std::shared_ptr<UpdateDialog> dialog, PostToMain post) {
  // Checked here as well, so no thread is started when the check could not run.
  if (!settings.can_check()) return;
  // The thread gets its own copies of everything, since the caller's values may be gone before it
  // runs.
  auto check = [settings = std::move(settings), options = std::move(options),
                dialog = std::move(dialog), post = std::move(post)] {
    try {
      run_update_check(settings, options, dialog, post);
    } catch (...) {
      // Nothing waits for the check, and a failed one changes nothing.
    }
  };
  try {
    // Detached: nothing joins the thread, and its outcome is dropped.
    std::thread(std::move(check)).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the program runs on without a check.
  }
}

}  // namespace corvane::updater
