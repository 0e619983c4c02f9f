// Test helper: a signed-in user with the given rights, as the session store holds one.
import { useSession, type User } from './session';

export function signInAs(permissions: string[], extra: Partial<User> = {}): User {
  const user: User = {
    id: 1,
    username: 'ada',
    first_name: 'Ada',
    last_name: 'Riva',
    job_title: '',
    is_active: true,
    is_superuser: false,
    is_admin_operational: false,
    permissions,
    company: null,
    totp_setup_required: false,
    ...extra,
  };
  useSession.setState({ serverUrl: 'http://srv', token: 'tok', terminalId: '', user });
  return user;
}
