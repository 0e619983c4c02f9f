import { userCan, useSession } from '../core/session';

/** Whether the user may change the company's own data; without it the company tabs only show. */
export function useCanEditCompany(): boolean {
  return useSession((s) => userCan(s.user, 'users.company.update'));
}
