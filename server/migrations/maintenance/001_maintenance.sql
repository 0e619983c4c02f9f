-- Maintenance: work requests, preventive schedules with their template lines, meters and their
-- readings, planning-board layouts and signed work reports. Asset columns are copies taken when
-- the record is written, as on work orders.
CREATE TABLE workorder_request (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  number TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'OPEN',
  workorder_type TEXT NOT NULL DEFAULT 'MAINTENANCE',
  priority TEXT NOT NULL DEFAULT 'MEDIUM',
  title TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  asset_location_id BIGINT NOT NULL REFERENCES asset_asset(id),
  asset_code TEXT NOT NULL DEFAULT '',
  asset_description TEXT NOT NULL DEFAULT '',
  asset_functional_location TEXT NOT NULL DEFAULT '',
  requested_by_id BIGINT REFERENCES asset_resource(id),
  requester_name TEXT NOT NULL DEFAULT '',
  created_by_id BIGINT,
  created_by_username TEXT NOT NULL DEFAULT '',
  decided_by_username TEXT NOT NULL DEFAULT '',
  decided_at TEXT,
  decision_notes TEXT NOT NULL DEFAULT '',
  workorder_id BIGINT REFERENCES workorder_workorder(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX workorder_request_number ON workorder_request (company_id, LOWER(number));
CREATE INDEX workorder_request_list ON workorder_request (company_id, created_at);
CREATE INDEX workorder_request_asset ON workorder_request (asset_location_id);
CREATE INDEX workorder_request_requested_by ON workorder_request (requested_by_id);
CREATE INDEX workorder_request_workorder ON workorder_request (workorder_id);

CREATE TABLE workorder_meter (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  asset_id BIGINT NOT NULL REFERENCES asset_asset(id),
  name TEXT NOT NULL,
  unit TEXT NOT NULL DEFAULT '',
  initial_value {{DECIMAL}} NOT NULL DEFAULT 0,
  current_value {{DECIMAL}} NOT NULL DEFAULT 0,
  current_at TEXT,
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX workorder_meter_asset ON workorder_meter (asset_id);

-- `schedule_bases`: for each schedule this reading moved on, the meter value it counted from
-- before ({"12": "1500"}), so that deleting a mistyped reading puts the count back.
CREATE TABLE workorder_meter_reading (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  meter_id BIGINT NOT NULL REFERENCES workorder_meter(id),
  read_at TEXT NOT NULL,
  value {{DECIMAL}} NOT NULL,
  is_reset BOOLEAN NOT NULL DEFAULT FALSE,
  notes TEXT NOT NULL DEFAULT '',
  recorded_by_name TEXT NOT NULL DEFAULT '',
  schedule_bases TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX workorder_meter_reading_meter ON workorder_meter_reading (meter_id, id);

CREATE TABLE workorder_schedule (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  trigger_kind TEXT NOT NULL DEFAULT 'TIME',
  frequency TEXT NOT NULL DEFAULT 'MONTHLY',
  start_date TEXT NOT NULL,
  meter_id BIGINT REFERENCES workorder_meter(id),
  meter_interval {{DECIMAL}} NOT NULL DEFAULT 0,
  meter_warning {{DECIMAL}} NOT NULL DEFAULT 0,
  meter_last_value {{DECIMAL}} NOT NULL DEFAULT 0,
  asset_id BIGINT REFERENCES asset_asset(id),
  asset_code TEXT NOT NULL DEFAULT '',
  asset_description TEXT NOT NULL DEFAULT '',
  workorder_type TEXT NOT NULL DEFAULT 'MAINTENANCE',
  maintenance_type TEXT,
  title TEXT NOT NULL,
  workorder_description TEXT NOT NULL DEFAULT '',
  priority TEXT NOT NULL DEFAULT 'MEDIUM',
  contract_id BIGINT,
  next_execution TEXT NOT NULL,
  last_execution TEXT,
  generated_count INTEGER NOT NULL DEFAULT 0,
  last_manual_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
-- The periodic run looks for active schedules due by date across every company.
CREATE INDEX workorder_schedule_due ON workorder_schedule (is_active, next_execution);
CREATE INDEX workorder_schedule_meter ON workorder_schedule (meter_id);
CREATE INDEX workorder_schedule_asset ON workorder_schedule (asset_id);

CREATE TABLE workorder_schedule_component (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  schedule_id BIGINT NOT NULL REFERENCES workorder_schedule(id),
  item_id BIGINT NOT NULL REFERENCES warehouse_item(id),
  quantity {{DECIMAL}} NOT NULL DEFAULT 1,
  procurement TEXT NOT NULL DEFAULT 'BUY',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX workorder_schedule_component_schedule ON workorder_schedule_component (schedule_id);
CREATE INDEX workorder_schedule_component_item ON workorder_schedule_component (item_id);

CREATE TABLE workorder_schedule_service (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  schedule_id BIGINT NOT NULL REFERENCES workorder_schedule(id),
  description TEXT NOT NULL,
  service_kind TEXT NOT NULL DEFAULT 'RENDERED',
  cost {{DECIMAL}} NOT NULL DEFAULT 0,
  selling_price {{DECIMAL}} NOT NULL DEFAULT 0,
  supplier_id BIGINT REFERENCES asset_resource(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX workorder_schedule_service_supplier ON workorder_schedule_service (supplier_id);
CREATE INDEX workorder_schedule_service_schedule ON workorder_schedule_service (schedule_id);

-- Which work orders a schedule generated, and what triggered each (TIME, METER or MANUAL). The
-- work orders stay when their schedule is deleted; these rows go with it.
CREATE TABLE workorder_schedule_generation (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  schedule_id BIGINT NOT NULL REFERENCES workorder_schedule(id),
  workorder_id BIGINT NOT NULL REFERENCES workorder_workorder(id),
  trigger_kind TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX workorder_schedule_generation_schedule ON workorder_schedule_generation (schedule_id, id);
CREATE INDEX workorder_schedule_generation_workorder ON workorder_schedule_generation (workorder_id);

CREATE TABLE workorder_board_layout (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  columns TEXT NOT NULL DEFAULT '[]',
  is_default BOOLEAN NOT NULL DEFAULT FALSE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX workorder_board_layout_user ON workorder_board_layout (user_id);
-- One default layout per user, whatever two requests do at once.
CREATE UNIQUE INDEX workorder_board_layout_default ON workorder_board_layout (user_id) WHERE is_default;

-- Signatures are PNG images kept as Base64 text, as the company logo is.
CREATE TABLE workorder_report (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  workorder_id BIGINT NOT NULL REFERENCES workorder_workorder(id),
  report_number TEXT NOT NULL,
  signed_at TEXT NOT NULL,
  outcome TEXT NOT NULL,
  work_summary TEXT NOT NULL DEFAULT '',
  customer_comments TEXT NOT NULL DEFAULT '',
  customer_name TEXT NOT NULL,
  customer_role TEXT NOT NULL DEFAULT '',
  technician_name TEXT NOT NULL,
  customer_signature TEXT NOT NULL DEFAULT '',
  technician_signature TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX workorder_report_number ON workorder_report (company_id, LOWER(report_number));
CREATE INDEX workorder_report_workorder ON workorder_report (workorder_id);
