import { beforeEach, expect, it, vi } from 'vitest';
import { sendCommand } from '../bridge';
import { saveFile } from './save';

// Inside the shell: the save dialog and the file writing go across the bridge.
vi.mock('../platform', () => ({ inShell: true }));
vi.mock('../bridge', () => ({ sendCommand: vi.fn() }));
const send = vi.mocked(sendCommand);

beforeEach(() => send.mockReset());

it('writes the bytes to the path chosen in the save dialog', async () => {
  send.mockResolvedValueOnce('/home/ada/articoli.xlsx').mockResolvedValueOnce(null);
  await expect(saveFile(new Blob([new Uint8Array([80, 75, 255])]), 'articoli.xlsx')).resolves.toBe(
    true,
  );
  expect(send.mock.calls).toEqual([
    ['dialog_save', { suggestedName: 'articoli.xlsx' }],
    ['fs_write_file', { path: '/home/ada/articoli.xlsx', contents: [80, 75, 255] }],
  ]);
});

it('stops silently when the dialog is cancelled, and reports a refused write', async () => {
  send.mockResolvedValueOnce(null);
  await expect(saveFile(new Uint8Array([1]), 'a.csv')).resolves.toBe(false);
  expect(send).toHaveBeenCalledTimes(1);

  send
    .mockResolvedValueOnce('/sola-lettura/a.csv')
    .mockRejectedValueOnce(new Error('impossibile scrivere'));
  await expect(saveFile(new Uint8Array([1]), 'a.csv')).rejects.toThrow('impossibile scrivere');
});
