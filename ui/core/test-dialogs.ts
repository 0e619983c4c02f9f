// Answers the dialogs of confirmDialog/askText/askChoice in component tests.
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { expect } from 'vitest';

/** Waits for the dialog named `title` and presses its button `button` ("Annulla" declines). */
export async function answerDialog(title: string | RegExp, button: string | RegExp): Promise<void> {
  const dialog = await screen.findByRole('dialog', { name: title });
  fireEvent.click(within(dialog).getByRole('button', { name: button }));
  await waitFor(() => expect(dialog).not.toBeInTheDocument());
}
