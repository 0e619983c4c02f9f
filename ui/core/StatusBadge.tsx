import { badgeColour, type BadgeFamily } from './badges';
import { useTranslate } from './lang';

interface StatusBadgeProps {
  family: BadgeFamily;
  code: string;
  /** Text shown (a server label, translated when the dictionary has it); the code when absent. */
  label?: string;
}

export function StatusBadge({ family, code, label }: StatusBadgeProps) {
  const t = useTranslate();
  const colour = badgeColour(family, code);
  return (
    <span className={colour ? `badge badge--${colour}` : 'badge'}>
      {label === undefined ? code : t(label)}
    </span>
  );
}
