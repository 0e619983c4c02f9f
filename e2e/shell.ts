// The desktop shell's command bridge as the page sees it, in plain Chromium: a message handler
// whose postMessage answers each command from a table, and remembers what it was sent.
import type { BrowserContext, Page } from '@playwright/test';

/** A command's reply: a result, or an error text as the shell sends it. */
export type ShellReply = { result: unknown } | { error: string };

export interface ShellCall {
  cmd: string;
  args: Record<string, unknown>;
}

/**
 * Every page of the context starts with the bridge in place, so the interface believes it runs
 * inside the shell. A command without a reply is refused, as the shell refuses unknown names.
 */
export async function simulateShell(
  context: BrowserContext,
  replies: Record<string, ShellReply>,
): Promise<void> {
  await context.addInitScript((table: Record<string, ShellReply>) => {
    const calls: ShellCall[] = [];
    const postMessage = async ({ cmd, args }: ShellCall) => {
      calls.push({ cmd, args });
      const reply = table[cmd];
      if (!reply) throw new Error(`comando sconosciuto: ${cmd}`);
      if ('error' in reply) throw new Error(reply.error);
      return reply.result;
    };
    Object.assign(window, {
      keldraShellCalls: calls,
      webkit: { messageHandlers: { keldra: { postMessage } } },
    });
  }, replies);
}

/** The commands the page sent since it loaded. */
export function shellCalls(page: Page): Promise<ShellCall[]> {
  return page.evaluate(
    () => (window as unknown as { keldraShellCalls: ShellCall[] }).keldraShellCalls,
  );
}
