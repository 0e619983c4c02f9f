-- Work orders with their components (materials) and operations (services). The life cycle is
-- `status`; added statuses are flags with a note each, kept as JSON by the state-machine engine.
-- Asset columns are copies taken when the work order is written.
CREATE TABLE workorder_workorder (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  number TEXT NOT NULL,
  workorder_type TEXT NOT NULL,
  maintenance_type TEXT,
  priority TEXT NOT NULL DEFAULT 'MEDIUM',
  status TEXT NOT NULL DEFAULT 'DRAFT',
  extra_statuses TEXT NOT NULL DEFAULT '[]',
  extra_status_notes TEXT NOT NULL DEFAULT '{}',
  title TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  asset_location_id BIGINT NOT NULL REFERENCES asset_asset(id),
  asset_code TEXT NOT NULL DEFAULT '',
  asset_description TEXT NOT NULL DEFAULT '',
  asset_functional_location TEXT NOT NULL DEFAULT '',
  asset_cost_centre_code TEXT NOT NULL DEFAULT '',
  wbs TEXT NOT NULL DEFAULT '',
  wbs_code TEXT NOT NULL DEFAULT '',
  contract_id BIGINT,
  parent_workorder_id BIGINT REFERENCES workorder_workorder(id),
  request_number TEXT NOT NULL DEFAULT '',
  schedule_name TEXT NOT NULL DEFAULT '',
  request_date TEXT NOT NULL,
  planned_start_date TEXT,
  planned_end_date TEXT,
  planned_downtime {{DECIMAL}},
  actual_downtime {{DECIMAL}},
  execution_start_date TEXT,
  execution_end_date TEXT,
  closed_date TEXT,
  requested_by_id BIGINT REFERENCES asset_resource(id),
  planned_by_id BIGINT REFERENCES asset_resource(id),
  executed_by_id BIGINT REFERENCES asset_resource(id),
  closed_by_id BIGINT REFERENCES asset_resource(id),
  request_notes TEXT NOT NULL DEFAULT '',
  planning_notes TEXT NOT NULL DEFAULT '',
  execution_notes TEXT NOT NULL DEFAULT '',
  closing_notes TEXT NOT NULL DEFAULT '',
  stock_movements_enabled BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX workorder_workorder_number ON workorder_workorder (company_id, LOWER(number));
CREATE INDEX workorder_workorder_request_date ON workorder_workorder (company_id, request_date);
CREATE INDEX workorder_workorder_asset ON workorder_workorder (asset_location_id);
CREATE INDEX workorder_workorder_parent ON workorder_workorder (parent_workorder_id);
CREATE INDEX workorder_workorder_requested_by ON workorder_workorder (requested_by_id);
CREATE INDEX workorder_workorder_planned_by ON workorder_workorder (planned_by_id);
CREATE INDEX workorder_workorder_executed_by ON workorder_workorder (executed_by_id);
CREATE INDEX workorder_workorder_closed_by ON workorder_workorder (closed_by_id);

CREATE TABLE workorder_component (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  workorder_id BIGINT NOT NULL REFERENCES workorder_workorder(id),
  procurement TEXT NOT NULL DEFAULT 'BUY',
  item_id BIGINT REFERENCES warehouse_item(id),
  description TEXT NOT NULL DEFAULT '',
  detailed_description TEXT NOT NULL DEFAULT '',
  supplier_id BIGINT REFERENCES asset_resource(id),
  quantity_required {{DECIMAL}} NOT NULL DEFAULT 1,
  quantity_used {{DECIMAL}} NOT NULL DEFAULT 0,
  unit_cost {{DECIMAL}},
  unit_selling_price {{DECIMAL}} NOT NULL DEFAULT 0,
  reference_id TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX workorder_component_workorder ON workorder_component (workorder_id);
CREATE INDEX workorder_component_item ON workorder_component (item_id);
CREATE INDEX workorder_component_supplier ON workorder_component (supplier_id);

CREATE TABLE workorder_service (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  workorder_id BIGINT NOT NULL REFERENCES workorder_workorder(id),
  service_kind TEXT NOT NULL DEFAULT 'RENDERED',
  description TEXT NOT NULL,
  detailed_description TEXT NOT NULL DEFAULT '',
  cost {{DECIMAL}} NOT NULL DEFAULT 0,
  selling_price {{DECIMAL}} NOT NULL DEFAULT 0,
  assigned_to_id BIGINT REFERENCES asset_resource(id),
  supplier_id BIGINT REFERENCES asset_resource(id),
  status TEXT NOT NULL DEFAULT 'PENDING',
  execution_start_date TEXT,
  completion_date TEXT,
  reference_id TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX workorder_service_workorder ON workorder_service (workorder_id);
CREATE INDEX workorder_service_assigned ON workorder_service (assigned_to_id);
CREATE INDEX workorder_service_supplier ON workorder_service (supplier_id);
