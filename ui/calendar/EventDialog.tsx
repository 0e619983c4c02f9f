// The event dialog: a new event, or an existing one loaded from the server; a series opened on
// one occurrence may change that occurrence, it and the following ones, or the whole series.
import { confirmDialog } from '../core/ask';
import { useState } from 'react';
import { useAction, type Action } from '../core/action';
import { errorText } from '../core/api';
import { FormDialog } from '../core/FormDialog';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MessageLine, type Message } from '../core/MessageLine';
import { useSession } from '../core/session';
import {
  calendarApi,
  type Attachment,
  type Calendar,
  type Choices,
  type EditScope,
  type EventDetail,
} from './api';
import { AttachmentsSection } from './AttachmentsSection';
import { parseDay, weekdayDayMonth } from './dates';
import { atOccurrence, bodyOf, formOf, newForm, type EventForm } from './eventForm';
import { EventFields } from './EventFields';
import { SeriesScope } from './SeriesScope';
import { describeRule, parseRule } from './repeat';

/** What the dialog opens on: an event (on one of its occurrences), or a new one. */
export interface EventTarget {
  eventId?: number;
  occurrenceStart?: string;
  calendarId?: number | null;
  start?: Date;
  allDay?: boolean;
}

interface EventDialogProps {
  target: EventTarget;
  calendars: readonly Calendar[];
  choices: Choices;
  /** Closes the dialog; the message goes to the screen's message line. */
  onClose: (message: Message | null) => void;
}

function occurrenceDay(start: string): string {
  const d = new Date(start);
  return weekdayDayMonth(
    Number.isNaN(d.getTime()) ? (parseDay(start.slice(0, 10)) ?? new Date()) : d,
  );
}

/**
 * The calendars the event may go in (those the user manages, when editing), and always its own,
 * which a reader or a manager of others may not have in the list.
 */
function offeredCalendars(
  calendars: readonly Calendar[],
  editable: boolean,
  own: number | null | undefined,
  ownName: string | undefined,
): Array<Pick<Calendar, 'id' | 'name' | 'visibility'>> {
  const shown: Array<Pick<Calendar, 'id' | 'name' | 'visibility'>> = editable
    ? calendars.filter((c) => c.can_manage)
    : [...calendars];
  if (own != null && !shown.some((c) => c.id === own)) {
    const known = calendars.find((c) => c.id === own);
    shown.push(known ?? { id: own, name: ownName ?? '', visibility: 'COMPANY' });
  }
  return shown;
}

/**
 * The files chosen before the event existed, attached once it is saved; each one the server
 * refuses is named with its reason, never sent twice.
 */
async function attachAll(eventId: number, files: readonly File[]): Promise<string[]> {
  const refused: string[] = [];
  for (const file of files) {
    try {
      await calendarApi.attach(eventId, file);
    } catch (failure) {
      refused.push(`«${file.name}»: ${errorText(failure)}`);
    }
  }
  return refused;
}

