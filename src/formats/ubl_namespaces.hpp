#pragma once
// The XML namespaces of a UBL 2.1 document, written once: the invoices we
// write and the ones our tests feed the reader declare them alike.
#include <string>
#include <string_view>

namespace morvinta::formats {

// The schema folder shared by the document and its component namespaces.
inline constexpr std::string_view kUblSchemaUrn = "urn:oasis:names:specification:ubl:schema:xsd:";

// ` xmlns="…:<root>-2" xmlns:cac="…" xmlns:cbc="…"`, for the opening tag of a
// document whose root element is `root` ("Invoice", "CreditNote").
inline std::string ubl_namespace_attributes(std::string_view root) {
  const std::string base(kUblSchemaUrn);
  return " xmlns=\"" + base + std::string(root) + "-2\" xmlns:cac=\"" + base +
         "CommonAggregateComponents-2\" xmlns:cbc=\"" + base + "CommonBasicComponents-2\"";
}

}  // namespace morvinta::formats
