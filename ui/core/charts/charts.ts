// Geometry of the two statistics charts, kept apart from drawing so that it can be checked exactly.
import { formatMoney, formatNumber } from '../format';

export const POSITIVE = '#0d9488';
export const NEGATIVE = '#be123c';
export const SERIES_COLOURS = ['#0d9488', '#d97706'] as const;

export interface BarRow {
  key: string;
  value: number;
}

export interface Bar extends BarRow {
  /** Length as a percentage of the bar area; never below a visible sliver. */
  percent: number;
  colour: string;
}

/** The first `max` rows with a finite value, each with its length and colour. */
export function barGeometry(rows: readonly BarRow[], max = 10): Bar[] {
  const kept = rows.slice(0, max).filter((row) => Number.isFinite(row.value));
  const scale = Math.max(1, ...kept.map((row) => Math.abs(row.value)));
  return kept.map((row) => ({
    ...row,
    percent: Math.max(0.5, (Math.abs(row.value) / scale) * 100),
    colour: row.value < 0 ? NEGATIVE : POSITIVE,
  }));
}

export interface ColumnRow {
  label: string;
  a: number;
  b: number;
}

/** Drawing units: 100 wide, 40 high, columns standing on a base line just above the bottom. */
export const VIEW_WIDTH = 100;
export const VIEW_HEIGHT = 40;
export const BASE_Y = 39.5;
const FULL_HEIGHT = 36;

export interface ColumnRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface ColumnSlot {
  row: ColumnRow;
  a: ColumnRect;
  b: ColumnRect;
}

export function columnGeometry(rows: readonly ColumnRow[]): ColumnSlot[] {
  const scale = Math.max(1, ...rows.flatMap((row) => [Math.abs(row.a), Math.abs(row.b)]));
  const slot = VIEW_WIDTH / Math.max(1, rows.length);
  const width = Math.max(0.4, slot * 0.36);
  const rect = (x: number, value: number): ColumnRect => {
    const height = (Math.abs(value) / scale) * FULL_HEIGHT;
    return { x, y: BASE_Y - height, width, height };
  };
  return rows.map((row, i) => {
    const first = i * slot + slot * 0.1;
    return { row, a: rect(first, row.a), b: rect(first + width + slot * 0.04, row.b) };
  });
}

/** Under a slot: a long label loses its first five characters (2024-03-15 shows as 03-15). */
export function slotLabel(label: string): string {
  return label.length > 7 ? label.slice(5) : label;
}

export function chartValue(value: number, money: boolean): string {
  return money ? formatMoney(value) : formatNumber(value);
}
