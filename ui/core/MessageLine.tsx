/** Outcome of a screen's last action, shown under its form or toolbar. */
export interface Message {
  ok: boolean;
  text: string;
}

export function MessageLine({ message }: { message: Message | null }) {
  if (!message) return null;
  return (
    <p
      className={message.ok ? 'msg msg--ok' : 'msg msg--error'}
      role={message.ok ? 'status' : 'alert'}
    >
      {message.text}
    </p>
  );
}
