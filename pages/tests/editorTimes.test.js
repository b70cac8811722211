import { describe, expect, it } from 'vitest';
import { EMPTY_TIME, openingText, timesToSave } from '../src/editorTimes.js';

const MAX_INT = 2147483647;

function record(target, best) {
  return { id: 1, track: 'monza', car: 'bmw_m4_gt3', target_time: target, best_time: best };
}

// Opens the editor on a record and saves with the given texts; a text left
// undefined is the field as it opened (after the mask has read it, so the
// empty time shows as 0:00.000).
function save(stored, typed = {}) {
  const opening = { target: openingText(stored?.target_time), best: openingText(stored?.best_time) };
  const shown = (text) => (text === EMPTY_TIME ? '0:00.000' : text);
  const texts = {
    target: typed.target ?? shown(opening.target),
    best: typed.best ?? shown(opening.best),
  };
  return timesToSave(texts, opening, stored);
}

describe('saving an editor', () => {
  it.each([
    [0, 0],
    [1, 59999],
    [59999, 600000],
    [600000, 639999],
    [639999, 640000],
    [640000, 700000],
    [700000, MAX_INT],
    [MAX_INT, -5],
    [-5, -2147483648],
    [0, null],
    [-1, 0],
  ])('keeps the stored target %s and best %s when neither field is touched', (target, best) => {
    expect(save(record(target, best))).toEqual({ targetTime: target, bestTime: best ?? 0 });
  });

  it.each([
    // stored target, best | typed target, best | sent
    [[700000, 710000], ['1:45.123', undefined], { targetTime: 105123, bestTime: 710000 }],
    [[700000, 710000], [undefined, '9:99.998'], { targetTime: 700000, bestTime: 639998 }],
    // Typing back the very text the field opened with leaves it as it was.
    [[700000, 710000], ['9:99.999', '9:99.999'], { targetTime: 700000, bestTime: 710000 }],
    [[-5, 0], ['0:00.001', undefined], { targetTime: 1, bestTime: 0 }],
    [[100000, null], [undefined, '1:42.345'], { targetTime: 100000, bestTime: 102345 }],
    [[100000, 700000], [undefined, '0:00.000'], { targetTime: 100000, bestTime: 0 }],
    [[100000, 101000], ['1:75.000', '1:45.1'], { targetTime: 135000, bestTime: 105001 }],
  ])('a stored %j with %j typed sends %j', ([target, best], [typedTarget, typedBest], sent) => {
    expect(save(record(target, best), { target: typedTarget, best: typedBest })).toEqual(sent);
  });

  it.each([
    // A typed target must be a time above 0; an untouched one without a
    // record has no stored time to keep.
    ['a stored pair', record(700000, 0), { target: '0:00.000' }, { targetError: true }],
    ['a stored pair', record(700000, 0), { target: '1:4' }, { targetError: true }],
    ['a stored pair', record(700000, 0), { target: '' }, { targetError: true }],
    ['a new pair', undefined, {}, { targetError: true }],
    ['a stored pair', record(700000, 0), { best: '1:45' }, null],
    ['a new pair', undefined, { target: '1:40.000', best: '1:4' }, null],
  ])('refuses %s with %j typed: %j', (_, stored, typed, result) => {
    expect(save(stored, typed)).toEqual(result);
  });

  it('reads the texts of a new pair as typed, an untouched best as 0', () => {
    expect(save(undefined, { target: '2:20.000' })).toEqual({ targetTime: 140000, bestTime: 0 });
    expect(save(undefined, { target: '2:20.000', best: '2:21.500' })).toEqual({
      targetTime: 140000,
      bestTime: 141500,
    });
  });

  it('keeps the time stored now, not the one the editor opened with', () => {
    const opening = { target: openingText(700000), best: openingText(710000) };
    const texts = { target: '1:40.000', best: opening.best };
    // A new best stored while the editor was open survives a save of the target.
    expect(timesToSave(texts, opening, record(700000, 705000))).toEqual({
      targetTime: 100000,
      bestTime: 705000,
    });
  });
});
