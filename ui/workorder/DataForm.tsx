import { guardConflict, type Runner } from '../core/action';
import { useId, useState, type ReactNode } from 'react';
import { Field } from '../core/Field';
import { formatDateTime } from '../core/format';
import { codeLabels, useTranslate } from '../core/lang';
import { MarkdownField } from '../core/markdown/MarkdownField';
import { StaleNotice } from '../core/records/StaleNotice';
import { useFormRecord, type FormRecord } from '../core/records/useFormRecord';
import { workorderApi, type WorkOrder, type WorkOrderChoices, type WorkOrderDetail } from './api';
import { PlannedDates } from './LineFields';
import { LocationDialog, WbsDialog } from './PlaceDialogs';
import { useFormLookups } from './WorkOrderForm';
import {
  decimalText,
  fromLocalInput,
  idOrNull,
  idText,
  personName,
  toLocalInput,
  typed,
} from './rules';
import { ChoiceOptions } from '../core/ChoiceOptions';
import { DecimalInput } from '../core/DecimalInput';

interface DataFormProps {
  detail: WorkOrderDetail;
  choices: WorkOrderChoices;
  editable: boolean;
  run: Runner;
  /** A dialog of this tab saved: say so and load the detail and the list again. */
  onDone: (text: string) => void;
  /** A dialog met a conflict: load the detail again. */
  onConflict: () => void;
}

const PEOPLE = [
  ['requested_by_id', 'Richiedente'],
  ['planned_by_id', 'Pianificato da'],
  ['executed_by_id', 'Eseguito da'],
  ['closed_by_id', 'Chiuso da'],
] as const;

const NOTES = [
  ['request_notes', 'Note richiesta'],
  ['planning_notes', 'Note pianificazione'],
  ['execution_notes', 'Note esecuzione'],
  ['closing_notes', 'Note chiusura'],
] as const;

/** The version in the reply of a save, when it carries the record. */
function savedVersion(reply: unknown): number | undefined {
  const version = (reply as { workorder?: { version?: unknown } } | null)?.workorder?.version;
  return typeof version === 'number' ? version : undefined;
}

type Person = (typeof PEOPLE)[number][0];
type Note = (typeof NOTES)[number][0];

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <fieldset className="wo-section">
      <legend className="card__title">{title}</legend>
      <div className="form-grid">{children}</div>
    </fieldset>
  );
}

function ReadOnly({ label, children }: { label: string; children: ReactNode }) {
  return (
    <Field label={label}>
      <div className="input">{children}</div>
    </Field>
  );
}

/** Where the work order is and what it costs to: changed only through its own dialogs. */
function PlaceSection({
  now,
  editable,
  onPlace,
}: {
  now: WorkOrder;
  editable: boolean;
  onPlace: (place: 'location' | 'wbs') => void;
}) {
  const t = useTranslate();
  return (
    <Section title={t('Collocazione e costi')}>
      {/* The linked contract joins this section once contracts exist. */}
      <Field label="Functional location" span={2}>
        <div className="row">
          <div className="input">
            <span className="mono">{now.asset_functional_location || '—'}</span>
            {now.asset_description && ` · ${now.asset_description}`}
          </div>
          {editable && (
            <button
              type="button"
              className="btn"
              title={t('Cambia la functional location del WorkOrder')}
              onClick={() => onPlace('location')}
            >
              {t('Modifica')}
            </button>
          )}
        </div>
      </Field>
      <Field label="WBS">
        <div className="row">
          <div className="input">
            <span className="mono">{now.wbs_code || '—'}</span>{' '}
            <span className="text-muted">
              {now.wbs ? t('manuale') : t('da functional location')}
            </span>
          </div>
          {editable && (
            <button
              type="button"
              className="btn"
              title={t('Cambia il WBS del WorkOrder')}
              onClick={() => onPlace('wbs')}
            >
              {t('Cambia WBS')}
            </button>
          )}
        </div>
      </Field>
      <ReadOnly label={t('Centro di costo')}>{now.asset_cost_centre_code || '—'}</ReadOnly>
    </Section>
  );
}

