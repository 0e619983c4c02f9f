import { confirmDialog } from '../core/ask';
import { useId, useState } from 'react';
import { Plus } from 'lucide-react';
import { runner, useAction } from '../core/action';
import { errorText } from '../core/api';
import { DataTable } from '../core/DataTable';
import { Field } from '../core/Field';
import { formatDateTime, formatNumber } from '../core/format';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MessageLine } from '../core/MessageLine';
import type { DetailPartProps } from '../core/module';
import { userCan, useSession } from '../core/session';
import { DecimalInput } from '../core/DecimalInput';
import { requireDecimal } from '../core/numbers';
import { maintenanceApi, type Meter, type Reading } from './api';
import { meterDueBadge } from './scheduleRules';
import './maintenance.css';

/** Only the newest reading can be taken back, and not a reset one. */
export function deletableReading(readings: readonly Reading[]): Reading | null {
  const newest = readings[0];
  return newest && !newest.is_reset ? newest : null;
}

export function readingMessage(generated: readonly string[] | undefined): string {
  return generated && generated.length > 0
    ? `Lettura registrata: generato il WorkOrder ${generated.join(', ')}.`
    : 'Lettura registrata.';
}

function NewMeter({
  assetId,
  onCreated,
  onCancel,
}: {
  assetId: number;
  onCreated: (id: number) => void;
  onCancel: () => void;
}) {
  const t = useTranslate();
  const id = useId();
  const [name, setName] = useState('Ore di funzionamento');
  const [unit, setUnit] = useState('h');
  const [value, setValue] = useState('');
  const action = useAction(() => true);
  return (
    <form
      className="stack box"
      aria-label={t('Nuovo contatore')}
      onSubmit={(e) => {
        e.preventDefault();
        // The panel closes this form and says what was created.
        void action.run(async () => {
          const reply = await maintenanceApi.createMeter({
            asset_id: assetId,
            name: name.trim(),
            unit,
            initial_value: requireDecimal(value, 'Valore attuale', '0'),
          });
          onCreated(reply.meter.id);
          return null;
        });
      }}
    >
      <div className="form-grid">
        <Field label={`${t('Nome')} *`} htmlFor={`${id}-name`} span={2}>
          <input
            id={`${id}-name`}
            className="input"
            required
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
        </Field>
        <Field label={t('Unità')} htmlFor={`${id}-unit`}>
          <input
            id={`${id}-unit`}
            className="input"
            placeholder="h, km, cicli"
            value={unit}
            onChange={(e) => setUnit(e.target.value)}
          />
        </Field>
        <Field label={t('Valore attuale')} htmlFor={`${id}-value`}>
          <DecimalInput id={`${id}-value`} className="input" value={value} onChange={setValue} />
        </Field>
      </div>
      <MessageLine message={action.message} />
      <div className="row">
        <button type="button" className="btn" onClick={onCancel}>
          {t('Annulla')}
        </button>
        <button
          type="submit"
          className="btn btn--primary"
          disabled={action.busy || name.trim() === ''}
        >
          {t('Crea')}
        </button>
      </div>
    </form>
  );
}

