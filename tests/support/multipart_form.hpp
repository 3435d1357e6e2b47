#pragma once
// multipart/form-data bodies for upload tests.
#include <optional>
#include <string>
#include <vector>

namespace morvinta::harness {

struct FormPart {
  std::string name;
  std::string content;
  std::optional<std::string> filename{};
  std::optional<std::string> content_type{};
};

inline constexpr const char* kFormBoundary = "morvinta-test-boundary-7f3a";

std::string multipart_body(const std::vector<FormPart>& parts);
// The content type that goes with multipart_body.
std::string multipart_content_type();

}  // namespace morvinta::harness