export function EventDialog({ target, calendars, choices, onClose }: EventDialogProps) {
  const t = useTranslate();
  const can = useSession((s) => s.can);
  const eventId = target.eventId ?? null;
  const load = useLoad(eventId === null ? null : `calendar/events/${eventId}`, () =>
    calendarApi.event(eventId!),
  );
  const peopleLoad = useLoad('calendar/people', () => calendarApi.people().catch(() => []));
  const action = useAction(load.open);
  const [form, setForm] = useState<EventForm | null>(() =>
    eventId === null
      ? newForm(
          target.calendarId ?? calendars[0]?.id ?? null,
          target.start ?? new Date(),
          target.allDay,
        )
      : null,
  );
  const [detail, setDetail] = useState<EventDetail | null>(null);
  const [adopted, setAdopted] = useState<EventDetail | undefined>(undefined);
  const [scope, setScope] = useState<EditScope>('all');
  const [waiting, setWaiting] = useState<File[]>([]);
  // The event as loaded: its form fills once, later replies (attachments) refresh the rest.
  if (load.data !== adopted) {
    setAdopted(load.data);
    if (load.data) {
      setDetail(load.data);
      if (form === null) setForm(formOf(load.data));
    }
  }

  const e = detail?.event;
  const isNew = eventId === null;
  const editable = isNew
    ? can('calendar.event.create')
    : !!detail?.can_edit && can('calendar.event.update');
  const occurrence = target.occurrenceStart;
  const series = !!e && e.rrule !== '' && !e.recurrence_id;
  const onOccurrence = series && occurrence !== undefined && editable;
  const changedOccurrence = !!e?.recurrence_id;

  const title = isNew ? t('Nuovo evento') : editable ? t('Modifica evento') : t('Evento');
  const shown = offeredCalendars(calendars, editable, form?.calendarId, detail?.calendar_name);

  const chooseScope = (next: EditScope) => {
    if (!form || !detail || !occurrence) return;
    const series = formOf(detail);
    const dates = next === 'all' ? series : atOccurrence(series, occurrence);
    setForm({
      ...form,
      startDate: dates.startDate,
      startTime: dates.startTime,
      endDate: dates.endDate,
      endTime: dates.endTime,
      repeat: next === 'this' ? series.repeat : form.repeat,
      calendarId: next === 'all' ? form.calendarId : series.calendarId,
    });
    setScope(next);
  };

  const save = async (): Promise<Message> => {
    const body = bodyOf(form!, {
      version: e?.version,
      scope: onOccurrence ? scope : undefined,
      occurrenceStart: occurrence,
      originalRule: e?.rrule,
    });
    const saved = isNew ? await calendarApi.create(body) : await calendarApi.update(eventId, body);
    const text = isNew
      ? t('«{title}» creato.', { title: body.title })
      : t('«{title}» aggiornato.', { title: body.title });
    const refused = await attachAll(saved.event.id, waiting);
    const outcome = refused.length
      ? {
          ok: false,
          text: `${text} ${t('Allegati non caricati: {list}', { list: refused.join('; ') })}`,
        }
      : { ok: true, text };
    return outcome;
  };

  const refreshWith = (work: () => Promise<EventDetail>, done: string) =>
    action.run(async () => {
      setDetail(await work());
      return { ok: true, text: done };
    });

  const addFiles = (files: File[]) => {
    if (isNew) {
      setWaiting((w) => [...w, ...files]);
      return;
    }
    void action.run(async () => {
      for (const file of files) setDetail(await calendarApi.attach(eventId, file));
      return {
        ok: true,
        text:
          files.length === 1
            ? t('«{name}» allegato.', { name: files[0]!.name })
            : t('{n} file allegati.', { n: files.length }),
      };
    });
  };

  const removeAttachment = (a: Attachment) =>
    refreshWith(
      () => calendarApi.detach(eventId!, a.id),
      t('«{title}» eliminato.', { title: a.file_name }),
    );

  return (
    <FormDialog
      title={title}
      width={760}
      action={action}
      save={editable ? save : undefined}
      onSaved={onClose}
      onClose={() => onClose(null)}
      cancelLabel={editable ? t('Annulla') : t('Chiudi')}
      canSave={!!form && form.title.trim() !== ''}
      extraButtons={
        <EventButtons
          event={e}
          canDelete={!!detail?.can_edit && can('calendar.event.delete')}
          series={series}
          occurrence={onOccurrence ? occurrence : undefined}
          action={action}
          onClose={onClose}
        />
      }
      className=""
    >
      {!form ? (
        load.error ? (
          <MessageLine message={{ ok: false, text: errorText(load.error) }} />
        ) : (
          <p className="text-muted">{t('Caricamento…')}</p>
        )
      ) : (
        <>
          {detail && !editable && (
            <p className="note">
              {t(
                'Sei tra i partecipanti di un evento del calendario privato «{name}»: puoi consultarlo e scaricarne gli allegati.',
                { name: detail.calendar_name },
              )}
            </p>
          )}
          {onOccurrence && (
            <SeriesScope
              rule={describeRule(
                parseRule(e?.rrule ?? '', e && !e.all_day ? new Date(e.start_at) : undefined),
              )}
              day={occurrenceDay(occurrence!)}
              scope={scope}
              onScope={chooseScope}
            />
          )}
          {changedOccurrence && (
            <p className="note">{t('Occorrenza modificata di una serie (da un altro client).')}</p>
          )}
          <EventFields
            form={form}
            setForm={setForm}
            editable={editable}
            isNew={isNew}
            calendars={shown}
            calendarLocked={changedOccurrence || (onOccurrence && scope !== 'all')}
            ruleLocked={changedOccurrence || (onOccurrence && scope === 'this')}
            choices={choices}
            people={peopleLoad.data ?? []}
          />
          {detail && <EventMeta detail={detail} />}
          <AttachmentsSection
            attachments={detail?.attachments ?? []}
            waiting={waiting}
            editable={editable}
            busy={action.busy}
            onAdd={addFiles}
            onUnwait={(i) => setWaiting((w) => w.filter((_, j) => j !== i))}
            onDownload={(a) =>
              void action.run(async () => {
                const saved = await calendarApi.download(eventId!, a);
                return {
                  ok: true,
                  text: saved ? t('«{name}» salvato.', { name: a.file_name }) : '',
                };
              })
            }
            onRemove={(a) => void removeAttachment(a)}
          />
        </>
      )}
    </FormDialog>
  );
}

