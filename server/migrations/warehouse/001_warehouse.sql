-- The warehouse: item categories, warehouses and their locations, items, the stock rows that
-- place an item in a location with a quantity, and the movements that alone change quantities.
CREATE TABLE warehouse_category (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX warehouse_category_code ON warehouse_category (company_id, LOWER(code));

CREATE TABLE warehouse_warehouse (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  name TEXT NOT NULL,
  warehouse_role TEXT NOT NULL DEFAULT 'STORAGE',
  description TEXT NOT NULL DEFAULT '',
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX warehouse_warehouse_name ON warehouse_warehouse (company_id, LOWER(name));

-- `coordinates`: aisle, bin and level joined by "-", the location's code everywhere.
CREATE TABLE warehouse_location (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  warehouse_id BIGINT NOT NULL REFERENCES warehouse_warehouse(id),
  aisle TEXT NOT NULL DEFAULT '',
  bin TEXT NOT NULL DEFAULT '',
  level TEXT NOT NULL DEFAULT '',
  coordinates TEXT NOT NULL,
  barcode TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  allow_mixed BOOLEAN NOT NULL DEFAULT FALSE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX warehouse_location_coordinates ON warehouse_location (warehouse_id, LOWER(coordinates));
CREATE INDEX warehouse_location_company ON warehouse_location (company_id, LOWER(coordinates));

-- `total_stock` is kept by the stock-movement engine alone, in the transaction of each movement.
CREATE TABLE warehouse_item (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  warehouse_id BIGINT NOT NULL REFERENCES warehouse_warehouse(id),
  internal_code TEXT,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  item_type TEXT NOT NULL DEFAULT 'STOCK',
  expense_type TEXT NOT NULL DEFAULT 'OPEX',
  unit_of_measure_id BIGINT REFERENCES asset_um(id),
  category_id BIGINT REFERENCES warehouse_category(id),
  manufacturer TEXT NOT NULL DEFAULT '',
  manufacturer_part_number TEXT NOT NULL DEFAULT '',
  barcode TEXT NOT NULL DEFAULT '',
  unit_cost {{DECIMAL}} NOT NULL DEFAULT 0,
  store_strategy TEXT NOT NULL DEFAULT 'FIFO',
  minimum_stock_level {{DECIMAL}} NOT NULL DEFAULT 0,
  reorder_point {{DECIMAL}} NOT NULL DEFAULT 0,
  reorder_quantity {{DECIMAL}} NOT NULL DEFAULT 0,
  reorder_check_enabled BOOLEAN NOT NULL DEFAULT FALSE,
  notes TEXT NOT NULL DEFAULT '',
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  total_stock {{DECIMAL}} NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX warehouse_item_code ON warehouse_item (company_id, LOWER(internal_code));
CREATE INDEX warehouse_item_name ON warehouse_item (company_id, LOWER(name));
CREATE INDEX warehouse_item_warehouse ON warehouse_item (warehouse_id);
CREATE INDEX warehouse_item_category ON warehouse_item (category_id);
CREATE INDEX warehouse_item_um ON warehouse_item (unit_of_measure_id);
-- The items watched for reorder: the alert and the "below reorder" list read only these.
CREATE INDEX warehouse_item_reorder ON warehouse_item (company_id) WHERE reorder_check_enabled;

-- One row per item, location and lot. `lot_id` names a lot once lots are kept; one default row
-- per item and warehouse.
CREATE TABLE warehouse_stock (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  item_id BIGINT NOT NULL REFERENCES warehouse_item(id),
  warehouse_id BIGINT NOT NULL REFERENCES warehouse_warehouse(id),
  warehouse_location_id BIGINT NOT NULL REFERENCES warehouse_location(id),
  lot_id BIGINT,
  quantity {{DECIMAL}} NOT NULL DEFAULT 0,
  unit_cost {{DECIMAL}} NOT NULL DEFAULT 0,
  is_default BOOLEAN NOT NULL DEFAULT FALSE,
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  notes TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX warehouse_stock_place ON warehouse_stock (item_id, warehouse_location_id, COALESCE(lot_id, 0));
CREATE UNIQUE INDEX warehouse_stock_default ON warehouse_stock (item_id, warehouse_id) WHERE is_default;
CREATE INDEX warehouse_stock_location ON warehouse_stock (warehouse_location_id);
CREATE INDEX warehouse_stock_warehouse ON warehouse_stock (company_id, warehouse_id);

-- Movements are never changed. `quantity` is signed only for a downward adjustment; the rows the
-- movement took from or put into are kept in warehouse_movement_row. `event_key`: the business
-- event that caused it, so that one event never moves stock twice.
CREATE TABLE warehouse_movement (
  id {{ID}},
  company_id BIGINT NOT NULL REFERENCES companies(id),
  number TEXT NOT NULL,
  movement_date TEXT NOT NULL,
  movement_day TEXT NOT NULL,
  movement_type TEXT NOT NULL,
  item_id BIGINT NOT NULL REFERENCES warehouse_item(id),
  warehouse_id BIGINT NOT NULL REFERENCES warehouse_warehouse(id),
  warehouse_location_id BIGINT REFERENCES warehouse_location(id),
  destination_warehouse_id BIGINT REFERENCES warehouse_warehouse(id),
  destination_location_id BIGINT REFERENCES warehouse_location(id),
  quantity {{DECIMAL}} NOT NULL,
  unit_cost {{DECIMAL}} NOT NULL DEFAULT 0,
  lot_id BIGINT,
  reference_type TEXT NOT NULL,
  reference_id BIGINT,
  reference_number TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  event_key TEXT,
  created_by BIGINT,
  created_by_name TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX warehouse_movement_number ON warehouse_movement (company_id, number);
CREATE UNIQUE INDEX warehouse_movement_event ON warehouse_movement (company_id, event_key) WHERE event_key IS NOT NULL;
CREATE INDEX warehouse_movement_date ON warehouse_movement (company_id, movement_date);
CREATE INDEX warehouse_movement_item ON warehouse_movement (item_id);
CREATE INDEX warehouse_movement_warehouse ON warehouse_movement (warehouse_id);
CREATE INDEX warehouse_movement_destination ON warehouse_movement (destination_warehouse_id);
CREATE INDEX warehouse_movement_location ON warehouse_movement (warehouse_location_id);
CREATE INDEX warehouse_movement_destination_location ON warehouse_movement (destination_location_id);

-- What one movement did to each stock row: signed quantities, the location kept for good even
-- when an emptied row is later removed.
CREATE TABLE warehouse_movement_row (
  id {{ID}},
  movement_id BIGINT NOT NULL REFERENCES warehouse_movement(id),
  stock_id BIGINT NOT NULL,
  warehouse_location_id BIGINT NOT NULL REFERENCES warehouse_location(id),
  lot_id BIGINT,
  quantity {{DECIMAL}} NOT NULL
);
CREATE INDEX warehouse_movement_row_movement ON warehouse_movement_row (movement_id);
CREATE INDEX warehouse_movement_row_location ON warehouse_movement_row (warehouse_location_id);
