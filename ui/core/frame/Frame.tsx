import { useEffect, useMemo, useState } from 'react';
import { AccountDialog } from '../AccountDialog';
import { resetAlerts } from '../alerts';
import { apiRequest } from '../api';
import { logout } from '../auth';
import { setLang, translate, useLang } from '../lang';
import { connect, disconnect } from '../live';
import { useLoad } from '../load';
import type { ModuleDescriptor } from '../module';
import { visibleEntries } from '../navigation';
import { isMobileShell } from '../platform';
import { useSession, type ServerInfo, type User } from '../session';
import { resetUi, useUi } from '../ui';
import { checkForUpdate } from '../update';
import { Banners } from './Banners';
import { Header } from './Header';
import { Drawer, MobileHeader } from './MobileNav';
import { paletteCommands } from './palette';
import { Palette } from './Palette';
import { ScreenBoundary } from './ScreenBoundary';
import { ScreenView } from './screens';
import { Sidebar } from './Sidebar';

function isPaletteKey(e: KeyboardEvent): boolean {
  return (e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'k';
}

/** The server's health when the frame opens; a reply without a version tells nothing to compare. */
function frameHealth(): Promise<ServerInfo | null> {
  return apiRequest<ServerInfo | null>('GET', '/health', undefined, { auth: false }).then((info) =>
    typeof info?.api_version === 'number' ? info : null,
  );
}

/** What the frame learns when it opens: connection state, server information, offered update. */
function useFrameStart(togglePalette: () => void) {
  // The browser's own word on the connection, once it has said anything.
  const [online, setOnline] = useState<boolean | null>(null);
  const health = useLoad('health', frameHealth);
  const update = useLoad('client/update', checkForUpdate).data ?? null;

  useEffect(() => {
    connect();
    const onKey = (e: KeyboardEvent) => {
      if (!isPaletteKey(e)) return;
      e.preventDefault();
      togglePalette();
    };
    const onOffline = () => setOnline(false);
    const onOnline = () => setOnline(true);
    window.addEventListener('keydown', onKey);
    window.addEventListener('offline', onOffline);
    window.addEventListener('online', onOnline);
    return () => {
      disconnect();
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('offline', onOffline);
      window.removeEventListener('online', onOnline);
      resetUi();
      resetAlerts();
    };
  }, [togglePalette]);

  return {
    offline: online === null ? health.error !== undefined : !online,
    server: health.data ?? null,
    update: isMobileShell ? null : update,
  };
}

/** The signed-in interface: navigation, header, banners and the one screen shown. */
export function Frame({ user, modules }: { user: User; modules: readonly ModuleDescriptor[] }) {
  const screen = useUi((s) => s.screen);
  const accountOpen = useUi((s) => s.accountOpen);
  const theme = useSession((s) => s.theme);
  const lang = useLang((s) => s.lang);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const togglePalette = useMemo(() => () => setPaletteOpen((o) => !o), []);
  const banners = useFrameStart(togglePalette);
  const entries = useMemo(() => visibleEntries(modules, user, isMobileShell), [modules, user]);

  const commands = paletteCommands({
    entries,
    theme,
    lang,
    translate,
    go: useUi.getState().go,
    setTheme: useSession.getState().setTheme,
    setLang,
    openAccount: () => useUi.getState().setAccountOpen(true),
    signOut: () => void logout(),
  });

  return (
    <div className={isMobileShell ? 'frame frame--mobile' : 'frame'}>
      {!isMobileShell && <Sidebar entries={entries} />}
      <div className="frame__body">
        {isMobileShell ? (
          <MobileHeader entries={entries} onMenu={() => setDrawerOpen(true)} />
        ) : (
          <Header user={user} onPalette={() => setPaletteOpen(true)} />
        )}
        <Banners {...banners} />
        <main className="frame__main">
          {/* A new key on every switch: the screen starts afresh and a past failure is forgotten. */}
          <ScreenBoundary key={screen}>
            <ScreenView screen={screen} modules={modules} />
          </ScreenBoundary>
        </main>
      </div>
      {drawerOpen && <Drawer user={user} entries={entries} onClose={() => setDrawerOpen(false)} />}
      {accountOpen && <AccountDialog />}
      {paletteOpen && <Palette commands={commands} onClose={() => setPaletteOpen(false)} />}
    </div>
  );
}
