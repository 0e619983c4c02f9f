import { fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setLang } from '../lang';
import { signInAs } from '../test-session';
import {
  addDays,
  documentFileName,
  fillParty,
  lineBody,
  newLine,
  statusActionLabel,
  type DocumentKind,
  type DocumentLine,
  type LineForm,
} from './kind';
import { LineEditor, type ItemHit } from './LineEditor';
import { statusBody } from './status';
import { StatusButtons } from './StatusButtons';
import { TotalsBox } from './TotalsBox';

const KIND = { id: 'order', reopenFrom: 'COMPLETED' } as DocumentKind;
const PLAIN = { id: 'quote' } as DocumentKind;

const TYPES = [
  ['MANUAL', 'Manuale'],
  ['DESCRIPTION', 'Descrizione'],
  ['COMPONENT', 'Componente'],
] as const;
const RATES = [
  ['22', 'Ordinaria'],
  ['10', 'Ridotta'],
] as const;

describe('document rules', () => {
  it.each([
    [KIND, 'COMPLETED', 'IN_PROGRESS', 'Riapri'],
    [KIND, 'CONFIRMED', 'IN_PROGRESS', 'In lavorazione'],
    [PLAIN, 'COMPLETED', 'IN_PROGRESS', 'In lavorazione'],
    [PLAIN, 'DRAFT', 'SENT', 'Segna inviato'],
    [PLAIN, 'DRAFT', 'ON_HOLD', 'ON_HOLD'],
    [PLAIN, 'DRAFT', 'constructor', 'constructor'],
  ])('labels the move of a %s from %s to %s as "%s"', (kind, from, to, label) => {
    expect(statusActionLabel(kind, from, to)).toBe(label);
  });

  it.each([
    ['12345678901', '12345678901', '12345678901'],
    ['RSSMRA80A01H501U', '', 'RSSMRA80A01H501U'],
    ['  AB123  ', 'AB123', 'AB123'],
  ])('reads the tax id %j as VAT %j and fiscal code %j', (taxId, vat, fiscal) => {
    const s = fillParty('customer', { id: 4, name: 'Rossi', cf_piva: taxId });
    expect([s.customer_vat, s.customer_fiscal_code]).toEqual([vat, fiscal]);
  });

  it('fills the whole snapshot: Italy without a country, the mobile without a phone', () => {
    const s = fillParty('customer', {
      id: 4,
      name: 'Officine',
      lastname: ' Rossi ',
      mobile: '333',
      street: 'Via Po',
    });
    expect(s).toMatchObject({
      customer_resource_id: 4,
      customer_name: 'Officine  Rossi',
      customer_country: 'IT',
      customer_phone: '333',
      customer_street: 'Via Po',
      customer_address: '',
      customer_pec: '',
    });
  });

  it('sends empty identifiers, sequence and rate as null, decimals read, the rest as typed', () => {
    const body = lineBody({
      ...newLine(null),
      vat_rate: '',
      sequence: '3',
      item_id: '12',
      quantity: '2,5',
      unit_price: '1.234,5',
    });
    expect(body).toMatchObject({
      vat_rate: null,
      sequence: 3,
      item_id: 12,
      price_list_item_id: null,
      workorder_component_id: null,
      quantity: '2.5',
      unit_price: '1234.5',
      discount_value: '0',
    });
    expect(() => lineBody({ ...newLine(null), unit_price: '4,2,0' })).toThrow(/^Prezzo:/);
    expect(newLine(undefined).vat_rate).toBe('22');
    expect(newLine('10').vat_rate).toBe('10');
  });

  it('counts validity days on the UTC calendar, from today when the date is empty', () => {
    const now = new Date('2026-12-31T23:30:00Z');
    expect(addDays('2026-01-31', 30, now)).toBe('2026-03-02');
    expect(addDays('', 30, now)).toBe('2027-01-30');
  });

  it('turns every slash of a number into a hyphen for its file name', () => {
    expect(documentFileName('QT-2026/0004/R2', '.pdf')).toBe('QT-2026-0004-R2.pdf');
  });

  it('asks before a cancellation and stops when declined', async () => {
    const no = { confirm: vi.fn(async () => false), text: vi.fn(), pick: vi.fn() };
    expect(await statusBody('CANCELLED', no)).toBeNull();
    expect(await statusBody('SENT', no)).toEqual({});
    expect(no.confirm).toHaveBeenCalledTimes(1);
  });
});

