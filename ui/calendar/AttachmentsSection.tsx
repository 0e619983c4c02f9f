// "Allegati": files of a saved event go up at once; those chosen for a new event wait for its save.
import { useRef } from 'react';
import { Download, Paperclip, X } from 'lucide-react';
import { formatSize } from '../core/format';
import { useTranslate } from '../core/lang';
import type { Attachment } from './api';

interface AttachmentsSectionProps {
  attachments: readonly Attachment[];
  /** Files chosen before the first save. */
  waiting: readonly File[];
  editable: boolean;
  busy: boolean;
  onAdd: (files: File[]) => void;
  onUnwait: (index: number) => void;
  onDownload: (a: Attachment) => void;
  onRemove: (a: Attachment) => void;
}

export function AttachmentsSection(props: AttachmentsSectionProps) {
  const t = useTranslate();
  const { attachments, waiting, editable, busy, onAdd, onUnwait, onDownload, onRemove } = props;
  const chooser = useRef<HTMLInputElement>(null);
  const count = attachments.length + waiting.length;
  return (
    <fieldset className="attachments field--span-4">
      <legend>{t('Allegati ({n})', { n: count })}</legend>
      {editable && (
        <>
          <input
            ref={chooser}
            type="file"
            multiple
            hidden
            aria-label={t('File da allegare')}
            onChange={(e) => {
              const files = Array.from(e.target.files ?? []);
              e.target.value = '';
              if (files.length > 0) onAdd(files);
            }}
          />
          <button
            type="button"
            className="btn btn--compact"
            disabled={busy}
            onClick={() => chooser.current?.click()}
          >
            <Paperclip size={14} /> {t('Allega file')}
          </button>
        </>
      )}
      {count === 0 ? (
        <p className="text-muted">{t('Nessun allegato.')}</p>
      ) : (
        <ul className="attachments__list">
          {waiting.map((f, i) => (
            <li key={`w-${f.name}-${i}`}>
              <span>{f.name}</span>
              <span className="text-muted">
                {formatSize(f.size)} · {t('da caricare al salvataggio')}
              </span>
              <button type="button" className="link" onClick={() => onUnwait(i)}>
                {t('Togli')}
              </button>
            </li>
          ))}
          {attachments.map((a) => (
            <li key={a.id}>
              <span>{a.file_name}</span>
              <span className="text-muted">{formatSize(a.file_size)}</span>
              <button
                type="button"
                className="btn btn--icon"
                title={t('Scarica')}
                aria-label={t('Scarica {name}', { name: a.file_name })}
                onClick={() => onDownload(a)}
              >
                <Download size={14} />
              </button>
              {editable && (
                <button
                  type="button"
                  className="btn btn--icon"
                  title={t('Elimina allegato')}
                  aria-label={t('Elimina {name}', { name: a.file_name })}
                  disabled={busy}
                  onClick={() => onRemove(a)}
                >
                  <X size={14} />
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
    </fieldset>
  );
}
