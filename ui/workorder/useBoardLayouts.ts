// The saved column layouts of the planning board: the one shown, its columns as edited, and the
// calls that save, make default and delete a layout.
import { useState } from 'react';
import { ApiError, errorText } from '../core/api';
import { askText, confirmDialog } from '../core/ask';
import { useTranslate } from '../core/lang';
import { useLoad } from '../core/load';
import type { Message } from '../core/MessageLine';
import { boardApi, type BoardLayout } from './api';
import { initialColumns, readColumns, type BoardColumn } from './board';

export function useBoardLayouts(onMessage: (message: Message) => void) {
  const t = useTranslate();
  const [columns, setColumns] = useState<BoardColumn[]>(initialColumns);
  const [chosen, setChosen] = useState<BoardLayout | null>(null);
  const [changed, setChanged] = useState(false);
  const [round, setRound] = useState(0);
  const [started, setStarted] = useState(false);
  const layouts = useLoad(`workorder/board-layouts#${round}`, boardApi.layouts);
  const saved = layouts.data ?? [];

  // The default layout opens with the board, once.
  if (!started && layouts.data) {
    setStarted(true);
    const initial = layouts.data.find((l) => l.is_default);
    const cols = initial ? readColumns(initial.columns) : null;
    if (initial && cols) {
      setChosen(initial);
      setColumns(cols);
    }
  }
  if (!started && layouts.error !== undefined) {
    setStarted(true);
    onMessage({ ok: false, text: errorText(layouts.error) });
  }

  const edit = (next: BoardColumn[]) => {
    setColumns(next);
    setChanged(true);
  };

  const choose = (id: string) => {
    if (id === '') {
      setChosen(null);
      setColumns(initialColumns());
      setChanged(false);
      return;
    }
    const layout = saved.find((l) => String(l.id) === id);
    if (!layout) return;
    const cols = readColumns(layout.columns);
    setChosen(layout);
    if (cols) {
      setColumns(cols);
      setChanged(false);
    } else {
      setColumns(initialColumns());
      setChanged(true);
      onMessage({
        ok: false,
        text: t('Il layout salvato non è leggibile: ripristinate le colonne iniziali.'),
      });
    }
  };

  const call = async (work: () => Promise<BoardLayout | null>, success: (l: string) => string) => {
    try {
      const layout = await work();
      if (!layouts.open()) return;
      if (layout) {
        setChosen(layout);
        setChanged(false);
        onMessage({ ok: true, text: success(layout.name) });
      }
    } catch (failure) {
      if (!layouts.open()) return;
      onMessage({ ok: false, text: errorText(failure) });
      if (!(failure instanceof ApiError && failure.status === 409)) return;
    }
    setRound((r) => r + 1);
  };

  const saveAs = async () => {
    const name = await askText({
      title: t('Salva layout come…'),
      label: t('Nome del layout'),
      initial: chosen?.name ?? '',
      confirmLabel: t('Salva'),
      required: true,
    });
    if (name === null) return;
    void call(
      () =>
        boardApi.createLayout({
          name: name.trim(),
          columns,
          is_default: saved.length === 0,
        }),
      (n) => t('Layout "{n}" salvato.', { n }),
    );
  };

  const save = () => {
    if (!chosen) return void saveAs();
    void call(
      () =>
        boardApi.updateLayout(chosen.id, {
          version: chosen.version,
          name: chosen.name,
          columns,
          is_default: chosen.is_default,
        }),
      (n) => t('Layout "{n}" salvato.', { n }),
    );
  };

  const makeDefault = () => {
    if (!chosen) return;
    void call(
      () => boardApi.makeDefault(chosen.id),
      (n) => t('"{n}" è il layout predefinito.', { n }),
    );
  };

  const removeLayout = async () => {
    if (!chosen) return;
    const ok = await confirmDialog({
      title: t('Eliminare il layout "{n}"?', { n: chosen.name }),
      confirmLabel: t('Elimina'),
      danger: true,
    });
    if (!ok) return;
    void call(async () => {
      await boardApi.deleteLayout(chosen.id);
      setChosen(null);
      setChanged(true);
      onMessage({ ok: true, text: t('Layout eliminato.') });
      return null;
    }, String);
  };

  return { saved, chosen, changed, columns, edit, choose, save, saveAs, makeDefault, removeLayout };
}