/** Who made the event, who organises it, and whether it waits to be synchronised. */
function EventMeta({ detail }: { detail: EventDetail }) {
  const t = useTranslate();
  const e = detail.event;
  return (
    <div className="event-meta text-muted">
      {detail.created_by_name && (
        <span>{t('Creato da {name}', { name: detail.created_by_name })}</span>
      )}
      {(e.organizer_name || e.organizer_email) && (
        <span>{t('Organizzatore: {name}', { name: e.organizer_name || e.organizer_email })}</span>
      )}
      {detail.synced && (
        <span>
          {e.dirty
            ? t('Modifiche in attesa di sincronizzazione')
            : t('Sincronizzato con il server')}
        </span>
      )}
    </div>
  );
}

/** The event's own buttons beside the save: its iCalendar file and its deletions. */
function EventButtons({
  event: e,
  canDelete,
  series,
  occurrence,
  action,
  onClose,
}: {
  event: EventDetail['event'] | undefined;
  canDelete: boolean;
  series: boolean;
  /** The occurrence the series was opened on, when that one alone may go. */
  occurrence: string | undefined;
  action: Action;
  onClose: (message: Message | null) => void;
}) {
  const t = useTranslate();
  if (!e) return <span className="dialog__spacer" />;
  const excludeOne = (at: string) =>
    action.run(async () => {
      await calendarApi.exclude(e.id, at);
      const text = t('Occorrenza del {day} eliminata.', { day: occurrenceDay(at) });
      onClose({ ok: true, text });
      return { ok: true, text };
    });

  const remove = async () => {
    const question = series
      ? t('Eliminare tutta la serie «{title}»?', { title: e.title })
      : t('Eliminare «{title}»?', { title: e.title });
    if (!(await confirmDialog({ title: question, confirmLabel: t('Elimina'), danger: true })))
      return;
    void action.run(async () => {
      await calendarApi.remove(e.id);
      const text = t('«{title}» eliminato.', { title: e.title });
      onClose({ ok: true, text });
      return { ok: true, text };
    });
  };

  return (
    <>
      <button
        type="button"
        className="btn"
        title={t('Esporta in formato iCalendar (.ics)')}
        onClick={() =>
          void action.run(async () => {
            const saved = await calendarApi.ics(e.id, e.title);
            return {
              ok: true,
              text: saved ? t('«{name}» salvato.', { name: `${e.title}.ics` }) : '',
            };
          })
        }
      >
        .ics
      </button>
      {occurrence !== undefined && (
        <button
          type="button"
          className="btn btn--danger"
          disabled={action.busy}
          onClick={() => void excludeOne(occurrence)}
        >
          {t('Elimina solo questa')}
        </button>
      )}
      {canDelete && (
        <button type="button" className="btn btn--danger" disabled={action.busy} onClick={remove}>
          {series ? t('Elimina serie') : t('Elimina')}
        </button>
      )}
      <span className="dialog__spacer" />
    </>
  );
}
