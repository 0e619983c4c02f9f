import { useState, type FormEvent } from 'react';
import { Plus } from 'lucide-react';
import { runner, useAction } from '../core/action';
import { errorText } from '../core/api';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MessageLine } from '../core/MessageLine';
import { PaneHandle } from '../core/PaneHandle';
import { activePrinters, isLabelPrinter } from '../core/printing/print';
import { userCan, useSession } from '../core/session';
import { printingApi, type PrintingChoices } from './api';
import { TemplateView, type RunAction } from './TemplateView';
import './printing.css';

/** The label templates: the list with a creation row on the left, the chosen one on the right. */
export function TemplateEditor({ choices }: { choices: PrintingChoices }) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  // Bumped after every action: list, printers and detail load again.
  const [round, setRound] = useState(0);
  const [name, setName] = useState('');
  const [kind, setKind] = useState('asset');
  // A failed load of the list or the printers keeps what was shown; nothing to report.
  const lists = useLoad(`printing/templates#${round}`, printingApi.templates);
  const templates = lists.data ?? [];
  const labelPrinters =
    useLoad(`printing/printers#${round}`, () =>
      activePrinters().then((list) => list.filter(isLabelPrinter)),
    ).data ?? [];
  const details = useLoad(
    selectedId === null ? null : `printing/templates/${selectedId}#${round}`,
    () => printingApi.template(selectedId!),
  );
  const detail = details.data ?? null;
  const failure = details.error === undefined ? null : errorText(details.error);

  const action = useAction(lists.open);
  const run: RunAction = (work) =>
    void runner(action, () => setRound((r) => r + 1))(work, (text) => text);

  const create = (e: FormEvent) => {
    e.preventDefault();
    const nome = name.trim();
    if (nome === '') return;
    run(async () => {
      const created = await printingApi.createTemplate(nome, kind);
      setSelectedId(created.template.id);
      setName('');
      return t('Modello creato.');
    });
  };

  const shown = detail && detail.template.id === selectedId ? detail : null;

  return (
    <div className="split">
      <aside className="split__pane">
        <h2 className="lookup__title">{t('Modelli')}</h2>
        {templates.length === 0 ? (
          <p className="text-muted">{t('Nessun modello.')}</p>
        ) : (
          <ul className="template-list">
            {templates.map((tpl) => (
              <li key={tpl.id}>
                <button
                  type="button"
                  className={
                    tpl.id === selectedId
                      ? 'template-list__item is-selected'
                      : 'template-list__item'
                  }
                  aria-current={tpl.id === selectedId ? 'true' : undefined}
                  onClick={() => setSelectedId(tpl.id)}
                >
                  {tpl.nome}
                  <small className="text-muted"> · {tpl.source_kind}</small>
                </button>
              </li>
            ))}
          </ul>
        )}
        {userCan(user, 'printing.labeltemplate.create') && (
          <form className="row" aria-label={t('Nuovo modello')} onSubmit={create}>
            <input
              className="input"
              aria-label={t('Nome modello')}
              placeholder={t('Nome modello')}
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
            <select
              className="input template-kind"
              aria-label={t('Oggetto')}
              value={kind}
              onChange={(e) => setKind(e.target.value)}
            >
              {choices.sources.map(([k]) => (
                <option key={k} value={k}>
                  {k}
                </option>
              ))}
            </select>
            <button
              type="submit"
              className="btn btn--primary"
              title={t('Crea modello')}
              disabled={name.trim() === ''}
            >
              <Plus size={16} aria-hidden="true" />
            </button>
          </form>
        )}
      </aside>
      <PaneHandle paneId="printing" />
      <section className="split__detail stack">
        <MessageLine message={action.message} />
        {failure && <MessageLine message={{ ok: false, text: failure }} />}
        {selectedId === null ? (
          <p className="text-muted">
            {t(
              'Seleziona o crea un modello. I campi sono posizionati in dots (203 dpi ≈ 8 dots/mm).',
            )}
          </p>
        ) : shown ? (
          <TemplateView
            key={shown.template.id}
            detail={shown}
            choices={choices}
            labelPrinters={labelPrinters}
            run={run}
            onDeleted={() => setSelectedId(null)}
          />
        ) : (
          <p className="text-muted">{t('Caricamento…')}</p>
        )}
      </section>
    </div>
  );
}
