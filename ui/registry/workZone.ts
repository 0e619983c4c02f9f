// The work zone's form values and what is sent for them.
import type { WorkZone } from './api';

/** The public map that "Apri sulla mappa" opens; the one place to change the service. */
export const MAP_BASE_URL = 'https://www.openstreetmap.org/';
const MAP_ZOOM = 17;
export const DEFAULT_RADIUS_M = 200;

export interface ZoneForm {
  latitude: string;
  longitude: string;
  radius: string;
  address: string;
  nfc_tag: string;
}

export function zoneForm(zone: WorkZone | null): ZoneForm {
  return {
    latitude: zone?.latitude == null ? '' : String(zone.latitude),
    longitude: zone?.longitude == null ? '' : String(zone.longitude),
    radius: String(zone?.radius_m ?? DEFAULT_RADIUS_M),
    address: zone?.address ?? '',
    nfc_tag: zone?.nfc_tag ?? '',
  };
}

/** Decimal keyboards of some countries type a comma. */
export const decimalText = (text: string) => text.replace(/,/g, '.');

function coordinate(text: string): number | null {
  const t = text.trim();
  if (t === '') return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

export function mapLink(form: ZoneForm): string | null {
  const lat = coordinate(form.latitude);
  const lon = coordinate(form.longitude);
  if (lat === null || lon === null) return null;
  return `${MAP_BASE_URL}?mlat=${lat}&mlon=${lon}#map=${MAP_ZOOM}/${lat}/${lon}`;
}

export function zoneBody(form: ZoneForm): WorkZone {
  const radius = Number(form.radius.trim());
  return {
    latitude: coordinate(form.latitude),
    longitude: coordinate(form.longitude),
    radius_m: Number.isFinite(radius) && radius !== 0 ? Math.round(radius) : DEFAULT_RADIUS_M,
    address: form.address,
    nfc_tag: form.nfc_tag.trim().toUpperCase(),
  };
}
