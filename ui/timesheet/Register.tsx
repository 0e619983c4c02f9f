import { useId, useState } from 'react';
import { Ban, Trash2 } from 'lucide-react';
import { errorText } from '../core/api';
import { DataTable, type Column } from '../core/DataTable';
import { Field } from '../core/Field';
import { FormDialog } from '../core/FormDialog';
import { codeLabel, translate, useTranslate } from '../core/lang';
import { formatDateTime } from '../core/format';
import { useTick } from '../core/live';
import { useLoad } from '../core/load';
import { MessageLine, type Message } from '../core/MessageLine';
import { timesheetApi, type Punch, type TabProps } from './api';
import {
  deleteQuestion,
  kindLabel,
  mapUrl,
  personName,
  punchPlace,
  registerZoneText,
  voidQuestion,
} from './rules';

const COLUMNS: readonly Column<Punch>[] = [
  { key: 'at', label: 'Data', cell: (p) => formatDateTime(p.punched_at) },
  { key: 'person', label: 'Dipendente', cell: personName },
  { key: 'kind', label: 'Tipo', cell: (p) => kindLabel(p.kind) },
  { key: 'place', label: 'Luogo', cell: (p) => punchPlace(p) || '—' },
  {
    key: 'method',
    label: 'Modo',
    cell: (p) => <span className="badge badge--grey">{codeLabel('punch', p.method)}</span>,
  },
  {
    key: 'position',
    label: 'Posizione',
    cell: (p) =>
      p.latitude === null || p.longitude === null ? (
        '—'
      ) : (
        <>
          <a
            className="link"
            href={mapUrl(p.latitude, p.longitude)}
            target="_blank"
            rel="noreferrer"
          >
            {p.latitude.toFixed(5)}, {p.longitude.toFixed(5)}
          </a>{' '}
          {registerZoneText(p)}
        </>
      ),
  },
  {
    key: 'notes',
    label: 'Note',
    cell: (p) =>
      p.voided_at ? translate('annullata: {reason}', { reason: p.void_reason ?? '' }) : p.notes,
  },
];

/** "Timbrature": everyone's punches of the last 30 days, for whoever keeps the register. */
export function Register({ choices }: TabProps) {
  const t = useTranslate();
  const canDelete = choices?.can_delete_punches === true;
  const [userId, setUserId] = useState('');
  const [message, setMessage] = useState<Message | null>(null);
  const [voiding, setVoiding] = useState<Punch | null>(null);
  const [deleting, setDeleting] = useState<Punch | null>(null);
  const people = useLoad('timesheet/people', timesheetApi.people);
  // Punches taken or corrected meanwhile show up without a refresh.
  const tick = useTick('timesheet/punches');
  const punches = useLoad(`timesheet/punches?user_id=${userId}#${tick}`, () =>
    timesheetApi.punches(userId),
  );
  const selectId = useId();

  const done = (text: string | null) => {
    setVoiding(null);
    setDeleting(null);
    if (text) setMessage({ ok: true, text });
    void punches.reload();
  };

  return (
    <div className="stack">
      <div className="toolbar row">
        <h2 className="card__title">{t('Ultimi 30 giorni')}</h2>
        <label htmlFor={selectId} className="field__label">
          {t('Dipendente')}
        </label>
        <select
          id={selectId}
          className="input"
          value={userId}
          onChange={(e) => setUserId(e.target.value)}
        >
          <option value="">{t('Tutti i dipendenti')}</option>
          {(people.data ?? []).map((p) => (
            <option key={p.id} value={String(p.id)}>
              {personName(p)}
            </option>
          ))}
        </select>
      </div>
      <p className="text-muted">
        {t('Le correzioni le inserisce ogni dipendente per sé (sono segnate')}{' '}
        <strong>{codeLabel('punch', 'MANUAL')}</strong>{' '}
        {t('con il motivo); qui si possono annullare quelle errate (restano visibili, barrate)')}
        {canDelete && (
          <>
            {t("; l'amministratore può anche eliminarle")}{' '}
            <Trash2 size={14} role="img" aria-label={t('cestino')} />
            {t(': spariscono da ogni elenco e dal calcolo delle ore')}
          </>
        )}
        .
      </p>
      <MessageLine
        message={
          punches.error !== undefined ? { ok: false, text: errorText(punches.error) } : message
        }
      />
      {punches.data === undefined ? (
        punches.error === undefined && <p className="text-muted">{t('Caricamento…')}</p>
      ) : (
        <DataTable
          columns={COLUMNS}
          rows={punches.data}
          rowKey={(p) => p.id}
          empty="Nessuna timbratura."
          rowClass={(p) => (p.voided_at ? 'is-inactive text-muted' : undefined)}
          actions={(p) => (
            <>
              {!p.voided_at && (
                <button
                  type="button"
                  className="btn btn--compact"
                  onClick={() => {
                    setMessage(null);
                    setVoiding(p);
                  }}
                >
                  <Ban size={14} aria-hidden="true" /> {t('Annulla')}
                </button>
              )}
              {canDelete && (
                <button
                  type="button"
                  className="btn btn--icon"
                  title={t('Elimina (non compare più)')}
                  aria-label={t('Elimina (non compare più)')}
                  onClick={() => {
                    setMessage(null);
                    setDeleting(p);
                  }}
                >
                  <Trash2 size={16} aria-hidden="true" />
                </button>
              )}
            </>
          )}
        />
      )}
      {voiding && (
        <VoidDialog punch={voiding} onClose={() => setVoiding(null)} onDone={() => done(null)} />
      )}
      {deleting && (
        <DeleteDialog
          punch={deleting}
          onClose={() => setDeleting(null)}
          onDone={() => done(t('Timbratura eliminata.'))}
        />
      )}
    </div>
  );
}

interface ActionProps {
  punch: Punch;
  onClose: () => void;
  onDone: () => void;
}

/** Asks the reason; a blank one voids nothing. */
function VoidDialog({ punch, onClose, onDone }: ActionProps) {
  const t = useTranslate();
  const id = useId();
  const [reason, setReason] = useState('');
  return (
    <FormDialog
      title={t('Annulla timbratura')}
      save={() => timesheetApi.void(punch.id, reason.trim())}
      onSaved={onDone}
      onClose={onClose}
      cancelLabel={t('Chiudi')}
      saveLabel={t('Annulla la timbratura')}
      canSave={reason.trim() !== ''}
    >
      <Field label={voidQuestion(punch)} htmlFor={`${id}-reason`}>
        <input
          id={`${id}-reason`}
          className="input"
          autoFocus
          value={reason}
          onChange={(e) => setReason(e.target.value)}
        />
      </Field>
    </FormDialog>
  );
}

function DeleteDialog({ punch, onClose, onDone }: ActionProps) {
  const t = useTranslate();
  const [question, consequence] = deleteQuestion(punch);
  return (
    <FormDialog
      title={t('Elimina timbratura')}
      save={() => timesheetApi.remove(punch.id)}
      onSaved={onDone}
      onClose={onClose}
      cancelLabel={t('Chiudi')}
      saveLabel={t('Elimina')}
      danger
    >
      <p>{question}</p>
      <p>{consequence}</p>
    </FormDialog>
  );
}
