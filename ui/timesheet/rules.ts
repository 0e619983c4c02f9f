// What the attendance screens say about punches, positions and locations, and what they send.
import type { Message } from '../core/MessageLine';
import { formatDate, formatTime } from '../core/format';
import type { Position } from '../core/position';
import { MAP_BASE_URL } from '../registry/workZone';
import type { Punch, PunchBody, PunchKind, TimesheetChoices, WorkLocation } from './api';

/** "Entrata"/"Uscita", as the buttons, the register and the messages name a kind. */
export const KIND_LABEL: Record<PunchKind, string> = { IN: 'Entrata', OUT: 'Uscita' };

/** Tabs shown only when the choices allow them: hidden until the choices arrive. */
export type ChoiceGate = keyof TimesheetChoices;

export function choiceAllows(choices: TimesheetChoices | undefined, gate?: ChoiceGate): boolean {
  return gate === undefined || choices?.[gate] === true;
}

/** "{code} {name}", or nothing when the punch has no location. */
export function punchPlace(p: Pick<Punch, 'location_code' | 'location_name'>): string {
  if (!p.location_code) return '';
  return `${p.location_code} ${p.location_name ?? ''}`.trim();
}

export function personName(p: { full_name?: string; username?: string }): string {
  return p.full_name || p.username || '';
}

export function lastPunchText(last: Punch): string {
  const place = punchPlace(last);
  return (
    `Ultima: ${last.kind === 'IN' ? 'entrata' : 'uscita'} alle ${formatTime(last.punched_at)}` +
    (place ? ` · ${place}` : '') +
    ` (${formatDate(last.punched_at)})`
  );
}

/** How a punch was taken, for its confirmation. */
export type PunchWay = { position: Position } | { position: null } | { nfc: true };

function wayText(way: PunchWay): string {
  if ('nfc' in way) return 'tag NFC';
  return way.position ? `posizione ±${Math.round(way.position.accuracy_m)} m` : 'senza posizione';
}

/** The confirmation of a punch; a punch away from the work zone is a warning. */
export function punchMessage(reply: Punch, way: PunchWay): Message {
  const place = punchPlace(reply);
  let zone = '';
  if (reply.in_area === false) {
    zone = ` — attenzione: sei a ${reply.distance_m ?? '?'} m dalla zona di lavoro`;
  } else if (reply.in_area === true) zone = ' — vicino alla zona di lavoro';
  return {
    ok: reply.in_area !== false,
    text:
      `${KIND_LABEL[reply.kind]} registrata alle ${formatTime(reply.punched_at)} (${wayText(way)})` +
      (place ? ` · ${place}` : '') +
      zone +
      '.',
  };
}

/** What is asked when the position could not be read. */
export function withoutPositionQuestion(failure: string | null): string {
  return `${failure || 'Posizione non disponibile'}\nTimbrare senza posizione? La timbratura verrà segnalata come manuale.`;
}

export function punchBody(
  kind: PunchKind,
  position: Position | null,
  locationId: number | null,
  clientKind: PunchBody['client_kind'],
): PunchBody {
  const body: PunchBody = { kind, client_kind: clientKind };
  if (position) {
    body.latitude = position.latitude;
    body.longitude = position.longitude;
    body.accuracy_m = position.accuracy_m;
  }
  // The automatic choice leaves the member out: the server picks the nearest location.
  if (locationId !== null) body.location_id = locationId;
  return body;
}

export function positionText(p: Position): string {
  return `${p.latitude.toFixed(5)}, ${p.longitude.toFixed(5)} (±${Math.round(p.accuracy_m)} m)`;
}

/** The chosen location under the picker of the punch view. */
export function chosenLocationText(l: WorkLocation): string {
  return l.latitude === null
    ? `${l.path} · senza posizione: la vicinanza non si può verificare`
    : `${l.path} · raggio ${l.radius_m} m`;
}

export const typeLabel = (type: string) => (type === 'ARE' ? 'Area' : 'Linea');

/** Where a picker entry's position comes from, after its path. */
export function pickerGeoText(l: WorkLocation): string {
  if (l.latitude === null) return ' · senza posizione';
  return l.own_geo ? '' : ` · posizione di ${l.geo_from}`;
}

/** The locations view's note on a location's position (shown after the path). */
export function locationGeoText(l: WorkLocation): string {
  if (l.latitude === null) return 'senza posizione';
  return l.own_geo ? `posizione propria, raggio ${l.radius_m} m` : `posizione di ${l.geo_from}`;
}

export function noLocationsText(query: string, tail: string): string {
  const q = query.trim();
  return `Nessuna area o linea${q ? ` per «${q}»` : ''}${tail}`;
}

/** The zone note of a register row. */
export function registerZoneText(p: Punch): string {
  if (p.in_area === false) return `lontano dalla zona (${p.distance_m ?? '?'} m)`;
  return p.in_area === true ? 'vicino alla zona di lavoro' : '';
}

export function mapUrl(latitude: number, longitude: number): string {
  return `${MAP_BASE_URL}?mlat=${latitude}&mlon=${longitude}#map=17/${latitude}/${longitude}`;
}

/** A moment typed in local time (datetime-local) as the instant the server stores. */
export function localToInstant(local: string): string | null {
  const date = new Date(local);
  return Number.isNaN(date.getTime()) ? null : date.toISOString();
}

export function voidQuestion(p: Punch): string {
  return `Annullare la timbratura di ${personName(p)} delle ${formatTime(p.punched_at)}? Motivo:`;
}

export function deleteQuestion(p: Punch): string[] {
  return [
    `Eliminare la timbratura di ${personName(p)} del ${formatDate(p.punched_at)} alle ${formatTime(p.punched_at)}?`,
    'Non comparirà più in nessun elenco né nel calcolo delle ore.',
  ];
}
