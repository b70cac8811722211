#include "x11_keep_above.h"

#include <glib-unix.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

#include "app/c_ptr.h"

namespace corvane::shell {

namespace {

template <class T>
using XcbPtr = CPtr<T, std::free>;

constexpr int kRestacksPerSecondAtMost = 20;

}  // namespace

struct X11KeepAbove::Connection {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  ~Connection() {
    if (c != nullptr) xcb_disconnect(c);
  }
};

std::unique_ptr<X11KeepAbove> X11KeepAbove::watch(const std::string& display_name,
                                                  uint32_t window) {
  auto connection = std::make_unique<Connection>();
  int screen_number = 0;
  connection->c = xcb_connect(display_name.c_str(), &screen_number);
  if (xcb_connection_has_error(connection->c)) return nullptr;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection->c));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i)
    xcb_screen_next(&screens);
  if (screens.rem == 0) return nullptr;
  connection->root = screens.data->root;
  // Our own connection's mask: GDK's selection on the root stays as it is.
  uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection->c, connection->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection->c);
  return std::unique_ptr<X11KeepAbove>(new X11KeepAbove(std::move(connection), window));
}

X11KeepAbove::X11KeepAbove(std::unique_ptr<Connection> connection, uint32_t window)
    : connection_(std::move(connection)), window_(window) {
  source_ = g_unix_fd_add(
      xcb_get_file_descriptor(connection_->c), G_IO_IN,
      [](gint, GIOCondition, gpointer data) -> gboolean {
        auto* self = static_cast<X11KeepAbove*>(data);
        self->read_events();
        if (xcb_connection_has_error(self->connection_->c)) {
          self->source_ = 0;
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      this);
  check();
}

X11KeepAbove::~X11KeepAbove() {
  if (source_ != 0) g_source_remove(source_);
  if (retry_source_ != 0) g_source_remove(retry_source_);
}

void X11KeepAbove::read_events() {
  xcb_connection_t* c = connection_->c;
  // A managed window mapped or restacked: it may now be above ours.
  auto concerns_us = [&](const xcb_generic_event_t* event) {
    switch (event->response_type & ~0x80) {
      case XCB_CONFIGURE_NOTIFY: {
        auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        return e->window != window_ && !e->override_redirect;
      }
      case XCB_MAP_NOTIFY: {
        auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        return e->window != window_ && !e->override_redirect;
      }
      case XCB_CIRCULATE_NOTIFY:
        return true;
      default:
        return false;  // errors of our own requests among them: the next event checks again
    }
  };
  bool due = false;
  while (XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(c)})
    due = concerns_us(event.get()) || due;
  // Events read while the check waits for its replies may come from after
  // its look at the stack (a game that raises itself right after it maps):
  // one that concerns us is looked at again, within the check's rate limit.
  while (due) {
    check();
    due = false;
    while (XcbPtr<xcb_generic_event_t> event{xcb_poll_for_queued_event(c)})
      due = concerns_us(event.get()) || due;
  }
}

void X11KeepAbove::check() {
  xcb_connection_t* c = connection_->c;
  XcbPtr<xcb_query_tree_reply_t> tree{
      xcb_query_tree_reply(c, xcb_query_tree(c, connection_->root), nullptr)};
  if (!tree) return;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  int ours = -1;
  for (int i = 0; i < count; ++i) {
    if (children[i] == window_) ours = i;
  }
  if (ours < 0) return;

  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  for (int i = ours + 1; i < count; ++i)
    cookies.push_back(xcb_get_window_attributes(c, children[i]));
  xcb_window_t highest_managed = 0;
  for (size_t k = 0; k < cookies.size(); ++k) {
    // A window gone meanwhile answers with an error, and counts for nothing.
    XcbPtr<xcb_get_window_attributes_reply_t> attributes{
        xcb_get_window_attributes_reply(c, cookies[k], nullptr)};
    if (attributes && !attributes->override_redirect &&
        attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
      highest_managed = children[ours + 1 + static_cast<int>(k)];
    }
  }
  if (highest_managed == 0) return;

  auto now = std::chrono::steady_clock::now();
  if (now - window_start_ > std::chrono::seconds(1)) {
    window_start_ = now;
    restacks_in_window_ = 0;
  }
  if (++restacks_in_window_ > kRestacksPerSecondAtMost) {
    // Looked at again once the second is over, so a quiet manager loses no restack.
    if (retry_source_ == 0) {
      retry_source_ = g_timeout_add_seconds(
          1,
          [](gpointer data) -> gboolean {
            auto* self = static_cast<X11KeepAbove*>(data);
            self->retry_source_ = 0;
            self->check();
            return G_SOURCE_REMOVE;
          },
          this);
    }
    return;
  }
  const uint32_t values[] = {highest_managed, XCB_STACK_MODE_ABOVE};
  xcb_configure_window(c, window_, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                       values);
  xcb_flush(c);
}

}  // namespace corvane::shell
