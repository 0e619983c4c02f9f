import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { BarChart } from './BarChart';
import { barGeometry, columnGeometry, slotLabel, type ColumnSlot } from './charts';
import { ColumnChart } from './ColumnChart';
import { formatMoney } from '../format';

/** Numbers to 6 decimals, so that 0.36 × 50 compares equal to 18. */
function rounded<T>(value: T): T {
  return JSON.parse(JSON.stringify(value), (_, v: unknown) =>
    typeof v === 'number' ? Math.round(v * 1e6) / 1e6 : v,
  ) as T;
}

describe('bar geometry', () => {
  it('scales to the largest absolute value, keeps a sliver for zero and colours losses red', () => {
    expect(
      barGeometry([
        { key: 'a', value: 200 },
        { key: 'b', value: -50 },
        { key: 'c', value: 0 },
        { key: 'd', value: Number.NaN },
        { key: 'e', value: Infinity },
      ]),
    ).toEqual([
      { key: 'a', value: 200, percent: 100, colour: '#0d9488' },
      { key: 'b', value: -50, percent: 25, colour: '#be123c' },
      { key: 'c', value: 0, percent: 0.5, colour: '#0d9488' },
    ]);
  });

  it('never scales below 1, and takes the first rows before dropping the unusable ones', () => {
    expect(barGeometry([{ key: 'a', value: 0.25 }]).map((b) => b.percent)).toEqual([25]);
    const rows = [
      { key: 'x', value: NaN },
      ...Array.from({ length: 3 }, (_, i) => ({ key: `${i}`, value: 1 })),
    ];
    expect(barGeometry(rows, 3).map((b) => b.key)).toEqual(['0', '1']);
  });
});

describe('column geometry', () => {
  it('places two columns per slot on the base line, heights to the common scale', () => {
    const slots = columnGeometry([
      { label: '2024-03-15', a: 50, b: -100 },
      { label: 'Gen', a: 0, b: 25 },
    ]);
    expect(rounded(slots.map(({ a, b }) => [a, b]))).toEqual([
      [
        { x: 5, y: 21.5, width: 18, height: 18 },
        { x: 25, y: 3.5, width: 18, height: 36 },
      ],
      [
        { x: 55, y: 39.5, width: 18, height: 0 },
        { x: 75, y: 30.5, width: 18, height: 9 },
      ],
    ]);
  });

  it('keeps columns 0.4 wide in narrow slots and scales small values to at least 1', () => {
    const rows = Array.from({ length: 300 }, (_, i) => ({ label: `${i}`, a: 0.5, b: 0 }));
    const last = columnGeometry(rows)[299] as ColumnSlot;
    expect(rounded([last.a.x, last.a.width, last.b.x, last.a.height])).toEqual([
      99.7, 0.4, 100.113333, 18,
    ]);
  });

  it.each([
    ['2024-03-15', '03-15'],
    ['2024-03', '2024-03'],
    ['Febbraio', 'aio'],
    ['', ''],
  ])('label %j shows as %j', (label, shown) => {
    expect(slotLabel(label)).toBe(shown);
  });
});

describe('drawn charts', () => {
  it('bar chart: the first ten rows, formatted values and tooltips', () => {
    const rows = Array.from({ length: 15 }, (_, i) => ({
      key: `Cliente ${i + 1}`,
      value: i * 100,
    }));
    const { container } = render(<BarChart rows={rows} />);
    const keys = container.querySelectorAll('.bar-chart__key');
    expect(keys).toHaveLength(10);
    expect(keys[9]).toHaveAttribute('title', `Cliente 10: ${formatMoney(900)}`);
    expect(container.querySelector('rect')).toHaveAttribute('width', '0.5%');

    render(<BarChart rows={[{ key: 'Ore', value: 1234.5 }]} money={false} />);
    expect(screen.getByText('1.234,5')).toBeInTheDocument();
  });

  it('column chart: legend, one tooltip per slot, shortened labels', () => {
    const { container } = render(
      <ColumnChart
        rows={[{ label: '2024-03-15', a: 1500, b: -20 }]}
        series={['Fatturato', 'Costi']}
      />,
    );
    expect(container.querySelector('svg')).toHaveAttribute('viewBox', '0 0 100 40');
    expect(container.querySelector('title')).toHaveTextContent(
      '2024-03-15: Fatturato 1.500,00 € · Costi -20,00 €',
    );
    // Read out as a whole by assistive technology.
    expect(screen.getByRole('img')).toHaveAccessibleName(
      container.querySelector('title')!.textContent!,
    );
    expect(screen.getByText('03-15')).toBeInTheDocument();
    expect(screen.getByText('Costi')).toBeInTheDocument();
  });

  it.each([
    ['bar', <BarChart key="b" rows={[{ key: 'a', value: NaN }]} />],
    ['column', <ColumnChart key="c" rows={[]} series={['a', 'b']} />],
  ])('%s chart without data says "Nessun dato."', (_, chart) => {
    render(chart);
    expect(screen.getByText('Nessun dato.')).toBeInTheDocument();
  });
});
