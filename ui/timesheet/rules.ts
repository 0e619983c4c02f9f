// What the attendance screens say about punches, positions and locations, and what they send.
import type { Message } from '../core/MessageLine';
import { formatDate, formatTime } from '../core/format';
import { codeLabel, translate } from '../core/lang';
import type { Position } from '../core/position';
import { MAP_BASE_URL } from '../registry/workZone';
import type { Punch, PunchBody, PunchKind, TimesheetChoices, WorkLocation } from './api';

/** "Entrata"/"Uscita", as the buttons, the register and the messages name a kind. */
export const KIND_LABEL: Record<PunchKind, string> = { IN: 'Entrata', OUT: 'Uscita' };

/** A kind's name in the interface language. */
export const kindLabel = (kind: PunchKind) => codeLabel('punchkind', kind, KIND_LABEL[kind]);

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
  const values = { time: formatTime(last.punched_at) };
  return (
    (last.kind === 'IN'
      ? translate('Ultima: entrata alle {time}', values)
      : translate('Ultima: uscita alle {time}', values)) +
    (place ? ` · ${place}` : '') +
    ` (${formatDate(last.punched_at)})`
  );
}

/** How a punch was taken, for its confirmation. */
export type PunchWay = { position: Position } | { position: null } | { nfc: true };

function wayText(way: PunchWay): string {
  if ('nfc' in way) return translate('tag NFC');
  return way.position
    ? translate('posizione ±{m} m', { m: Math.round(way.position.accuracy_m) })
    : translate('senza posizione');
}

/** The confirmation of a punch; a punch away from the work zone is a warning. */
export function punchMessage(reply: Punch, way: PunchWay): Message {
  const place = punchPlace(reply);
  let zone = '';
  if (reply.in_area === false) {
    zone = translate(' — attenzione: sei a {m} m dalla zona di lavoro', {
      m: reply.distance_m ?? '?',
    });
  } else if (reply.in_area === true) zone = translate(' — vicino alla zona di lavoro');
  return {
    ok: reply.in_area !== false,
    text:
      translate('{kind} registrata alle {time} ({way})', {
        kind: kindLabel(reply.kind),
        time: formatTime(reply.punched_at),
        way: wayText(way),
      }) +
      (place ? ` · ${place}` : '') +
      zone +
      '.',
  };
}

/** What is asked when the position could not be read. */
export function withoutPositionQuestion(failure: string | null): string {
  return `${failure || translate('Posizione non disponibile')}\n${translate('Timbrare senza posizione? La timbratura verrà segnalata come manuale.')}`;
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
    ? translate('{path} · senza posizione: la vicinanza non si può verificare', { path: l.path })
    : translate('{path} · raggio {m} m', { path: l.path, m: l.radius_m });
}

export const typeLabel = (type: string) =>
  type === 'ARE' ? translate('Area') : translate('Linea');

/** Where a picker entry's position comes from, after its path. */
export function pickerGeoText(l: WorkLocation): string {
  if (l.latitude === null) return ` · ${translate('senza posizione')}`;
  return l.own_geo ? '' : ` · ${translate('posizione di {from}', { from: l.geo_from })}`;
}

/** The locations view's note on a location's position (shown after the path). */
export function locationGeoText(l: WorkLocation): string {
  if (l.latitude === null) return translate('senza posizione');
  return l.own_geo
    ? translate('posizione propria, raggio {m} m', { m: l.radius_m })
    : translate('posizione di {from}', { from: l.geo_from });
}

export function noLocationsText(query: string, tail: string): string {
  const q = query.trim();
  return `${q ? translate('Nessuna area o linea per «{q}»', { q }) : translate('Nessuna area o linea')}${tail}`;
}

/** The zone note of a register row. */
export function registerZoneText(p: Punch): string {
  if (p.in_area === false)
    return translate('lontano dalla zona ({m} m)', { m: p.distance_m ?? '?' });
  return p.in_area === true ? translate('vicino alla zona di lavoro') : '';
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
  return translate('Annullare la timbratura di {name} delle {time}? Motivo:', {
    name: personName(p),
    time: formatTime(p.punched_at),
  });
}

export function deleteQuestion(p: Punch): string[] {
  return [
    translate('Eliminare la timbratura di {name} del {date} alle {time}?', {
      name: personName(p),
      date: formatDate(p.punched_at),
      time: formatTime(p.punched_at),
    }),
    translate('Non comparirà più in nessun elenco né nel calcolo delle ore.'),
  ];
}
