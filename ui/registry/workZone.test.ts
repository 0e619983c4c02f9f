import { expect, it } from 'vitest';
import { MAP_BASE_URL, mapLink, zoneBody, zoneForm } from './workZone';

it('saves numbers, null for empty coordinates and 200 for an empty or zero radius', () => {
  const form = { ...zoneForm(null), latitude: '45,4064', longitude: '', radius: '' };
  expect(zoneBody(form)).toEqual({
    latitude: 45.4064,
    longitude: null,
    radius_m: 200,
    address: '',
    nfc_tag: '',
  });
  expect(zoneBody({ ...form, radius: '0', nfc_tag: ' 04a1b2 ' })).toMatchObject({
    radius_m: 200,
    nfc_tag: '04A1B2',
  });
  expect(zoneBody({ ...form, radius: '350' }).radius_m).toBe(350);
  expect(() => zoneBody({ ...form, longitude: '11,8,7' })).toThrow(/^Longitudine:/);
});

it('links to the map only when both coordinates are numbers', () => {
  const form = { ...zoneForm(null), latitude: '45.4064', longitude: '11.8768' };
  expect(mapLink(form)).toBe(`${MAP_BASE_URL}?mlat=45.4064&mlon=11.8768#map=17/45.4064/11.8768`);
  expect(mapLink({ ...form, longitude: 'abc' })).toBeNull();
  expect(mapLink({ ...form, latitude: '' })).toBeNull();
});
