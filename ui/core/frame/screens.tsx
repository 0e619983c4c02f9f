// The main area: home, the open module's screen (loaded on first use), or a calm note for a
// module that is not built yet.
import { Suspense } from 'react';
import { Home } from '../home/Home';
import { useTranslate } from '../lang';
import type { ModuleDescriptor } from '../module';
import { HOME } from '../navigation';

/** What a sidebar entry without a screen shows: its name and a plain sentence, never a blank. */
export function Unavailable({ label }: { label: string }) {
  const t = useTranslate();
  return (
    <section className="screen">
      <h1 className="screen__title">{t(label)}</h1>
      <p className="card text-muted">{t('Questa sezione non è ancora disponibile.')}</p>
    </section>
  );
}

function Loading() {
  const t = useTranslate();
  return <p className="text-muted">{t('Caricamento…')}</p>;
}

export function ScreenView({
  screen,
  modules,
}: {
  screen: string;
  modules: readonly ModuleDescriptor[];
}) {
  if (screen === HOME.id) return <Home modules={modules} />;
  const module = modules.find((m) => m.id === screen);
  if (!module?.view) return <Unavailable label={module?.label ?? 'Sezione non disponibile'} />;
  const View = module.view;
  return (
    <Suspense fallback={<Loading />}>
      <View modules={modules} />
    </Suspense>
  );
}
