// One occurrence in a month cell or the all-day row: all-day ones on their calendar's colour,
// timed ones with a dot and the start time; cancelled struck through, tentative in italics.
import { isMobileShell } from '../core/platform';
import { textOn } from './colour';
import { clock, type Occurrence } from './dates';

const NO_COLOUR = '#94a3b8';

export function occurrenceTitle(o: Occurrence): string {
  return o.location ? `${o.title} · ${o.location}` : o.title;
}

export function statusClass(o: Occurrence): string {
  if (o.status === 'CANCELLED') return ' occurrence--cancelled';
  if (o.status === 'TENTATIVE') return ' occurrence--tentative';
  return '';
}

export function OccurrenceChip({ o, onOpen }: { o: Occurrence; onOpen: (o: Occurrence) => void }) {
  const colour = o.color || NO_COLOUR;
  return (
    <button
      type="button"
      className={`chip${o.all_day ? ' chip--all-day' : ''}${statusClass(o)}`}
      style={o.all_day ? { background: colour, color: textOn(colour) } : undefined}
      title={occurrenceTitle(o)}
      onClick={(e) => {
        e.stopPropagation();
        onOpen(o);
      }}
    >
      {!o.all_day && (
        <>
          <span className="chip__dot" style={{ background: colour }} aria-hidden />
          {!isMobileShell && <span className="chip__time">{clock(new Date(o.start_at))}</span>}
        </>
      )}
      <span className="chip__title">{o.title}</span>
    </button>
  );
}

export { NO_COLOUR };
