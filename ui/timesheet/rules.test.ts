import { describe, expect, it } from 'vitest';
import { at, location, punch } from './fixture';
import { locationGeoText, pickerGeoText, punchBody, punchMessage, type PunchWay } from './rules';

const GPS: PunchWay = { position: { latitude: 45.1, longitude: 9.2, accuracy_m: 12.6 } };

describe('the confirmation of a punch', () => {
  it.each<[string, Parameters<typeof punchMessage>, boolean, string]>([
    [
      'inside the zone',
      [punch(), GPS],
      true,
      'Entrata registrata alle 08:05 (posizione ±13 m) · AR#P101 Reparto presse — vicino alla zona di lavoro.',
    ],
    [
      'away from the zone is a warning with the distance',
      [punch({ kind: 'OUT', punched_at: at(17, 30), in_area: false, distance_m: 840 }), GPS],
      false,
      'Uscita registrata alle 17:30 (posizione ±13 m) · AR#P101 Reparto presse — attenzione: sei a 840 m dalla zona di lavoro.',
    ],
    [
      'no zone note when the server cannot tell, no place without a code',
      [punch({ in_area: null, location_code: null, location_name: null }), { position: null }],
      true,
      'Entrata registrata alle 08:05 (senza posizione).',
    ],
    [
      'by tag',
      [punch({ in_area: null }), { nfc: true }],
      true,
      'Entrata registrata alle 08:05 (tag NFC) · AR#P101 Reparto presse.',
    ],
  ])('%s', (_, args, ok, text) => {
    expect(punchMessage(...args)).toEqual({ ok, text });
  });
});

it('sends the position only when read, and the location only when chosen', () => {
  expect(punchBody('IN', null, null, 'DESKTOP')).toEqual({ kind: 'IN', client_kind: 'DESKTOP' });
  expect(punchBody('OUT', { latitude: 1, longitude: 2, accuracy_m: 3 }, 7, 'DESKTOP')).toEqual({
    kind: 'OUT',
    client_kind: 'DESKTOP',
    latitude: 1,
    longitude: 2,
    accuracy_m: 3,
    location_id: 7,
  });
});

it.each([
  ['own position', location(), '', 'posizione propria, raggio 150 m'],
  [
    'inherited position',
    location({ own_geo: false, geo_from: 'PR#V101 Verniciatura' }),
    ' · posizione di PR#V101 Verniciatura',
    'posizione di PR#V101 Verniciatura',
  ],
  [
    'no position anywhere',
    location({ latitude: null, longitude: null, own_geo: false }),
    ' · senza posizione',
    'senza posizione',
  ],
])('where a location with %s takes its position from', (_, l, picker, view) => {
  expect(pickerGeoText(l)).toBe(picker);
  expect(locationGeoText(l)).toBe(view);
});
