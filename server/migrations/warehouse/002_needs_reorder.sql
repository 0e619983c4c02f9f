-- Whether an item is below its reorder point, kept with the item (by the movement engine and by
-- every edit of the item) so that the "below reorder" list and the alert read an index instead
-- of testing every item.
ALTER TABLE warehouse_item ADD COLUMN needs_reorder BOOLEAN NOT NULL DEFAULT FALSE;
UPDATE warehouse_item SET needs_reorder = (is_active AND item_type = 'STOCK' AND reorder_check_enabled AND
  total_stock < reorder_point);
CREATE INDEX warehouse_item_needs_reorder ON warehouse_item (company_id, LOWER(name)) WHERE needs_reorder;
DROP INDEX warehouse_item_reorder;
