import { afterEach, describe, expect, it } from 'vitest';
import {
  decimalInputText,
  decimalProblem,
  parseDecimal,
  plainDecimal,
  requireDecimal,
} from './numbers';
import { setLang } from './lang';

afterEach(() => setLang('it'));

describe('plainDecimal', () => {
  it.each([
    // Italian forms
    ['4,20', '4.20'],
    ['0,5', '0.5'],
    [',5', '0.5'],
    ['1234,56', '1234.56'],
    ['1.234,56', '1234.56'],
    ['-1.234,5', '-1234.5'],
    ['−3,5', '-3.5'],
    ['12.345.678,9', '12345678.9'],
    // a point that can group thousands does
    ['1.234', '1234'],
    ['-1.234', '-1234'],
    ['1.234.567', '1234567'],
    // plain form
    ['4.20', '4.20'],
    ['1234.56', '1234.56'],
    ['1234.567', '1234.567'],
    ['0.500', '0.500'],
    ['42', '42'],
    ['+7', '7'],
    ['  4,20  ', '4.20'],
    // an amount copied with its euro sign
    ['4,20 €', '4.20'],
    ['€ 1.234,56', '1234.56'],
    ['2.716,03\u00a0€', '2716.03'],
    // nothing sensible to read
    ['', null],
    ['   ', null],
    ['abc', null],
    ['1,2,3', null],
    ['1.23.4,5', null],
    ['1.2345,6', null],
    ['1,234.56', null],
    ['4,', null],
    ['4.', null],
    ['-', null],
    ['1e3', null],
    ['1 234', null],
    ['4,20 $', null],
    ['--1', null],
    ['1..2', null],
  ])('%j reads as %j', (typed, plain) => {
    expect(plainDecimal(typed)).toBe(plain);
    expect(parseDecimal(typed)).toBe(plain === null ? null : Number(plain));
  });
});

it.each([
  ['45.406', '45.406'],
  ['45,406', '45.406'],
  ['-9.190', '-9.190'],
  ['1.234.567', null],
])('a coordinate %j reads as %j: a point is never a thousands mark there', (typed, plain) => {
  expect(plainDecimal(typed, 'coordinate')).toBe(plain);
});

it('names the field it cannot read and leaves an empty one to its default', () => {
  expect(() => requireDecimal('4,2,0', 'Prezzo', null)).toThrow(/^Prezzo: numero non leggibile/);
  expect(requireDecimal(' ', 'Prezzo', '0')).toBe('0');
  expect(requireDecimal('4,20', 'Prezzo', null)).toBe('4.20');
  expect(decimalProblem('')).toBeNull();
  expect(decimalProblem('abc')).toMatch(/^Numero non leggibile/);
  setLang('en');
  expect(decimalProblem('abc')).toMatch(/^Not a number/);
});

it('shows a stored decimal with a comma, so that it reads back the same', () => {
  for (const stored of ['1.234', '4.20', '1234.5', '-0.5', 7]) {
    expect(parseDecimal(decimalInputText(stored))).toBe(Number(stored));
  }
  expect(decimalInputText(null)).toBe('');
});
