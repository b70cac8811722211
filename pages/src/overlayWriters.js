import { formatTime } from './time.js';

// Events arrive up to every 90 ms, so an element is only touched when what
// it shows really changes.
export function writeText(id, text) {
  const el = document.getElementById(id);
  if (el && el.textContent !== text) el.textContent = text;
}

// Style values read back normalised ("#5A5F63" as "rgb(90, 95, 99)"), so the
// new value is normalised the same way before comparing.
export function writeStyle(id, property, value) {
  const el = document.getElementById(id);
  if (!el) return;
  const probe = document.createElement('div').style;
  probe[property] = value;
  if (el.style[property] !== probe[property]) el.style[property] = value;
}

// Above this the shown time would wrap into nonsense.
export const GOAL_DIFF_LIMIT = 2047377947;
export const GOAL_BOX_GREY = '#5A5F63';

export function showGoalDiff(diff, lapValid) {
  writeStyle('goalDiff', 'color', lapValid ? 'white' : 'red');
  writeStyle('goalDiff', 'backgroundColor', diff > 0 || !lapValid ? GOAL_BOX_GREY : 'green');
  writeText('goalDiff', diff > GOAL_DIFF_LIMIT ? '0:00.000' : formatTime(diff, '+'));
}

export function percentText(percent) {
  const value = percent ?? 0;
  return `${value > 0 ? '+' : ''}${value}%`;
}

export function showGoalData(record) {
  writeText('Target-time', formatTime(record.target_time));
  writeText('Goal-time', formatTime(record.goal_time));
  writeText('Best-time', formatTime(record.best_time));
  writeText('Goal-diff', percentText(record.goal_percent));
  writeText('Best-diff', percentText(record.target_diff_percent));
}
