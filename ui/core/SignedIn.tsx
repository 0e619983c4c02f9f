import { LogOut } from 'lucide-react';
import { useTranslate } from './lang';
import { useSession, type User } from './session';

/** Stands in for the navigation frame: who is signed in, and the way out. */
export function SignedIn({ user }: { user: User }) {
  const t = useTranslate();
  const logout = useSession((s) => s.logout);
  return (
    <header className="placeholder">
      <strong data-testid="signed-in-user">{user.username}</strong>
      <button type="button" className="btn" onClick={() => void logout()}>
        <LogOut size={16} />
        {t('Esci')}
      </button>
    </header>
  );
}
