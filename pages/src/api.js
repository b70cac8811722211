// The one door to the desktop shell. The shell injects window.__CORVANE__ at
// document start; nothing else in the pages touches it, so tests replace
// this module.

function shell() {
  const bridge = window.__CORVANE__;
  if (!bridge) throw new Error('the desktop shell interface is missing');
  return bridge;
}

// Resolves with the command's JSON reply, rejects when the call is refused.
export async function invoke(command, args = {}) {
  return shell().invoke(command, args);
}

// Resolves with the function that ends the listening.
export async function listen(event, handler) {
  return shell().listen(event, handler);
}

export async function openLink(url) {
  return shell().open(url);
}
