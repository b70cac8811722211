import { describe, expect, it } from 'vitest';
import { formatTime, parseTime, toMaskText } from '../src/time.js';

describe('formatTime', () => {
  it.each([
    [105123, '', '1:45.123'],
    [60000, '', '1:00.000'],
    [59999, '', '59.999'],
    [5, '', '0.005'],
    [0, '', '0.000'],
    [null, '', '0.000'],
    [-1500, '', '-1.500'],
    [3661001, '', '1:01.001'],
    [600000, '', '10:00.000'],
    [3600000, '', '0.000'],
    [1204, '+', '+1.204'],
    [0, '+', '+0.000'],
    [-532, '+', '-0.532'],
    [2047377947, '+', '+42:57.947'],
  ])('%s with prefix "%s" gives %s', (time, prefix, text) => {
    expect(formatTime(time, prefix)).toBe(text);
  });

  it('has no prefix unless given', () => {
    expect(formatTime(1204)).toBe('1.204');
  });
});

describe('parseTime', () => {
  it.each([
    ['1:45.123', 105123],
    ['1:45.12', 105012],
    ['1:45.1', 105001],
    ['0:00.000', 0],
    ['0:59.999', 59999],
    ['1:75.000', 135000],
    ['9:99.999', 639999],
  ])('reads %s as %i ms', (text, ms) => {
    expect(parseTime(text)).toBe(ms);
  });

  it.each([[''], ['1:4'], ['1:45'], ['1:45.'], [':45.123'], ['1:.123'], ['145123'], [null]])(
    'does not read %j as a time',
    (text) => {
      expect(parseTime(text)).toBeNull();
    },
  );
});

describe('toMaskText', () => {
  it.each([
    [105123, '1:45.123'],
    [59999, '0:59.999'],
    [1, '0:00.001'],
    [599999, '9:59.999'],
    // The field holds one minutes digit; longer times carry into the seconds.
    [600000, '9:60.000'],
    [639999, '9:99.999'],
    [700000, '9:99.999'],
  ])('writes %i as %s', (ms, text) => {
    expect(toMaskText(ms)).toBe(text);
  });

  it('reads back what it writes within the field range', () => {
    for (const ms of [1, 59999, 105123, 600000, 639999]) {
      expect(parseTime(toMaskText(ms))).toBe(ms);
    }
  });
});
