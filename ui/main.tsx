import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/app.css';
import { App } from './core/App';
import { DialogHost } from './core/ask';
import { BusyOverlay } from './core/files/BusyOverlay';
import { CopyMenu } from './core/files/CopyMenu';
import { applyLang, useLang } from './core/lang';
import { isMobileShell } from './core/platform';
import { applyTheme, useSession } from './core/session';
import { MODULES } from './modules';

// Both stores have read local storage when their modules loaded; apply them before the first draw.
applyTheme(useSession.getState().theme);
applyLang(useLang.getState().lang);
if (isMobileShell) document.documentElement.classList.add('mobile');

const root = document.getElementById('root');
if (!root) throw new Error('missing #root element');

createRoot(root).render(
  <StrictMode>
    <App modules={MODULES} />
    {/* Beside the root view, whatever it shows: sign-in, enrolment or the frame. */}
    <CopyMenu />
    <BusyOverlay />
    <DialogHost />
  </StrictMode>,
);
