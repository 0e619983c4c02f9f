import { confirmDialog } from '../core/ask';
import { useId, useState, type FormEvent } from 'react';
import { LogIn, LogOut } from 'lucide-react';
import { useAction } from '../core/action';
import { errorText } from '../core/api';
import { Field } from '../core/Field';
import { codeLabel, useTranslate } from '../core/lang';
import { formatNumber, formatTime } from '../core/format';
import { useLoad } from '../core/load';
import { MessageLine } from '../core/MessageLine';
import { clientKind } from '../core/platform';
import { currentPosition, type Position } from '../core/position';
import { timesheetApi, type Punch, type PunchKind, type WorkLocation } from './api';
import { LocationPicker } from './LocationPicker';
import {
  chosenLocationText,
  kindLabel,
  lastPunchText,
  localToInstant,
  positionText,
  punchBody,
  punchMessage,
  punchPlace,
  withoutPositionQuestion,
} from './rules';

/** "Timbra": the own status, the two punch buttons, the chosen location and today's punches. */
export function PunchView() {
  const t = useTranslate();
  const status = useLoad('timesheet/me', timesheetApi.me);
  const [running, setRunning] = useState<PunchKind | null>(null);
  const action = useAction(status.open);
  const { message, show: setMessage } = action;
  // Lives only while the view is open: the next opening starts on the automatic choice.
  const [location, setLocation] = useState<WorkLocation | null>(null);
  const [position, setPosition] = useState<Position | null>(null);
  const [manualOpen, setManualOpen] = useState(false);
  const pickerId = useId();

  if (status.data === undefined) {
    return status.error === undefined ? (
      <p className="text-muted">{t('Caricamento…')}</p>
    ) : (
      <MessageLine message={{ ok: false, text: errorText(status.error) }} />
    );
  }
  const me = status.data;

  const punch = async (kind: PunchKind) => {
    setRunning(kind);
    setMessage(null);
    let read: Position | null = null;
    try {
      read = await currentPosition();
      if (status.open()) setPosition(read);
    } catch (e) {
      const go = await confirmDialog({
        title: t('Timbrare senza posizione?'),
        message: withoutPositionQuestion(errorText(e)),
        confirmLabel: t('Timbra senza posizione'),
      });
      if (!go) {
        if (status.open()) setRunning(null);
        return;
      }
    }
    await action.run(async () => {
      const reply = await timesheetApi.punch(
        punchBody(kind, read, location?.id ?? null, clientKind),
      );
      void status.reload();
      // Outside the work area it is said as a warning, not as a plain success.
      return punchMessage(reply, { position: read });
    });
    if (status.open()) setRunning(null);
  };

  const button = (kind: PunchKind, disabled: boolean, className: string) => (
    <button
      type="button"
      className={`btn ${className}`}
      style={{ flex: 1, minHeight: 64, fontSize: 20 }}
      disabled={disabled || running !== null}
      onClick={() => void punch(kind)}
    >
      {kind === 'IN' ? (
        <LogIn size={22} aria-hidden="true" />
      ) : (
        <LogOut size={22} aria-hidden="true" />
      )}
      {running === kind ? t('Posizione…') : kindLabel(kind)}
    </button>
  );

  return (
    <div className="stack">
      <section className="card stack" aria-label={t('Stato')}>
        <div className="row">
          <span className={me.present ? 'badge badge--green' : 'badge badge--grey'}>
            {me.present ? t('In servizio') : t('Fuori servizio')}
          </span>
        </div>
        <p className="tile__value" style={{ margin: 0 }}>
          {t('{n} ore oggi', { n: formatNumber(me.hours_today) })}
        </p>
        {me.last && <p style={{ margin: 0 }}>{lastPunchText(me.last)}</p>}
      </section>

      <div className="row">
        {button('IN', me.present, 'btn--success')}
        {button('OUT', !me.present, 'btn--danger')}
      </div>
      <MessageLine message={message} />

      <section className="card stack" aria-label={t('Luogo di lavoro')}>
        <Field label={t('Luogo di lavoro (area o linea)')} htmlFor={pickerId}>
          <LocationPicker
            id={pickerId}
            value={location}
            onChange={setLocation}
            emptyLabel={t('Automatico: il più vicino alla mia posizione')}
          />
        </Field>
        {location && <p className="text-muted">{chosenLocationText(location)}</p>}
        {position && <p className="text-muted">{positionText(position)}</p>}
      </section>

      <section className="card stack" aria-labelledby={`${pickerId}-today`}>
        <h2 id={`${pickerId}-today`} className="card__title">
          {t('Oggi')}
        </h2>
        <TodayList punches={me.today} />
        <button
          type="button"
          className="link"
          style={{ alignSelf: 'flex-start' }}
          aria-expanded={manualOpen}
          onClick={() => setManualOpen((o) => !o)}
        >
          {t('Ho dimenticato una timbratura')}
        </button>
        {manualOpen && (
          <ManualForm
            locationId={location?.id ?? null}
            onAdded={() => {
              if (!status.open()) return;
              setManualOpen(false);
              setMessage({
                ok: true,
                text: t('Timbratura aggiunta: il responsabile la vede come correzione manuale.'),
              });
              void status.reload();
            }}
          />
        )}
      </section>
    </div>
  );
}

