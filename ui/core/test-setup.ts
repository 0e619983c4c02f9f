import '@testing-library/jest-dom/vitest';
import { cleanup, configure, render } from '@testing-library/react';
import { createElement } from 'react';
import { afterEach, beforeEach } from 'vitest';
import { cancelAllDialogs, DialogHost } from './ask';

// A screen that loads lazily and fetches takes longer than a second on a busy machine (two cores
// shared by the whole suite): waiting for what should appear may take that long without the test
// being wrong.
configure({ asyncUtilTimeout: 5000 });

// Questions asked with confirmDialog/askText show where `screen` finds them, as in the page.
beforeEach(() => {
  render(createElement(DialogHost));
});

// Without vitest globals, Testing Library cannot register its own cleanup.
afterEach(() => {
  cancelAllDialogs();
  cleanup();
});
