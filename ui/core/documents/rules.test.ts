import { describe, expect, it } from 'vitest';
import type { DocumentRecord } from './api';
import { buildTree, expiryBadge, folderOpen, folderPath, type Folder } from './rules';

function doc(id: number, over: Partial<DocumentRecord> = {}): DocumentRecord {
  return {
    id,
    titolo: `Doc ${id}`,
    tags: '',
    file_name: `doc${id}.pdf`,
    file_size: 10,
    categoria_codice: 'CERT',
    numero_documento: '',
    data_documento: '',
    data_scadenza: null,
    days_to_expiry: null,
    uploaded_by_name: 'Ada',
    created_at: '2026-01-01T10:00:00Z',
    cartella: null,
    ...over,
  };
}

describe('expiry badge', () => {
  it.each([
    [-3, 'scaduto da 3 gg', 'light-red'],
    [0, 'scade oggi', 'amber'],
    [1, 'fra 1 gg', 'amber'],
    [30, 'fra 30 gg', 'amber'],
    [31, 'fra 31 gg', 'green'],
    [45, 'fra 45 gg', 'green'],
  ])('%i days', (days, text, colour) => {
    expect(expiryBadge(days)).toEqual({ text, colour });
  });

  it('shows none without an expiry', () => {
    expect(expiryBadge(null)).toBeNull();
  });
});

describe('archive tree', () => {
  it('files historical documents by record and category, others by their folder', () => {
    expect(folderPath(doc(1, { cartella: '/Engineering//Asset/FL-1/' }))).toEqual([
      'Engineering',
      'Asset',
      'FL-1',
    ]);
    expect(folderPath(doc(2, { entity_type: 'asset', entity_id: 7 }))).toEqual([
      'Storici (da migrare)',
      'asset #7',
      'CERT',
    ]);
    expect(folderPath(doc(3, { cartella: '' }))).toEqual([
      'Storici (da migrare)',
      'Generali',
      'CERT',
    ]);
  });

  it('counts every document in each folder above it and orders names numerically', () => {
    const root = buildTree([
      doc(1, { cartella: 'Sales/10' }),
      doc(2, { cartella: 'Sales/2' }),
      doc(3, { cartella: 'Sales/2' }),
      doc(4, { cartella: 'Engineering' }),
    ]);
    expect(root.count).toBe(4);
    expect(root.folders.map((f) => [f.name, f.count])).toEqual([
      ['Engineering', 1],
      ['Sales', 3],
    ]);
    const sales = root.folders[1]!;
    expect(sales.folders.map((f) => [f.path, f.count, f.documents.map((d) => d.id)])).toEqual([
      ['Sales/2', 2, [2, 3]],
      ['Sales/10', 1, [1]],
    ]);
    expect(sales.documents).toEqual([]);
  });

  it('opens the first level by default, every level when filtered, and flips toggled folders', () => {
    const [top] = buildTree([doc(1, { cartella: 'A/B' })]).folders as [Folder];
    const sub = top.folders[0]!;
    const none = new Set<string>();
    expect([folderOpen(top, null, false, none), folderOpen(sub, null, false, none)]).toEqual([
      true,
      false,
    ]);
    expect(folderOpen(sub, null, true, none)).toBe(true);
    expect(folderOpen(top, false, true, none)).toBe(false);
    expect(folderOpen(sub, false, false, new Set(['A/B']))).toBe(true);
    expect(folderOpen(top, true, false, new Set(['A']))).toBe(false);
  });
});
