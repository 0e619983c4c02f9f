import { useState, type KeyboardEvent } from 'react';
import { Overlay } from '../Overlay';
import { useTranslate } from '../lang';
import { filterCommands, type PaletteCommand } from './palette';

interface PaletteProps {
  commands: readonly PaletteCommand[];
  onClose: () => void;
}

/** Search field over the commands; arrows choose, Enter runs, Escape or a click outside closes. */
export function Palette({ commands, onClose }: PaletteProps) {
  const t = useTranslate();
  const [search, setSearch] = useState('');
  const [active, setActive] = useState(0);
  const shown = filterCommands(commands, search);

  const run = (command: PaletteCommand) => {
    onClose();
    command.run();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setActive((i) => Math.min(i + 1, shown.length - 1));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setActive((i) => Math.max(i - 1, 0));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      const command = shown[active];
      if (command) run(command);
    }
  };

  return (
    <Overlay className="palette-backdrop" onClose={onClose}>
      <div className="palette" role="dialog" aria-modal="true" aria-label={t('Vai a… / Esegui…')}>
        <input
          className="palette__search"
          autoFocus
          placeholder={t('Vai a… / Esegui…')}
          aria-label={t('Vai a… / Esegui…')}
          value={search}
          onChange={(e) => {
            setSearch(e.target.value);
            setActive(0);
          }}
          onKeyDown={onKeyDown}
        />
        {shown.length === 0 ? (
          <p className="palette__empty">{t('Nessun comando.')}</p>
        ) : (
          <ul className="palette__list" role="listbox" aria-label={t('Comandi')}>
            {shown.map((command, i) => (
              <li
                key={command.key}
                role="option"
                aria-selected={i === active}
                className={i === active ? 'palette__row palette__row--active' : 'palette__row'}
                onClick={() => run(command)}
              >
                <span className="palette__group">{command.group}</span>
                {command.label}
              </li>
            ))}
          </ul>
        )}
        <p className="palette__foot">
          {t('↑↓ per scegliere, Invio per eseguire, Esc per chiudere.')}
        </p>
      </div>
    </Overlay>
  );
}
