-- 030: easy_vat_url points at the entrepreneurs' login page (a value a user chose stays)
UPDATE settings
SET value = 'https://www.belastingdienst.nl/wps/wcm/connect/nl/ondernemers/content/inloggen-voor-ondernemers'
WHERE key = 'easy_vat_url'
  AND value IN (
      'https://www.belastingdienst.nl/zakelijk/btw',
      'https://www.belastingdienst.nl/wps/wcm/connect/nl/home/content/inloggen-mijn-belastingdienst'
  );
