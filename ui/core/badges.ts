// Colour of a status badge per family of codes; a code without a colour shows without one.

export type BadgeColour =
  | 'grey'
  | 'pale-grey'
  | 'light-blue'
  | 'amber'
  | 'teal'
  | 'green'
  | 'light-red'
  | 'strong-red'
  | 'outline-red'
  | 'outline-blue'
  | 'outline-green'
  | 'outline-red-pale'
  | 'outline-darkred';

type Family = Readonly<Record<string, BadgeColour>>;

const SALES: Family = {
  DRAFT: 'grey',
  SENT: 'light-blue',
  ACCEPTED: 'green',
  REJECTED: 'light-red',
  EXPIRED: 'amber',
  CANCELLED: 'strong-red',
  CONFIRMED: 'light-blue',
  IN_PROGRESS: 'amber',
  COMPLETED: 'green',
  SHIPPED: 'teal',
  DELIVERED: 'teal',
  ISSUED: 'light-blue',
  PAID: 'green',
  PARTIALLY_PAID: 'amber',
  OVERDUE: 'light-red',
  UNPAID: 'pale-grey',
};

export const BADGE_FAMILIES = {
  /** Work orders and work requests. */
  workorder: {
    DRAFT: 'grey',
    PLANNED: 'light-blue',
    IN_EXECUTION: 'amber',
    COMPLETED: 'teal',
    OPEN: 'light-blue',
    CONVERTED: 'green',
    REJECTED: 'light-red',
  },
  /** Extra statuses, drawn outlined. */
  extra: {
    BLOCKED: 'outline-red',
    SHIPPING: 'outline-blue',
    CANCELLED: 'outline-red-pale',
    DELETED: 'outline-darkred',
    DELIVERED: 'outline-green',
    SENT: 'outline-blue',
    ACCEPTED: 'outline-green',
  },
  sales: SALES,
  purchasing: {
    ...SALES,
    SUBMITTED: 'light-blue',
    APPROVED: 'green',
    ORDERED: 'teal',
    REQUESTED: 'light-blue',
    RECEIVED: 'green',
    PARTIALLY_RECEIVED: 'amber',
    INVOICED: 'teal',
    REGISTERED: 'light-blue',
  },
  /** Print jobs: red when the delivery failed. */
  printjob: {
    CREATED: 'grey',
    SENT: 'teal',
    FAILED: 'light-red',
  },
  contract: {
    DRAFT: 'grey',
    ACTIVE: 'green',
    EXPIRED: 'amber',
    TERMINATED: 'light-red',
    CANCELLED: 'strong-red',
  },
} as const satisfies Record<string, Family>;

export type BadgeFamily = keyof typeof BADGE_FAMILIES;

export function badgeColour(family: BadgeFamily, code: string): BadgeColour | undefined {
  const colours: Family = BADGE_FAMILIES[family];
  return Object.hasOwn(colours, code) ? colours[code] : undefined;
}
