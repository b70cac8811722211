#include "bridge_script.h"

namespace corvane::shell {

// The page-side interface. Commands and links go through the script message
// handler "corvane", whose reply is {ok, value} or {ok: false, error}; events
// arrive through __emit, evaluated by the shell in the order they were sent.
const char* const kBridgeScript = R"JS((() => {
  if (window.__CORVANE__) return;
  const channel = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.corvane;
  const post = (message) => {
    if (!channel) return Promise.reject('the desktop side cannot be reached');
    return channel.postMessage(message).then((answer) =>
      answer && answer.ok ? answer.value : Promise.reject(answer ? answer.error : null));
  };
  const listeners = new Map();
  let nextId = 1;
  const api = {
    invoke(command, args) {
      return post({ kind: 'invoke', command: String(command), args: args === undefined ? {} : args });
    },
    listen(event, handler) {
      const id = nextId++;
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Map());
      listeners.get(name).set(id, handler);
      return Promise.resolve(() => {
        const forEvent = listeners.get(name);
        if (forEvent) forEvent.delete(id);
      });
    },
    open(url) {
      return post({ kind: 'open', url: String(url) }).then(() => undefined);
    },
    __emit(event, payload) {
      const forEvent = listeners.get(event);
      if (!forEvent) return;
      for (const [id, handler] of Array.from(forEvent)) {
        try {
          handler({ event, id, payload });
        } catch (error) {
          console.error(error);
        }
      }
    },
  };
  Object.defineProperty(window, '__CORVANE__', { value: Object.freeze(api) });
})();
)JS";

}  // namespace corvane::shell
