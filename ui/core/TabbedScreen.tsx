// A module's screen: its title, one tab per part the user may open, the open part below.
import { useState, type ReactNode } from 'react';
import { useTranslate } from './lang';
import { userCan, useSession } from './session';

export interface ScreenTab {
  id: string;
  /** Italian label; shown through `translate`. */
  label: string;
  /** Shown only with this permission; always when absent. */
  permission?: string;
}

function storedTab(key: string | undefined): string | null {
  if (!key) return null;
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/**
 * The tabs the user may open and the open one: the one chosen last, else the first. With a
 * storage key the choice outlives the screen (and the session); a stored tab the user may no
 * longer open is passed over for the first one.
 */
export function useScreenTabs<Tab extends ScreenTab>(all: readonly Tab[], storageKey?: string) {
  const user = useSession((s) => s.user);
  const tabs = all.filter((tab) => !tab.permission || userCan(user, tab.permission));
  const [chosen, setChosen] = useState<string | null>(() => storedTab(storageKey));
  const current = tabs.find((tab) => tab.id === chosen) ?? tabs[0];
  const choose = (id: string) => {
    setChosen(id);
    if (!storageKey) return;
    try {
      localStorage.setItem(storageKey, id);
    } catch {
      // A full or refused storage only costs the memory of the tab.
    }
  };
  return { tabs, current, choose };
}

interface TabbedScreenProps<Tab extends ScreenTab> {
  /** Italian title; shown through `translate`. */
  title: string;
  tabs: readonly Tab[];
  current: Tab | undefined;
  onChoose: (id: string) => void;
  /** The open tab's content. */
  children: ReactNode;
}

export function TabbedScreen<Tab extends ScreenTab>({
  title,
  tabs,
  current,
  onChoose,
  children,
}: TabbedScreenProps<Tab>) {
  const t = useTranslate();
  return (
    <div className="screen">
      <h1 className="screen__title">{t(title)}</h1>
      {tabs.length > 0 && (
        <div className="tabs" role="tablist">
          {tabs.map((tab) => (
            <button
              key={tab.id}
              type="button"
              role="tab"
              className="tabs__tab"
              aria-selected={tab === current}
              onClick={() => onChoose(tab.id)}
            >
              {t(tab.label)}
            </button>
          ))}
        </div>
      )}
      {current && (
        <div className="card" role="tabpanel" aria-label={t(current.label)}>
          {children}
        </div>
      )}
    </div>
  );
}
