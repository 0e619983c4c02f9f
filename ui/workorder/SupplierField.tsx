// The supplier chooser of work-order components and operations and of the schedules' templates:
// the resources of the supplier type, loaded once per screen.
import { Field } from '../core/Field';
import { supplierName } from './rules';
import { useSuppliers } from './useSuppliers';

interface SupplierSelectProps {
  id?: string;
  value: string;
  onChange: (supplierId: string) => void;
  required?: boolean;
  /** The text of the choice of none. */
  empty?: string;
  /** Its name where no field label stands by it. */
  label?: string;
}

export function SupplierSelect({
  id,
  value,
  onChange,
  required,
  empty = '—',
  label,
}: SupplierSelectProps) {
  const suppliers = useSuppliers();
  return (
    <select
      id={id}
      className="input"
      aria-label={label}
      title={label}
      required={required}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    >
      <option value="">{empty}</option>
      {suppliers.map((s) => (
        <option key={s.id} value={String(s.id)}>
          {supplierName(s)}
        </option>
      ))}
    </select>
  );
}

/** A form's "Fornitore" field. */
export function SupplierField({
  id,
  label,
  span,
  hint,
  ...select
}: Omit<SupplierSelectProps, 'label' | 'empty'> & {
  id: string;
  label: string;
  span?: 1 | 2 | 3 | 4;
  hint: string;
}) {
  return (
    <Field label={label} htmlFor={id} span={span} hint={hint}>
      <SupplierSelect id={id} {...select} />
    </Field>
  );
}
