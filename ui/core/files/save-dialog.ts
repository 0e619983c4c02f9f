// The shell's save-file dialog. Loaded on demand: a plain browser never downloads it.
import { sendCommand } from '../bridge';

/** The path the user chose, or null when the dialog was cancelled. */
export async function chooseSavePath(suggestedName: string): Promise<string | null> {
  const path = await sendCommand<string | null>('dialog_save', { suggestedName });
  return typeof path === 'string' && path !== '' ? path : null;
}
