import { Fragment } from 'react';
import { barGeometry, chartValue, type BarRow } from './charts';

interface BarChartProps {
  rows: readonly BarRow[];
  money?: boolean;
  max?: number;
}

/** One horizontal bar per row: key, bar, value; all bars share one area, so lengths compare. */
export function BarChart({ rows, money = true, max = 10 }: BarChartProps) {
  const bars = barGeometry(rows, max);
  if (bars.length === 0) return <p className="text-muted">Nessun dato.</p>;
  return (
    <div className="bar-chart">
      {bars.map((bar, i) => {
        const value = chartValue(bar.value, money);
        const title = `${bar.key}: ${value}`;
        return (
          <Fragment key={i}>
            <span className="bar-chart__key" title={title}>
              {bar.key}
            </span>
            <svg className="bar-chart__bar" preserveAspectRatio="none" aria-hidden="true">
              <title>{title}</title>
              <rect width={`${bar.percent}%`} height="100%" rx="2" fill={bar.colour} />
            </svg>
            <span className="bar-chart__value" title={title}>
              {value}
            </span>
          </Fragment>
        );
      })}
    </div>
  );
}
