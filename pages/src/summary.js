// The main page's summary of one car's differences and the row colours.

function sameKey(a, b) {
  return String(a).toLowerCase() === String(b).toLowerCase();
}

export function findRecord(records, track, car) {
  return records.find((r) => sameKey(r.track, track) && sameKey(r.car, car));
}

// Only positive differences count: a best below its target is no margin.
export function computeSummary(records, car) {
  const values = records
    .map((r) => (r.target_diff_percent && sameKey(r.car, car) ? r.target_diff_percent : 0))
    .filter((v) => v > 0);
  if (values.length === 0) return { average: 0, best: 0, worst: 0 };
  const sum = values.reduce((acc, v) => acc + v, 0);
  return {
    average: sum / values.length,
    best: Math.min(...values),
    worst: Math.max(...values),
  };
}

// Rounds to two decimals, halves upward, and writes the shortest text.
export function round2(value) {
  return String(Math.round(value * 100) / 100);
}

// The tiny addition lifts values such as 1.005 over the rounding edge.
export function summaryText(value) {
  return `${round2(value + 2 ** -52)}%`;
}

export function diffText(percent) {
  if (!percent) return '';
  return `${round2(percent)}%`;
}

export function rowColour(percent, best) {
  if (!best || !percent) return undefined;
  if (best + 0.5 >= percent) return 'green';
  if (best + 1.5 < percent) return 'red';
  return undefined;
}