/** When it ran and closed, and whether its components move the stock. */
function ExecutionSection({
  now,
  off,
  stock,
  onStock,
}: {
  now: WorkOrder;
  off: boolean;
  stock: boolean;
  onStock: (value: boolean) => void;
}) {
  const t = useTranslate();
  return (
    <Section title={t('Esecuzione e chiusura')}>
      <ReadOnly label={t('Inizio esecuzione')}>{formatDateTime(now.execution_start_date)}</ReadOnly>
      <ReadOnly label={t('Fine esecuzione')}>{formatDateTime(now.execution_end_date)}</ReadOnly>
      <ReadOnly label={t('Chiusura')}>{formatDateTime(now.closed_date)}</ReadOnly>
      <label className="check">
        <input
          type="checkbox"
          disabled={off}
          checked={stock}
          onChange={(e) => onStock(e.target.checked)}
        />
        {t('Consumo a magazzino')}
      </label>
    </Section>
  );
}

function PeopleAndNotes({
  id,
  off,
  people,
  onPeople: setPeople,
  notes,
  onNotes: setNotes,
}: {
  /** The form's id, that the fields' ids start with. */
  id: string;
  off: boolean;
  people: Record<Person, string>;
  onPeople: (people: Record<Person, string>) => void;
  notes: Record<Note, string>;
  onNotes: (notes: Record<Note, string>) => void;
}) {
  const t = useTranslate();
  const { persons } = useFormLookups();
  return (
    <>
      <Section title={t('Persone')}>
        {PEOPLE.map(([field, label]) => (
          <Field key={field} label={t(label)} htmlFor={`${id}-${field}`}>
            <select
              id={`${id}-${field}`}
              className="input"
              disabled={off}
              value={people[field]}
              onChange={(e) => setPeople({ ...people, [field]: e.target.value })}
            >
              <option value="">—</option>
              {people[field] !== '' && !persons.some((p) => String(p.id) === people[field]) && (
                <option value={people[field]}>#{people[field]}</option>
              )}
              {persons.map((p) => (
                <option key={p.id} value={String(p.id)}>
                  {personName(p)}
                </option>
              ))}
            </select>
          </Field>
        ))}
      </Section>
      <Section title={t('Note')}>
        {NOTES.map(([field, label]) => (
          <Field key={field} label={t(label)} htmlFor={`${id}-${field}`} span={2}>
            <MarkdownField
              id={`${id}-${field}`}
              disabled={off}
              value={notes[field]}
              onChange={(value) => setNotes({ ...notes, [field]: value })}
            />
          </Field>
        ))}
      </Section>
    </>
  );
}

/**
 * The work order's own data. Its values come from the record when the tab is shown, and again
 * when the record reloads while nothing is typed; a reload over typed values leaves them and the
 * version they were taken from, and says so, so that saving them is refused with 409 instead of
 * writing over the other change. A save after that conflict sends them with the fresh version.
 */
export function DataForm(props: DataFormProps) {
  const form = useFormRecord(props.detail.workorder);
  return <DataFields key={form.key} {...props} form={form} />;
}

