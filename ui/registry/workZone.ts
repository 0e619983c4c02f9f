// The work zone's form values and what is sent for them.
import { decimalInputText, parseDecimal, requireDecimal } from '../core/numbers';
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
    latitude: decimalInputText(zone?.latitude),
    longitude: decimalInputText(zone?.longitude),
    radius: String(zone?.radius_m ?? DEFAULT_RADIUS_M),
    address: zone?.address ?? '',
    nfc_tag: zone?.nfc_tag ?? '',
  };
}

/** A typed coordinate; empty is null, an unreadable one is refused naming its field. */
function coordinate(text: string, field: string): number | null {
  const plain = requireDecimal(text, field, null, 'coordinate');
  return plain === null ? null : Number(plain);
}

export function mapLink(form: ZoneForm): string | null {
  const lat = parseDecimal(form.latitude, 'coordinate');
  const lon = parseDecimal(form.longitude, 'coordinate');
  if (lat === null || lon === null) return null;
  return `${MAP_BASE_URL}?mlat=${lat}&mlon=${lon}#map=${MAP_ZOOM}/${lat}/${lon}`;
}

export function zoneBody(form: ZoneForm): WorkZone {
  const radius = Number(form.radius.trim());
  return {
    latitude: coordinate(form.latitude, 'Latitudine'),
    longitude: coordinate(form.longitude, 'Longitudine'),
    radius_m: Number.isFinite(radius) && radius !== 0 ? Math.round(radius) : DEFAULT_RADIUS_M,
    address: form.address,
    nfc_tag: form.nfc_tag.trim().toUpperCase(),
  };
}
