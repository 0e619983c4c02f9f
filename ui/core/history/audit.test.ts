import { describe, expect, it } from 'vitest';
import { stateLabel, transitionNote, type AuditEntry } from './audit';

function transition(from: string, to: string, notes: unknown): AuditEntry {
  return {
    id: 1,
    timestamp: '2026-03-03T10:00:00Z',
    operation: 'TRANSITION',
    app: 'workorder',
    model_name: 'WorkOrder',
    object_id: 5,
    object_repr: 'WO-1',
    parent_model: null,
    parent_id: null,
    username: 'ada',
    ip_address: null,
    terminal_id: null,
    request_id: null,
    reference: null,
    hash: null,
    from_state: from,
    to_state: to,
    before_state: null,
    after_state: { extra_status_notes: notes },
    changed_fields: null,
  };
}

describe('history wording', () => {
  it('names main and extra statuses, keeping unknown codes and dashes', () => {
    expect(stateLabel('IN_EXECUTION+BLOCKED')).toBe('Esecuzione + Bloccato');
    expect(stateLabel('—')).toBe('—');
    expect(stateLabel('WHATEVER')).toBe('WHATEVER');
  });

  it('takes the note of the extra status the transition set', () => {
    const notes = { BLOCKED: { note: 'manca il ricambio' }, SHIPPING: { note: 'vecchia' } };
    expect(
      transitionNote(transition('IN_EXECUTION+SHIPPING', 'IN_EXECUTION+SHIPPING+BLOCKED', notes)),
    ).toBe('manca il ricambio');
    // Nothing new: the last status reached speaks.
    expect(
      transitionNote(transition('IN_EXECUTION+SHIPPING', 'IN_EXECUTION+SHIPPING', notes)),
    ).toBe('vecchia');
    expect(
      transitionNote(transition('IN_EXECUTION', 'IN_EXECUTION+BLOCKED', { BLOCKED: { note: '' } })),
    ).toBeNull();
    expect(
      transitionNote(transition('IN_EXECUTION', 'IN_EXECUTION+BLOCKED', undefined)),
    ).toBeNull();
  });
});
