import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useFormRecord } from './useFormRecord';

type Row = { version: number; title: string };

function setUp() {
  const view = renderHook(({ record }: { record: Row }) => useFormRecord(record), {
    initialProps: { record: { version: 1, title: 'mio' } },
  });
  const land = (record: Row) => view.rerender({ record });
  return { form: () => view.result.current, land };
}

describe('the record a form edits while the screen reloads it', () => {
  it('takes a newer record while nothing is typed', () => {
    const { form, land } = setUp();
    land({ version: 2, title: 'altrui' });
    expect(form()).toMatchObject({ version: 2, key: 1, stale: false });
    expect(form().base.title).toBe('altrui');
  });

  it('keeps typed values on the version they came from, and says so', () => {
    const { form, land } = setUp();
    act(() => form().edited());
    land({ version: 2, title: 'altrui' });
    expect(form()).toMatchObject({ version: 1, key: 0, stale: true });
    expect(form().base.title).toBe('mio');
    // Leaving the edits takes the record as shown.
    act(() => form().discard());
    expect(form()).toMatchObject({ version: 2, key: 1, stale: false });
  });

  it('after a conflict sends the version the screen shows and reloads next', () => {
    const { form, land } = setUp();
    act(() => form().edited());
    land({ version: 2, title: 'altrui' });
    act(() => form().adoptNext());
    expect(form()).toMatchObject({ version: 2, key: 0, stale: false });
    land({ version: 3, title: 'ancora' });
    expect(form()).toMatchObject({ version: 3, key: 0 });
    // Once adopted, a later change is again someone else's.
    land({ version: 4, title: 'poi' });
    expect(form()).toMatchObject({ version: 3, stale: true });
  });

  it('after its own save takes the saved record, or its version while typing again', () => {
    const { form, land } = setUp();
    act(() => form().edited());
    act(() => form().saved(2));
    land({ version: 2, title: 'salvato' });
    expect(form()).toMatchObject({ version: 2, key: 1 });
    expect(form().base.title).toBe('salvato');

    act(() => form().edited());
    act(() => form().saved(3));
    act(() => form().edited());
    land({ version: 3, title: 'salvato ancora' });
    expect(form()).toMatchObject({ version: 3, key: 1, stale: false });
  });
});
