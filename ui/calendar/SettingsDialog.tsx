// A calendar's settings and its synchronisation with a Nextcloud or CalDAV server: find or create
// the remote calendar, pick it, set the interval, synchronise now.
import { confirmDialog } from '../core/ask';
import { useEffect, useId, useRef, useState } from 'react';
import { useAction } from '../core/action';
import { FormDialog } from '../core/FormDialog';
import { Field } from '../core/Field';
import { useTranslate } from '../core/lang';
import type { Message } from '../core/MessageLine';
import { useSession } from '../core/session';
import { calendarApi, type Calendar, type Choices, type RemoteCalendar } from './api';
import { SyncSection } from './SyncSection';
import { SyncStatus } from './SyncStatus';
import { PALETTE, TIME_ZONES, dialogSummary } from './sync';
import {
  canConnect,
  canSave,
  connectionOf,
  remoteChanged,
  settingsBodyOf,
  settingsFormOf,
  usesArchive,
  type SettingsForm,
} from './settingsForm';
import { ChoiceOptions } from '../core/ChoiceOptions';

interface SettingsDialogProps {
  calendar: Calendar | null;
  choices: Choices;
  onClose: (message: Message | null) => void;
}

/** The visibilities offered when the server sent none. */
const VISIBILITIES = [
  ['COMPANY', 'Azienda'],
  ['PRIVATE', 'Privato'],
] as const;

export function SettingsDialog({ calendar, choices, onClose }: SettingsDialogProps) {
  const t = useTranslate();
  const id = useId();
  const can = useSession((s) => s.can);
  const openRef = useRef(true);
  useEffect(() => {
    openRef.current = true;
    return () => {
      openRef.current = false;
    };
  }, []);
  const action = useAction(() => openRef.current);
  const [form, setForm] = useState<SettingsForm>(() => settingsFormOf(calendar));
  const [found, setFound] = useState<RemoteCalendar[] | null>(null);
  const [running, setRunning] = useState<'find' | 'create' | 'sync' | null>(null);
  // The status line shows the run just made, not the one the dialog opened with.
  const [status, setStatus] = useState<Calendar | null>(calendar);
  const set = (patch: Partial<SettingsForm>) => setForm((f) => ({ ...f, ...patch }));
  const busy = action.busy;
  const close = (message: Message | null) => {
    openRef.current = false;
    onClose(message);
  };

  /** A connection step: the button that started it says so while it runs. */
  const runAs = (step: 'find' | 'create' | 'sync', work: () => Promise<Message>) => {
    setRunning(step);
    void action.run(work).finally(() => setRunning(null));
  };

  const find = () =>
    runAs('find', async () => {
      const list = await calendarApi.discover(connectionOf(form, choices, calendar?.id ?? null));
      setFound(list);
      return list.length === 0
        ? {
            ok: true,
            text: t('Accesso riuscito ma nessun calendario trovato: crearne uno nuovo.'),
          }
        : { ok: true, text: '' };
    });

  const createRemote = () => {
    const name = form.name.trim() || 'Keldra';
    runAs('create', async () => {
      const made = await calendarApi.createRemote({
        ...connectionOf(form, choices, calendar?.id ?? null),
        name,
        color: form.color,
      });
      setForm((f) => ({ ...f, url: made.url, name: f.name.trim() === '' ? name : f.name }));
      setFound(null);
      return {
        ok: true,
        text: t('Calendario «{name}» creato sul server: salvare per collegarlo.', { name }),
      };
    });
  };

  const pick = (r: RemoteCalendar) =>
    setForm((f) => ({
      ...f,
      url: r.url,
      name: f.name.trim() === '' ? r.name : f.name,
      color: calendar === null && r.color ? r.color : f.color,
    }));

  const syncNow = () => {
    if (!calendar) return;
    runAs('sync', async () => {
      const r = await calendarApi.sync(calendar.id);
      const fresh = await calendarApi.calendar(calendar.id).catch(() => null);
      if (fresh && openRef.current) setStatus(fresh);
      return { ok: r.errors.length === 0, text: dialogSummary(r) };
    });
  };

  const save = async (): Promise<Message> => {
    const body = settingsBodyOf(form, choices, calendar?.version);
    if (calendar) await calendarApi.updateCalendar(calendar.id, body);
    else await calendarApi.createCalendar(body);
    const text =
      body.sync_mode === 'NONE'
        ? t('Calendario «{name}» salvato.', { name: body.name })
        : t('Calendario «{name}» salvato: sincronizzazione avviata.', { name: body.name });
    return { ok: true, text };
  };

  const remove = async () => {
    if (!calendar) return;
    const ok = await confirmDialog({
      title: t('Eliminare il calendario «{name}»?', { name: calendar.name }),
      message: t(
        "Gli eventi non saranno piu' visibili; il calendario sul server remoto non viene toccato.",
      ),
      confirmLabel: t('Elimina'),
      danger: true,
    });
    if (!ok) return;
    void action.run(async () => {
      await calendarApi.removeCalendar(calendar.id);
      const text = t('Calendario «{name}» eliminato.', { name: calendar.name });
      close({ ok: true, text });
      return { ok: true, text };
    });
  };

  const visibilities = choices.visibilities.length ? choices.visibilities : VISIBILITIES;
  const changed = calendar !== null && remoteChanged(form, calendar);

  const extraButtons = (
    <>
      {calendar && can('calendar.calendar.delete') && (
        <button type="button" className="btn btn--danger" disabled={busy} onClick={remove}>
          {t('Elimina')}
        </button>
      )}
      <span className="dialog__spacer" />
    </>
  );

  return (
    <FormDialog
      title={calendar ? t('Calendario «{name}»', { name: calendar.name }) : t('Nuovo calendario')}
      width={640}
      action={action}
      save={save}
      onSaved={close}
      onClose={() => close(null)}
      canSave={canSave(form)}
      extraButtons={extraButtons}
      className=""
    >
      <div className="form-grid">
        <Field label={t('Nome *')} htmlFor={`${id}-name`} span={2}>
          <input
            id={`${id}-name`}
            className="input"
            autoFocus
            value={form.name}
            onChange={(e) => set({ name: e.target.value })}
          />
        </Field>
        <Field label={t("Visibilita'")} htmlFor={`${id}-vis`} span={2}>
          <select
            id={`${id}-vis`}
            className="input"
            value={form.visibility}
            onChange={(e) => set({ visibility: e.target.value })}
          >
            <ChoiceOptions choices={visibilities} />
          </select>
        </Field>
        <Field label={t('Descrizione')} htmlFor={`${id}-desc`} span={4}>
          <input
            id={`${id}-desc`}
            className="input"
            value={form.description}
            onChange={(e) => set({ description: e.target.value })}
          />
        </Field>
        <ColourField value={form.color} onChange={(color) => set({ color })} />
        <TimeZoneField value={form.timezone} onChange={(timezone) => set({ timezone })} />
      </div>
      <SyncSection
        form={form}
        set={set}
        choices={choices}
        found={found}
        onModeChange={() => setFound(null)}
        busy={busy}
        running={running}
        archive={usesArchive(form, choices)}
        connectable={!busy && canConnect(form, choices)}
        passwordStored={!!calendar?.password_set}
        onFind={find}
        onCreate={createRemote}
        onPick={pick}
      />
      {calendar && changed && calendar.events_count > 0 && (
        <p className="box box--warning">
          {t(
            'Cambiando calendario remoto, i {n} eventi di questo calendario verranno inviati alla nuova destinazione.',
            { n: calendar.events_count },
          )}
        </p>
      )}
      {calendar && !changed && calendar.sync_mode !== 'NONE' && calendar.sync_mode !== '' && (
        <SyncStatus
          calendar={status ?? calendar}
          busy={busy}
          running={running === 'sync'}
          onSync={syncNow}
        />
      )}
    </FormDialog>
  );
}

