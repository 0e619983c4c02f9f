// The fields of the event dialog: title, calendar, times, place, link, repetition, reminder,
// status, busy, attendees, notes and categories.
import { useId } from 'react';
import { useTranslate } from '../core/lang';
import { Field } from '../core/Field';
import type { Calendar, Choices, Person } from './api';
import { AttendeesEditor } from './AttendeesEditor';
import { withStart, type EventForm } from './eventForm';
import { reminderChoices } from './repeat';
import { RepeatDetails, RepeatSelect } from './RepeatEditor';
import { ChoiceOptions } from '../core/ChoiceOptions';

interface EventFieldsProps {
  form: EventForm;
  setForm: (form: EventForm) => void;
  editable: boolean;
  isNew: boolean;
  /** What the calendar select offers. */
  calendars: readonly Pick<Calendar, 'id' | 'name' | 'visibility'>[];
  /** The calendar cannot change (a changed occurrence, or part of a series). */
  calendarLocked: boolean;
  /** The rule cannot change (a changed occurrence, or one occurrence of a series). */
  ruleLocked: boolean;
  choices: Choices;
  people: readonly Person[];
}

/** A public map searched for the place; any such service fits, this one needs no key. */
function mapLink(place: string): string {
  return `https://www.openstreetmap.org/search?query=${encodeURIComponent(place)}`;
}

export function EventFields(props: EventFieldsProps) {
  const t = useTranslate();
  const { form, setForm, editable, isNew, calendars, choices, people } = props;
  const id = useId();
  const off = !editable;
  const set = (patch: Partial<EventForm>) => setForm({ ...form, ...patch });
  const url = form.url.trim();
  return (
    <div className="form-grid">
      <Field label={t('Titolo *')} htmlFor={`${id}-title`} span={4}>
        <input
          id={`${id}-title`}
          className="input"
          placeholder={t('Riunione, appuntamento, sopralluogo…')}
          value={form.title}
          disabled={off}
          autoFocus={isNew && editable}
          onChange={(e) => set({ title: e.target.value })}
        />
      </Field>
      <Field label={t('Calendario')} htmlFor={`${id}-cal`} span={2}>
        <select
          id={`${id}-cal`}
          className="input"
          value={form.calendarId ?? ''}
          disabled={off || props.calendarLocked}
          onChange={(e) => set({ calendarId: Number(e.target.value) })}
        >
          {calendars.map((c) => (
            <option key={c.id} value={c.id}>
              {c.visibility === 'PRIVATE' ? t('{name} (privato)', { name: c.name }) : c.name}
            </option>
          ))}
        </select>
      </Field>
      <Field label={t('Stato')} htmlFor={`${id}-status`}>
        <select
          id={`${id}-status`}
          className="input"
          value={form.status}
          disabled={off}
          onChange={(e) => set({ status: e.target.value })}
        >
          <ChoiceOptions choices={choices.statuses} />
        </select>
      </Field>
      <div className="field event-flags">
        <label
          className="check"
          title={t("Occupato: l'evento blocca il tempo nelle disponibilita' degli altri client")}
        >
          <input
            type="checkbox"
            checked={form.busy}
            disabled={off}
            onChange={(e) => set({ busy: e.target.checked })}
          />
          {t('Occupato')}
        </label>
        <label className="check">
          <input
            type="checkbox"
            checked={form.allDay}
            disabled={off}
            onChange={(e) =>
              set({
                allDay: e.target.checked,
                endDate:
                  e.target.checked && form.endDate < form.startDate ? form.startDate : form.endDate,
              })
            }
          />
          {t('Tutto il giorno')}
        </label>
      </div>
      <WhenFields id={id} form={form} setForm={setForm} disabled={off} />
      <Field
        label={t('Luogo')}
        htmlFor={`${id}-loc`}
        span={2}
        hint={
          form.location.trim() !== '' && (
            <a href={mapLink(form.location.trim())} target="_blank" rel="noreferrer">
              {t('Apri sulla mappa')}
            </a>
          )
        }
      >
        <input
          id={`${id}-loc`}
          className="input"
          placeholder={t('Indirizzo, sala, cantiere…')}
          value={form.location}
          disabled={off}
          onChange={(e) => set({ location: e.target.value })}
        />
      </Field>
      <Field
        label={t('Collegamento')}
        htmlFor={`${id}-url`}
        span={2}
        hint={
          /^https?:\/\//i.test(url) && (
            <a href={url} target="_blank" rel="noreferrer">
              {t('Apri')}
            </a>
          )
        }
      >
        <input
          id={`${id}-url`}
          className="input"
          placeholder={t('https://… (riunione online, documento)')}
          value={form.url}
          disabled={off}
          onChange={(e) => set({ url: e.target.value })}
        />
      </Field>
      {!props.ruleLocked && (
        <RepeatSelect value={form.repeat} disabled={off} onChange={(repeat) => set({ repeat })} />
      )}
      <Field label={t('Promemoria')} htmlFor={`${id}-rem`} span={props.ruleLocked ? 4 : 2}>
        <select
          id={`${id}-rem`}
          className="input"
          value={form.reminder}
          disabled={off}
          onChange={(e) => set({ reminder: e.target.value })}
        >
          <ChoiceOptions
            choices={reminderChoices(form.reminder).map(([v, label]) => [v, t(label)] as const)}
          />
        </select>
      </Field>
      {!props.ruleLocked && (
        <RepeatDetails
          value={form.repeat}
          startDate={form.startDate}
          disabled={off}
          onChange={(repeat) => set({ repeat })}
        />
      )}
      <AttendeesEditor
        value={form.attendees}
        people={people}
        choices={choices}
        disabled={off}
        onChange={(attendees) => set({ attendees })}
      />
      <Field label={t('Descrizione / note')} htmlFor={`${id}-desc`} span={4}>
        <textarea
          id={`${id}-desc`}
          className="input textarea"
          rows={4}
          value={form.description}
          disabled={off}
          onChange={(e) => set({ description: e.target.value })}
        />
      </Field>
      <Field label={t('Categorie')} htmlFor={`${id}-cat`} span={4}>
        <input
          id={`${id}-cat`}
          className="input"
          placeholder={t('Lavoro, Clienti')}
          value={form.categories}
          disabled={off}
          onChange={(e) => set({ categories: e.target.value })}
        />
      </Field>
    </div>
  );
}

