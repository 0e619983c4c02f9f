import { describe, expect, it } from 'vitest';
import {
  codeBody,
  RESOURCE_TYPES,
  typologyOptions,
  type CodeRow,
  type ResourceTypeRow,
} from './lookups';

const TYPES = {
  asset_types: [
    ['LOC', 'Location', 'LO'],
    ['EQP', 'Equipment', 'EQ'],
  ],
  resource_types: [['RTYPE003', 'Company', 'CO']],
} as const;

const codeRow = (code_id: string): CodeRow => ({
  id: 7,
  version: 2,
  code_id,
  description: 'Pompa',
  asset_type: 'EQP',
  used_by: null,
});

describe('codes', () => {
  it('offers asset types by code, then resource types by prefix', () => {
    expect(typologyOptions(TYPES)).toEqual([
      { value: 'LOC', label: 'LOC — Location' },
      { value: 'EQP', label: 'EQP — Equipment' },
      { value: 'CO', label: 'CO — Company (risorsa)' },
    ]);
  });

  it.each([
    [
      'a new code goes as typed, an empty typology as null',
      { code_id: 'EQ#XCV010101', description: 'Pompa', asset_type: '', used_by: 'asset' },
      null,
      { code_id: 'EQ#XCV010101', description: 'Pompa', asset_type: null },
    ],
    [
      'a new code keeps its typology',
      { code_id: 'CO#0001', description: 'Cliente', asset_type: 'CO', used_by: '' },
      null,
      { code_id: 'CO#0001', description: 'Cliente', asset_type: 'CO' },
    ],
    [
      'an edit sends only the suffix and the description',
      { code_id: 'EQ#XCV010102', description: 'Pompa 2', asset_type: 'EQP', used_by: '' },
      codeRow('EQ#XCV010101'),
      { suffix: 'XCV010102', description: 'Pompa 2' },
    ],
    [
      'an edit whose text lost its prefix (or typed another) cannot move it',
      { code_id: 'XX#A#B', description: 'd', asset_type: '', used_by: '' },
      codeRow('EQ#XCV010101'),
      { suffix: 'A#B', description: 'd' },
    ],
    [
      'an edit without "#" sends the whole text as suffix',
      { code_id: 'XCV010103', description: 'd', asset_type: '', used_by: '' },
      codeRow('EQ#XCV010101'),
      { suffix: 'XCV010103', description: 'd' },
    ],
  ])('%s', (_, values, row, body) => {
    expect(codeBody(values, row)).toEqual(body);
  });
});

describe('resource types', () => {
  const row = (is_system: boolean): ResourceTypeRow => ({
    id: 1,
    type_id: 'RTYPE009',
    description: 'Consulente',
    is_system,
  });

  it('locks the system types and never sends the system mark', () => {
    expect(RESOURCE_TYPES.rowLocked?.(row(true))).toBe('di sistema');
    expect(RESOURCE_TYPES.rowLocked?.(row(false))).toBeNull();
    expect(
      RESOURCE_TYPES.toBody?.(
        { type_id: 'RTYPE009', description: 'Consulente', is_system: true },
        null,
      ),
    ).toEqual({ type_id: 'RTYPE009', description: 'Consulente' });
  });
});