/** The calendar's colour: one of the palette's, or any other. */
function ColourField({ value, onChange }: { value: string; onChange: (color: string) => void }) {
  const t = useTranslate();
  const customColour = !PALETTE.includes(value);
  return (
    <fieldset className="colours field--span-4">
      <legend>{t('Colore')}</legend>
      {PALETTE.map((c) => (
        <button
          key={c}
          type="button"
          className={`colours__swatch${value === c ? ' colours__swatch--on' : ''}`}
          style={{ background: c }}
          aria-label={t('Colore {c}', { c })}
          aria-pressed={value === c}
          onClick={() => onChange(c)}
        />
      ))}
      <label className="colours__other">
        {t('Altro colore')}
        <input
          type="color"
          value={customColour ? value : PALETTE[0]}
          onChange={(e) => onChange(e.target.value)}
        />
      </label>
    </fieldset>
  );
}

/** The calendar's time zone, typed or chosen from the common ones. */
function TimeZoneField({ value, onChange }: { value: string; onChange: (zone: string) => void }) {
  const t = useTranslate();
  const id = useId();
  return (
    <Field label={t('Fuso orario')} htmlFor={`${id}-tz`} span={4}>
      <input
        id={`${id}-tz`}
        className="input"
        list={`${id}-zones`}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
      <datalist id={`${id}-zones`}>
        {TIME_ZONES.map((z) => (
          <option key={z} value={z} />
        ))}
      </datalist>
    </Field>
  );
}