/** When the event starts and ends: dates, and times unless it lasts all day. */
function WhenFields({
  id,
  form,
  setForm,
  disabled,
}: {
  id: string;
  form: EventForm;
  setForm: (form: EventForm) => void;
  disabled: boolean;
}) {
  const t = useTranslate();
  const set = (patch: Partial<EventForm>) => setForm({ ...form, ...patch });
  return (
    <>
      <Field label={t('Inizio')} htmlFor={`${id}-sd`} span={2}>
        <div className="event-when">
          <input
            id={`${id}-sd`}
            className="input"
            type="date"
            value={form.startDate}
            disabled={disabled}
            onChange={(e) =>
              e.target.value && setForm(withStart(form, e.target.value, form.startTime))
            }
          />
          {!form.allDay && (
            <input
              className="input"
              type="time"
              step={300}
              aria-label={t('Ora di inizio')}
              value={form.startTime}
              disabled={disabled}
              onChange={(e) =>
                e.target.value && setForm(withStart(form, form.startDate, e.target.value))
              }
            />
          )}
        </div>
      </Field>
      <Field label={t('Fine')} htmlFor={`${id}-ed`} span={2}>
        <div className="event-when">
          <input
            id={`${id}-ed`}
            className="input"
            type="date"
            min={form.startDate}
            value={form.endDate}
            disabled={disabled}
            onChange={(e) =>
              e.target.value &&
              set({ endDate: e.target.value < form.startDate ? form.startDate : e.target.value })
            }
          />
          {!form.allDay && (
            <input
              className="input"
              type="time"
              step={300}
              aria-label={t('Ora di fine')}
              value={form.endTime}
              disabled={disabled}
              onChange={(e) => e.target.value && set({ endTime: e.target.value })}
            />
          )}
        </div>
      </Field>
    </>
  );
}
