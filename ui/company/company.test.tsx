import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubServer, type Route } from '../core/fetch-stub';
import { useSession } from '../core/session';
import { signInAs } from '../core/test-session';
import { MODULES } from '../modules';
import { fiscalBody, fiscalDraft, FiscalProfileForm } from '../registry/FiscalProfile';
import type { Branding, Company } from './api';
import { BrandingTab } from './BrandingTab';
import { fallbackLines, headerSavedText } from './branding';
import { CompanyDataTab } from './CompanyDataTab';
import { COMPANY_TAB_KEY, CompanyScreen } from './CompanyScreen';

const ok =
  (body: unknown): Route =>
  () => ({ status: 200, body });

const COMPANY = {
  id: 1,
  version: 4,
  company_name: 'Officine Rossi S.r.l.',
  company_vat: '01234567890',
  footer_text: '',
  company_city: 'Brescia',
} as unknown as Company;

const BRANDING: Branding = {
  header_text: 'Officine Rossi S.r.l.\nVia Roma 1',
  header_text_reports: '',
  header_text_spare: '',
  default_lines: ['Officine Rossi S.r.l.', 'Brescia'],
  custom_logo: false,
  version: 2,
};

beforeEach(() => localStorage.clear());
afterEach(() => vi.unstubAllGlobals());

describe('the company tabs', () => {
  it.each([
    [
      'sales settings only: the four settings tabs, the first one open whatever was stored',
      ['sales.settings.read'],
      'calcolatore',
      ['IVA predefinita', 'Metodi di pagamento', 'Termini di pagamento', 'Modelli di preventivo'],
      'IVA predefinita',
    ],
    [
      'company, calculator and documents: the stored tab opens again',
      ['users.company.read', 'sales.taxcalculator.read', 'documenti.documento.read'],
      'pdf',
      [
        'Dati azienda',
        'Intestazione e logo PDF',
        'Dati fiscali e camerali',
        'Calcolatore imposte',
        'Documenti',
      ],
      'Intestazione e logo PDF',
    ],
    [
      'company without the documents: no empty documents tab',
      ['users.company.read'],
      'documenti',
      ['Dati azienda', 'Intestazione e logo PDF', 'Dati fiscali e camerali'],
      'Dati azienda',
    ],
  ])('%s', async (_name, permissions, stored, tabs, open) => {
    signInAs(permissions);
    localStorage.setItem(COMPANY_TAB_KEY, stored);
    stubServer({
      'GET /sales/choices': () => new Promise(() => undefined),
      'GET /kuvo/company/branding': () => new Promise(() => undefined),
      'GET /kuvo/company/branding/logo': () => new Promise(() => undefined),
    });
    render(<CompanyScreen modules={MODULES} />);
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(tabs);
    expect(screen.getByRole('tab', { selected: true })).toHaveTextContent(open);
    expect(await screen.findByRole('tabpanel', { name: open })).toBeInTheDocument();
  });

  it('remembers the tab chosen', () => {
    signInAs(['sales.taxcalculator.read']);
    render(<CompanyScreen modules={MODULES} />);
    fireEvent.click(screen.getByRole('tab', { name: 'Calcolatore imposte' }));
    expect(localStorage.getItem(COMPANY_TAB_KEY)).toBe('calcolatore');
  });
});

