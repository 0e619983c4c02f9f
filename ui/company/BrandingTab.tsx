// "Intestazione e logo PDF": the three header texts printed at the top left of the PDFs, and the
// company logo beside them.
import { confirmDialog } from '../core/ask';
import { useId, useState, type ChangeEvent } from 'react';
import { runner, useAction } from '../core/action';
import { errorText } from '../core/api';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import { MessageLine } from '../core/MessageLine';
import { useCanEditCompany } from './rights';
import { companyApi, type Branding, type HeaderKind } from './api';
import {
  fallbackLines,
  HEADER_KINDS,
  headerSavedText,
  isBlank,
  MAX_LOGO_BYTES,
  savedDrafts,
  toBase64,
  type Drafts,
} from './branding';

export function BrandingTab() {
  const t = useTranslate();
  const canEdit = useCanEditCompany();
  const load = useLoad('kuvo/company/branding', companyApi.branding);
  if (load.data === undefined) {
    return load.error === undefined ? (
      <p className="text-muted">{t('Caricamento…')}</p>
    ) : (
      <MessageLine message={{ ok: false, text: errorText(load.error) }} />
    );
  }
  return <BrandingEditor initial={load.data} reload={load.reload} canEdit={canEdit} />;
}

function dataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('Impossibile leggere il logo.'));
    reader.readAsDataURL(blob);
  });
}

/**
 * The logo as the server serves it, loaded again whenever `round` moves. Shown from a data
 * address: nothing to release when the tab closes or the logo changes.
 */
function useLogo(round: number) {
  const logo = useLoad(`kuvo/company/branding/logo#${round}`, async () =>
    dataUrl(await companyApi.logo()),
  );
  return { url: logo.error === undefined ? (logo.data ?? null) : null, open: logo.open };
}

function BrandingEditor({
  initial,
  reload,
  canEdit,
}: {
  initial: Branding;
  reload: () => Promise<Branding | undefined>;
  canEdit: boolean;
}) {
  const t = useTranslate();
  const id = useId();
  const [branding, setBranding] = useState(initial);
  const [drafts, setDrafts] = useState<Drafts>(() => savedDrafts(initial));
  const [kind, setKind] = useState<HeaderKind>('fiscal');
  const [logoRound, setLogoRound] = useState(0);
  const logo = useLogo(logoRound);
  const action = useAction(logo.open);
  const { busy, message, show: setMessage } = action;

  const saved = savedDrafts(branding);
  const info = HEADER_KINDS.find((k) => k.kind === kind)!;
  const draft = drafts[kind];
  const fallback = fallbackLines(branding, kind);
  const fiscal = kind === 'fiscal';

  /** One request at a time; a conflict brings back what the server holds, every draft included. */
  const act = runner(
    action,
    () =>
      void reload().then((fresh) => {
        if (!fresh || !logo.open()) return;
        setBranding(fresh);
        setDrafts(savedDrafts(fresh));
      }),
    { reloadOnSuccess: false },
  );
  const run = (
    request: () => Promise<Branding>,
    success: string,
    done: (reply: Branding) => void,
  ) =>
    act(request, success, (reply) => {
      if (!logo.open()) return;
      setBranding(reply);
      done(reply);
    });

  const saveHeader = (text: string) =>
    run(
      () => companyApi.saveHeader(kind, text, branding.version ?? 0),
      headerSavedText(kind, text),
      // Only this kind's draft follows the reply: the others may hold edits of their own.
      (reply) => setDrafts((d) => ({ ...d, [kind]: savedDrafts(reply)[kind] })),
    );

  const logoChanged = (reply: Branding) => {
    setDrafts(savedDrafts(reply));
    setLogoRound((r) => r + 1);
  };

  const upload = async (e: ChangeEvent<HTMLInputElement>) => {
    const input = e.target;
    const file = input.files?.[0];
    // The same file chosen again after a removal must still count as a choice.
    input.value = '';
    if (!file) return;
    if (file.size > MAX_LOGO_BYTES) {
      setMessage({ ok: false, text: t('Il logo supera 3 MB.') });
      return;
    }
    let bytes: Uint8Array;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch {
      setMessage({ ok: false, text: t('Impossibile leggere il file.') });
      return;
    }
    await run(() => companyApi.uploadLogo(toBase64(bytes)), t('Logo caricato.'), logoChanged);
  };

  const restoreDefaultLogo = async () => {
    const ok = await confirmDialog({
      title: t('Tornare al logo predefinito?'),
      confirmLabel: t('Ripristina il predefinito'),
    });
    if (!ok) return;
    void run(companyApi.defaultLogo, t('Ripristinato il logo predefinito.'), logoChanged);
  };

  const previewLines = isBlank(draft) ? fallback : draft.split('\n');

  return (
    <section className="stack">
      <h2 className="card__title">{t('Intestazione e logo dei PDF')}</h2>
      <p className="text-muted">
        {t(
          'Compaiono in alto a sinistra nella prima pagina delle stampe. Ci sono tre intestazioni: documenti fiscali, report di workorder e magazzino, e una libera (spare) da scegliere in Componi PDF. Le pagine successive riportano solo la prima riga.',
        )}
      </p>

      <LogoBox
        url={logo.url}
        custom={branding.custom_logo}
        canEdit={canEdit}
        busy={busy}
        onUpload={(e) => void upload(e)}
        onDefault={() => void restoreDefaultLogo()}
      />

      <div className="row" role="group" aria-label={t('Intestazione')}>
        {HEADER_KINDS.map((k) => (
          <button
            key={k.kind}
            type="button"
            className={k.kind === kind ? 'btn btn--primary' : 'btn'}
            aria-pressed={k.kind === kind}
            disabled={busy}
            onClick={() => setKind(k.kind)}
          >
            {t(k.label)}
            {drafts[k.kind] !== saved[k.kind] ? ' *' : ''}
          </button>
        ))}
      </div>
      <div className="field">
        <label className="field__label" htmlFor={`${id}-header`}>
          {t(info.label)}
        </label>
        <textarea
          id={`${id}-header`}
          className="input branding__header"
          rows={6}
          value={draft}
          placeholder={fallback.join('\n')}
          disabled={!canEdit || busy}
          onChange={(e) => setDrafts((d) => ({ ...d, [kind]: e.target.value }))}
        />
        <div className="field__hint">
          {t('Una riga per riga, la prima in grassetto (massimo 10).')} {t(info.hint)}
        </div>
      </div>
      {canEdit && (
        <div className="row">
          <button
            type="button"
            className="btn btn--primary"
            disabled={busy || draft === saved[kind]}
            onClick={() => void saveHeader(draft)}
          >
            {t('Salva intestazione')}
          </button>
          {isBlank(draft) && (
            <button
              type="button"
              className="btn"
              disabled={busy}
              onClick={() => setDrafts((d) => ({ ...d, [kind]: fallback.join('\n') }))}
            >
              {fiscal ? t("Parti dai dati dell'azienda") : t("Parti dall'intestazione fiscale")}
            </button>
          )}
          {!isBlank(saved[kind]) && (
            <button
              type="button"
              className="btn"
              disabled={busy}
              onClick={() => {
                setDrafts((d) => ({ ...d, [kind]: '' }));
                void saveHeader('');
              }}
            >
              {fiscal ? t("Usa i dati dell'azienda") : t("Usa l'intestazione fiscale")}
            </button>
          )}
        </div>
      )}
      <MessageLine message={message} />

      <HeaderPreview logoUrl={logo.url} label={t(info.label)} lines={previewLines} />
    </section>
  );
}

