// "Sincronizzazione" of the settings dialog: the mode, the account, the remote calendars found.
import { useId } from 'react';
import { useTranslate } from '../core/lang';
import { Field } from '../core/Field';
import type { Choices, RemoteCalendar } from './api';
import type { SettingsForm } from './settingsForm';
import { ChoiceOptions } from '../core/ChoiceOptions';

interface SyncSectionProps {
  form: SettingsForm;
  set: (patch: Partial<SettingsForm>) => void;
  choices: Choices;
  found: RemoteCalendar[] | null;
  onModeChange: () => void;
  busy: boolean;
  running: 'find' | 'create' | 'sync' | null;
  archive: boolean;
  connectable: boolean;
  passwordStored: boolean;
  onFind: () => void;
  onCreate: () => void;
  onPick: (r: RemoteCalendar) => void;
}

const NO_COLOUR = '#94a3b8';

export function SyncSection(props: SyncSectionProps) {
  const t = useTranslate();
  const { form, set, choices, found, archive } = props;
  const id = useId();
  const modes = choices.sync_modes.length ? choices.sync_modes : [['NONE', 'Nessuna']];
  const nextcloud = form.mode === 'NEXTCLOUD';
  return (
    <fieldset className="sync-section">
      <legend>{t('Sincronizzazione')}</legend>
      <Field label={t('Modalità di sincronizzazione')} htmlFor={`${id}-mode`}>
        <select
          id={`${id}-mode`}
          className="input"
          value={form.mode}
          onChange={(e) => {
            set({ mode: e.target.value });
            props.onModeChange();
          }}
        >
          <ChoiceOptions choices={modes} />
        </select>
      </Field>
      {form.mode === 'NONE' ? (
        <p className="note">
          {t(
            'Il calendario resta solo in Keldra. Con Nextcloud o un server CalDAV (iCloud, Google con CalDAV, Radicale, SOGo…) gli eventi si sincronizzano in entrambe le direzioni e si vedono anche sul telefono.',
          )}
        </p>
      ) : (
        <>
          {nextcloud && choices.nextcloud_available && (
            <label className="check">
              <input
                type="checkbox"
                checked={form.archiveAccount}
                onChange={(e) => set({ archiveAccount: e.target.checked })}
              />
              {t("Usa l'account Nextcloud dell'archivio documenti")}
            </label>
          )}
          {!archive && (
            <div className="form-grid">
              <Field
                label={
                  nextcloud
                    ? t('Indirizzo del server Nextcloud')
                    : t('Indirizzo CalDAV (server o calendario)')
                }
                htmlFor={`${id}-addr`}
                span={4}
              >
                <input
                  id={`${id}-addr`}
                  className="input"
                  placeholder={
                    nextcloud
                      ? t('https://cloud.esempio.it')
                      : t('https://dav.esempio.it/calendari/')
                  }
                  value={form.address}
                  onChange={(e) => set({ address: e.target.value })}
                />
              </Field>
              <Field label={t('Utente')} htmlFor={`${id}-user`} span={2}>
                <input
                  id={`${id}-user`}
                  className="input"
                  autoComplete="off"
                  value={form.user}
                  onChange={(e) => set({ user: e.target.value })}
                />
              </Field>
              <Field label={t('Password per le app')} htmlFor={`${id}-pw`} span={2}>
                <input
                  id={`${id}-pw`}
                  className="input"
                  type="password"
                  autoComplete="new-password"
                  placeholder={props.passwordStored ? t('•••••• (invariata)') : undefined}
                  value={form.password}
                  onChange={(e) => set({ password: e.target.value })}
                />
              </Field>
              {nextcloud && (
                <p className="note field--span-4">
                  {t(
                    'Su Nextcloud: Impostazioni personali → Sicurezza → «Crea nuova password per le app». Non usare la password di accesso.',
                  )}
                </p>
              )}
            </div>
          )}
          <div className="sync-section__actions">
            <button
              type="button"
              className="btn"
              disabled={!props.connectable}
              onClick={props.onFind}
            >
              {props.running === 'find' ? t('Ricerca…') : t('Cerca calendari')}
            </button>
            <button
              type="button"
              className="btn"
              title={t(
                'Crea sul server un nuovo calendario con il nome e il colore indicati sopra',
              )}
              disabled={!props.connectable}
              onClick={props.onCreate}
            >
              {props.running === 'create' ? t('Creazione…') : t('Crea nuovo sul server')}
            </button>
          </div>
          {found && found.length > 0 && (
            <ul className="remote-list" role="radiogroup" aria-label={t('Calendari trovati')}>
              {found.map((r) => (
                <li key={r.url}>
                  <label className={r.supports_events ? 'check' : 'check text-muted'}>
                    <input
                      type="radio"
                      name={`${id}-remote`}
                      disabled={!r.supports_events}
                      checked={form.url === r.url}
                      onChange={() => props.onPick(r)}
                    />
                    <span
                      className="calendar-list__swatch"
                      style={{ background: r.color || NO_COLOUR }}
                    />
                    <span>
                      {r.name}
                      {!r.supports_events && ` ${t("(solo attivita')")}`}
                    </span>
                    <span className="remote-list__url">{r.url}</span>
                  </label>
                </li>
              ))}
            </ul>
          )}
          <div className="form-grid">
            <Field label={t('Calendario remoto *')} htmlFor={`${id}-url`} span={3}>
              <input
                id={`${id}-url`}
                className="input calendar-mono"
                placeholder={t("scegliere con «Cerca calendari» o incollare l'URL")}
                value={form.url}
                onChange={(e) => set({ url: e.target.value })}
              />
            </Field>
            <Field label={t('Ogni (minuti)')} htmlFor={`${id}-every`}>
              <input
                id={`${id}-every`}
                className="input"
                type="number"
                min={1}
                max={1440}
                value={form.interval}
                onChange={(e) => set({ interval: e.target.value })}
              />
            </Field>
          </div>
        </>
      )}
    </fieldset>
  );
}
