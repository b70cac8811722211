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
  // In a window drawn over other programs the shell shows only what the page
  // draws, in a view that covers part of the window: the page is told which
  // part, still lays out in the whole window, and says what it draws.
  const alpha = (colour) => {
    const parts = /^rgba?\(([^)]*)\)$/.exec(colour || '');
    if (!parts) return colour && colour !== 'transparent' ? 1 : 0;
    const values = parts[1].split(/[\s,/]+/).filter(Boolean);
    return values.length > 3 ? parseFloat(values[3]) : 1;
  };
  const SIDES = ['Top', 'Right', 'Bottom', 'Left'];
  const WHOLE = new Set(['img', 'svg', 'canvas', 'video', 'iframe', 'input', 'textarea', 'select']);
  const drawnRects = () => {
    const root = document.documentElement;
    if (!root || !document.body) return [];
    const origin = root.getBoundingClientRect();
    const rects = [];
    const add = (left, top, right, bottom) => {
      const x = Math.floor(left - origin.left), y = Math.floor(top - origin.top);
      const w = Math.ceil(right - origin.left) - x, h = Math.ceil(bottom - origin.top) - y;
      if (w > 0 && h > 0) rects.push([x, y, w, h]);
    };
    const range = document.createRange();
    const walk = (el) => {
      const style = getComputedStyle(el);
      if (style.display === 'none' || parseFloat(style.opacity) === 0) return;
      const box = el.getBoundingClientRect();
      if (style.visibility === 'visible') {
        // A framed element counts as a whole: what it frames is one thing to
        // the eye, and one place to take with the mouse.
        const framed = SIDES.some((side) => (parseFloat(style[`border${side}Width`]) || 0) > 0 &&
          style[`border${side}Style`] !== 'none' && alpha(style[`border${side}Color`]) > 0);
        if (framed || WHOLE.has(el.localName) || alpha(style.backgroundColor) > 0 ||
            style.backgroundImage !== 'none' || style.boxShadow !== 'none') {
          add(box.left, box.top, box.right, box.bottom);
        } else if (alpha(style.color) > 0) {
          for (const node of el.childNodes) {
            if (node.nodeType !== Node.TEXT_NODE || !node.data.trim()) continue;
            range.selectNodeContents(node);
            const r = range.getBoundingClientRect();
            add(r.left, r.top, r.right, r.bottom);
          }
        }
      }
      if (WHOLE.has(el.localName)) return;
      for (const child of el.children) walk(child);
    };
    walk(document.body);
    return rects;
  };
  let framed = false;
  let lastDrawn = null;
  // While a button is held, an element placed absolutely whose left or top
  // changes is being moved: the view then shows it alone, and the page is
  // placed for that view here, in the same turn as the move, so that what the
  // view shows stays the same while the shell moves the view.
  const FOLLOW_ROOM = 4;  // kFollowRoom in overlay_surface.cpp
  let pressed = false;
  let moving = null;
  let atPress = new Map();  // element -> its rectangle in the window when the button went down
  const scratch = document.createElement('div');
  const movedBy = (record) => {
    const el = record.target;
    if (record.attributeName !== 'style' || el === document.documentElement ||
        !(el instanceof HTMLElement) || getComputedStyle(el).position !== 'absolute') return false;
    scratch.style.cssText = record.oldValue || '';
    return scratch.style.left !== el.style.left || scratch.style.top !== el.style.top;
  };
  const place = (x, y) => {
    const style = document.documentElement.style;
    style.setProperty('left', `${-x}px`, 'important');
    style.setProperty('top', `${-y}px`, 'important');
  };
  // An element's rectangle in the window, with room around it.
  const around = (el) => {
    const origin = document.documentElement.getBoundingClientRect();
    const b = el.getBoundingClientRect();
    const x = Math.floor(b.left - origin.left) - FOLLOW_ROOM;
    const y = Math.floor(b.top - origin.top) - FOLLOW_ROOM;
    return [x, y, Math.ceil(b.right - origin.left) + FOLLOW_ROOM - x,
      Math.ceil(b.bottom - origin.top) + FOLLOW_ROOM - y];
  };
  // The followed element alone in the view: the shell carries the view's
  // picture with the pointer, and anything near the element in the page
  // (the edit panel, which stands above the box) would go with it. What
  // stands still meanwhile is shown from the last picture before.
  const FOLLOWING = 'data-corvane-following', MOVING = 'data-corvane-moving';
  let alone = null;
  const showAlone = (el) => {
    if (alone === el) return;
    showAll();
    if (!document.getElementById('corvane-alone')) {
      const style = document.createElement('style');
      style.id = 'corvane-alone';
      style.textContent = `html[${FOLLOWING}] body * { visibility: hidden !important; }
        html[${FOLLOWING}] [${MOVING}], html[${FOLLOWING}] [${MOVING}] * {
          visibility: visible !important; }`;
      (document.head || document.documentElement).appendChild(style);
    }
    alone = el;
    el.setAttribute(MOVING, '');
    document.documentElement.setAttribute(FOLLOWING, '');
  };
  const showAll = () => {
    if (!alone) return;
    alone.removeAttribute(MOVING);
    document.documentElement.removeAttribute(FOLLOWING);
    alone = null;
  };
  const followed = () => {
    if (!moving || !moving.isConnected) {
      showAll();
      return null;
    }
    showAlone(moving);
    const frame = around(moving);
    const origin = document.documentElement.getBoundingClientRect();
    if (-origin.left !== frame[0] || -origin.top !== frame[1]) place(frame[0], frame[1]);
    return frame;
  };
  let rects = [];
  // Where the pointer stood on the screen at the last move the page heard of:
  // with the followed element's place, the shell moves the view itself for
  // the moves after it.
  let pointer = null;
  const reportDrawn = () => {
    // What stands still while an element moves is where it was.
    const follow = followed();
    if (!follow) rects = drawnRects();
    const from = follow ? atPress.get(moving) || null : null;
    const at = follow ? pointer : null;
    const text = JSON.stringify([rects, follow, from, at]);
    if (text === lastDrawn) return;
    lastDrawn = text;
    if (channel) {
      channel.postMessage({ kind: 'drawn', rects, follow, from, pointer: at }).catch(() => {});
    }
  };
  const watchDrawn = () => {
    new MutationObserver((records) => {
      if (pressed && !moving) moving = (records.find(movedBy) || {}).target || null;
      // Its own placing for a followed element changes nothing drawn.
      if (moving && records.every((r) => r.target === document.documentElement)) return;
      reportDrawn();
    }).observe(document, {
      subtree: true, childList: true, attributes: true, characterData: true,
      attributeOldValue: true,
    });
    window.addEventListener('mousemove', (e) => {
      pointer = [e.screenX, e.screenY];
    }, true);
    window.addEventListener('mousedown', (e) => {
      pressed = true;
      pointer = [e.screenX, e.screenY];
      atPress = new Map();
      for (let el = e.target; el instanceof HTMLElement && el !== document.documentElement;
        el = el.parentElement) {
        if (getComputedStyle(el).position === 'absolute') atPress.set(el, around(el));
      }
    }, true);
    window.addEventListener('mouseup', () => {
      pressed = false;
      if (moving) {
        moving = null;
        showAll();
        reportDrawn();
      }
    }, true);
    window.addEventListener('resize', reportDrawn);
    window.addEventListener('load', reportDrawn);
    document.addEventListener('transitionend', reportDrawn, true);
    document.addEventListener('animationend', reportDrawn, true);
    if (document.fonts) document.fonts.addEventListener('loadingdone', reportDrawn);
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
    __frame(x, y, width, height) {
      const apply = () => {
        const style = document.documentElement.style;
        style.setProperty('position', 'absolute', 'important');
        place(x, y);
        style.setProperty('width', `${width}px`, 'important');
        style.setProperty('height', `${height}px`, 'important');
        style.setProperty('overflow', 'hidden', 'important');
        if (!framed) {
          framed = true;
          watchDrawn();
        }
        reportDrawn();
      };
      if (document.documentElement) apply();
      else document.addEventListener('readystatechange', apply, { once: true });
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
