// Time texts shared by both pages. Times are whole milliseconds.

function pad(value, width) {
  return String(value).padStart(width, '0');
}

// Whole hours are dropped on purpose: lap times never reach them.
export function formatTime(time, prefix = '') {
  const ms = time ?? 0;
  const a = Math.abs(ms);
  const millis = a % 1000;
  const seconds = Math.floor(a / 1000) % 60;
  const minutes = Math.floor(a / 60000) % 60;
  const sign = ms < 0 ? '-' : prefix;
  if (minutes !== 0) {
    return `${sign}${minutes}:${pad(seconds, 2)}.${pad(millis, 3)}`;
  }
  return `${sign}${seconds}.${pad(millis, 3)}`;
}

const DIGITS = /^\d+$/;

// Reads the editor's masked text; the millisecond digits are a whole number,
// so "1:45.1" is 105,001. Returns null when the text is not a time.
export function parseTime(text) {
  if (typeof text !== 'string') return null;
  const colon = text.indexOf(':');
  if (colon < 0) return null;
  const minutes = text.slice(0, colon);
  const rest = text.slice(colon + 1);
  const dot = rest.indexOf('.');
  if (dot < 0) return null;
  const seconds = rest.slice(0, dot);
  const millis = rest.slice(dot + 1);
  if (![minutes, seconds, millis].every((part) => DIGITS.test(part))) return null;
  return Number(minutes) * 60000 + Number(seconds) * 1000 + Number(millis);
}

// The editor holds one minutes digit, so its largest time is 9:99.999.
export const MAX_MASK_TIME = 639999;

// A stored time in the editor's form. Times of ten minutes and more keep
// minutes at 9 and carry the rest in the seconds (seconds above 59 are
// allowed there), up to 9:99.999; a field left alone saves the stored time
// itself anyway.
export function toMaskText(time) {
  const t = Math.min(Math.max(time, 0), MAX_MASK_TIME);
  const minutes = Math.min(Math.floor(t / 60000), 9);
  const rest = t - minutes * 60000;
  return `${minutes}:${pad(Math.floor(rest / 1000), 2)}.${pad(rest % 1000, 3)}`;
}

