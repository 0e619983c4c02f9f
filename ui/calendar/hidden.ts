// The calendars the user unticked, kept in this browser across restarts.
export const HIDDEN_KEY = 'keldra-calendar-hidden';

export function readHidden(): number[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(HIDDEN_KEY) ?? '[]');
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((v): v is number => typeof v === 'number' && Number.isInteger(v));
  } catch {
    return [];
  }
}

export function storeHidden(ids: readonly number[]): void {
  try {
    localStorage.setItem(HIDDEN_KEY, JSON.stringify(ids));
  } catch {
    // A full or refused storage only loses the preference, never the screen.
  }
}

/** The list with the calendar switched: hidden ones are shown again, shown ones hidden. */
export function toggled(hidden: readonly number[], id: number): number[] {
  return hidden.includes(id) ? hidden.filter((h) => h !== id) : [...hidden, id];
}

/**
 * `calendar_ids` of the occurrences request: undefined when nothing is hidden, "0" when every
 * calendar is, else the visible ones.
 */
export function visibleIds(calendars: ReadonlyArray<{ id: number }>, hidden: readonly number[]) {
  const shown = calendars.filter((c) => !hidden.includes(c.id));
  if (shown.length === calendars.length) return undefined;
  return shown.length === 0 ? '0' : shown.map((c) => c.id).join(',');
}
