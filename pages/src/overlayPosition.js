// Where the overlay box stands, and how the user moves it in edit mode.

export const KEY_X = 'corvane-x';
export const KEY_Y = 'corvane-y';
export const DEFAULT_LEFT = 'calc(50% - 279px)';

export function restorePosition(box) {
  const x = localStorage.getItem(KEY_X);
  const y = localStorage.getItem(KEY_Y);
  box.style.left = x ? `${x}px` : DEFAULT_LEFT;
  box.style.top = `${y ?? 0}px`;
}

function wholePixels(length) {
  const match = /^(-?\d+(?:\.\d+)?)px$/.exec(length);
  return match ? String(Math.trunc(Number(match[1]))) : null;
}

// A box still at its default place stores no left, so the next restore
// gives the default place again.
export function savePosition(box) {
  const left = wholePixels(box.style.left);
  if (left === null) localStorage.removeItem(KEY_X);
  else localStorage.setItem(KEY_X, left);
  localStorage.setItem(KEY_Y, wholePixels(box.style.top) ?? '0');
}

export function resetPosition(box) {
  localStorage.removeItem(KEY_X);
  localStorage.removeItem(KEY_Y);
  restorePosition(box);
}

// Outside edit mode the window lets the mouse through, so no drag can start;
// the handlers need no edit-mode check of their own.
//
// The pointer is followed on the screen: the shell may move the part of the
// window that the page is shown in while the box is dragged, which moves
// clientX under a pointer that stands still. The page's own place on the
// screen is found once, at the press; its coordinates are the window's.
export function installDrag(box, doc = document) {
  let drag = null;
  box.addEventListener('mousedown', (e) => {
    // A press that selected the box's text would make the next press on it
    // the engine's own drag of that text, not a move of the box.
    e.preventDefault();
    const rect = box.getBoundingClientRect();
    const page = doc.documentElement.getBoundingClientRect();
    drag = {
      originX: e.screenX - (e.clientX - page.left),
      originY: e.screenY - (e.clientY - page.top),
      x: e.clientX - rect.left,
      y: e.clientY - rect.top,
    };
    box.style.cursor = 'grabbing';
  });
  doc.addEventListener('mousemove', (e) => {
    if (!drag) return;
    box.style.left = `${e.screenX - drag.originX - drag.x}px`;
    box.style.top = `${e.screenY - drag.originY - drag.y}px`;
  });
  doc.addEventListener('mouseup', () => {
    drag = null;
    box.style.cursor = 'grab';
  });
}
