// Printing from this terminal: the server renders and logs, the shell delivers. Every print is a
// job on the server, created before the bytes leave and completed with the outcome.
import { apiRequest } from '../api';
import { callNative, invokeNativeOr } from '../platform';
import { fetchAll } from '../records/paging';

export interface Printer {
  id: number;
  version?: number;
  nome: string;
  backend: string;
  mode: string;
  host: string;
  port: number;
  printer_name: string;
  label_width_dots: number;
  label_height_dots: number;
  darkness: number;
  speed: number;
  default_per_app: string;
  label_template_id: number | null;
  is_default: boolean;
  is_active: boolean;
}

export type PrintTarget =
  { kind: 'registered'; printer: Printer } | { kind: 'system'; name: string };

/** A CUPS queue of this terminal, as the shell lists them. */
interface SystemQueue {
  name: string;
  is_default: boolean;
}

/** What the server answers for a label: the printer program and where to deliver it. */
export interface LabelRender {
  payload: string;
  mode: string;
  host: string;
  port: number;
  timeout_s: number;
  queue_name: string;
}

interface PrintJob {
  id: number;
}

const LABEL_BACKENDS: readonly string[] = ['ZEBRA_ZPL', 'SATO_SBPL'];

export function isLabelPrinter(printer: Printer): boolean {
  return LABEL_BACKENDS.includes(printer.backend);
}

/** The registered printers that are in service, in the server's order. */
export function activePrinters(): Promise<Printer[]> {
  return fetchAll<Printer>('/printing/printers', { only_active: true });
}

/**
 * Where a PDF or a label can go: the registered printers of that kind and, for PDFs, the terminal's
 * own queues that no registered printer already stands for.
 */
export async function listPrintTargets(forLabels: boolean): Promise<PrintTarget[]> {
  const printers = await activePrinters().catch((): Printer[] => []);
  const targets: PrintTarget[] = printers
    .filter((p) => (forLabels ? isLabelPrinter(p) : p.backend === 'SYSTEM_PDF'))
    .map((printer) => ({ kind: 'registered', printer }));
  if (forLabels) return targets;

  const queues = await invokeNativeOr<SystemQueue[]>('list_system_printers', []);
  // A queue that feeds a label printer is no PDF target either.
  const registered = new Set(printers.map((p) => p.printer_name));
  for (const queue of Array.isArray(queues) ? queues : []) {
    if (!registered.has(queue.name)) targets.push({ kind: 'system', name: queue.name });
  }
  return targets;
}

export function printTargetLabel(target: PrintTarget): string {
  if (target.kind === 'system') return `${target.name} (terminale)`;
  return target.printer.is_default ? `${target.printer.nome} (predefinita)` : target.printer.nome;
}

function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

/**
 * Delivers through the shell and completes the job with the outcome. A failure, including one of
 * the success report, is reported as a failed job (best effort) and raised with the given prefix.
 */
async function deliver(job: PrintJob, send: () => Promise<string>, failPrefix: string) {
  try {
    const result = await send();
    await apiRequest('POST', `/printing/jobs/${job.id}/complete`, { ok: true, message: result });
    return result;
  } catch (failure) {
    const message = failureText(failure);
    await apiRequest('POST', `/printing/jobs/${job.id}/complete`, { ok: false, message }).catch(
      () => undefined,
    );
    throw new Error(`${failPrefix}${message}`, { cause: failure });
  }
}

function integers(bytes: Uint8Array): number[] {
  return Array.from(bytes);
}

/** Prints a PDF on a registered PDF printer or a queue of this terminal; returns what lp said. */
export async function printPdf(
  target: PrintTarget,
  pdf: Blob,
  title: string,
  sourceApp: string,
  sourceRef: string,
  copies = 1,
): Promise<string> {
  const registered = target.kind === 'registered' ? target.printer : null;
  // An empty queue name means the queue is called like the printer.
  const queue =
    target.kind === 'registered' ? target.printer.printer_name || target.printer.nome : target.name;
  const job = await apiRequest<PrintJob>('POST', '/printing/jobs', {
    printer_id: registered ? registered.id : null,
    printer_name: registered ? registered.nome : queue,
    kind: 'PDF',
    title,
    source_app: sourceApp,
    source_ref: sourceRef,
    copies,
  });
  return deliver(
    job,
    async () =>
      callNative<string>('print_pdf', {
        printerName: queue,
        pdf: integers(new Uint8Array(await pdf.arrayBuffer())),
        copies,
        title,
      }),
    'Stampa non riuscita: ',
  );
}

/** Prints a label rendered by the server for a record; returns what the shell said. */
export async function printLabel(
  printer: Printer,
  sourceKind: string,
  sourceId: number | null,
  data: Record<string, string>,
  title: string,
  copies = 1,
): Promise<string> {
  const label = await apiRequest<LabelRender>('POST', '/printing/labels/render', {
    printer_id: printer.id,
    source_kind: sourceKind,
    source_id: sourceId,
    data,
    copies,
  });
  const job = await apiRequest<PrintJob>('POST', '/printing/jobs', {
    printer_id: printer.id,
    kind: 'LABEL',
    title,
    source_app: sourceKind,
    source_ref: data.code ?? '',
    copies,
  });
  // The copies travel inside the payload: raw delivery has no count of its own.
  const payload = integers(new TextEncoder().encode(label.payload));
  return deliver(
    job,
    () =>
      label.mode === 'TCP'
        ? callNative<string>('send_raw_tcp', {
            host: label.host,
            port: label.port,
            payload,
            timeoutS: label.timeout_s,
          })
        : callNative<string>('send_raw_queue', { printerName: label.queue_name, payload }),
    'Stampa etichetta non riuscita: ',
  );
}