/** The logo as it prints, with its upload and the way back to the default one. */
function LogoBox({
  url,
  custom,
  canEdit,
  busy,
  onUpload,
  onDefault,
}: {
  url: string | null | undefined;
  custom: boolean | undefined;
  canEdit: boolean;
  busy: boolean;
  onUpload: (e: ChangeEvent<HTMLInputElement>) => void;
  onDefault: () => void;
}) {
  const t = useTranslate();
  const id = useId();
  return (
    <div className="branding__logo-box">
      <div className="branding__logo" data-testid="company-logo">
        {url ? <img src={url} alt="Logo" /> : <span>—</span>}
      </div>
      <div className="stack">
        <p>{custom ? t("Logo dell'azienda.") : t('Logo predefinito di Keldra.')}</p>
        {canEdit && (
          <div className="row">
            <label className="btn branding__upload" htmlFor={`${id}-logo`}>
              {t('Carica logo…')}
            </label>
            <input
              id={`${id}-logo`}
              className="branding__file"
              type="file"
              accept="image/png,image/jpeg,.png,.jpg,.jpeg"
              disabled={busy}
              onChange={onUpload}
            />
            {custom && (
              <button type="button" className="btn" disabled={busy} onClick={onDefault}>
                {t('Usa il logo predefinito')}
              </button>
            )}
          </div>
        )}
        <p className="field__hint">
          {t(
            'PNG (meglio con fondo trasparente) o JPEG, al massimo 3 MB. Orizzontale, viene stampato largo al massimo 6 cm e alto 2 cm.',
          )}
        </p>
      </div>
    </div>
  );
}

/** The header as the first page of a PDF shows it: the logo, the first line in bold, the rule. */
function HeaderPreview({
  logoUrl,
  label,
  lines,
}: {
  logoUrl: string | null | undefined;
  label: string;
  lines: readonly string[];
}) {
  const t = useTranslate();
  return (
    <div className="stack">
      <h3 className="branding__preview-title">{t('Anteprima · {label}', { label })}</h3>
      <div className="branding__preview" data-testid="header-preview">
        {logoUrl && <img className="branding__preview-logo" src={logoUrl} alt="" />}
        {lines.map((line, i) => (
          <div key={i} className={i === 0 ? 'branding__line--first' : 'branding__line'}>
            {line === '' ? '\u00a0' : line}
          </div>
        ))}
        <hr className="branding__rule" />
      </div>
    </div>
  );
}
