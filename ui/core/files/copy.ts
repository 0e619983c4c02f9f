// What the table copy menu copies: the text of cells, rows, columns and tables as the user sees
// them, and the clipboard with its fallback.

const FIELDS = 'input, select, textarea';
const DROPPED = 'button, svg, script, style';

/** What a form field shows: the chosen option, a tick for a ticked box, or the value. */
function shownValue(field: Element): string {
  if (field instanceof HTMLSelectElement) return field.selectedOptions[0]?.text ?? '';
  if (field instanceof HTMLInputElement && (field.type === 'checkbox' || field.type === 'radio')) {
    return field.checked ? '✓' : '';
  }
  return (field as HTMLInputElement | HTMLTextAreaElement).value;
}

/** A cell's text: fields by their current value, no buttons or icons, white space collapsed. */
export function cellText(cell: Element): string {
  const copy = cell.cloneNode(true) as Element;
  // The copy's fields keep only their initial values; the live ones know what is shown now.
  const live = cell.querySelectorAll(FIELDS);
  copy.querySelectorAll(FIELDS).forEach((field, i) => {
    field.replaceWith(document.createTextNode(live[i] ? shownValue(live[i]) : ''));
  });
  copy.querySelectorAll(DROPPED).forEach((el) => el.remove());
  return (copy.textContent ?? '').replace(/\s+/g, ' ').trim();
}

export function rowText(row: HTMLTableRowElement): string {
  return Array.from(row.cells, cellText).join('\t');
}

/** The cells at the same position as `cell` in every row of its table (empty where missing). */
export function columnText(table: HTMLTableElement, cell: HTMLTableCellElement): string {
  const row = cell.parentElement as HTMLTableRowElement;
  const index = Array.prototype.indexOf.call(row.cells, cell);
  return Array.from(table.rows, (r) => {
    const at = r.cells[index];
    return at ? cellText(at) : '';
  }).join('\n');
}

export function tableText(table: HTMLTableElement): string {
  return Array.from(table.rows, rowText).join('\n');
}

function copyThroughSelection(text: string): boolean {
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  area.select();
  try {
    return document.execCommand('copy');
  } catch {
    return false;
  } finally {
    area.remove();
  }
}

/** Copies through the clipboard interface, or the old way when that is refused. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return copyThroughSelection(text);
  }
}