function MeterDetail({ meter, onChanged }: { meter: Meter; onChanged: () => void }) {
  const t = useTranslate();
  const id = useId();
  const user = useSession((s) => s.user);
  const can = (code: string) => userCan(user, code);
  const [round, setRound] = useState(0);
  const [value, setValue] = useState('');
  const [notes, setNotes] = useState('');
  const [reset, setReset] = useState(false);
  const loaded = useLoad(`workorder/meters/${meter.id}#${round}`, () =>
    maintenanceApi.meter(meter.id),
  );
  const action = useAction(loaded.open);
  const run = runner(action, () => {
    setRound((r) => r + 1);
    onChanged();
  });
  const detail = loaded.data;
  if (!detail) {
    return (
      <p className="text-muted">
        {loaded.error === undefined ? 'Caricamento…' : errorText(loaded.error)}
      </p>
    );
  }
  const unit = detail.meter.unit;
  const last = deletableReading(detail.readings);

  const record = () =>
    run(
      () =>
        maintenanceApi.addReading(meter.id, {
          value: requireDecimal(value, 'Nuova lettura', ''),
          is_reset: reset,
          notes,
        }),
      (reply) => readingMessage(reply?.generated),
      () => {
        setValue('');
        setNotes('');
        setReset(false);
      },
    );

  return (
    <div className="stack meter-detail">
      {can('workorder.meter.create') && detail.meter.is_active && (
        <form
          className="row"
          aria-label={t('Nuova lettura')}
          onSubmit={(e) => {
            e.preventDefault();
            void record();
          }}
        >
          <Field label={`${t('Nuova lettura')} (${unit}) *`} htmlFor={`${id}-value`}>
            <DecimalInput
              id={`${id}-value`}
              className="input"
              required
              value={value}
              onChange={setValue}
            />
          </Field>
          <Field label={t('Note')} htmlFor={`${id}-notes`}>
            <input
              id={`${id}-notes`}
              className="input"
              value={notes}
              onChange={(e) => setNotes(e.target.value)}
            />
          </Field>
          <label
            className="check"
            title={t(
              'Il contatore è stato sostituito o azzerato: la lettura può essere minore della precedente',
            )}
          >
            <input type="checkbox" checked={reset} onChange={(e) => setReset(e.target.checked)} />
            {t('contatore sostituito')}
          </label>
          <button
            type="submit"
            className="btn btn--primary"
            disabled={action.busy || value.trim() === ''}
          >
            {t('Registra')}
          </button>
        </form>
      )}
      <MessageLine message={action.message} />
      {detail.schedules.length > 0 && (
        <p>
          {t('Manutenzioni: ')}
          {detail.schedules
            .map(
              (s) =>
                `${s.name} (ogni ${formatNumber(s.meter_interval)} ${unit}, prossima a ${formatNumber(
                  Number(s.meter_last_value) + Number(s.meter_interval),
                )})`,
            )
            .join(' · ')}
        </p>
      )}
      <DataTable<Reading>
        columns={[
          { key: 'at', label: t('Data'), cell: (r) => formatDateTime(r.read_at) },
          {
            key: 'value',
            label: t('Valore'),
            cell: (r) => (
              <>
                {formatNumber(r.value)} {unit}
                {r.is_reset && <span className="badge badge--amber"> {t('sostituito')}</span>}
              </>
            ),
          },
          { key: 'notes', label: t('Note'), cell: (r) => r.notes },
          { key: 'by', label: t('Da'), cell: (r) => r.recorded_by_name ?? '—' },
        ]}
        rows={detail.readings}
        rowKey={(r) => r.id}
        empty={t('Nessuna lettura.')}
        actions={(r) =>
          r === last &&
          can('workorder.meter.update') && (
            <button
              type="button"
              className="btn btn--icon"
              title={t("Elimina l'ultima lettura (errore di battitura)")}
              aria-label={t("Elimina l'ultima lettura (errore di battitura)")}
              onClick={async () => {
                const ok = await confirmDialog({
                  title: t('Eliminare la lettura {v}?', { v: formatNumber(r.value) }),
                  confirmLabel: t('Elimina'),
                  danger: true,
                });
                if (!ok) return;
                await run(
                  () => maintenanceApi.deleteReading(meter.id, r.id),
                  t('Lettura eliminata.'),
                );
              }}
            >
              ×
            </button>
          )
        }
      />
      {can('workorder.meter.delete') && (
        <div>
          <button
            type="button"
            className="btn btn--danger"
            onClick={async () => {
              const ok = await confirmDialog({
                title: t('Eliminare il contatore «{n}» e le sue letture?', {
                  n: detail.meter.name,
                }),
                confirmLabel: t('Elimina'),
                danger: true,
              });
              if (!ok) return;
              // The panel's list loses the meter, and this detail with it.
              await runner(action, onChanged)(() => maintenanceApi.deleteMeter(meter.id));
            }}
          >
            {t('Elimina contatore')}
          </button>
        </div>
      )}
    </div>
  );
}

/** "Contatori" of an asset: its meters, their readings, and new ones. */
export function MetersPanel({ recordId: assetId }: DetailPartProps) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const [round, setRound] = useState(0);
  const [adding, setAdding] = useState(false);
  const [openId, setOpenId] = useState<number | null>(null);
  const list = useLoad(`workorder/meters?asset_id=${assetId}#${round}`, () =>
    maintenanceApi.meters(assetId),
  );
  const created = useAction(list.open);
  const reload = () => setRound((r) => r + 1);

  return (
    <div className="stack">
      <div className="row toolbar">
        <h3>{t('Contatori')}</h3>
        {userCan(user, 'workorder.meter.create') && !adding && (
          <button type="button" className="btn" onClick={() => setAdding(true)}>
            <Plus size={16} aria-hidden="true" />
            {t('Contatore')}
          </button>
        )}
      </div>
      {adding && (
        <NewMeter
          assetId={assetId}
          onCancel={() => setAdding(false)}
          onCreated={(id) => {
            setAdding(false);
            setOpenId(id);
            created.show({ ok: true, text: t('Contatore creato.') });
            reload();
          }}
        />
      )}
      <MessageLine message={created.message} />
      {list.data === undefined ? (
        <p className="text-muted">
          {list.error === undefined ? 'Caricamento…' : errorText(list.error)}
        </p>
      ) : list.data.length === 0 ? (
        <p className="text-muted">
          {t(
            'Nessun contatore. Aggiungine uno (ore di funzionamento, chilometri, cicli) per programmare la manutenzione ogni N unità in ',
          )}
          <strong>WorkOrder → Programmazioni</strong>.
        </p>
      ) : (
        <ul className="meter-list">
          {list.data.map((m) => {
            const badge = meterDueBadge(m);
            return (
              <li key={m.id} className="meter">
                <button
                  type="button"
                  className="meter__row"
                  aria-expanded={openId === m.id}
                  onClick={() => setOpenId(openId === m.id ? null : m.id)}
                >
                  <strong>{m.name}</strong>
                  <span>
                    {formatNumber(m.current_value)} {m.unit}
                  </span>
                  <span className="text-muted">
                    {m.current_at
                      ? `${t('letto')} ${formatDateTime(m.current_at)}`
                      : t('mai letto')}
                    {!m.is_active && ` · ${t('disattivato')}`}
                  </span>
                  {badge && (
                    <span className={badge.due ? 'badge badge--light-red' : 'badge badge--teal'}>
                      {badge.text}
                    </span>
                  )}
                </button>
                {openId === m.id && (
                  <MeterDetail
                    meter={m}
                    onChanged={() => {
                      reload();
                    }}
                  />
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
