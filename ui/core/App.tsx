import { useEffect, useState } from 'react';
import { refreshMe } from './auth';
import { EnrolmentView } from './EnrolmentView';
import { Frame } from './frame/Frame';
import { useTranslate } from './lang';
import type { ModuleDescriptor } from './module';
import { useSession } from './session';
import { SignIn } from './SignIn';

/** The root view: restoring note, sign-in, forced enrolment or the signed-in frame. */
export function App({ modules }: { modules: readonly ModuleDescriptor[] }) {
  const t = useTranslate();
  const token = useSession((s) => s.token);
  const user = useSession((s) => s.user);
  // Only a token found at start-up is restored; a sign-in brings its user record along.
  const [restoring, setRestoring] = useState(() => token !== null && user === null);

  useEffect(() => {
    if (token === null || user !== null) return;
    refreshMe()
      .catch(() => undefined)
      .finally(() => setRestoring(false));
  }, [token, user]);

  if (restoring) {
    return (
      <main className="gate">
        <p className="gate__note">{t('Ripristino della sessione…')}</p>
      </main>
    );
  }
  if (token === null || user === null) return <SignIn />;
  if (user.totp_setup_required) return <EnrolmentView />;
  return <Frame user={user} modules={modules} />;
}
