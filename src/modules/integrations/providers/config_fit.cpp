#include "modules/integrations/providers/config_fit.hpp"

#include <array>

#include "core/log.hpp"
#include "modules/integrations/error.hpp"
#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/payment_matching.hpp"
#include "modules/integrations/providers/payroll.hpp"
#include "modules/integrations/providers/webshop.hpp"
#include "modules/integrations/settlements.hpp"

namespace morvinta::integrations {

namespace {

struct ConfigRecord {
  std::string_view provider_kind;
  std::string_view name;
  bool (*fits)(const Json& config);
};

bool nmbrs_or_employes_config_fits(const Json& config) { return payroll_service_config_fits(config, "company_id"); }
bool loket_config_fits(const Json& config) { return payroll_service_config_fits(config, "salary_administration_id"); }

constexpr std::array kConfigRecords{
    ConfigRecord{"shopify", "ShopifyConfig", shopify_config_fits},
    ConfigRecord{"shopify", "WebshopBookingConfig", webshop_booking_config_fits},
    ConfigRecord{"woocommerce", "WooConfig", woo_config_fits},
    ConfigRecord{"woocommerce", "WebshopBookingConfig", webshop_booking_config_fits},
    ConfigRecord{"nmbrs", "NmbrsConfig", nmbrs_or_employes_config_fits},
    ConfigRecord{"nmbrs", "PayrollBookingConfig", payroll_booking_config_fits},
    ConfigRecord{"loket", "LoketConfig", loket_config_fits},
    ConfigRecord{"loket", "PayrollBookingConfig", payroll_booking_config_fits},
    ConfigRecord{"employes", "EmployesConfig", nmbrs_or_employes_config_fits},
    ConfigRecord{"employes", "PayrollBookingConfig", payroll_booking_config_fits},
    ConfigRecord{"pipedrive", "PipedriveConfig", pipedrive_config_fits},
    ConfigRecord{"mollie", "MollieBookingConfig", mollie_booking_config_fits},
    ConfigRecord{"mollie", "MollieSettlementConfig", mollie_settlement_config_fits},
    ConfigRecord{"stripe", "StripeBookingConfig", stripe_booking_config_fits},
    ConfigRecord{"stripe", "StripePayoutConfig", stripe_payout_config_fits},
};

}  // namespace

std::vector<std::string_view> unfitting_config_records(std::string_view provider_kind, const Json& config) {
  std::vector<std::string_view> out;
  for (const auto& record : kConfigRecords) {
    if (record.provider_kind == provider_kind && !record.fits(config)) out.push_back(record.name);
  }
  return out;
}

void warn_on_unfitting_config(const Integration& integration) {
  for (const auto record : unfitting_config_records(integration.provider, integration.config)) {
    core::log::warnf(kLogTarget,
                     "integration {} ({}, {}): its configuration does not fit {}; that record is used empty",
                     integration.id, integration.provider, integration.name, record);
  }
}

}  // namespace morvinta::integrations
