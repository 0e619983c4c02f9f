import { useEffect, useState } from 'react';

/** Search text typed into a list reaches the server after a short pause, not at every key. */
export const SEARCH_PAUSE_MS = 250;

export function useDebounced<T>(value: T, ms = SEARCH_PAUSE_MS): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return settled;
}
