-- One default printer per company: keep the oldest of several, then let the database hold the rule.
UPDATE printing_printer SET is_default = FALSE
WHERE is_default = TRUE
  AND id <> (SELECT MIN(p.id) FROM printing_printer p WHERE p.company_id = printing_printer.company_id AND p.is_default = TRUE);
CREATE UNIQUE INDEX printing_printer_one_default ON printing_printer (company_id) WHERE is_default = TRUE;
