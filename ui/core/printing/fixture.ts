// Test fixture: a registered printer, a PDF printer on its own queue unless told otherwise.
import type { Printer } from './print';

export function printer(id: number, nome: string, extra: Partial<Printer> = {}): Printer {
  return {
    id,
    nome,
    backend: 'SYSTEM_PDF',
    mode: 'QUEUE',
    host: '',
    port: 9100,
    printer_name: '',
    label_width_dots: 480,
    label_height_dots: 480,
    darkness: 3,
    speed: 2,
    default_per_app: '',
    label_template_id: null,
    is_default: false,
    is_active: true,
    ...extra,
  };
}
