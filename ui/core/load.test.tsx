import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { deferred } from './fetch-stub';
import { useLoad } from './load';

/** A fetch per call that the test answers when it wants. */
function replies<T>() {
  const pending: Array<ReturnType<typeof deferred<T>>> = [];
  const fetch = () => {
    const reply = deferred<T>();
    pending.push(reply);
    return reply.promise;
  };
  return { pending, fetch };
}

describe('useLoad', () => {
  it('drops the reply for inputs that changed meanwhile, and keeps what was shown until the new one lands', async () => {
    const server = replies<string>();
    const { result, rerender } = renderHook(({ key }) => useLoad(key, server.fetch), {
      initialProps: { key: 'a' },
    });
    expect(result.current).toMatchObject({ data: undefined, loading: true });
    await act(async () => server.pending[0]!.resolve('A'));
    expect(result.current).toMatchObject({ data: 'A', loading: false });

    rerender({ key: 'b' });
    rerender({ key: 'c' });
    expect(result.current).toMatchObject({ data: 'A', loading: true });
    await act(async () => server.pending[2]!.resolve('C'));
    await act(async () => server.pending[1]!.resolve('B, late'));
    expect(result.current).toMatchObject({ data: 'C', loading: false });
  });

  it('lands nothing after the screen closed, and a reload resolves with what landed', async () => {
    const server = replies<number>();
    const { result, unmount } = renderHook(() => useLoad('n', server.fetch));
    await act(async () => server.pending[0]!.resolve(1));
    let reloaded: Promise<number | undefined> = Promise.resolve(undefined);
    act(() => void (reloaded = result.current.reload()));
    expect(result.current.loading).toBe(true);
    await act(async () => server.pending[1]!.resolve(2));
    expect(await reloaded).toBe(2);

    act(() => void (reloaded = result.current.reload()));
    unmount();
    server.pending[2]!.resolve(3);
    expect(await reloaded).toBeUndefined();
    expect(result.current.open()).toBe(false);
  });

  it('keeps the failure apart from the data, and grows only what the current inputs loaded', async () => {
    const server = replies<string[]>();
    const { result, rerender } = renderHook(({ key }) => useLoad(key, server.fetch), {
      initialProps: { key: 'a' as string | null },
    });
    await act(async () => server.pending[0]!.resolve(['1']));
    await act(async () => {
      await result.current.extend(async (rows) => [...rows, '2']);
    });
    expect(result.current.data).toEqual(['1', '2']);

    rerender({ key: 'b' });
    // Growing the rows of "a" while "b" loads would show them as "b"'s.
    expect(await result.current.extend(async (rows) => [...rows, 'x'])).toBeUndefined();
    await act(async () => server.pending[1]!.reject(new Error('guasto')));
    expect(result.current.error).toEqual(new Error('guasto'));
    expect(result.current.data).toEqual(['1', '2']);

    rerender({ key: null });
    expect(result.current.loading).toBe(false);
    expect(server.pending).toHaveLength(2);
  });

  it('a reload asked through an older render loads for the current inputs', async () => {
    const { result, rerender } = renderHook(({ key }) => useLoad(key, async () => key), {
      initialProps: { key: 'a' },
    });
    await act(async () => undefined);
    const staleReload = result.current.reload;
    rerender({ key: 'b' });
    await act(async () => {
      await staleReload();
    });
    expect(result.current).toMatchObject({ data: 'b', loading: false });
  });
});
