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

// Both tables written out in full, row by row: a wrong key, name or order in
// any row fails.
const EXPECTED_TRACKS = [
  ['barcelona', 'Barcelona'],
  ['brands_hatch', 'Brands Hatch'],
  ['cota', 'Circuit of the Americas'],
  ['donington', 'Donington Park'],
  ['hungaroring', 'Hungaroring'],
  ['imola', 'Imola'],
  ['indianapolis', 'Indianapolis'],
  ['kyalami', 'Kyalami'],
  ['laguna_seca', 'Laguna Seca'],
  ['misano', 'Misano'],
  ['monza', 'Monza'],
  ['mount_panorama', 'Mount Panorama'],
  ['nurburgring', 'Nurburgring'],
  ['nurburgring_24h', 'Nurburgring 24h'],
  ['oulton_park', 'Oulton Park'],
  ['paul_ricard', 'Paul Ricard'],
  ['red_bull_ring', 'Red Bull Ring'],
  ['silverstone', 'Silverstone'],
  ['snetterton', 'Snetterton'],
  ['Spa', 'Spa-Francorchamps'],
  ['suzuka', 'Suzuka'],
  ['Valencia', 'Valencia'],
  ['watkins_glen', 'Watkins Glen'],
  ['zandvoort', 'Zandvoort'],
  ['Zolder', 'Zolder'],
];

const EXPECTED_CARS = [
  ['alpine_a110_gt4', 'Alpine A110 GT4'],
  ['amr_v12_vantage_gt3', 'AMR V12 Vantage GT3'],
  ['amr_v8_vantage_gt3', 'AMR V8 Vantage GT3'],
  ['amr_v8_vantage_gt4', 'Aston Martin Vantage GT4'],
  ['audi_r8_gt4', 'Audi R8 LMS GT4'],
  ['audi_r8_lms', 'Audi R8 LMS'],
  ['audi_r8_lms_evo', 'Audi R8 LMS GT3 EVO'],
  ['audi_r8_lms_gt2', 'Audi R8 LMS GT2'],
  ['audi_r8_lms_evo_ii', 'Audi R8 LMS GT3 EVO 2'],
  ['bentley_continental_gt3_2016', 'Bentley Continental GT3'],
  ['bentley_continental_gt3_2018', 'Bentley Continental GT3 2018'],
  ['bmw_m2_cs_racing', 'BMW M2 Club Sport Racing'],
  ['bmw_m4_gt3', 'BMW M4 GT3'],
  ['bmw_m4_gt4', 'BMW M4 GT4'],
  ['bmw_m6_gt3', 'BMW M6 GT3'],
  ['chevrolet_camaro_gt4r', 'Chevrolet Camaro GT4'],
  ['ferrari_296_gt3', 'Ferrari 296 GT3'],
  ['ferrari_488_challenge_evo', 'Ferrari 488 Challenge Evo'],
  ['ferrari_488_gt3', 'Ferrari 488 GT3'],
  ['ferrari_488_gt3_evo', 'Ferrari 488 GT3 Evo'],
  ['ginetta_g55_gt4', 'Ginetta G55 GT4'],
  ['honda_nsx_gt3', 'Honda NSX GT3'],
  ['honda_nsx_gt3_evo', 'Honda NSX GT3 EVO'],
  ['jaguar_g3', 'Emil Frey Jaguar G3'],
  ['ktm_xbow_gt2', 'KTM X-Bow GT2'],
  ['ktm_xbow_gt4', 'KTM X-Bow GT4'],
  ['lamborghini_gallardo_rex', 'Reiter Engineering R-EX GT3'],
  ['lamborghini_huracan_gt3', 'Lamborghini Huracan GT3'],
  ['lamborghini_huracan_gt3_evo', 'Lamborghini Huracan GT3 EVO'],
  ['lamborghini_huracan_gt3_evo2', 'Lamborghini Huracan GT3 EVO 2'],
  ['lamborghini_huracan_st', 'Lamborghini Huracan SuperTrofeo'],
  ['lamborghini_huracan_st_evo2', 'Lamborghini Huracan SuperTrofeo Evo2'],
  ['lexus_rc_f_gt3', 'Lexus RC F GT3'],
  ['maserati_mc20_gt2', 'Maserati MC20 GT2'],
  ['maserati_mc_gt4', 'Maserati MC GT4'],
  ['mclaren_570s_gt4', 'McLaren 570S GT4'],
  ['mclaren_650s_gt3', 'McLaren 650S GT3'],
  ['mclaren_720s_gt3', 'McLaren 720s GT3'],
  ['mclaren_720s_gt3_evo', 'McLaren 720s GT3 Evo'],
  ['mercedes_amg_gt2', 'Mercedes-AMG GT2'],
  ['mercedes_amg_gt3', 'Mercedes-AMG GT3'],
  ['mercedes_amg_gt3_evo', 'Mercedes-AMG GT3 2020'],
  ['mercedes_amg_gt4', 'Mercedes-AMG GT4'],
  ['nissan_gt_r_gt3_2017', 'Nissan GT-R Nismo GT3'],
  ['nissan_gt_r_gt3_2018', 'Nissan GT-R Nismo GT3 2018'],
  ['porsche_718_cayman_gt4_mr', 'Porsche 718 Cayman GT4'],
  ['porsche_935', 'Porsche 935'],
  ['porsche_991_gt2_rs_mr', 'Porsche 911 GT2 RS Clubsport Evo'],
  ['porsche_991_gt3_r', 'Porsche 991 GT3-R'],
  ['porsche_991ii_gt3_cup', 'Porsche 991 II GT3 Cup'],
  ['porsche_991ii_gt3_r', 'Porsche 991 II GT3 R'],
  ['porsche_992_gt3_cup', 'Porsche 992 GT3 Cup'],
  ['porsche_992_gt3_r', 'Porsche 992 GT3-R'],
];

describe('the vocabulary in full', () => {
  it.each([
    ['tracks', TRACKS, EXPECTED_TRACKS],
    ['cars', CARS, EXPECTED_CARS],
  ])('the %s table holds exactly the expected rows in order', (_, table, expected) => {
    expect(table.map(({ key, name }) => [key, name])).toEqual(expected);
  });
});
