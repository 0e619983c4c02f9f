import '@testing-library/jest-dom/vitest';
import { cleanup, render } from '@testing-library/react';
import { createElement } from 'react';
import { afterEach, beforeEach } from 'vitest';
import { cancelAllDialogs, DialogHost } from './ask';

// Questions asked with confirmDialog/askText show where `screen` finds them, as in the page.
beforeEach(() => {
  render(createElement(DialogHost));
});

// Without vitest globals, Testing Library cannot register its own cleanup.
afterEach(() => {
  cancelAllDialogs();
  cleanup();
});
