import { useEffect, useMemo, useState } from 'react';
import { AccountDialog } from '../AccountDialog';
import { resetAlerts } from '../alerts';
import { apiRequest } from '../api';
import { logout } from '../auth';
import { setLang, translate, useLang } from '../lang';
import { connect, disconnect } from '../live';
import type { ModuleDescriptor } from '../module';
import { visibleEntries } from '../navigation';
import { isMobileShell } from '../platform';
import { useSession, type ServerInfo, type User } from '../session';
import { resetUi, useUi } from '../ui';
import { checkForUpdate, type OfferedUpdate } from '../update';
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

/** What the frame learns when it opens: connection state, server information, offered update. */
function useFrameStart(togglePalette: () => void) {
  const [offline, setOffline] = useState(false);
  const [server, setServer] = useState<ServerInfo | null>(null);
  const [update, setUpdate] = useState<OfferedUpdate | null>(null);

  useEffect(() => {
    let open = true;
    connect();
    const onKey = (e: KeyboardEvent) => {
      if (!isPaletteKey(e)) return;
      e.preventDefault();
      togglePalette();
    };
    const onOffline = () => setOffline(true);
    const onOnline = () => setOffline(false);
    window.addEventListener('keydown', onKey);
    window.addEventListener('offline', onOffline);
    window.addEventListener('online', onOnline);

    apiRequest<ServerInfo | null>('GET', '/health', undefined, { auth: false }).then(
      // A reply without a version tells nothing to compare.
      (info) => open && typeof info?.api_version === 'number' && setServer(info),
      () => open && setOffline(true),
    );
    void checkForUpdate().then((offered) => open && setUpdate(offered));

    return () => {
      open = false;
      disconnect();
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('offline', onOffline);
      window.removeEventListener('online', onOnline);
      resetUi();
      resetAlerts();
    };
  }, [togglePalette]);

  return { offline, server, update: isMobileShell ? null : update };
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
