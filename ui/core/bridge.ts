// The bridge client: sends one command to the shell and returns its reply. Loaded on demand.
import { bridgeHandler } from './shell-window';

/** An error reply arrives as an Error whose message is the shell's text. */
export async function sendCommand<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
  const handler = bridgeHandler();
  if (!handler) throw new Error('Comandi nativi non disponibili fuori dal client desktop.');
  try {
    return (await handler.postMessage({ cmd, args })) as T;
  } catch (failure) {
    throw new Error(failure instanceof Error ? failure.message : String(failure), {
      cause: failure,
    });
  }
}
