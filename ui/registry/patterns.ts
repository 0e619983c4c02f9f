// The rules of the asset form: code patterns and stems per type, allowed parents, the preview of
// the functional location and the body sent.
import type { AssetNode } from '../core/asset/node';
import type { AssetBody, CodeChoice, TypeEntry } from './api';

const FL_LEVELS = ['PRO', 'ARE', 'LIN'] as const;
export const isSegmentType = (type: string) => (FL_LEVELS as readonly string[]).includes(type);
export const isFunctionalType = (type: string) =>
  type === 'LOC' || type === 'EQP' || isSegmentType(type);

/** The short pattern of a type, as its option shows it. */
export function shortPattern(type: string): string {
  if (type === 'EQP') return 'YYYZZNNCC';
  if (type === 'LOC') return 'AAAXXX';
  if (isSegmentType(type)) return 'AXXX';
  return '…';
}

export function typeOptionLabel([code, label, prefix]: TypeEntry): string {
  return `${code} — ${label} (${prefix}#${shortPattern(code)})`;
}

/** The pattern explained under the code field. */
export function patternText(type: string, prefix: string): string {
  if (type === 'LOC') return 'LO#AAAXXX: tre lettere e tre cifre (es. LO#STB001).';
  if (isSegmentType(type))
    return `${prefix}#AXXX: una lettera e tre cifre (es. PR#V101 processo, AR#P101 area, LI#L002 linea).`;
  if (type === 'EQP')
    return 'EQ#YYYZZNNCC: tre lettere ISA (XCV, TI, TT…), area ZZ, sottocategoria NN, progressivo CC (es. EQ#XCV010101).';
  return `${prefix || 'XX'}#CODICE: lettere o numeri, senza _ - . (progressivo automatico a quattro cifre con Proponi).`;
}

export interface StemField {
  key: string;
  label: string;
  placeholder: string;
  length: number;
  digitsOnly?: boolean;
}

const EQP_STEMS: readonly StemField[] = [
  { key: 'isa', label: 'Sigla ISA', placeholder: 'XCV', length: 3 },
  { key: 'area', label: 'Area ZZ', placeholder: '01', length: 2, digitsOnly: true },
  { key: 'sub', label: 'Sottocat. NN', placeholder: '01', length: 2, digitsOnly: true },
];
const LOC_STEMS: readonly StemField[] = [
  { key: 'stem', label: 'Tre lettere', placeholder: 'STB', length: 3 },
];
const SEGMENT_STEMS: readonly StemField[] = [
  { key: 'stem', label: 'Lettera del segmento', placeholder: 'V / P / L', length: 1 },
];
export const GENERIC_STEMS: readonly StemField[] = [
  { key: 'stem', label: 'Radice (facoltativa)', placeholder: 'es. T', length: 12 },
];

export function stemFields(type: string): readonly StemField[] {
  if (type === 'EQP') return EQP_STEMS;
  if (type === 'LOC') return LOC_STEMS;
  if (isSegmentType(type)) return SEGMENT_STEMS;
  return GENERIC_STEMS;
}

/** What a stem field keeps of what is typed. */
export function cleanStem(field: StemField, text: string): string {
  const upper = text.toUpperCase();
  const kept = field.digitsOnly ? upper.replace(/[^0-9]/g, '') : upper.replace(/[^A-Z0-9]/g, '');
  return kept.slice(0, field.length);
}

/** The stem sent to "Proponi": the fields joined in order. */
export function stemOf(fields: readonly StemField[], values: Readonly<Record<string, string>>) {
  return fields.map((f) => values[f.key] ?? '').join('');
}

/** Whether "Proponi" may ask for this stem. */
export function stemValid(type: string, stem: string): boolean {
  if (type === 'EQP') return /^[A-Z]{3}[0-9]{4}$/.test(stem);
  if (type === 'LOC') return /^[A-Z]{3}$/.test(stem);
  if (isSegmentType(type)) return /^[A-Z]$/.test(stem);
  return /^[A-Z0-9]*$/.test(stem);
}

