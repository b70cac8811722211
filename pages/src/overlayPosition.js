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
export function installDrag(box, doc = document) {
  let offset = null;
  box.addEventListener('mousedown', (e) => {
    const rect = box.getBoundingClientRect();
    offset = { x: e.clientX - rect.left, y: e.clientY - rect.top };
    box.style.cursor = 'grabbing';
  });
  doc.addEventListener('mousemove', (e) => {
    if (!offset) return;
    box.style.left = `${e.clientX - offset.x}px`;
    box.style.top = `${e.clientY - offset.y}px`;
  });
  doc.addEventListener('mouseup', () => {
    offset = null;
    box.style.cursor = 'grab';
  });
}
