-- 062: the amounts of a filed VAT return, for supplementary returns
ALTER TABLE vat_return_status ADD COLUMN rubrieken_json TEXT;