describe('totals and status buttons', () => {
  it('shows the taxable as the subtotal, else the total', () => {
    const { container, rerender } = render(
      <TotalsBox
        header={{ subtotal: '100', total: '999', vat_amount: '22', total_with_vat: '122' }}
      />,
    );
    const box = container.querySelector('dl')!;
    expect(box).toHaveTextContent(
      /Imponibile\s*100,00\s*€\s*IVA\s*22,00\s*€\s*Totale\s*122,00\s*€/,
    );
    rerender(<TotalsBox header={{ total: '80', vat_amount: '0', total_with_vat: '80' }} />);
    expect(box).toHaveTextContent(/Imponibile\s*80,00\s*€/);
  });

  it('offers one button per allowed status, dangerous for cancel and reject', () => {
    const choose = vi.fn();
    render(
      <StatusButtons
        kind={KIND}
        status="COMPLETED"
        allowed={['IN_PROGRESS', 'CANCELLED', 'REJECTED']}
        onChoose={choose}
      />,
    );
    const buttons = screen.getAllByRole('button');
    expect(buttons.map((b) => [b.textContent, b.className])).toEqual([
      ['Riapri', 'btn btn--primary'],
      ['Annulla', 'btn btn--danger'],
      ['Rifiuta', 'btn btn--danger'],
    ]);
    fireEvent.click(buttons[0]!);
    expect(choose).toHaveBeenCalledWith('IN_PROGRESS', 'Riapri');
  });
});

const LINES: DocumentLine[] = [
  {
    id: 1,
    version: 2,
    sequence: 1,
    line_type: 'MANUAL',
    description: 'Pompa',
    quantity: '2',
    unit_price: '50',
    discount_type: 'PERCENTAGE',
    discount_value: '10',
    vat_rate: '4.5',
    line_total: '90',
    item_internal_code: 'P-1',
  },
  { id: 2, version: 1, sequence: 2, line_type: 'DESCRIPTION', description: 'Nota di consegna' },
];

