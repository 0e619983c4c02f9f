// Files dropped or chosen here are attached to the panel's record, one after the other.
import { useId, useRef, useState, type DragEvent } from 'react';
import { errorText } from '../api';
import type { DocumentCategory, UploadMetadata } from './api';
import { documentsApi } from './api';
import { uploadLine } from './rules';

interface UploadAreaProps {
  entity: { type: string; id: number };
  categories: readonly DocumentCategory[];
  onStart: () => void;
  /** One line per file as it is done. */
  onLine: (line: { ok: boolean; text: string }) => void;
  /** The batch is over: the list loads again. */
  onDone: () => void;
}

const EMPTY = {
  titolo: '',
  categoria_id: '',
  numero_documento: '',
  data_documento: '',
  data_scadenza: '',
  tags: '',
};

export function UploadArea({ entity, categories, onStart, onLine, onDone }: UploadAreaProps) {
  const id = useId();
  const [form, setForm] = useState(EMPTY);
  const [over, setOver] = useState(false);
  const [busy, setBusy] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);
  const set = (name: keyof typeof EMPTY, value: string) =>
    setForm((f) => ({ ...f, [name]: value }));

  const upload = async (files: readonly File[]) => {
    if (files.length === 0 || busy) return;
    setBusy(true);
    onStart();
    const meta: UploadMetadata = {
      ...form,
      entity_type: entity.type,
      entity_id: String(entity.id),
    };
    // One at a time: a refused file is reported and the others still go.
    for (const file of files) {
      try {
        await documentsApi.upload(meta, file);
        onLine({ ok: true, text: uploadLine(file.name) });
      } catch (failure) {
        onLine({ ok: false, text: uploadLine(file.name, errorText(failure)) });
      }
    }
    // What names one file goes; what describes the batch stays for the next one.
    setForm((f) => ({ ...f, titolo: '', numero_documento: '' }));
    setBusy(false);
    onDone();
  };

  const drop = (e: DragEvent) => {
    e.preventDefault();
    setOver(false);
    void upload(Array.from(e.dataTransfer.files));
  };

  const input = (name: keyof typeof EMPTY, label: string, type: string) => (
    <input
      className="input"
      type={type}
      aria-label={label}
      placeholder={type === 'text' ? label : undefined}
      value={form[name]}
      onChange={(e) => set(name, e.target.value)}
    />
  );
  const text = (name: keyof typeof EMPTY, label: string) => input(name, label, 'text');
  // A date field shows no placeholder: its name stands beside it.
  const date = (name: keyof typeof EMPTY, label: string) => (
    <label className="doc-drop__date doc-sub">
      {label}
      {input(name, label, 'date')}
    </label>
  );

  return (
    <div
      className={over ? 'doc-drop doc-drop--over' : 'doc-drop'}
      onDragOver={(e) => {
        e.preventDefault();
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={drop}
    >
      <div className="doc-drop__fields">
        {text('titolo', 'Titolo (default: nome file)')}
        <select
          className="input"
          aria-label="Categoria"
          value={form.categoria_id}
          onChange={(e) => set('categoria_id', e.target.value)}
        >
          <option value="">Categoria…</option>
          {categories
            .filter((c) => c.is_active)
            .map((c) => (
              <option key={c.id} value={String(c.id)}>
                {c.codice} — {c.nome}
              </option>
            ))}
        </select>
        {text('numero_documento', 'N. documento')}
        {date('data_documento', 'Data del documento')}
        {date('data_scadenza', 'Scadenza (DURC, visura, certificati…)')}
        {text('tags', 'tag, separati, da virgola')}
      </div>
      <div className="doc-drop__line">
        <label htmlFor={id} className="text-muted">
          Trascina qui i file oppure
        </label>
        <button
          type="button"
          className="btn"
          disabled={busy}
          onClick={() => chooser.current?.click()}
        >
          Scegli file
        </button>
        <input
          id={id}
          ref={chooser}
          type="file"
          multiple
          hidden
          onChange={(e) => {
            const files = Array.from(e.target.files ?? []);
            // Choosing the same file again must fire again.
            e.target.value = '';
            void upload(files);
          }}
        />
      </div>
    </div>
  );
}
