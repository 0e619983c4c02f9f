import { useId, useState } from 'react';
import { errorText } from '../core/api';
import { useTranslate } from '../core/lang';
import { useTick } from '../core/live';
import { useLoad } from '../core/load';
import { MessageLine } from '../core/MessageLine';
import { useDebounced } from '../core/records/useDebounced';
import { WorkZonePanel } from '../registry/WorkZonePanel';
import { timesheetApi, VIEW_LIMIT, type WorkLocation } from './api';
import { locationGeoText, noLocationsText, typeLabel } from './rules';

const SEARCH_PAUSE_MS = 200;

/** "Luoghi di lavoro": the areas and lines people punch at, each with its work zone. */
export function Locations() {
  const t = useTranslate();
  const searchId = useId();
  const [search, setSearch] = useState('');
  const [openId, setOpenId] = useState<number | null>(null);
  const q = useDebounced(search.trim(), SEARCH_PAUSE_MS);
  // A saved work zone is announced on the assets' change key: the list follows it.
  const tick = useTick('asset/assets');
  const list = useLoad(`timesheet/locations?limit=${VIEW_LIMIT}&q=${q}#${tick}`, () =>
    timesheetApi.locations(VIEW_LIMIT, q),
  );

  return (
    <div className="stack">
      <input
        id={searchId}
        className="input"
        type="search"
        aria-label={t('Cerca area o linea')}
        placeholder={t('Cerca area o linea per codice, descrizione o percorso…')}
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <p className="text-muted">
        {t(
          'Si timbra sulle Aree (livello 3) e sulle Linee (livello 4) della functional location. La posizione si imposta qui o in Anagrafica; senza posizione propria vale quella del livello superiore più vicino.',
        )}
      </p>
      {list.error !== undefined && (
        <MessageLine message={{ ok: false, text: errorText(list.error) }} />
      )}
      {list.data === undefined ? (
        list.error === undefined && <p className="text-muted">{t('Caricamento…')}</p>
      ) : list.data.length === 0 ? (
        <p className="text-muted">
          {noLocationsText(search, t(': si creano in Anagrafica → Asset.'))}
        </p>
      ) : (
        <ul className="home-list">
          {list.data.map((l) => (
            <li key={l.id}>
              <LocationRow
                location={l}
                open={openId === l.id}
                onToggle={() => setOpenId((id) => (id === l.id ? null : l.id))}
              />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function LocationRow({
  location: l,
  open,
  onToggle,
}: {
  location: WorkLocation;
  open: boolean;
  onToggle: () => void;
}) {
  return (
    <>
      <button
        type="button"
        className="home-item"
        aria-expanded={open}
        style={{ flexDirection: 'column', alignItems: 'flex-start', textAlign: 'left' }}
        onClick={onToggle}
      >
        <span className="row">
          <span className="mono">{l.code}</span> {l.description}
          <span className="badge badge--grey">{typeLabel(l.type)}</span>
        </span>
        <span className="text-muted">
          {l.path} ·{' '}
          {l.latitude === null ? (
            <span className="text-warning">{locationGeoText(l)}</span>
          ) : (
            locationGeoText(l)
          )}
          {l.nfc_tag && ` · tag ${l.nfc_tag}`}
        </span>
      </button>
      {open && (
        <div className="card">
          <WorkZonePanel assetId={l.id} type={l.type === 'ARE' ? 'ARE' : 'LIN'} />
        </div>
      )}
    </>
  );
}
