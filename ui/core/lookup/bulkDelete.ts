// "Delete the unused rows" of a lookup table: the server says first how many would go (a dry run,
// nothing changes), then deletes them in bounded batches so that no request holds the database
// for long, reporting what is left after each.
import { apiRequest } from '../api';

/** Rows deleted by one request at most; the server refuses more. */
export const BULK_BATCH = 500;

export async function countUnused(endpoint: string): Promise<number> {
  const reply = await apiRequest<{ deleted?: number } | null>('DELETE', `${endpoint}?dry_run=true`);
  return reply?.deleted ?? 0;
}

export interface BulkOutcome {
  deleted: number;
  /** Unused rows still there: others may have freed more meanwhile. */
  remaining: number;
}

/**
 * Deletes batch after batch until none remain or a batch deletes nothing. Rows freed by others
 * meanwhile are taken along, but never more batches than the count asked for plus two.
 */
export async function deleteUnused(
  endpoint: string,
  expected: number,
  progress: (outcome: BulkOutcome) => void,
): Promise<BulkOutcome> {
  const outcome: BulkOutcome = { deleted: 0, remaining: expected };
  const batches = Math.ceil(expected / BULK_BATCH) + 2;
  for (let i = 0; i < batches && outcome.remaining > 0; i++) {
    const reply = await apiRequest<{ deleted?: number; remaining?: number } | null>(
      'DELETE',
      `${endpoint}?limit=${BULK_BATCH}`,
    );
    const deleted = reply?.deleted ?? 0;
    outcome.deleted += deleted;
    outcome.remaining = reply?.remaining ?? 0;
    progress({ ...outcome });
    if (deleted === 0) break;
  }
  return outcome;
}
