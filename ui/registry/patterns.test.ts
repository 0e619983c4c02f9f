import { describe, expect, it } from 'vitest';
import { assetNode, PLANT } from '../core/asset/fixture';
import {
  allowedParents,
  assetBody,
  childType,
  cleanStem,
  functionalPath,
  locationCostCentre,
  stemFields,
  stemOf,
  stemValid,
  typeOptionLabel,
} from './patterns';

const byCode = (code: string) => PLANT.find((n) => n.code_text === code)!;

describe('asset form rules', () => {
  it.each([
    ['EQP', 'XCV0101', true],
    ['EQP', 'XCV01', false],
    ['EQP', 'XC00101', false],
    ['LOC', 'STB', true],
    ['LOC', 'ST1', false],
    ['PRO', 'V', true],
    ['ARE', 'VP', false],
    ['VEI', '', true],
    ['VEI', 'T12', true],
  ])('a %s stem "%s" is valid: %s', (type, stem, valid) => {
    expect(stemValid(type, stem)).toBe(valid);
  });

  it('keeps only what a stem field takes, and joins the EQP fields in order', () => {
    const [isa, area] = stemFields('EQP');
    expect(cleanStem(isa!, 'xc-v9z')).toBe('XCV');
    expect(cleanStem(area!, 'a1b2c3')).toBe('12');
    expect(stemOf(stemFields('EQP'), { isa: 'XCV', sub: '02', area: '01' })).toBe('XCV0102');
    // Until every part is there, "Proponi" stays off.
    expect(stemValid('EQP', stemOf(stemFields('EQP'), { isa: 'XCV', area: '01' }))).toBe(false);
  });

  it('starts a child one level down, where its parent is allowed', () => {
    const subLocation = assetNode(9, 'LOC', 'LO#SUB001', 'FL#STB001.SUB001', 1, 1);
    const plant = [...PLANT, subLocation];
    expect(plant.map(childType)).toEqual([
      'PRO',
      'ARE',
      'LIN',
      'EQP',
      'EQP',
      'ARE',
      'PRO',
      'VEI',
      'LOC',
    ]);
    for (const parent of plant) {
      expect(allowedParents(childType(parent), plant, null)).toContain(parent);
    }
  });

  it('labels a type with its prefix and pattern', () => {
    expect(typeOptionLabel(['EQP', 'Equipment', 'EQ'])).toBe('EQP — Equipment (EQ#YYYZZNNCC)');
    expect(typeOptionLabel(['VEI', 'Veicolo', 'VE'])).toBe('VEI — Veicolo (VE#…)');
  });

  it.each([
    ['PRO', null, ['LO#STB001', 'LO#PDV001']],
    ['ARE', null, ['PR#V101', 'PR#M101']],
    ['EQP', null, ['LI#L002', 'EQ#XCV010101']],
    ['VEI', null, ['VE#0001']],
    ['LOC', null, ['LO#STB001', 'LO#PDV001']],
    // Neither itself nor its own branch.
    ['LOC', 1, ['LO#PDV001']],
    ['EQP', 4, []],
  ])('a %s (editing %s) may hang from %j', (type, edited, expected) => {
    expect(allowedParents(type, PLANT, edited).map((n) => n.code_text)).toEqual(expected);
  });

  it.each([
    ['LOC', null, 'LO#STB001', 'FL#STB001'],
    ['PRO', 'LO#STB001', 'PR#', 'FL#STB001.…'],
    ['LIN', 'AR#P101', 'LI#L003', 'FL#STB001.V101.P101.L003'],
    ['PRO', null, 'PR#V102', 'FL#….V102'],
  ])('the %s path under %s with code %s is %s', (type, parent, code, path) => {
    expect(functionalPath(type, parent ? byCode(parent) : null, code)).toBe(path);
  });

  it('sends the cost centre only for a top-level asset that is not a location', () => {
    const code = { code_id: 'LO#STB001', description: 'Stabilimento' };
    expect(assetBody(code, 'LOC', null, 5)).toEqual({
      code,
      type: 'LOC',
      cost_centre_parent_id: null,
      parent_id: null,
    });
    expect(assetBody({ id: 9 }, 'EQP', 4, 5).cost_centre_parent_id).toBeNull();
    expect(assetBody({ id: 9 }, 'VEI', null, 5).cost_centre_parent_id).toBe(5);
    expect(locationCostCentre('LO#STB001')).toBe('CC#STB001');
    expect(locationCostCentre('LO#')).toBe('CC#… (dal codice della location)');
  });
});