/** The type a new child starts with: the next level down, so that its parent is a valid one. */
export function childType(parent: AssetNode): string {
  switch (parent.asset.type) {
    case 'LOC':
      // Processes hang from top-level locations only.
      return parent.depth === 0 ? 'PRO' : 'LOC';
    case 'PRO':
      return 'ARE';
    case 'ARE':
      return 'LIN';
    case 'LIN':
      return 'EQP';
    default:
      return parent.asset.type;
  }
}

export function parentRequired(type: string): boolean {
  return type === 'EQP' || isSegmentType(type);
}

export function parentRule(type: string): string {
  switch (type) {
    case 'PRO':
      return '(location, obbligatoria)';
    case 'ARE':
      return '(processo, obbligatorio)';
    case 'LIN':
      return '(area, obbligatoria)';
    case 'EQP':
      return '(linea o altro equipment, obbligatorio)';
    default:
      return '(stesso tipo)';
  }
}

function parentFits(type: string, node: AssetNode): boolean {
  const t = node.asset.type;
  switch (type) {
    case 'PRO':
      return t === 'LOC' && node.depth === 0;
    case 'ARE':
      return t === 'PRO';
    case 'LIN':
      return t === 'ARE';
    case 'EQP':
      return t === 'LIN' || (t === 'EQP' && node.full_code.startsWith('FL#'));
    default:
      return t === type;
  }
}

/**
 * The nodes that may be the parent of an asset of this type. An edited asset can hang neither from
 * itself nor from anything below it, which would cut its branch off the tree.
 */
export function allowedParents(
  type: string,
  nodes: readonly AssetNode[],
  editedId: number | null,
): AssetNode[] {
  const out: AssetNode[] = [];
  let branchDepth = -1;
  for (const node of nodes) {
    if (branchDepth >= 0 && node.depth > branchDepth) continue;
    branchDepth = -1;
    if (node.asset.id === editedId) {
      branchDepth = node.depth;
      continue;
    }
    if (parentFits(type, node)) out.push(node);
  }
  return out;
}

/** The part of a code after "#". */
export function codePart(code: string): string {
  const hash = code.indexOf('#');
  return hash < 0 ? '' : code.slice(hash + 1);
}

export function levelHint(type: string, parent: AssetNode | null): string | null {
  if (type === 'PRO') return 'Processo (sotto la location)';
  if (type === 'ARE') return 'Area (sotto il processo)';
  if (type === 'LIN') return "Linea (sotto l'area)";
  if (type === 'EQP')
    return parent?.asset.type === 'EQP' ? 'Sotto-apparecchiatura' : 'Apparecchiatura sulla linea';
  return null;
}

/** Where the new asset will stand in the functional location. */
export function functionalPath(type: string, parent: AssetNode | null, code: string): string {
  const part = codePart(code) || '…';
  // A top-level location is the root of its own path.
  if (!parent && type === 'LOC') return `FL#${part}`;
  const base = !parent
    ? 'FL#…'
    : parent.asset.type === 'LOC'
      ? `FL#${codePart(parent.code_text)}`
      : parent.full_code;
  return `${base}.${part}`;
}

/** The cost centre a top-level location makes for itself. */
export function locationCostCentre(code: string): string {
  const part = codePart(code);
  return part ? `CC#${part}` : 'CC#… (dal codice della location)';
}

/** A top-level location makes its own cost centre; under a parent the server derives it. */
export function ownsCostCentreChoice(type: string, parentId: number | null): boolean {
  return parentId === null && type !== 'LOC';
}

export function assetBody(
  code: CodeChoice,
  type: string,
  parentId: number | null,
  costCentreId: number | null,
): AssetBody {
  return {
    code,
    type,
    cost_centre_parent_id: parentId !== null || type === 'LOC' ? null : costCentreId,
    parent_id: parentId,
  };
}
