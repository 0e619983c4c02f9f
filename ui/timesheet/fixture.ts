// Test data of the attendance screens.
import type { Punch, WorkLocation } from './api';

/** An instant at the given local time of 13 December 2026, as the server sends it. */
export const at = (hours: number, minutes: number) =>
  new Date(2026, 11, 13, hours, minutes).toISOString();

export function punch(over: Partial<Punch> = {}): Punch {
  return {
    id: 1,
    kind: 'IN',
    punched_at: at(8, 5),
    location_code: 'AR#P101',
    location_name: 'Reparto presse',
    method: 'GPS',
    latitude: 45.4642,
    longitude: 9.19,
    in_area: true,
    distance_m: null,
    notes: '',
    voided_at: null,
    void_reason: null,
    full_name: 'Bruno Sala',
    username: 'bruno',
    ...over,
  };
}

export function location(over: Partial<WorkLocation> = {}): WorkLocation {
  return {
    id: 7,
    code: 'AR#P101',
    description: 'Reparto presse',
    type: 'ARE',
    path: 'LO#STB001 / PR#V101 / AR#P101',
    latitude: 45.4642,
    longitude: 9.19,
    radius_m: 150,
    own_geo: true,
    geo_from: '',
    nfc_tag: '',
    ...over,
  };
}
