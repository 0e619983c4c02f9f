import { describe, expect, it } from 'vitest';
import type { User } from '../core/session';
import type { Component, WorkOrder, WorkOrderDetail } from './api';
import {
  activeFilters,
  componentBody,
  componentDraft,
  extraBadges,
  fromLocalInput,
  isEditable,
  isShort,
  listParams,
  toLocalInput,
  usedBody,
} from './rules';

const user = (permissions: string[]) => ({ is_active: true, permissions }) as unknown as User;
const updater = user(['workorder.workorder.update']);

function detail(status: string, extras?: string[], allowed = ['BLOCKED', 'CANCELLED', 'DELETED']) {
  return {
    workorder: { status, extra_statuses: extras } as WorkOrder,
    allowed_extra_statuses: allowed,
    components: [],
    services: [],
  } as unknown as WorkOrderDetail;
}

function component(over: Partial<Component>): Component {
  return {
    id: 4,
    version: 2,
    procurement: 'BUY',
    item_id: 9,
    item_internal_code: 'C1',
    item_name: 'Cinghia',
    item_type: 'STOCK',
    item_stock: 2,
    item_unit_cost: 4,
    um_symbol: 'pz',
    description: '',
    detailed_description: '',
    supplier_id: null,
    supplier_name: null,
    quantity_required: 5,
    quantity_used: 1,
    unit_cost: null,
    unit_selling_price: 0,
    reference_id: 'R-1',
    notes: '',
    ...over,
  };
}

describe('list query', () => {
  const empty = { q: '', status: [], extra_status: [], workorder_type: '', priority: '' };
  it.each([
    [
      empty,
      { status: null, exclude_status: 'COMPLETED', exclude_extra_status: 'CANCELLED,DELETED' },
    ],
    [
      { ...empty, status: ['COMPLETED', 'PLANNED'] },
      { status: 'COMPLETED,PLANNED', exclude_status: null },
    ],
    [
      { ...empty, extra_status: ['NONE'] },
      { extra_status: 'NONE', exclude_extra_status: null, exclude_status: 'COMPLETED' },
    ],
  ])('%j asks for %j', (filter, expected) => {
    expect(listParams(filter)).toMatchObject(expected);
  });
});

it('the folded filter button counts chosen statuses, added statuses, a type and a priority', () => {
  expect(
    activeFilters({
      status: ['DRAFT', 'PLANNED'],
      extra_status: ['NONE'],
      workorder_type: '',
      priority: 'HIGH',
    }),
  ).toBe(4);
});

describe('what the detail offers', () => {
  it.each([
    // status, extras, permissions → editable, badges as code:set:clickable
    ['PLANNED', undefined, updater, true, ['BLOCKED:-:y', 'CANCELLED:-:y']],
    ['COMPLETED', [], updater, false, ['BLOCKED:-:y', 'CANCELLED:-:y']],
    ['PLANNED', ['CANCELLED', 'BLOCKED'], updater, false, ['BLOCKED:set:y', 'CANCELLED:set:y']],
    ['PLANNED', ['DELETED', 'BLOCKED'], updater, false, ['BLOCKED:set:n', 'CANCELLED:-:n']],
    ['PLANNED', [], user(['workorder.workorder.read']), false, ['BLOCKED:-:n', 'CANCELLED:-:n']],
  ] as const)('%s with %j', (status, extras, who, editable, badges) => {
    const d = detail(status, extras ? [...extras] : undefined);
    expect(isEditable(d.workorder, who)).toBe(editable);
    const shown = extraBadges(d, ['BLOCKED', 'SHIPPING', 'CANCELLED', 'DELETED'], who).map(
      (b) => `${b.code}:${b.set ? 'set' : '-'}:${b.clickable ? 'y' : 'n'}`,
    );
    expect(shown).toEqual(badges);
  });

  it('a cancelled work order keeps the set badges clickable and the unset ones not', () => {
    const d = detail('PLANNED', ['CANCELLED'], ['BLOCKED']);
    expect(extraBadges(d, ['BLOCKED', 'CANCELLED'], updater)).toEqual([
      { code: 'BLOCKED', set: false, clickable: false },
      { code: 'CANCELLED', set: true, clickable: true },
    ]);
  });
});

describe('components', () => {
  it.each([
    [{}, true],
    [{ quantity_used: 3 }, false],
    [{ item_type: 'SERVICE' }, false],
    [{ item_id: null, item_type: null }, false],
    [{ quantity_required: '10', quantity_used: '7.5', item_stock: '2' }, true],
  ])('%j is short: %s', (over, short) => {
    expect(isShort(component(over))).toBe(short);
  });

  it('sends empty costs as null, an empty used quantity as 0, and typed decimals read', () => {
    const draft = { ...componentDraft('BUY', null), item_id: '9', quantity_required: '2,5' };
    expect(componentBody(draft, null)).toMatchObject({
      item_id: 9,
      description: '',
      quantity_required: '2.5',
      quantity_used: '0',
      unit_cost: null,
      unit_selling_price: '0',
    });
    const external = {
      ...draft,
      source: 'external' as const,
      description: ' Motore ',
      unit_cost: '',
    };
    expect(componentBody(external, null)).toMatchObject({
      item_id: null,
      description: 'Motore',
      unit_cost: null,
    });
    expect(() => componentBody({ ...external, unit_cost: '1.23.4' }, null)).toThrow(
      /^Costo unitario:/,
    );
  });

  it('the used quantity goes with the whole component, its version and reference', () => {
    expect(usedBody(component({ unit_cost: 3.5 }), '2')).toMatchObject({
      version: 2,
      reference_id: 'R-1',
      item_id: 9,
      quantity_required: '5',
      quantity_used: '2',
      unit_cost: '3.5',
    });
  });
});

describe('date-time inputs', () => {
  it('shows an instant in local time and sends it back as the same instant', () => {
    const stored = '2026-03-05T07:30:00.000Z';
    expect(fromLocalInput(toLocalInput(stored))).toBe(stored);
    expect(fromLocalInput('')).toBeNull();
    expect(toLocalInput(null)).toBe('');
  });
});
