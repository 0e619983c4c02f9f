// The one way a screen loads data: a reply that arrives after the screen closed, after its inputs
// changed or after a newer load of the same data began is dropped, never shown.
import { useCallback, useEffect, useRef, useState } from 'react';

/** Tickets of the loads of one screen: only the newest one may land, and only while it is open. */
function createLoads() {
  let mounted = false;
  let latest = 0;
  return {
    /** Starts a load; the returned check holds while the screen is open and no newer load began. */
    begin() {
      const ticket = ++latest;
      return () => mounted && ticket === latest;
    },
    open: () => mounted,
    attach() {
      mounted = true;
      return () => {
        mounted = false;
      };
    },
  };
}

export interface Load<T> {
  /** The last reply that landed; undefined before the first. It stays while a new load runs. */
  data: T | undefined;
  /** The failure of the last load, undefined after a success. */
  error: unknown;
  /** A load for the current key (or a reload) has not landed yet. */
  loading: boolean;
  /** Loads again; resolves with what landed, or undefined when it was dropped or failed. */
  reload: () => Promise<T | undefined>;
  /**
   * Grows the data by one step from what is shown (the next page of a list); dropped like a load
   * when the inputs change or another load begins meanwhile.
   */
  extend: (step: (current: T) => Promise<T>) => Promise<T | undefined>;
  /** Whether the screen is still open: for the replies of actions, which do not replace each other. */
  open: () => boolean;
}

interface LoadState<T> {
  /** The key the last reply (or failure) belongs to. */
  key: string | null;
  data: T | undefined;
  error: unknown;
  /** A reload or an extension under way for the same key. */
  busy: boolean;
}

/**
 * Loads `fetch` whenever `key` changes (null: nothing to load). The key names the inputs, e.g.
 * "resources?type=3&q=ros#7" with the live-update count at the end; the fetch function may change
 * on every render, the one given last is used. It gets what is shown, so that a reload can keep
 * its extent (the rows a list had brought in).
 */
export function useLoad<T>(
  key: string | null,
  fetch: (shown: T | undefined) => Promise<T>,
): Load<T> {
  const [loads] = useState(createLoads);
  const [state, setState] = useState<LoadState<T>>({
    key: null,
    data: undefined,
    error: undefined,
    busy: false,
  });
  const fetchRef = useRef(fetch);
  // What landed last and for which key, read by `extend` between renders.
  const landed = useRef<{ key: string | null; data: T | undefined }>({
    key: null,
    data: undefined,
  });
  useEffect(() => {
    fetchRef.current = fetch;
  });
  useEffect(() => loads.attach(), [loads]);

  // The key of the latest load begun: a reload or an extension asked for through an older render
  // (an action that finished after the inputs changed) still loads for the current inputs.
  const current = useRef<string | null>(null);

  const run = useCallback(
    (work: () => Promise<T>): Promise<T | undefined> => {
      const latest = loads.begin();
      const key = current.current;
      return work().then(
        (data) => {
          if (!latest()) return undefined;
          landed.current = { key, data };
          setState({ key, data, error: undefined, busy: false });
          return data;
        },
        (error: unknown) => {
          if (latest()) setState((s) => ({ ...s, key, error, busy: false }));
          return undefined;
        },
      );
    },
    [loads],
  );

  useEffect(() => {
    current.current = key;
    if (key !== null) void run(() => fetchRef.current(landed.current.data));
    // Nothing to load any more: whatever is under way is for inputs that are gone.
    else loads.begin();
  }, [key, loads, run]);

  const reload = useCallback(() => {
    if (current.current === null) return Promise.resolve(undefined);
    setState((s) => ({ ...s, busy: true }));
    return run(() => fetchRef.current(landed.current.data));
  }, [run]);

  const extend = useCallback(
    (step: (current: T) => Promise<T>) => {
      // Only what was loaded for the current inputs grows; a step on older data would be stale.
      const shown = landed.current;
      if (current.current === null || shown.key !== current.current || shown.data === undefined) {
        return Promise.resolve(undefined);
      }
      const data = shown.data;
      setState((s) => ({ ...s, busy: true }));
      return run(() => step(data));
    },
    [run],
  );

  return {
    data: state.data,
    error: state.error,
    loading: key !== null && (state.key !== key || state.busy),
    reload,
    extend,
    open: loads.open,
  };
}