function TodayList({ punches }: { punches: readonly Punch[] }) {
  const t = useTranslate();
  if (punches.length === 0) return <p className="text-muted">{t('Nessuna timbratura.')}</p>;
  return (
    <ul className="home-list">
      {punches.map((p) => (
        <li key={p.id} className="row">
          {p.kind === 'IN' ? (
            <LogIn size={16} role="img" aria-label={kindLabel('IN')} />
          ) : (
            <LogOut size={16} role="img" aria-label={kindLabel('OUT')} />
          )}
          <span>{formatTime(p.punched_at)}</span>
          <span>{punchPlace(p) || '—'}</span>
          <span className="badge badge--grey">{codeLabel('punch', p.method)}</span>
          {p.in_area === false && <span className="badge badge--amber">{t('lontano')}</span>}
          {p.in_area === true && <span className="badge badge--green">{t('in zona')}</span>}
        </li>
      ))}
    </ul>
  );
}

function ManualForm({ locationId, onAdded }: { locationId: number | null; onAdded: () => void }) {
  const t = useTranslate();
  const id = useId();
  const [kind, setKind] = useState<PunchKind>('OUT');
  const [moment, setMoment] = useState('');
  const [notes, setNotes] = useState('');
  const { busy, message, run } = useAction(() => true);
  const instant = localToInstant(moment);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (instant === null || notes.trim() === '' || busy) return;
    void run(async () => {
      await timesheetApi.manual({
        kind,
        punched_at: instant,
        location_id: locationId,
        notes: notes.trim(),
      });
      onAdded();
      return null;
    });
  };

  return (
    <form className="form-grid" onSubmit={submit}>
      <Field label={t('Tipo')} htmlFor={`${id}-kind`}>
        <select
          id={`${id}-kind`}
          className="input"
          value={kind}
          onChange={(e) => setKind(e.target.value as PunchKind)}
        >
          <option value="IN">{kindLabel('IN')}</option>
          <option value="OUT">{kindLabel('OUT')}</option>
        </select>
      </Field>
      <Field label={t('Data e ora')} htmlFor={`${id}-at`}>
        <input
          id={`${id}-at`}
          type="datetime-local"
          className="input"
          required
          value={moment}
          onChange={(e) => setMoment(e.target.value)}
        />
      </Field>
      <Field label={t('Motivo *')} htmlFor={`${id}-notes`} span={2}>
        <input
          id={`${id}-notes`}
          className="input"
          required
          placeholder={t('es. telefono scarico')}
          value={notes}
          onChange={(e) => setNotes(e.target.value)}
        />
      </Field>
      <div className="field field--span-4">
        <button
          type="submit"
          className="btn btn--primary"
          disabled={busy || instant === null || notes.trim() === ''}
        >
          {t('Aggiungi')}
        </button>
        <MessageLine message={message} />
      </div>
    </form>
  );
}
