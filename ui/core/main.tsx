import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles/app.css';
import { App } from './App';
import { BusyOverlay } from './files/BusyOverlay';
import { CopyMenu } from './files/CopyMenu';
import { applyLang, useLang } from './lang';
import { isMobileShell } from './platform';
import { applyTheme, useSession } from './session';

// Both stores have read local storage when their modules loaded; apply them before the first draw.
applyTheme(useSession.getState().theme);
applyLang(useLang.getState().lang);
if (isMobileShell) document.documentElement.classList.add('mobile');

const root = document.getElementById('root');
if (!root) throw new Error('missing #root element');

createRoot(root).render(
  <StrictMode>
    <App />
    {/* Beside the root view, whatever it shows: sign-in, enrolment or the frame. */}
    <CopyMenu />
    <BusyOverlay />
  </StrictMode>,
);
