// Above the views: today, the arrows, the heading of the range, the search and the view buttons.
import { ChevronLeft, ChevronRight, RefreshCw } from 'lucide-react';
import { useTranslate } from '../core/lang';
import { heading, startOfDay, stepCursor, VIEWS, type View } from './dates';

interface ToolbarProps {
  view: View;
  cursor: Date;
  search: string;
  onView: (view: View) => void;
  onCursor: (cursor: Date) => void;
  onSearch: (text: string) => void;
  onRefresh: () => void;
}

export function Toolbar({
  view,
  cursor,
  search,
  onView,
  onCursor,
  onSearch,
  onRefresh,
}: ToolbarProps) {
  const t = useTranslate();
  return (
    <div className="calendar__toolbar">
      <button type="button" className="btn" onClick={() => onCursor(startOfDay(new Date()))}>
        {t('Oggi')}
      </button>
      <button
        type="button"
        className="btn btn--icon"
        aria-label={t('Precedente')}
        title={t('Precedente')}
        onClick={() => onCursor(stepCursor(view, cursor, -1))}
      >
        <ChevronLeft size={18} />
      </button>
      <button
        type="button"
        className="btn btn--icon"
        aria-label={t('Successivo')}
        title={t('Successivo')}
        onClick={() => onCursor(stepCursor(view, cursor, 1))}
      >
        <ChevronRight size={18} />
      </button>
      <h2 className="calendar__heading">{heading(view, cursor)}</h2>
      <input
        className="input calendar__search"
        type="search"
        placeholder={t('Cerca…')}
        aria-label={t('Cerca')}
        value={search}
        onChange={(e) => onSearch(e.target.value)}
      />
      <div className="calendar__views" role="group" aria-label={t('Vista')}>
        {VIEWS.map((v) => (
          <button
            key={v.id}
            type="button"
            className={view === v.id ? 'btn btn--primary' : 'btn'}
            aria-pressed={view === v.id}
            onClick={() => onView(v.id)}
          >
            {t(v.label)}
          </button>
        ))}
      </div>
      <button
        type="button"
        className="btn btn--icon"
        aria-label={t('Aggiorna')}
        title={t('Aggiorna')}
        onClick={onRefresh}
      >
        <RefreshCw size={16} />
      </button>
    </div>
  );
}
