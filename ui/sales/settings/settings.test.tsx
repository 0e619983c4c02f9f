import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { stubServer, type Route } from '../../core/fetch-stub';
import { useLang } from '../../core/lang';
import { signInAs } from '../../core/test-session';
import type { SalesChoices } from './api';
import { taxResultText } from './calculator';
import { PAYMENT_TERMS, paymentMethodsLookup, QUOTE_TEMPLATES } from './lookups';
import { PaymentMethodsTab, TaxCalculatorTab } from './SalesSettings';

afterEach(() => {
  vi.unstubAllGlobals();
  useLang.setState({ lang: 'it' });
});

const ok =
  (body: unknown): Route =>
  () => ({ status: 200, body });

const CHOICES: SalesChoices = {
  vat_rates: [['22', '22%']],
  vat_regimes: [['STANDARD', 'Ordinario']],
  payment_method_types: [
    ['BONIFICO', 'Bonifico'],
    ['RIBA', 'Ri.Ba.'],
  ],
};

describe('the bodies of the sales tables', () => {
  const methods = paymentMethodsLookup(CHOICES.payment_method_types);
  it.each([
    [
      'a method whose active box was never shown is active',
      methods,
      { name: 'Bonifico', method_type: 'BONIFICO', is_default: true },
      { is_active: true, is_default: true },
    ],
    [
      'an unticked active box is sent as false',
      methods,
      { name: 'Bonifico', method_type: 'BONIFICO', is_active: false },
      { is_active: false, is_default: false },
    ],
    [
      'a term sends its days as a number and its boxes as booleans',
      PAYMENT_TERMS,
      { name: '30 gg DFFM', days: ' 30 ', end_of_month: true },
      { days: 30, end_of_month: true, is_default: false, is_active: true },
    ],
    [
      'a template is active unless unticked',
      QUOTE_TEMPLATES,
      { name: 'Manutenzione', notes: '**Nota**' },
      { is_active: true, notes: '**Nota**' },
    ],
  ])('%s', (_name, description, values, expected) => {
    expect(description.toBody!(values, null)).toMatchObject(expected);
  });
});

describe('the tax calculator', () => {
  it('shows euro amounts grouped in thousands, as every other amount', () => {
    expect(taxResultText({ net: '1000.5', vat: '220.11', gross: '1220.61' })).toBe(
      'Imponibile 1.000,50\u00a0€ · IVA 220,11\u00a0€ · Totale 1.220,61\u00a0€',
    );
  });

  it('posts the values as typed, and a failure keeps the last result', async () => {
    signInAs(['sales.taxcalculator.read']);
    let fail = false;
    const server = stubServer({
      'POST /sales/tax-calculator': () =>
        fail
          ? { status: 400, body: { error: 'invalid', message: 'Importo non valido.' } }
          : { status: 200, body: { net: '100.00', vat: '22.00', gross: '122.00' } },
    });
    render(<TaxCalculatorTab />);
    fireEvent.change(screen.getByLabelText('Importo'), { target: { value: '1.234,5' } });
    fireEvent.change(screen.getByLabelText("L'importo è"), { target: { value: 'GROSS' } });
    fireEvent.click(screen.getByRole('button', { name: 'Calcola' }));
    const result = 'Imponibile 100,00\u00a0€ · IVA 22,00\u00a0€ · Totale 122,00\u00a0€';
    expect((await screen.findByTestId('tax-result')).textContent).toBe(result);
    expect(server.calls[0]!.body).toEqual({ amount: '1234.5', vat_rate: '22', mode: 'GROSS' });

    // What cannot be read is said under its field and not sent.
    fireEvent.change(screen.getByLabelText('Importo'), { target: { value: '12x' } });
    fireEvent.click(screen.getByRole('button', { name: 'Calcola' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(/^Numero non leggibile/);
    expect(server.calls).toHaveLength(1);

    fail = true;
    fireEvent.change(screen.getByLabelText('Importo'), { target: { value: '12' } });
    fireEvent.click(screen.getByRole('button', { name: 'Calcola' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Importo non valido.');
    expect(screen.getByTestId('tax-result').textContent).toBe(result);
  });
});

it('a new payment method saved with "Attivo" untouched is sent active', async () => {
  signInAs(['sales.settings.read', 'sales.settings.create']);
  const server = stubServer({
    'GET /sales/choices': ok(CHOICES),
    'GET /sales/payment-methods': ok([]),
    'POST /sales/payment-methods': (body) => ({
      status: 201,
      body: { id: 1, version: 1, ...(body as object) },
    }),
  });
  render(<PaymentMethodsTab />);
  fireEvent.click(await screen.findByRole('button', { name: 'Nuovo' }));
  fireEvent.change(screen.getByLabelText('Nome *'), { target: { value: 'Bonifico BPM' } });
  fireEvent.change(screen.getByLabelText('Tipo *'), { target: { value: 'BONIFICO' } });
  fireEvent.change(screen.getByLabelText('IBAN'), {
    target: { value: 'IT60X0542811101000000123456' },
  });
  fireEvent.click(screen.getByRole('button', { name: 'Crea' }));
  await waitFor(() => expect(server.routes('POST /sales/payment-methods')).toHaveLength(1));
  expect(server.routes('POST /sales/payment-methods')[0]!.body).toEqual({
    name: 'Bonifico BPM',
    method_type: 'BONIFICO',
    bank_name: '',
    iban: 'IT60X0542811101000000123456',
    swift_bic: '',
    is_default: false,
    is_active: true,
  });
});