describe('line editor', () => {
  beforeEach(() => {
    signInAs([]);
  });

  function editor(overrides: Partial<Parameters<typeof LineEditor>[0]> = {}) {
    const onSave = vi.fn(async () => undefined);
    const onRemove = vi.fn();
    const hits: ItemHit[] = [];
    const view = render(
      <LineEditor
        lines={LINES}
        editable
        lineTypes={TYPES}
        vatRates={RATES}
        defaultVat="10"
        search={{ label: 'Cerca in listino', sources: [async () => hits] }}
        onSave={onSave}
        onRemove={onRemove}
        {...overrides}
      />,
    );
    return { ...view, onSave, onRemove, hits };
  }

  it('draws figures for priced lines and one empty cell for a text line', () => {
    editor({ editable: false });
    const [, priced, text] = screen.getAllByRole('row');
    expect(
      within(priced!)
        .getAllByRole('cell')
        .map((c) => c.textContent?.replace(/\s/g, ' ')),
    ).toEqual(['1', 'Manuale', 'PompaP-1', '2', '50,00 €', '10%', '4,5', '90,00 €']);
    expect(within(text!).getAllByRole('cell')).toHaveLength(4);
    expect(screen.queryByRole('form')).toBeNull();
  });

  it('adds a line with the default rate, and a text line without figures', async () => {
    const { onSave } = editor();
    const form = screen.getByRole('form', { name: 'Nuova riga' });
    const add = within(form).getByRole('button', { name: 'Aggiungi' });
    expect(add).toBeDisabled();
    fireEvent.change(within(form).getByLabelText('Descrizione *'), { target: { value: 'Posa' } });
    fireEvent.change(within(form).getByLabelText('Q.tà'), { target: { value: '3' } });
    fireEvent.click(add);
    await vi.waitFor(() => expect(onSave).toHaveBeenCalledTimes(1));
    expect(onSave).toHaveBeenCalledWith(
      null,
      expect.objectContaining({ description: 'Posa', quantity: '3', vat_rate: '10' }),
    );

    // The form is back to its defaults; a text line shows no figures.
    await vi.waitFor(() => expect(within(form).getByLabelText('Descrizione *')).toHaveValue(''));
    fireEvent.change(within(form).getByLabelText('Tipo'), { target: { value: 'DESCRIPTION' } });
    expect(within(form).queryByLabelText('Q.tà')).toBeNull();
    expect(within(form).queryByLabelText('IVA')).toBeNull();
  });

  it('edits a line whose rate is not among the choices without losing it', async () => {
    const { onSave } = editor();
    fireEvent.click(screen.getByRole('button', { name: 'Modifica riga Pompa' }));
    const form = screen.getByRole('form', { name: 'Modifica riga' });
    const rate = within(form).getByLabelText('IVA');
    expect(rate).toHaveValue('4.5');
    expect(within(rate).getByRole('option', { name: '4.5%' })).toBeInTheDocument();
    fireEvent.click(within(form).getByRole('button', { name: 'Salva' }));
    await vi.waitFor(() =>
      expect(onSave).toHaveBeenCalledWith(
        LINES[0],
        expect.objectContaining({ vat_rate: '4.5', discount_value: '10' }),
      ),
    );
  });

  it('applies the item found to the line and clears the search', async () => {
    const { hits } = editor();
    hits.push({
      key: 'p1',
      label: 'Listino · L1 Manodopera',
      apply: (f) => ({ ...f, description: 'Manodopera', unit_price: '40' }),
    });
    const search = screen.getByLabelText('Cerca in listino');
    fireEvent.change(search, { target: { value: 'mano' } });
    const results = screen.getByLabelText('Risultati della ricerca');
    await within(results).findByRole('option', { name: 'Listino · L1 Manodopera' });
    fireEvent.change(results, { target: { value: 'p1' } });
    const form = screen.getByRole('form', { name: 'Nuova riga' });
    expect(within(form).getByLabelText('Descrizione *')).toHaveValue('Manodopera');
    expect(within(form).getByLabelText('Prezzo')).toHaveValue('40');
    expect(search).toHaveValue('');
  });

  it('removes a line at once', () => {
    const { onRemove } = editor();
    fireEvent.click(screen.getByRole('button', { name: 'Elimina riga Nota di consegna' }));
    expect(onRemove).toHaveBeenCalledWith(LINES[1]);
  });

  it("takes a kind's own shape: unit, empty default rate, needed-by date, received in green", async () => {
    const body = vi.fn((form: LineForm) => ({ ...form }));
    const { onSave } = editor({
      lines: [{ ...LINES[0]!, quantity: '2', quantity_received: '2', unit_of_measure: 'KG' }],
      shape: {
        newLine: () => ({ ...newLine(null), vat_rate: '', unit_of_measure: 'PZ', needed_by: '' }),
        body,
        units: [
          ['PZ', 'Pezzi'],
          ['KG', 'Chilogrammi'],
        ],
        neededBy: true,
        received: true,
        pricePlaceholder: 'costo art.',
        defaultRate: 'default',
      },
    });
    const [heads] = screen.getAllByRole('row');
    expect(
      within(heads!)
        .getAllByRole('columnheader')
        .map((h) => h.textContent),
    ).toEqual([
      '#',
      'Tipo',
      'Descrizione',
      'Q.tà',
      'Ricevuta',
      'UM',
      'Prezzo',
      'Sconto',
      'IVA %',
      'Totale',
      'Entro',
      '',
    ]);
    expect(screen.getByRole('cell', { name: 'KG' })).toBeInTheDocument();
    expect(screen.getAllByRole('cell', { name: '2' })[1]).toHaveClass('text-ok');

    const form = screen.getByRole('form', { name: 'Nuova riga' });
    expect(within(form).getByLabelText('Prezzo')).toHaveAttribute('placeholder', 'costo art.');
    expect(within(form).getByLabelText('IVA')).toHaveValue('');
    fireEvent.change(within(form).getByLabelText('Descrizione *'), { target: { value: 'Olio' } });
    fireEvent.change(within(form).getByLabelText('UM'), { target: { value: 'KG' } });
    fireEvent.change(within(form).getByLabelText('Entro'), { target: { value: '2026-03-01' } });
    fireEvent.click(within(form).getByRole('button', { name: 'Aggiungi' }));
    await vi.waitFor(() => expect(onSave).toHaveBeenCalledTimes(1));
    expect(body).toHaveBeenCalledWith(
      expect.objectContaining({ unit_of_measure: 'KG', needed_by: '2026-03-01', vat_rate: '' }),
    );
  });

  it('speaks English in English mode: buttons, form, headings and the server labels it knows', () => {
    setLang('en');
    try {
      render(
        <StatusButtons
          kind={KIND}
          status="COMPLETED"
          allowed={['IN_PROGRESS', 'SENT']}
          onChoose={vi.fn()}
        />,
      );
      expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual([
        'Reopen',
        'Mark as sent',
      ]);
      // "Voce speciale" has no phrase: a label the dictionary does not know shows as it comes.
      editor({ lineTypes: [...TYPES, ['SPECIAL', 'Voce speciale']] });
      const form = screen.getByRole('form', { name: 'New line' });
      const type = within(form).getByLabelText('Type');
      expect(
        within(type)
          .getAllByRole('option')
          .map((o) => o.textContent),
      ).toEqual(['Manual', 'Description', 'Component', 'Voce speciale']);
      for (const label of ['Description *', 'Qty', 'Price', 'Discount', 'VAT', 'Seq.'])
        expect(within(form).getByLabelText(label)).toBeInTheDocument();
      expect(within(form).getByRole('button', { name: 'Add' })).toBeInTheDocument();
      expect(screen.getAllByRole('columnheader').map((h) => h.textContent)).toContain('VAT %');
      expect(screen.getAllByText('Manual')[0]!.tagName).toBe('SPAN');
    } finally {
      setLang('it');
    }
  });
});
