// Six weeks of the cursor's month: up to four occurrences a day and "+{n} altri" for the rest.
import { Plus } from 'lucide-react';
import { useTranslate } from '../core/lang';
import { isMobileShell } from '../core/platform';
import { longDay, monthGrid, weekdayNames, type Occurrence } from './dates';
import { OccurrenceChip } from './OccurrenceChip';

interface MonthViewProps {
  cursor: Date;
  index: ReadonlyMap<string, readonly Occurrence[]>;
  onDay: (day: Date) => void;
  /** Absent when the user may not create events. */
  onNew?: (day: Date) => void;
  onOpen: (o: Occurrence) => void;
}

const CHIPS = isMobileShell ? 2 : 4;

export function MonthView({ cursor, index, onDay, onNew, onOpen }: MonthViewProps) {
  const t = useTranslate();
  const cells = monthGrid(cursor, new Date());
  const weeks = Array.from({ length: 6 }, (_, w) => cells.slice(w * 7, w * 7 + 7));
  return (
    <table className="month" aria-label={t('Mese')}>
      <thead>
        <tr>
          {weekdayNames().map((name) => (
            <th key={name} scope="col">
              {name}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {weeks.map((week) => (
          <tr key={week[0]!.key}>
            {week.map((cell) => {
              const list = index.get(cell.key) ?? [];
              const extra = list.length - CHIPS;
              return (
                <td
                  key={cell.key}
                  className={`month__cell${cell.inMonth ? '' : ' month__cell--out'}`}
                  data-day={cell.key}
                  onClick={() => onNew?.(cell.day)}
                >
                  {onNew && (
                    <button
                      type="button"
                      className="btn btn--icon month__add"
                      aria-label={t('Nuovo evento il {day}', { day: longDay(cell.day) })}
                      title={t('Nuovo evento')}
                      onClick={(e) => {
                        e.stopPropagation();
                        onNew(cell.day);
                      }}
                    >
                      <Plus size={12} />
                    </button>
                  )}
                  <button
                    type="button"
                    className={`month__number${cell.today ? ' month__number--today' : ''}`}
                    aria-label={longDay(cell.day)}
                    onClick={(e) => {
                      e.stopPropagation();
                      onDay(cell.day);
                    }}
                  >
                    {cell.day.getDate()}
                  </button>
                  {list.slice(0, CHIPS).map((o) => (
                    <OccurrenceChip key={`${o.event_id}-${o.start_at}`} o={o} onOpen={onOpen} />
                  ))}
                  {extra > 0 && (
                    <button
                      type="button"
                      className="link month__more"
                      onClick={(e) => {
                        e.stopPropagation();
                        onDay(cell.day);
                      }}
                    >
                      {t('+{n} altri', { n: extra })}
                    </button>
                  )}
                </td>
              );
            })}
          </tr>
        ))}
      </tbody>
    </table>
  );
}
