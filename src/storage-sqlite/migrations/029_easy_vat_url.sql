-- 029: move easy_vat_url off its first default (a value a user chose stays)
UPDATE settings
SET value = 'https://www.belastingdienst.nl/wps/wcm/connect/nl/home/content/inloggen-mijn-belastingdienst'
WHERE key = 'easy_vat_url'
  AND value = 'https://www.belastingdienst.nl/zakelijk/btw';
