// The calendar settings form: where it starts from, what its buttons may do, and what it sends.
import type { Calendar, Choices, Connection, SettingsBody } from './api';
import { PALETTE, serverAddress } from './sync';

export interface SettingsForm {
  name: string;
  description: string;
  color: string;
  visibility: string;
  timezone: string;
  mode: string;
  /** The server address typed, for discovery and creation. */
  address: string;
  /** The remote calendar the synchronisation uses. */
  url: string;
  user: string;
  password: string;
  interval: string;
  /** Use the document archive's Nextcloud account instead of the fields. */
  archiveAccount: boolean;
}

export function settingsFormOf(c: Calendar | null): SettingsForm {
  if (!c) {
    return {
      name: '',
      description: '',
      color: PALETTE[0]!,
      visibility: 'COMPANY',
      timezone: 'Europe/Rome',
      mode: 'NONE',
      address: '',
      url: '',
      user: '',
      password: '',
      interval: '15',
      archiveAccount: true,
    };
  }
  const mode = c.sync_mode || 'NONE';
  return {
    name: c.name,
    description: c.description,
    color: c.color,
    visibility: c.visibility,
    timezone: c.timezone || 'Europe/Rome',
    mode,
    address: serverAddress(mode, c.caldav_url),
    url: c.caldav_url,
    user: c.caldav_user,
    password: '',
    interval: String(c.sync_interval_minutes || 15),
    archiveAccount: mode === 'NEXTCLOUD' && c.caldav_user === '',
  };
}

/** The archive's account is in use: offered, and ticked. */
export function usesArchive(f: SettingsForm, choices: Choices): boolean {
  return f.mode === 'NEXTCLOUD' && choices.nextcloud_available && f.archiveAccount;
}

export function connectionOf(
  f: SettingsForm,
  choices: Choices,
  calendarId: number | null,
): Connection {
  const archive = usesArchive(f, choices);
  return {
    mode: f.mode,
    url: archive ? '' : f.address.trim(),
    user: archive ? '' : f.user.trim(),
    password: archive ? '' : f.password,
    calendar_id: calendarId,
  };
}

/** Find and create need the archive's account, or an address and a user. */
export function canConnect(f: SettingsForm, choices: Choices): boolean {
  return usesArchive(f, choices) || (f.address.trim() !== '' && f.user.trim() !== '');
}

export function canSave(f: SettingsForm): boolean {
  return f.name.trim() !== '' && (f.mode === 'NONE' || f.url.trim() !== '');
}

export function settingsBodyOf(f: SettingsForm, choices: Choices, version?: number): SettingsBody {
  const archive = usesArchive(f, choices);
  const interval = Math.floor(Number(f.interval));
  const body: SettingsBody = {
    name: f.name.trim(),
    description: f.description,
    color: f.color,
    visibility: f.visibility || 'COMPANY',
    timezone: f.timezone.trim(),
    sync_mode: f.mode,
    caldav_url: f.mode === 'NONE' ? '' : f.url.trim(),
    caldav_user: archive ? '' : f.user.trim(),
    caldav_password: archive ? '' : f.password,
    sync_interval_minutes: Number.isFinite(interval) && interval > 0 ? interval : 15,
  };
  if (version !== undefined) body.version = version;
  return body;
}

/** The remote side changes: the events already here will be sent to the new one. */
export function remoteChanged(f: SettingsForm, c: Calendar): boolean {
  return (
    f.mode !== (c.sync_mode || 'NONE') ||
    f.url.trim() !== c.caldav_url ||
    f.user.trim() !== c.caldav_user
  );
}
