import { useLoad } from '../core/load';
import { LookupTable } from '../core/lookup/LookupTable';
import { TabbedScreen, useScreenTabs, type ScreenTab } from '../core/TabbedScreen';
import { printingApi } from './api';
import { Jobs } from './Jobs';
import { printersLookup } from './printers';
import { TemplateEditor } from './TemplateEditor';

const TABS: readonly ScreenTab[] = [
  { id: 'printers', label: 'Stampanti' },
  { id: 'templates', label: 'Modelli etichetta', permission: 'printing.labeltemplate.read' },
  { id: 'jobs', label: 'Lavori', permission: 'printing.job.read' },
];

/** "Stampanti": the registered printers, the label templates and the print log. */
export function Printing() {
  const { tabs, current, choose } = useScreenTabs(TABS);
  const tabId = current?.id;
  // Every tab change reads both again: templates made in one tab are offered in the other.
  const choices = useLoad(`printing/choices#${tabId}`, printingApi.choices).data ?? null;
  const templates = useLoad(`printing/templates#${tabId}`, printingApi.templates).data ?? [];

  let view = null;
  if (tabId === 'jobs') view = <Jobs />;
  // The printer form and the template editor are made of the choices: without them, nothing.
  else if (tabId === 'templates' && choices) view = <TemplateEditor choices={choices} />;
  else if (tabId === 'printers' && choices)
    view = <LookupTable description={printersLookup(choices, templates)} />;

  return (
    <TabbedScreen title="Stampanti" tabs={tabs} current={current} onChoose={choose}>
      {view}
    </TabbedScreen>
  );
}
