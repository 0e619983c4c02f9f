-- The built-in resource types of companies made before their names were Italian: renamed where
-- they still carry the old English name (they cannot be edited, so no one chose it).
UPDATE asset_resource_type SET description = 'Persona' WHERE type_id = 'RTYPE001' AND is_system = TRUE AND description = 'Person';
UPDATE asset_resource_type SET description = 'Sede' WHERE type_id = 'RTYPE002' AND is_system = TRUE AND description = 'Site';
UPDATE asset_resource_type SET description = 'Azienda' WHERE type_id = 'RTYPE003' AND is_system = TRUE AND description = 'Company';
UPDATE asset_resource_type SET description = 'Fornitore' WHERE type_id = 'RTYPE004' AND is_system = TRUE AND description = 'Supplier';
