import { describe, expect, it } from 'vitest';
import { computeSummary, diffText, findRecord, round2, rowColour, summaryText } from '../src/summary.js';

// Percentages arrive widened from 32-bit floats.
const f32 = (x) => Math.fround(x);

function rec(track, car, percent) {
  return { track, car, target_diff_percent: percent };
}

describe('computeSummary', () => {
  it('gives average, best and worst of the positive differences of the car', () => {
    const list = [
      rec('monza', 'bmw_m4_gt3', f32(1.5)),
      rec('spa', 'BMW_M4_GT3', f32(2)),
      rec('imola', 'bmw_m4_gt3', f32(2.35)),
      rec('cota', 'bmw_m4_gt3', f32(-1)),
      rec('kyalami', 'bmw_m4_gt3', null),
      rec('misano', 'bmw_m4_gt3', 0),
      rec('suzuka', 'audi_r8_lms', f32(9)),
    ];
    const s = computeSummary(list, 'bmw_m4_gt3');
    expect(summaryText(s.average)).toBe('1.95%');
    expect(summaryText(s.best)).toBe('1.5%');
    expect(summaryText(s.worst)).toBe('2.35%');
  });

  it('is all 0 when no positive difference remains', () => {
    expect(computeSummary([rec('monza', 'x', -1), rec('spa', 'y', 3)], 'x')).toEqual({
      average: 0,
      best: 0,
      worst: 0,
    });
    expect(computeSummary([], 'x')).toEqual({ average: 0, best: 0, worst: 0 });
  });
});

describe('texts', () => {
  it.each([
    [1.5, '1.5%'],
    [2, '2%'],
    [2.35, '2.35%'],
    [f32(2.35), '2.35%'],
    [1.005, '1.01%'],
  ])('summary of %s is %s', (value, text) => {
    expect(summaryText(value)).toBe(text);
  });

  it.each([
    [f32(2.35), '2.35%'],
    [-1, '-1%'],
    [f32(33.33), '33.33%'],
    [null, ''],
    [0, ''],
    [undefined, ''],
  ])('diff cell of %s is "%s"', (value, text) => {
    expect(diffText(value)).toBe(text);
  });

  it('rounds halves upward and writes the shortest decimal', () => {
    expect(round2(0.125)).toBe('0.13');
    expect(round2(2)).toBe('2');
    expect(round2(-0.001)).toBe('0');
  });
});

describe('rowColour', () => {
  it.each([
    [2, 1.5, 'green'],
    [1.5, 1.5, 'green'],
    [3.1, 1.5, 'red'],
    [3, 1.5, undefined],
    [2.5, 1.5, undefined],
    [-1, 1.5, 'green'],
    [null, 1.5, undefined],
    [0, 1.5, undefined],
    [5, 0, undefined],
  ])('p %s with best %s gives %s', (p, best, colour) => {
    expect(rowColour(p, best)).toBe(colour);
  });
});

describe('findRecord', () => {
  it('matches track and car without regard to case and takes the first', () => {
    const list = [
      { id: 1, track: 'spa', car: 'BMW_M4_GT3' },
      { id: 2, track: 'Spa', car: 'bmw_m4_gt3' },
    ];
    expect(findRecord(list, 'Spa', 'bmw_m4_gt3').id).toBe(1);
    expect(findRecord(list, 'monza', 'bmw_m4_gt3')).toBeUndefined();
  });
});
