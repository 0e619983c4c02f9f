import {
  BASE_Y,
  chartValue,
  columnGeometry,
  SERIES_COLOURS,
  slotLabel,
  VIEW_HEIGHT,
  VIEW_WIDTH,
  type ColumnRow,
} from './charts';

interface ColumnChartProps {
  rows: readonly ColumnRow[];
  /** Names of the two series, `a` then `b`. */
  series: readonly [string, string];
  money?: boolean;
}

/** Two columns per row, side by side, with a legend and the row labels underneath. */
export function ColumnChart({ rows, series, money = true }: ColumnChartProps) {
  if (rows.length === 0) return <p className="text-muted">Nessun dato.</p>;
  const slots = columnGeometry(rows);
  const slotText = (row: ColumnRow) =>
    `${row.label}: ${series[0]} ${chartValue(row.a, money)} · ${series[1]} ${chartValue(row.b, money)}`;
  return (
    <div className="column-chart">
      <div className="column-chart__legend">
        {series.map((name, i) => (
          <span key={i} className="column-chart__series">
            <span className="column-chart__swatch" style={{ background: SERIES_COLOURS[i] }} />
            {name}
          </span>
        ))}
      </div>
      <svg
        className="column-chart__area"
        viewBox={`0 0 ${VIEW_WIDTH} ${VIEW_HEIGHT}`}
        preserveAspectRatio="none"
        role="img"
        // The figures themselves, for whoever does not see the columns.
        aria-label={rows.map(slotText).join('; ')}
      >
        <line
          className="column-chart__base"
          x1={0}
          x2={VIEW_WIDTH}
          y1={BASE_Y}
          y2={BASE_Y}
          vectorEffect="non-scaling-stroke"
        />
        {slots.map(({ row, a, b }, i) => (
          <g key={i}>
            <title>{slotText(row)}</title>
            <rect {...a} fill={SERIES_COLOURS[0]} />
            <rect {...b} fill={SERIES_COLOURS[1]} />
          </g>
        ))}
      </svg>
      <div className="column-chart__labels">
        {rows.map((row, i) => (
          <span key={i} className="column-chart__label" title={row.label}>
            {slotLabel(row.label)}
          </span>
        ))}
      </div>
    </div>
  );
}
