#include "bridge_script.h"

namespace corvane::shell {

// The page-side interface. Commands and links go through the script message
// handler "corvane", whose reply is the JSON text of {ok, value} or
// {ok: false, error}: text keeps the members of every object in the order the
// desktop side wrote them. Events arrive through __emit, evaluated by the
// shell in the order they were sent; the "ready" message tells the shell that
// this document can take them. An event that arrives before its page listens
// to it is held, and handed over once a listener for it is registered.
const char* const kBridgeScript = R"JS((() => {
  if (window.__CORVANE__) return;
  const channel = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.corvane;
  const post = (message) => {
    if (!channel) return Promise.reject('the desktop side cannot be reached');
    return channel.postMessage(message).then((text) => {
      const answer = typeof text === 'string' ? JSON.parse(text) : null;
      return answer && answer.ok ? answer.value : Promise.reject(answer ? answer.error : null);
    });
  };
  const listeners = new Map();
  const heard = new Set();  // events that have had a listener in this document
  const held = [];  // [event, payload] in the order they arrived
  const HELD_AT_MOST = 256;
  let handOverDue = false;
  let nextId = 1;
  const deliver = (event, payload) => {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    for (const [id, handler] of Array.from(forEvent)) {
      try {
        handler({ event, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  };
  // Hands over, in arrival order, every held event that has a listener now.
  const handOver = () => {
    handOverDue = false;
    const due = [];
    for (let i = 0; i < held.length;) {
      if (heard.has(held[i][0])) due.push(held.splice(i, 1)[0]);
      else i += 1;
    }
    for (const [event, payload] of due) deliver(event, payload);
  };
  const api = {
    invoke(command, args) {
      return post({ kind: 'invoke', command: String(command), args: args === undefined ? {} : args });
    },
    listen(event, handler) {
      const id = nextId++;
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Map());
      listeners.get(name).set(id, handler);
      if (!heard.has(name)) {
        heard.add(name);
        // After the page's other registrations of this turn, so held events of
        // several kinds keep their order.
        if (!handOverDue && held.some(([held_event]) => held_event === name)) {
          handOverDue = true;
          setTimeout(handOver, 0);
        }
      }
      return Promise.resolve(() => {
        const forEvent = listeners.get(name);
        if (forEvent) forEvent.delete(id);
      });
    },
    open(url) {
      return post({ kind: 'open', url: String(url) }).then(() => undefined);
    },
    __emit(event, payload) {
      if (handOverDue) handOver();
      if (heard.has(event)) {
        deliver(event, payload);
        return;
      }
      if (held.length >= HELD_AT_MOST) held.shift();
      held.push([event, payload]);
    },
  };
  Object.defineProperty(window, '__CORVANE__', { value: Object.freeze(api) });
  if (channel) channel.postMessage({ kind: 'ready' }).catch(() => {});
})();
)JS";

}  // namespace corvane::shell
