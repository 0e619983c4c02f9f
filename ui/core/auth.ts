// The session's conversations with the server: health, sign-in, the user record, sign-out. The
// session store keeps what they bring; the transport below them never calls back up here.
import { apiRequest } from './api';
import { clientKind } from './platform';
import { CLIENT_API_VERSION, useSession, type ServerInfo, type User } from './session';

interface LoginReply {
  token: string;
  expires_at: string;
  user: User;
}

/** The server's health, refused when it speaks another API version. */
export async function checkHealth(): Promise<ServerInfo> {
  const info = await apiRequest<ServerInfo>('GET', '/health', undefined, { auth: false });
  if (info.api_version !== CLIENT_API_VERSION) {
    throw new Error(
      `Versione API del server (${info.api_version}) diversa da quella del client (${CLIENT_API_VERSION}): aggiornare.`,
    );
  }
  return info;
}

export async function login(username: string, password: string, otp = ''): Promise<void> {
  const reply = await apiRequest<LoginReply>(
    'POST',
    '/auth/login',
    {
      username,
      password,
      otp,
      terminal_id: useSession.getState().terminalId,
      client_kind: clientKind,
    },
    { auth: false },
  );
  useSession.getState().signedIn(reply.token, reply.expires_at, reply.user);
}

export async function refreshMe(): Promise<void> {
  const token = useSession.getState().token;
  const user = await apiRequest<User>('GET', '/auth/me');
  // A reply for a session that ended (or was replaced) meanwhile must not bring it back.
  if (useSession.getState().token === token) useSession.setState({ user });
}

export async function logout(): Promise<void> {
  try {
    await apiRequest('POST', '/auth/logout', {});
  } catch {
    // Signing out locally matters more than telling the server.
  }
  useSession.getState().clear();
}
