import { confirmDialog } from '../core/ask';
import { useId, useState, type FormEvent } from 'react';
import { LogIn, LogOut } from 'lucide-react';
import { errorText } from '../core/api';
import { Field } from '../core/Field';
import { codeLabel } from '../core/lang';
import { formatNumber, formatTime } from '../core/format';
import { useLoad } from '../core/load';
import { MessageLine, type Message } from '../core/MessageLine';
import { clientKind } from '../core/platform';
import { currentPosition, type Position } from '../core/position';
import { timesheetApi, type Punch, type PunchKind, type WorkLocation } from './api';
import { LocationPicker } from './LocationPicker';
import {
  chosenLocationText,
  KIND_LABEL,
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
  const status = useLoad('timesheet/me', timesheetApi.me);
  const [running, setRunning] = useState<PunchKind | null>(null);
  const [message, setMessage] = useState<Message | null>(null);
  // Lives only while the view is open: the next opening starts on the automatic choice.
  const [location, setLocation] = useState<WorkLocation | null>(null);
  const [position, setPosition] = useState<Position | null>(null);
  const [manualOpen, setManualOpen] = useState(false);
  const pickerId = useId();
  const say = (next: Message) => status.open() && setMessage(next);

  if (status.data === undefined) {
    return status.error === undefined ? (
      <p className="text-muted">Caricamento…</p>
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
        title: 'Timbrare senza posizione?',
        message: withoutPositionQuestion(errorText(e)),
        confirmLabel: 'Timbra senza posizione',
      });
      if (!go) {
        if (status.open()) setRunning(null);
        return;
      }
    }
    try {
      const reply = await timesheetApi.punch(
        punchBody(kind, read, location?.id ?? null, clientKind),
      );
      say(punchMessage(reply, { position: read }));
      void status.reload();
    } catch (e) {
      say({ ok: false, text: errorText(e) });
    } finally {
      if (status.open()) setRunning(null);
    }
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
      {running === kind ? 'Posizione…' : KIND_LABEL[kind]}
    </button>
  );

  return (
    <div className="stack">
      <section className="card stack" aria-label="Stato">
        <div className="row">
          <span className={me.present ? 'badge badge--green' : 'badge badge--grey'}>
            {me.present ? 'In servizio' : 'Fuori servizio'}
          </span>
        </div>
        <p className="tile__value" style={{ margin: 0 }}>
          {formatNumber(me.hours_today)} ore oggi
        </p>
        {me.last && <p style={{ margin: 0 }}>{lastPunchText(me.last)}</p>}
      </section>

      <div className="row">
        {button('IN', me.present, 'btn--success')}
        {button('OUT', !me.present, 'btn--danger')}
      </div>
      <MessageLine message={message} />

      <section className="card stack" aria-label="Luogo di lavoro">
        <Field label="Luogo di lavoro (area o linea)" htmlFor={pickerId}>
          <LocationPicker
            id={pickerId}
            value={location}
            onChange={setLocation}
            emptyLabel="Automatico: il più vicino alla mia posizione"
          />
        </Field>
        {location && <p className="text-muted">{chosenLocationText(location)}</p>}
        {position && <p className="text-muted">{positionText(position)}</p>}
      </section>

      <section className="card stack" aria-labelledby={`${pickerId}-today`}>
        <h2 id={`${pickerId}-today`} className="card__title">
          Oggi
        </h2>
        <TodayList punches={me.today} />
        <button
          type="button"
          className="link"
          style={{ alignSelf: 'flex-start' }}
          aria-expanded={manualOpen}
          onClick={() => setManualOpen((o) => !o)}
        >
          Ho dimenticato una timbratura
        </button>
        {manualOpen && (
          <ManualForm
            locationId={location?.id ?? null}
            onAdded={() => {
              if (!status.open()) return;
              setManualOpen(false);
              setMessage({
                ok: true,
                text: 'Timbratura aggiunta: il responsabile la vede come correzione manuale.',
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
  if (punches.length === 0) return <p className="text-muted">Nessuna timbratura.</p>;
  return (
    <ul className="home-list">
      {punches.map((p) => (
        <li key={p.id} className="row">
          {p.kind === 'IN' ? (
            <LogIn size={16} role="img" aria-label="Entrata" />
          ) : (
            <LogOut size={16} role="img" aria-label="Uscita" />
          )}
          <span>{formatTime(p.punched_at)}</span>
          <span>{punchPlace(p) || '—'}</span>
          <span className="badge badge--grey">{codeLabel('punch', p.method)}</span>
          {p.in_area === false && <span className="badge badge--amber">lontano</span>}
          {p.in_area === true && <span className="badge badge--green">in zona</span>}
        </li>
      ))}
    </ul>
  );
}

function ManualForm({ locationId, onAdded }: { locationId: number | null; onAdded: () => void }) {
  const id = useId();
  const [kind, setKind] = useState<PunchKind>('OUT');
  const [moment, setMoment] = useState('');
  const [notes, setNotes] = useState('');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const instant = localToInstant(moment);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (instant === null || notes.trim() === '') return;
    setBusy(true);
    timesheetApi
      .manual({ kind, punched_at: instant, location_id: locationId, notes: notes.trim() })
      .then(onAdded, (failure: unknown) => {
        setBusy(false);
        setMessage({ ok: false, text: errorText(failure) });
      });
  };

  return (
    <form className="form-grid" onSubmit={submit}>
      <Field label="Tipo" htmlFor={`${id}-kind`}>
        <select
          id={`${id}-kind`}
          className="input"
          value={kind}
          onChange={(e) => setKind(e.target.value as PunchKind)}
        >
          <option value="IN">Entrata</option>
          <option value="OUT">Uscita</option>
        </select>
      </Field>
      <Field label="Data e ora" htmlFor={`${id}-at`}>
        <input
          id={`${id}-at`}
          type="datetime-local"
          className="input"
          required
          value={moment}
          onChange={(e) => setMoment(e.target.value)}
        />
      </Field>
      <Field label="Motivo *" htmlFor={`${id}-notes`} span={2}>
        <input
          id={`${id}-notes`}
          className="input"
          required
          placeholder="es. telefono scarico"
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
          Aggiungi
        </button>
        <MessageLine message={message} />
      </div>
    </form>
  );
}
