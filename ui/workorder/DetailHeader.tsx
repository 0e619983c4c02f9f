// The upper part of the work-order detail: where it comes from, its title and totals, its facts,
// its added statuses and the stock it lacks.
import { badgeColour } from '../core/badges';
import { formatMoney, formatNumber } from '../core/format';
import { codeLabel, useTranslate } from '../core/lang';
import { StatusBadge } from '../core/StatusBadge';
import { userCan, useSession } from '../core/session';
import type { WorkOrder, WorkOrderChoices, WorkOrderDetail } from './api';
import { extraBadges, extrasOf } from './rules';

const PRIORITY_CLASS: Readonly<Record<string, string>> = {
  LOW: 'text-ok',
  HIGH: 'text-warning',
  URGENT: 'text-error',
};

/** The numbers that lead elsewhere: the parent, the request, the schedule. */
function Origin({
  wo,
  onOpen,
  onOpenRequest,
}: {
  wo: WorkOrder;
  onOpen: (id: number) => void;
  onOpenRequest?: (number: string) => void;
}) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  return (
    <div className="mono text-muted">
      {wo.number}
      {typeof wo.parent_workorder_id === 'number' && (
        <>
          {' · follow-up di '}
          <button
            type="button"
            className="link mono"
            title={t("WorkOrder d'origine")}
            onClick={() => onOpen(wo.parent_workorder_id as number)}
          >
            {wo.parent_number}
          </button>
        </>
      )}
      {wo.request_number && (
        <>
          {` · ${t("Richiesta d'origine")} `}
          {onOpenRequest && userCan(user, 'workorder.request.read') ? (
            <button
              type="button"
              className="link mono"
              onClick={() => onOpenRequest(wo.request_number as string)}
            >
              {wo.request_number}
            </button>
          ) : (
            wo.request_number
          )}
        </>
      )}
      {wo.schedule_name && ` · ${t('da programmazione {n}', { n: wo.schedule_name })}`}
    </div>
  );
}

/** Origin, title with its statuses, and the totals. */
export function DetailHead({
  detail,
  onOpen,
  onOpenRequest,
}: {
  detail: WorkOrderDetail;
  onOpen: (id: number) => void;
  onOpenRequest?: (number: string) => void;
}) {
  const t = useTranslate();
  const wo = detail.workorder;
  const profit = Number(detail.total_profit);
  return (
    <div className="asset-head">
      <div className="item-head__main">
        <Origin wo={wo} onOpen={onOpen} onOpenRequest={onOpenRequest} />
        <h2 className="asset-head__code row wo-title">
          {wo.title}
          <StatusBadge family="workorder" code={wo.status} label={codeLabel('status', wo.status)} />
          {extrasOf(wo).map((code) => (
            <span key={code} title={wo.extra_status_notes?.[code]?.note || undefined}>
              <StatusBadge family="extra" code={code} label={codeLabel('extra', code)} />
            </span>
          ))}
        </h2>
      </div>
      <dl className="wo-totals">
        <div>
          <dt>{t('Costo')}</dt>
          <dd>{formatMoney(detail.total_cost)}</dd>
        </div>
        <div>
          <dt>{t('Vendita')}</dt>
          <dd>{formatMoney(detail.total_selling_price)}</dd>
        </div>
        <div>
          <dt>{t('Margine')}</dt>
          <dd className={profit < 0 ? 'text-error' : 'text-ok'}>
            {formatMoney(detail.total_profit)}
          </dd>
        </div>
      </dl>
    </div>
  );
}

export function DetailFacts({ wo }: { wo: WorkOrder }) {
  const t = useTranslate();
  return (
    <dl className="facts wo-facts">
      <div>
        <dt className="text-muted">{t('Tipo')}</dt>
        <dd>
          {codeLabel('type', wo.workorder_type)}
          {wo.maintenance_type && ` · ${codeLabel('maint', wo.maintenance_type)}`}
        </dd>
      </div>
      <div>
        <dt className="text-muted">{t('Priorità')}</dt>
        <dd className={PRIORITY_CLASS[wo.priority]}>{codeLabel('priority', wo.priority)}</dd>
      </div>
      <div>
        <dt className="text-muted">Asset</dt>
        <dd>{wo.asset_code ? `${wo.asset_code} ${wo.asset_description ?? ''}`.trim() : '—'}</dd>
      </div>
      <div>
        <dt className="text-muted">Functional location</dt>
        <dd className="mono">{wo.asset_functional_location || '—'}</dd>
      </div>
      <div>
        <dt className="text-muted">WBS</dt>
        <dd className="mono">{wo.wbs_code || '—'}</dd>
      </div>
      <div>
        <dt className="text-muted">{t('Centro di costo')}</dt>
        <dd className="mono">{wo.asset_cost_centre_code || '—'}</dd>
      </div>
    </dl>
  );
}

/** One button per added status: set ones show their note, a click opens the dialog. */
export function ExtraStatusRow({
  detail,
  choices,
  onPick,
}: {
  detail: WorkOrderDetail;
  choices: WorkOrderChoices;
  onPick: (code: string) => void;
}) {
  const t = useTranslate();
  const user = useSession((s) => s.user);
  const wo = detail.workorder;
  const badges = extraBadges(
    detail,
    choices.extra_statuses.map(([code]) => code),
    user,
  );
  return (
    <div className="row wo-extras" aria-label={t('Stati aggiunti')}>
      <span className="text-muted">{t('Stati aggiunti')}</span>
      {badges.map((b) => {
        const label = codeLabel('extra', b.code);
        const note = wo.extra_status_notes?.[b.code]?.note;
        return (
          <button
            key={b.code}
            type="button"
            className={
              b.set
                ? `badge badge--${badgeColour('extra', b.code) ?? 'grey'} wo-extra`
                : 'badge wo-extra wo-extra--unset'
            }
            disabled={!b.clickable}
            aria-pressed={b.set}
            title={
              b.set
                ? note || t('Impostato: clic per nota o per togliere')
                : t('Clic per impostare con una nota')
            }
            onClick={() => onPick(b.code)}
          >
            {b.set ? '✓' : '+'} {label}
          </button>
        );
      })}
      {extrasOf(wo).includes('DELETED') && (
        <StatusBadge family="extra" code="DELETED" label={codeLabel('extra', 'DELETED')} />
      )}
    </div>
  );
}

export function StockShortages({ detail }: { detail: WorkOrderDetail }) {
  const t = useTranslate();
  if (detail.stock_shortages.length === 0) return null;
  return (
    <p className="box box--warning" role="note">
      {t('Giacenza insufficiente')}:{' '}
      {detail.stock_shortages
        .map((s) => `${s.item_internal_code} ${s.item_name} (mancano ${formatNumber(s.missing)})`)
        .join(' · ')}
      .{' '}
      {t(
        "Alla chiusura dell'esecuzione il residuo richiesto viene scaricato dal magazzino: ordina il materiale con la richiesta d'acquisto o riduci la quantità richiesta.",
      )}
    </p>
  );
}
