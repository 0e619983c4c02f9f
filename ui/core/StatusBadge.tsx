import { badgeColour, type BadgeFamily } from './badges';

interface StatusBadgeProps {
  family: BadgeFamily;
  code: string;
  /** Text shown; the code itself when absent. */
  label?: string;
}

export function StatusBadge({ family, code, label }: StatusBadgeProps) {
  const colour = badgeColour(family, code);
  return <span className={colour ? `badge badge--${colour}` : 'badge'}>{label ?? code}</span>;
}
