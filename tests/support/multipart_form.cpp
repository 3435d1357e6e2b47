#include "support/multipart_form.hpp"

namespace morvinta::harness {

std::string multipart_body(const std::vector<FormPart>& parts) {
  std::string body;
  for (const auto& p : parts) {
    body += std::string("--") + kFormBoundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + p.name + "\"";
    if (p.filename) body += "; filename=\"" + *p.filename + "\"";
    body += "\r\n";
    if (p.content_type) body += "Content-Type: " + *p.content_type + "\r\n";
    body += "\r\n";
    body += p.content;
    body += "\r\n";
  }
  body += std::string("--") + kFormBoundary + "--\r\n";
  return body;
}

std::string multipart_content_type() { return std::string("multipart/form-data; boundary=") + kFormBoundary; }

}  // namespace morvinta::harness
