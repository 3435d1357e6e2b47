/*
 * Fills a ProviderField in one call, so that providers can list their form fields as plain
 * expressions.
 */
#pragma once
// A required form field of a provider's own forms.
#include <optional>
#include <string>

#include "modules/integrations/registry.hpp"

namespace morvinta::integrations {

inline ProviderField form_field(std::string id, std::string label_key, FieldKind kind,
                                std::optional<std::string> help_key = std::nullopt,
                                std::optional<std::string> placeholder = std::nullopt) {
  // `required` is not touched here; a caller with an optional field clears it on the returned
  // value.
  ProviderField f;
  f.id = std::move(id);
  f.label_key = std::move(label_key);
  f.help_key = std::move(help_key);
  f.kind = kind;
  f.placeholder = std::move(placeholder);
  return f;
}

}  // namespace morvinta::integrations
