import {
  ArrowRightLeft,
  Download,
  KeyRound,
  Pencil,
  Plus,
  Printer,
  Trash2,
  Upload,
  type LucideIcon,
} from 'lucide-react';
import { useTranslate } from '../lang';
import type { ModuleDescriptor } from '../module';
import { moduleLabel } from '../labels';
import { useUi } from '../ui';
import type { ActivityEntry } from './api';
import { activityTarget, operationStyle, relativeTime, stateText } from './home';
import { HomeSection } from './HomeSections';

const ICONS: Readonly<Record<string, LucideIcon>> = {
  CREATE: Plus,
  UPDATE: Pencil,
  DELETE: Trash2,
  TRANSITION: ArrowRightLeft,
  EXPORT: Download,
  IMPORT: Upload,
  PRINT: Printer,
  PERMISSION_CHANGE: KeyRound,
};

function open(entry: ActivityEntry, modules: readonly ModuleDescriptor[]): (() => void) | null {
  const target = activityTarget(entry, modules);
  if (!target) return null;
  const ui = useUi.getState();
  return 'doc' in target ? () => ui.openDoc(target.doc) : () => ui.go(target.screen);
}

function Entry({
  entry,
  now,
  modules,
}: {
  entry: ActivityEntry;
  now: Date;
  modules: readonly ModuleDescriptor[];
}) {
  const t = useTranslate();
  const { verb, tone } = operationStyle(entry.operation);
  const Icon = Object.hasOwn(ICONS, entry.operation) ? ICONS[entry.operation]! : Pencil;
  const onClick = open(entry, modules);
  const object = entry.object_repr || `${entry.model_name} ${entry.object_id ?? ''}`.trim();
  const body = (
    <>
      <span className={`round-icon round-icon--${tone}`}>
        <Icon size={15} aria-hidden />
      </span>
      <span className="home-item__text">
        <span className="home-item__title">
          <strong>{entry.username || t('sistema')}</strong> {t(verb)} <strong>{object}</strong>
          {entry.operation === 'TRANSITION' && entry.to_state && (
            <span className="text-muted"> → {stateText(entry.to_state)}</span>
          )}
        </span>
        <span className="home-item__sub">{t(moduleLabel(entry.app))}</span>
      </span>
      <span className="home-item__when">{relativeTime(entry.timestamp, now)}</span>
    </>
  );
  return onClick ? (
    <button type="button" className="home-item" onClick={onClick}>
      {body}
    </button>
  ) : (
    <div className="home-item">{body}</div>
  );
}

export function ActivitySection({
  entries,
  everyone,
  now,
  modules,
}: {
  entries: ActivityEntry[] | null;
  /** Where entries lead: the modules' screens and documents. */
  modules: readonly ModuleDescriptor[];
  /** The user reads the whole audit log, not only his own entries. */
  everyone: boolean;
  now: Date;
}) {
  const t = useTranslate();
  return (
    <HomeSection
      title={t(everyone ? "Attività recente nell'applicazione" : 'La tua attività recente')}
      area="activity"
    >
      {entries === null ? (
        <p className="text-muted">{t('Caricamento…')}</p>
      ) : entries.length === 0 ? (
        <p className="text-muted">{t('Nessuna attività registrata.')}</p>
      ) : (
        <ul className="home-list">
          {entries.map((entry) => (
            <li key={entry.id}>
              <Entry entry={entry} now={now} modules={modules} />
            </li>
          ))}
        </ul>
      )}
    </HomeSection>
  );
}
