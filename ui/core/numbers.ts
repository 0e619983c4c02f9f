// Decimals typed by people: the Italian form ("1.234,56") and the plain form ("1234.56"). A text
// that could be read two ways, or not at all, is refused: a separator is never dropped silently.
import { translate } from './lang';

// A euro sign typed or pasted with an amount ("4,20 €", "€ 4,20") is left out: every amount field
// of the system is in euro. Any other sign or letter makes the text unreadable.
const EURO = /^€\s*|\s*€$/g;
const GROUPED = /^[1-9]\d{0,2}(\.\d{3})+$/;
const DIGITS = /^\d+$/;

/**
 * How a field reads a lone point: an amount or quantity may group thousands; a coordinate never
 * does ("45.406" is a latitude, as devices and maps write it).
 */
export type Reading = 'amount' | 'coordinate';

/**
 * The typed text as the server reads decimals ("-1234.56"), or null when it is empty or cannot be
 * read. A comma is the decimal separator and points group thousands in threes. Without a comma, a
 * point that can group thousands does ("1.234" is one thousand two hundred thirty-four, as an
 * Italian reader means it; so is "12.345.678"); any other single point is a decimal point ("4.20",
 * "1234.567", "0.500").
 */
export function plainDecimal(typed: string, reading: Reading = 'amount'): string | null {
  const text = typed
    .replace(/\u00a0/g, ' ')
    .trim()
    .replace(EURO, '');
  const signed = /^[-+−]/.test(text);
  const sign = signed && text[0] !== '+' ? '-' : '';
  const body = signed ? text.slice(1) : text;
  let whole: string;
  let fraction = '';
  const comma = body.indexOf(',');
  if (comma >= 0) {
    whole = body.slice(0, comma);
    fraction = body.slice(comma + 1);
    if (!DIGITS.test(fraction)) return null;
    if (whole === '') whole = '0';
  } else if (reading === 'amount' && GROUPED.test(body)) {
    whole = body;
  } else {
    const point = body.indexOf('.');
    whole = point < 0 ? body : body.slice(0, point);
    if (point >= 0) {
      fraction = body.slice(point + 1);
      if (!DIGITS.test(fraction)) return null;
      if (whole === '') whole = '0';
    }
  }
  if (reading === 'amount' && GROUPED.test(whole)) whole = whole.replace(/\./g, '');
  if (!DIGITS.test(whole)) return null;
  return `${sign}${whole}${fraction === '' ? '' : `.${fraction}`}`;
}

/** The typed number, or null when the text is empty or cannot be read. */
export function parseDecimal(typed: string, reading: Reading = 'amount'): number | null {
  const plain = plainDecimal(typed, reading);
  return plain === null ? null : Number(plain);
}

export const isBlank = (typed: string) => typed.trim() === '';

/** Why a typed text is not a number, for the line under its field; null when it reads (or is empty). */
export function decimalProblem(typed: string, reading: Reading = 'amount'): string | null {
  if (isBlank(typed) || plainDecimal(typed, reading) !== null) return null;
  return translate('Numero non leggibile: scrivi ad esempio 4,20 o 1.234,56.');
}

/** A typed value the form refuses to send; its message names the field. */
export class InputError extends Error {}

/**
 * The typed decimal for a request body, `blank` when nothing was typed. An unreadable text throws
 * an InputError naming the field, so that the form shows it and sends nothing.
 */
export function requireDecimal<B extends string | null>(
  typed: string,
  field: string,
  blank: B,
  reading: Reading = 'amount',
): string | B {
  if (isBlank(typed)) return blank;
  const plain = plainDecimal(typed, reading);
  if (plain === null) {
    throw new InputError(
      translate('{field}: numero non leggibile, scrivi ad esempio 4,20 o 1.234,56.', {
        field: translate(field),
      }),
    );
  }
  return plain;
}

/** A decimal from the server ("1234.50") as an input shows it to be edited: "1234,50". */
export function decimalInputText(value: number | string | null | undefined): string {
  if (value === null || value === undefined || value === '') return '';
  return String(value).replace('.', ',');
}
