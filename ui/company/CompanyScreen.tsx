import { Suspense, type ComponentType } from 'react';
import { DocumentsSection } from '../core/documents/DocumentsSection';
import { useTranslate } from '../core/lang';
import { contributedTabs, type ScreenProps } from '../core/module';
import { useSession } from '../core/session';
import { TabbedScreen, useScreenTabs, type ScreenTab } from '../core/TabbedScreen';
import { FiscalProfileForm } from '../registry/FiscalProfile';
import { BrandingTab } from './BrandingTab';
import { CompanyDataTab } from './CompanyDataTab';
import { useCanEditCompany } from './rights';
import './company.css';

interface Tab extends ScreenTab {
  view: ComponentType;
}

function CompanyFiscalTab() {
  return <FiscalProfileForm path="/asset/company-fiscal-profile" canEdit={useCanEditCompany()} />;
}

function CompanyDocumentsTab() {
  const t = useTranslate();
  const company = useSession((s) => s.user?.company?.id);
  if (company === undefined) return <p className="text-muted">{t('Caricamento…')}</p>;
  return (
    <DocumentsSection
      heading={t("Documenti dell'azienda (DURC, visura camerale, certificati)")}
      entityType="company"
      entityId={company}
    />
  );
}

const OWN_TABS: readonly Tab[] = [
  { id: 'dati', label: 'Dati azienda', permission: 'users.company.read', view: CompanyDataTab },
  {
    id: 'pdf',
    label: 'Intestazione e logo PDF',
    permission: 'users.company.read',
    view: BrandingTab,
  },
  {
    id: 'fiscale',
    label: 'Dati fiscali e camerali',
    permission: 'users.company.read',
    view: CompanyFiscalTab,
  },
];

// After the tabs other modules add, as the screen lists them; only for those who read documents
// (the archive's section shows nothing to the others).
const DOCUMENTS_TAB: Tab = {
  id: 'documenti',
  label: 'Documenti',
  permission: 'documenti.documento.read',
  view: CompanyDocumentsTab,
};

export const COMPANY_TAB_KEY = 'keldra.company-tab';

/**
 * "Azienda": the company's own tabs, those other modules add to this screen (the sales
 * settings), then the company's documents. The open tab is remembered across sessions.
 */
export function CompanyScreen({ modules }: ScreenProps) {
  const t = useTranslate();
  const all: readonly Tab[] = [...OWN_TABS, ...contributedTabs(modules, 'company'), DOCUMENTS_TAB];
  const { tabs, current, choose } = useScreenTabs(all, COMPANY_TAB_KEY);
  return (
    <TabbedScreen title="Azienda" tabs={tabs} current={current} onChoose={choose}>
      {/* A contributed tab loads on first use; the tabs stay while it does. */}
      <Suspense fallback={<p className="text-muted">{t('Caricamento…')}</p>}>
        {current && <current.view key={current.id} />}
      </Suspense>
    </TabbedScreen>
  );
}
