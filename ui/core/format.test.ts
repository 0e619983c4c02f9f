import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { formatDate, formatDateTime, formatMoney, formatNumber, formatSize } from './format';
import { setLang, type Lang } from './lang';

// Intl separates the euro sign with a no-break space; compare with plain blanks.
const plain = (s: string) => s.replace(/\s/g, ' ');

afterEach(() => setLang('it'));

// West of Greenwich a bare date read as UTC midnight would fall on the day before.
beforeAll(() => {
  vi.stubEnv('TZ', 'America/Los_Angeles');
});
afterAll(() => {
  vi.unstubAllEnvs();
});

describe.each<[Lang, Record<string, string>]>([
  [
    'it',
    {
      number: '12.345,68',
      integer: '12.000',
      money: '12.345,50 €',
      negative: '-0,50 €',
      date: '05/03/2024',
      dateTime: '05/03/2024, 14:07',
    },
  ],
  [
    'en',
    {
      number: '12,345.68',
      integer: '12,000',
      money: '€12,345.50',
      negative: '-€0.50',
      date: '05/03/2024',
      dateTime: '05/03/2024, 14:07',
    },
  ],
])('in %s', (lang, expected) => {
  it('formats numbers and money', () => {
    setLang(lang);
    expect(formatNumber(12345.678)).toBe(expected.number);
    expect(formatNumber('12000.00')).toBe(expected.integer);
    expect(plain(formatMoney(12345.5))).toBe(expected.money);
    expect(plain(formatMoney('-0.5'))).toBe(expected.negative);
  });

  it('formats dates in local time, a bare date as that day', () => {
    setLang(lang);
    expect(formatDate('2024-03-05')).toBe(expected.date);
    expect(formatDate(new Date(2024, 2, 5, 23, 59))).toBe(expected.date);
    expect(formatDateTime(new Date(2024, 2, 5, 14, 7))).toBe(expected.dateTime);
  });
});

describe('groups thousands in every amount, four-digit ones too', () => {
  it.each<[Lang, number | string, string, string]>([
    ['it', 2716.03, '2.716,03 €', '2.716,03'],
    ['it', -1234.5, '-1.234,50 €', '-1.234,5'],
    ['it', '1000', '1.000,00 €', '1.000'],
    ['it', 999.99, '999,99 €', '999,99'],
    ['it', 0, '0,00 €', '0'],
    ['it', 1234567890.1, '1.234.567.890,10 €', '1.234.567.890,1'],
    ['en', 2716.03, '€2,716.03', '2,716.03'],
    ['en', -1234.5, '-€1,234.50', '-1,234.5'],
    ['en', 0, '€0.00', '0'],
    ['en', '15061.63', '€15,061.63', '15,061.63'],
  ])('in %s, %j', (lang, value, money, number) => {
    setLang(lang);
    expect(plain(formatMoney(value))).toBe(money);
    expect(formatNumber(value)).toBe(number);
  });
});

it.each([
  [formatDate, null],
  [formatDate, ''],
  [formatDateTime, undefined],
  [formatNumber, null],
  [formatMoney, ''],
])('%o of an empty value gives a dash', (format, value) => {
  expect(format(value)).toBe('—');
});

it('shows a value it cannot read as it came', () => {
  expect(formatDate('not a date')).toBe('not a date');
  expect(formatNumber('n/a')).toBe('n/a');
});

it.each([
  [0, '0 B'],
  [1023, '1023 B'],
  [1024, '1.0 KB'],
  [1536, '1.5 KB'],
  [1048575, '1024.0 KB'],
  [3145728, '3.0 MB'],
])('formatSize(%d) gives %s', (bytes, expected) => {
  setLang('it');
  expect(formatSize(bytes)).toBe(expected);
});
