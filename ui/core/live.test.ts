import { act, renderHook } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { changeKeys, connect, disconnect, RECONNECT_MS, useLive, useTick } from './live';
import { useSession } from './session';

/** Stands in for the browser's event stream; the test plays the server's part. */
class FakeStream {
  static all: FakeStream[] = [];
  readonly url: string;
  closed = false;
  onopen: (() => void) | null = null;
  onerror: (() => void) | null = null;
  private listeners = new Map<string, (e: { data?: unknown }) => void>();

  constructor(url: string) {
    this.url = url;
    FakeStream.all.push(this);
  }
  addEventListener(name: string, fn: (e: { data?: unknown }) => void) {
    this.listeners.set(name, fn);
  }
  close() {
    this.closed = true;
  }
  emit(name: string, data?: string) {
    act(() => this.listeners.get(name)?.({ data }));
  }
}

const latest = () => FakeStream.all[FakeStream.all.length - 1]!;
const ticks = () => Object.fromEntries(useLive.getState().ticks);

beforeEach(() => {
  FakeStream.all = [];
  vi.stubGlobal('EventSource', FakeStream);
  vi.useFakeTimers();
  useLive.setState({ ticks: new Map(), connected: false });
  useSession.setState({ serverUrl: 'http://srv:8080/api/', token: 'a b+c' });
});

afterEach(() => {
  disconnect();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('keys of a change', () => {
  it.each([
    ['/api/workorder/workorders/12', ['*', 'workorder', 'workorder/workorders']],
    ['/calendar/events', ['*', 'calendar', 'calendar/events']],
    ['api/x', ['*', 'api', 'api/x']],
    ['//sales//quotes/', ['*', 'sales', 'sales/quotes']],
    ['/api/', ['*']],
    ['/api/__proto__/x', ['*', '__proto__', '__proto__/x']],
  ])('%s', (path, keys) => {
    expect(changeKeys(path)).toEqual(keys);
  });
});

describe('live-update channel', () => {
  it('opens one stream with the encoded token and counts what it announces', () => {
    connect();
    connect();
    expect(FakeStream.all.map((s) => s.closed)).toEqual([true, false]);
    expect(latest().url).toBe('http://srv:8080/api/events?token=a%20b%2Bc');
    expect(useLive.getState().connected).toBe(false);
    act(() => latest().onopen?.());
    expect(useLive.getState().connected).toBe(true);

    const items = renderHook(() => useTick('warehouse/items'));
    const orders = renderHook(() => useTick('workorder'));
    latest().emit('changed', '{"path":"/api/warehouse/items/5"}');
    expect(ticks()).toEqual({ '*': 1, warehouse: 1, 'warehouse/items': 1 });
    expect([items.result.current, orders.result.current]).toEqual([2, 1]);

    latest().emit('changed', 'not json');
    latest().emit('changed', '{"other":1}');
    latest().emit('resync');
    expect(ticks()).toEqual({ '*': 4, warehouse: 1, 'warehouse/items': 1 });
    expect([items.result.current, orders.result.current]).toEqual([5, 4]);
  });

  it('a screen watching a key loads once per event, even when its key moves with "*"', () => {
    connect();
    let loads = 0;
    renderHook(() => {
      const tick = useTick('sales/quotes');
      useEffect(() => void (loads += 1), [tick]);
    });
    latest().emit('changed', '{"path":"/sales/quotes/3"}');
    latest().emit('changed', '{"path":"/asset/ums/1"}');
    expect(loads).toBe(3);
  });

  it('after an error goes grey and opens a new stream 5 seconds later, counts kept', () => {
    connect();
    const first = latest();
    act(() => first.onopen?.());
    first.emit('resync');
    act(() => first.onerror?.());
    expect(first.closed).toBe(true);
    expect(useLive.getState().connected).toBe(false);
    act(() => vi.advanceTimersByTime(RECONNECT_MS - 1));
    expect(FakeStream.all).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1));
    expect(FakeStream.all).toHaveLength(2);
    expect(ticks()).toEqual({ '*': 1 });
  });

  it('a dropped stream asks for the user record: an ended session signs the client out', async () => {
    const asked: string[] = [];
    vi.stubGlobal('fetch', async (url: RequestInfo | URL) => {
      asked.push(String(url));
      return new Response('{"error":"unauthorized","message":"Sessione scaduta."}', {
        status: 401,
      });
    });
    connect();
    act(() => latest().onerror?.());
    await vi.waitFor(() => expect(useSession.getState().token).toBeNull());
    expect(asked).toEqual(['http://srv:8080/api/auth/me']);
  });

  it('disconnecting during the wait cancels the reconnection', () => {
    connect();
    act(() => latest().onerror?.());
    disconnect();
    act(() => vi.advanceTimersByTime(RECONNECT_MS * 3));
    expect(FakeStream.all).toHaveLength(1);
  });

  it('opens nothing without a token or without event streams', () => {
    useSession.setState({ token: null });
    connect();
    useSession.setState({ token: 't' });
    vi.stubGlobal('EventSource', undefined);
    connect();
    expect(FakeStream.all).toHaveLength(0);
  });
});
