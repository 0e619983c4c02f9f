// A screen drops replies that arrive after it closed or after a newer load of the same data
// started; this is the one way it knows.
import { useEffect, useState } from 'react';

export interface LatestLoads {
  /** Starts a load; the returned check is true while the screen is open and no newer load began. */
  begin(): () => boolean;
  /** Whether the screen is still open (for replies of actions, which do not replace each other). */
  open(): boolean;
}

function createLoads() {
  let mounted = false;
  let latest = 0;
  return {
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

export function useLatestLoads(): LatestLoads {
  const [loads] = useState(createLoads);
  useEffect(() => loads.attach(), [loads]);
  return loads;
}
