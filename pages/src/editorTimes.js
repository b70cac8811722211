import { parseTime, toMaskText } from './time.js';

// What the editor's fields open with when there is no stored time.
export const EMPTY_TIME = '000000';
// How the field shows EMPTY_TIME once the mask has read it.
const EMPTY_SHOWN = '0:00.000';

// The text a field opens with for a stored time (absent, null and 0 alike).
export function openingText(time) {
  return time ? toMaskText(time) : EMPTY_TIME;
}

// The field still shows what it opened with: the user left it alone.
export function isUntouched(text, opening) {
  return text === opening || (opening === EMPTY_TIME && text === EMPTY_SHOWN);
}

// A field the user left alone saves the stored time as it is: the mask holds
// neither negative times nor ten minutes and more, so reading its text back
// would change a stored time by itself. A null best goes out as 0, the only
// way to send "no best yet".
function fieldTime(text, opening, stored) {
  if (stored !== undefined && isUntouched(text, opening)) return { time: stored ?? 0, kept: true };
  return { time: parseTime(text), kept: false };
}

// The two times a save sends, or why it stops.
//   texts:   { target, best }, the fields' texts now
//   opening: { target, best }, the texts they opened with
//   record:  the pair's record in the list, or undefined (a new pair)
// Returns { targetTime, bestTime }, { targetError: true } when a typed target
// is not a time above 0, or null when the best is not a time.
export function timesToSave(texts, opening, record) {
  const target = fieldTime(texts.target, opening.target, record?.target_time);
  if (!target.kept && (target.time === null || target.time <= 0)) return { targetError: true };
  const best = fieldTime(texts.best, opening.best, record?.best_time);
  if (best.time === null) return null;
  return { targetTime: target.time, bestTime: best.time };
}