function DataFields({
  detail,
  choices,
  editable,
  run,
  onDone,
  onConflict,
  form,
}: DataFormProps & { form: FormRecord<WorkOrder> }) {
  const t = useTranslate();
  const id = useId();
  const [wo] = useState(form.base);
  const [title, setTitle] = useState(wo.title);
  const [priority, setPriority] = useState(wo.priority);
  const [maintenance, setMaintenance] = useState(wo.maintenance_type ?? 'CORRECTIVE');
  const [description, setDescription] = useState(wo.description);
  const [start, setStart] = useState(toLocalInput(wo.planned_start_date));
  const [end, setEnd] = useState(toLocalInput(wo.planned_end_date));
  const [planned, setPlanned] = useState(decimalText(wo.planned_downtime));
  const [actual, setActual] = useState(decimalText(wo.actual_downtime));
  const [stock, setStock] = useState(wo.stock_movements_enabled);
  const [people, setPeople] = useState<Record<Person, string>>({
    requested_by_id: idText(wo.requested_by_id),
    planned_by_id: idText(wo.planned_by_id),
    executed_by_id: idText(wo.executed_by_id),
    closed_by_id: idText(wo.closed_by_id),
  });
  const [notes, setNotes] = useState<Record<Note, string>>({
    request_notes: wo.request_notes,
    planning_notes: wo.planning_notes,
    execution_notes: wo.execution_notes,
    closing_notes: wo.closing_notes,
  });
  const maintenanceWork = wo.workorder_type === 'MAINTENANCE';
  const off = !editable;
  const now = detail.workorder;
  const [place, setPlace] = useState<'location' | 'wbs' | null>(null);
  const dialogProps = {
    workorder: now,
    onSaved: (text: string) => {
      setPlace(null);
      // The user's own change of the place: what is typed here stays, with the new version.
      form.adoptNext();
      onDone(text);
    },
    onConflict,
    onClose: () => setPlace(null),
  };

  // A date left as it came goes back as it came, not re-written through the local clock.
  const instant = (typedValue: string, stored: string | null) =>
    typedValue === toLocalInput(stored) ? stored : fromLocalInput(typedValue);

  const save = () =>
    run(async () => {
      const saved = await guardConflict(
        () =>
          workorderApi.update(now.id, {
            version: form.version,
            title: title.trim(),
            description,
            maintenance_type: maintenanceWork ? maintenance : null,
            asset_location_id: now.asset_location_id,
            wbs: now.wbs,
            planned_start_date: instant(start, wo.planned_start_date),
            planned_end_date: instant(end, wo.planned_end_date),
            planned_downtime: typed(planned, null, 'Fermo pianificato (h)'),
            actual_downtime: typed(actual, null, 'Fermo effettivo (h)'),
            priority,
            requested_by_id: idOrNull(people.requested_by_id),
            planned_by_id: idOrNull(people.planned_by_id),
            executed_by_id: idOrNull(people.executed_by_id),
            closed_by_id: idOrNull(people.closed_by_id),
            ...notes,
            stock_movements_enabled: stock,
            contract_id: null,
          }),
        form.adoptNext,
      );
      form.saved(savedVersion(saved));
    }, t('WorkOrder salvato.'));

  return (
    <>
      <form
        className="stack"
        aria-label={t('Dati')}
        onChange={form.edited}
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <StaleNotice form={form} />
        <Section title={t('Generale')}>
          <Field label={t('Titolo')} htmlFor={`${id}-title`} span={maintenanceWork ? 2 : 3}>
            <input
              id={`${id}-title`}
              className="input"
              required
              disabled={off}
              value={title}
              onChange={(e) => setTitle(e.target.value)}
            />
          </Field>
          <Field label={t('Priorità')} htmlFor={`${id}-priority`}>
            <select
              id={`${id}-priority`}
              className="input"
              disabled={off || (now.status !== 'DRAFT' && now.status !== 'PLANNED')}
              value={priority}
              onChange={(e) => setPriority(e.target.value)}
            >
              <ChoiceOptions choices={codeLabels('priority', choices.priorities)} />
            </select>
          </Field>
          {maintenanceWork && (
            <Field label={t('Tipo manutenzione')} htmlFor={`${id}-maint`}>
              <select
                id={`${id}-maint`}
                className="input"
                disabled={off}
                value={maintenance}
                onChange={(e) => setMaintenance(e.target.value)}
              >
                <ChoiceOptions choices={codeLabels('maint', choices.maintenance_types)} />
              </select>
            </Field>
          )}
          <Field label={t('Descrizione')} htmlFor={`${id}-description`} span={4}>
            <textarea
              id={`${id}-description`}
              className="input"
              rows={3}
              disabled={off}
              value={description}
              onChange={(e) => setDescription(e.target.value)}
            />
          </Field>
        </Section>
        <PlaceSection now={now} editable={editable} onPlace={setPlace} />
        <Section title={t('Pianificazione')}>
          <ReadOnly label={t('Richiesta il')}>{formatDateTime(now.request_date)}</ReadOnly>
          <PlannedDates
            id={id}
            start={start}
            end={end}
            onStart={setStart}
            onEnd={setEnd}
            disabled={off}
          />
          <Field label={t('Fermo pianificato / effettivo (h)')} htmlFor={`${id}-planned`}>
            <div className="row">
              <DecimalInput
                id={`${id}-planned`}
                className="input"
                aria-label={t('Fermo pianificato (h)')}
                disabled={off}
                value={planned}
                onChange={setPlanned}
              />
              <DecimalInput
                className="input"
                aria-label={t('Fermo effettivo (h)')}
                disabled={off}
                value={actual}
                onChange={setActual}
              />
            </div>
          </Field>
        </Section>
        <ExecutionSection now={now} off={off} stock={stock} onStock={setStock} />
        <PeopleAndNotes
          id={id}
          off={off}
          people={people}
          onPeople={setPeople}
          notes={notes}
          onNotes={setNotes}
        />
        {editable && (
          <div className="row">
            <button type="submit" className="btn btn--primary">
              {t('Salva')}
            </button>
          </div>
        )}
      </form>
      {/* Beside the form, not in it: their own forms submit apart from the data's. */}
      {place === 'location' && <LocationDialog {...dialogProps} />}
      {place === 'wbs' && <WbsDialog {...dialogProps} />}
    </>
  );
}
