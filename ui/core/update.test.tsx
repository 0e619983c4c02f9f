import { render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { stubServer } from './fetch-stub';
import { Banners } from './frame/Banners';
import { offeredUpdate, type UpdateInfo } from './update';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
  delete (window as { webkit?: unknown }).webkit;
});

const linux = { 'linux-x86_64': { url: 'https://dl.example/keldra-1.0.8.tar.gz' } };

describe('update comparison', () => {
  it.each([
    ['the same version', { version: '1.0.7' }, '1.0.7', null],
    ['no own version (plain browser)', { version: '1.0.8' }, '', null],
    ['no information', null, '1.0.7', null],
    [
      'a lower version too',
      { version: '1.0.6', notes: 'Ritorno alla versione stabile' },
      '1.0.7',
      { version: '1.0.6', notes: 'Ritorno alla versione stabile', url: null },
    ],
    [
      'the first platform in reply order',
      {
        version: '1.0.8',
        platforms: { ...linux, 'windows-x86_64': { url: 'https://dl.example/w.zip' } },
      },
      '1.0.7',
      { version: '1.0.8', notes: '', url: 'https://dl.example/keldra-1.0.8.tar.gz' },
    ],
    [
      'empty platforms',
      { version: '1.0.8', platforms: {} },
      '1.0.7',
      { version: '1.0.8', notes: '', url: null },
    ],
    [
      'an address that is not a web address',
      { version: '1.0.8', platforms: { x: { url: 'javascript:alert(1)' } } },
      '1.0.7',
      { version: '1.0.8', notes: '', url: null },
    ],
  ])('%s', (_name, info, own, offered) => {
    expect(offeredUpdate(info as UpdateInfo | null, own)).toEqual(offered);
  });
});

describe('update banner', () => {
  it('names the version, the notes and the download link', () => {
    render(
      <Banners
        offline={false}
        server={null}
        update={{ version: '1.0.8', notes: 'Stampa più veloce', url: 'https://dl.example/k' }}
      />,
    );
    expect(screen.getByTestId('update-banner')).toHaveTextContent(
      'È disponibile la versione 1.0.8 del client: Stampa più veloce. Scarica',
    );
    expect(screen.getByRole('link', { name: 'Scarica' })).toHaveAttribute('target', '_blank');
  });

  it('has no link without an address', () => {
    render(
      <Banners offline={false} server={null} update={{ version: '1.0.8', notes: '', url: null }} />,
    );
    expect(screen.getByTestId('update-banner').textContent).toBe(
      'È disponibile la versione 1.0.8 del client. ',
    );
    expect(screen.queryByRole('link')).toBeNull();
  });
});

/** Loads the interface's modules afresh with a shell bridge in the page that answers `reply`. */
async function inShellWith(reply: (request: { cmd: string; args: unknown }) => Promise<unknown>) {
  const postMessage = vi.fn(reply);
  (window as { webkit?: unknown }).webkit = { messageHandlers: { keldra: { postMessage } } };
  vi.resetModules();
  return { postMessage, platform: await import('./platform'), update: await import('./update') };
}

describe('native bridge', () => {
  it('outside the shell answers null or the fallback without trying', async () => {
    const { invokeNative, invokeNativeOr, inShell } = await import('./platform');
    expect(inShell).toBe(false);
    expect(await invokeNative('widget_config')).toBeNull();
    expect(await invokeNativeOr('list_system_printers', [])).toEqual([]);
    expect(await invokeNativeOr('client_version', '')).toBe('');
  });

  it('inside the shell sends {cmd, args}; an error reply gives null or the fallback', async () => {
    const { postMessage, platform } = await inShellWith(async ({ cmd }) => {
      if (cmd === 'client_version') return '1.0.7';
      throw new Error('comando sconosciuto');
    });
    expect(platform.inShell).toBe(true);
    expect(await platform.invokeNativeOr('client_version', '')).toBe('1.0.7');
    expect(await platform.invokeNative('widget_config', { a: 1 })).toBeNull();
    expect(await platform.invokeNativeOr('list_system_printers', [])).toEqual([]);
    expect(postMessage.mock.calls.map(([r]) => r)).toEqual([
      { cmd: 'client_version', args: {} },
      { cmd: 'widget_config', args: { a: 1 } },
      { cmd: 'list_system_printers', args: {} },
    ]);
    const { sendCommand } = await platform.loadBridge();
    await expect(sendCommand('print_pdf', {})).rejects.toThrow('comando sconosciuto');
  });

  it('the update check asks the shell and the server, without a token', async () => {
    const { update } = await inShellWith(async () => '1.0.7');
    const server = stubServer({
      'GET /client/update': () => ({
        status: 200,
        body: { version: '1.0.8', notes: '', platforms: linux },
      }),
    });
    expect(await update.checkForUpdate()).toEqual({
      version: '1.0.8',
      notes: '',
      url: 'https://dl.example/keldra-1.0.8.tar.gz',
    });
    expect(server.calls[0]?.headers.Authorization).toBeUndefined();
  });
});
