import { describe, expect, it } from 'vitest';
import { CARS, DEFAULT_CAR, TRACKS } from '../src/vocabulary.js';

describe('track table', () => {
  it('holds the 25 tracks in order from Barcelona to Zolder', () => {
    expect(TRACKS).toHaveLength(25);
    expect(TRACKS[0]).toEqual({ key: 'barcelona', name: 'Barcelona' });
    expect(TRACKS[2]).toEqual({ key: 'cota', name: 'Circuit of the Americas' });
    expect(TRACKS[13]).toEqual({ key: 'nurburgring_24h', name: 'Nurburgring 24h' });
    expect(TRACKS[24]).toEqual({ key: 'Zolder', name: 'Zolder' });
  });

  it('writes exactly three keys with a capital', () => {
    expect(TRACKS.filter((t) => /^[A-Z]/.test(t.key)).map((t) => t.key)).toEqual([
      'Spa',
      'Valencia',
      'Zolder',
    ]);
    expect(TRACKS[19]).toEqual({ key: 'Spa', name: 'Spa-Francorchamps' });
  });
});

describe('car table', () => {
  it('holds the 53 cars in order with unique keys', () => {
    expect(CARS).toHaveLength(53);
    expect(new Set(CARS.map((c) => c.key)).size).toBe(53);
    expect(CARS[0]).toEqual({ key: 'alpine_a110_gt4', name: 'Alpine A110 GT4' });
    expect(CARS[8]).toEqual({ key: 'audi_r8_lms_evo_ii', name: 'Audi R8 LMS GT3 EVO 2' });
    expect(CARS[26]).toEqual({ key: 'lamborghini_gallardo_rex', name: 'Reiter Engineering R-EX GT3' });
    expect(CARS[52]).toEqual({ key: 'porsche_992_gt3_r', name: 'Porsche 992 GT3-R' });
  });

  it('has the default car in row 42', () => {
    expect(CARS[41]).toEqual({ key: DEFAULT_CAR, name: 'Mercedes-AMG GT3 2020' });
  });
});
