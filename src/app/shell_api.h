#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

#include <nlohmann/json.hpp>

#include "expected.h"
#include "panic.h"

namespace corvane {

// What the system's code needs of the window shell. The GTK shell implements
// it; tests use a recording fake.

struct ShellError {
  std::string message;
};

using ShellStatus = Expected<void, ShellError>;

// Managed state, one value per type, registered before the shell starts.
class StateStore {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    auto [it, inserted] = values_.emplace(std::type_index(typeid(T)), std::move(value));
    if (!inserted) fatal("state for this type is already being managed");
  }

  template <class T>
  T* try_get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

// A window found by its label. Setters are called on the main thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual ShellStatus set_ignore_cursor_events(bool ignore) = 0;
  virtual ShellStatus set_decorations(bool decorations) = 0;
  virtual ShellStatus set_always_on_top(bool on_top) = 0;
  virtual ShellStatus set_title(std::string_view title) = 0;
};

// What a window is built from at run time.
struct WindowBuilder {
  std::string label;
  std::string page;  // an application page, such as "overlay.html"
  bool transparent = false;
  bool fullscreen = false;
};

// What the shell tells its window-event listeners: the event and the label of
// the window that it concerns.
struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Resized, Moved, Focused, Unfocused };
  Kind kind;
  std::string label;
};

// The one answer of a command call: a JSON reply, or a rejection that carries
// a JSON value.
using CommandAnswer = Expected<nlohmann::json, nlohmann::json>;

// A handle to the running application; it lives as long as the process.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual StateStore& state() = 0;

  // Sends an event with a JSON payload to the windows labelled `label`. From any
  // thread; a label that names no window counts as sent.
  virtual ShellStatus emit_to(std::string_view label, std::string_view event,
                              std::string payload) = 0;
  // Sends to every window in turn, stopping at the first that fails.
  virtual ShellStatus emit_all(std::string_view event, std::string payload) = 0;

  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  virtual Expected<std::shared_ptr<Window>, ShellError> build_window(
      const WindowBuilder& builder) = 0;

  // Runs `task` on a detached worker thread.
  virtual void spawn(std::function<void()> task) = 0;
};

}  // namespace corvane