describe('the company data', () => {
  it('saves the whole record, says so and refreshes the user for the header', async () => {
    signInAs(['users.company.read', 'users.company.update']);
    const server = stubServer({
      'GET /kuvo/company': ok(COMPANY),
      'PUT /kuvo/company': (body) => ({
        status: 200,
        body: { ...(body as Company), version: 5 },
      }),
      'GET /auth/me': ok({
        ...useSession.getState().user,
        company: { id: 1, company_name: 'Officine Bianchi' },
      }),
    });
    render(<CompanyDataTab />);
    fireEvent.change(await screen.findByLabelText('Ragione sociale'), {
      target: { value: 'Officine Bianchi' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Salva' }));
    expect(await screen.findByRole('status')).toHaveTextContent('Azienda salvata.');
    expect(server.routes('PUT /kuvo/company')[0]!.body).toEqual({
      ...COMPANY,
      company_name: 'Officine Bianchi',
    });
    await waitFor(() =>
      expect(useSession.getState().user?.company?.company_name).toBe('Officine Bianchi'),
    );
  });

  it('on a conflict shows the message and reloads the record', async () => {
    signInAs(['users.company.read', 'users.company.update']);
    let loads = 0;
    stubServer({
      'GET /kuvo/company': () => ({
        status: 200,
        body: ++loads === 1 ? COMPANY : { ...COMPANY, version: 5, company_name: 'Nuovo nome' },
      }),
      'PUT /kuvo/company': () => ({
        status: 409,
        body: { error: 'conflict', message: 'Record modificato da un altro utente.' },
      }),
    });
    render(<CompanyDataTab />);
    fireEvent.change(await screen.findByLabelText('Città'), { target: { value: 'Milano' } });
    fireEvent.click(screen.getByRole('button', { name: 'Salva' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Record modificato da un altro utente.',
    );
    await waitFor(() => expect(screen.getByLabelText('Ragione sociale')).toHaveValue('Nuovo nome'));
    expect(screen.getByLabelText('Città')).toHaveValue('Brescia');
  });

  it('is read-only without the right to change it', async () => {
    signInAs(['users.company.read']);
    stubServer({ 'GET /kuvo/company': ok(COMPANY) });
    render(<CompanyDataTab />);
    expect(await screen.findByLabelText('Ragione sociale')).toBeDisabled();
    expect(screen.queryByRole('button', { name: 'Salva' })).toBeNull();
  });
});

describe('the PDF header', () => {
  const noFiscal = { ...BRANDING, header_text: '  ' };
  it.each([
    ['fiscal', BRANDING, ['Officine Rossi S.r.l.', 'Brescia']],
    ['reports', BRANDING, ['Officine Rossi S.r.l.', 'Via Roma 1']],
    ['spare', BRANDING, ['Officine Rossi S.r.l.', 'Via Roma 1']],
    ['reports', noFiscal, ['Officine Rossi S.r.l.', 'Brescia']],
  ] as const)('an empty %s header falls back on %j', (kind, branding, lines) => {
    expect(fallbackLines(branding, kind)).toEqual(lines);
  });

  it.each([
    ['fiscal', 'Riga', 'Intestazione salvata.'],
    ['fiscal', ' ', "Intestazione riportata ai dati dell'azienda."],
    ['spare', '', 'Intestazione riportata a quella dei documenti fiscali.'],
  ] as const)('saving %s %j says %j', (kind, text, said) => {
    expect(headerSavedText(kind, text)).toBe(said);
  });

  function renderBranding() {
    signInAs(['users.company.read', 'users.company.update']);
    const server = stubServer({
      'GET /kuvo/company/branding': ok(BRANDING),
      'GET /kuvo/company/branding/logo': ok('png'),
      'PUT /kuvo/company/branding/logo': ok({ ...BRANDING, custom_logo: true, version: 3 }),
    });
    render(<BrandingTab />);
    return server;
  }
  const choose = (size: number) =>
    fireEvent.change(screen.getByLabelText('Carica logo…'), {
      target: { files: [new File([new Uint8Array(size)], 'logo.png', { type: 'image/png' })] },
    });

  it('refuses a logo over 3 MB without asking the server', async () => {
    const server = renderBranding();
    await screen.findByText('Logo predefinito di Keldra.');
    choose(3 * 1024 * 1024 + 1);
    expect(await screen.findByRole('alert')).toHaveTextContent('Il logo supera 3 MB.');
    expect(server.routes('PUT /kuvo/company/branding/logo')).toHaveLength(0);
  });

  it('uploads a logo of exactly 3 MB as Base64, and the new logo discards the drafts', async () => {
    const server = renderBranding();
    fireEvent.click(await screen.findByRole('button', { name: '2 · Workorder e magazzino' }));
    fireEvent.change(screen.getByLabelText('2 · Workorder e magazzino'), {
      target: { value: 'Reparto manutenzione' },
    });
    expect(screen.getByRole('button', { name: '2 · Workorder e magazzino *' })).toBeVisible();

    choose(3 * 1024 * 1024);
    expect(await screen.findByRole('status')).toHaveTextContent('Logo caricato.');
    const sent = server.routes('PUT /kuvo/company/branding/logo')[0]!.body as {
      data_base64: string;
    };
    expect(atob(sent.data_base64)).toHaveLength(3 * 1024 * 1024);
    expect(screen.getByText("Logo dell'azienda.")).toBeVisible();
    expect(screen.getByLabelText('2 · Workorder e magazzino')).toHaveValue('');
    expect(screen.getByRole('button', { name: '2 · Workorder e magazzino' })).toBeVisible();
    // The logo is fetched again after the change.
    expect(server.routes('GET /kuvo/company/branding/logo')).toHaveLength(2);
    expect(
      within(screen.getByTestId('header-preview')).getByText('Via Roma 1'),
    ).toBeInTheDocument();
  });
});

it.each([
  ['an empty date and no VAT period', { chamber_registration_date: '', vat_period: '' }, null, ''],
  [
    'a date and a quarterly period',
    { chamber_registration_date: '2019-05-02', vat_period: 'QUARTERLY' },
    '2019-05-02',
    'QUARTERLY',
  ],
])('the fiscal profile sent with %s', (_name, edited, date, period) => {
  const body = fiscalBody({ ...fiscalDraft({}), ...edited }, 7);
  expect(body).toMatchObject({
    chamber_registration_date: date,
    vat_period: period,
    version: 7,
    withholding_tax: false,
  });
});

it('the fiscal profile form reloads on a conflict, and is read-only without the right', async () => {
  signInAs(['users.company.read', 'users.company.update']);
  let loads = 0;
  const server = stubServer({
    'GET /asset/resources/5/fiscal-profile': () => ({
      status: 200,
      body: { ...fiscalDraft({}), legal_form: ++loads === 1 ? 'S.r.l.' : 'S.p.A.', version: loads },
    }),
    'PUT /asset/resources/5/fiscal-profile': () => ({
      status: 409,
      body: { error: 'conflict', message: 'Profilo modificato da un altro utente.' },
    }),
  });
  const { unmount } = render(
    <FiscalProfileForm path="/asset/resources/5/fiscal-profile" canEdit />,
  );
  fireEvent.change(await screen.findByLabelText('Data iscrizione'), {
    target: { value: '2019-05-02' },
  });
  fireEvent.click(screen.getByRole('button', { name: 'Salva profilo fiscale' }));
  expect(await screen.findByRole('alert')).toHaveTextContent(
    'Profilo modificato da un altro utente.',
  );
  expect(server.routes('PUT /asset/resources/5/fiscal-profile')[0]!.body).toMatchObject({
    chamber_registration_date: '2019-05-02',
    version: 1,
  });
  await waitFor(() => expect(screen.getByLabelText('Forma giuridica')).toHaveValue('S.p.A.'));
  expect(screen.getByLabelText('Data iscrizione')).toHaveValue('');
  unmount();

  render(<FiscalProfileForm path="/asset/resources/5/fiscal-profile" canEdit={false} />);
  expect(await screen.findByLabelText('Forma giuridica')).toBeDisabled();
  expect(screen.queryByRole('button', { name: 'Salva profilo fiscale' })).toBeNull();
});
