import { listen } from './api.js';

// Registers the listeners in the given order and returns the cleanup. A
// listener whose registration completes after the cleanup ends at once; a
// failed registration leaves its event unheard.
export function listenAll(entries) {
  let ended = false;
  const unlisteners = [];
  for (const [event, handler] of entries) {
    listen(event, handler).then(
      (unlisten) => {
        if (ended) unlisten();
        else unlisteners.push(unlisten);
      },
      () => {},
    );
  }
  return () => {
    ended = true;
    unlisteners.splice(0).forEach((unlisten) => unlisten());
  };
}

// Page actions end silently at the first failed call; the pages show no
// error of their own. The action starts at once, so its first call goes out
// before whatever the caller does next.
export function runAction(action) {
  (async () => action())().catch(() => {});
}
