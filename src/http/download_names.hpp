#pragma once
// Safe file names for Content-Disposition headers.
#include <string>
#include <string_view>

#include "http/http.hpp"

namespace morvinta::http {

// Appends `name` filtered: control characters dropped; letters and digits of
// any script, blank, "-", "." and "_" kept; anything else written as "_".
void sanitize_stored_file_name(std::string_view name, std::string& out);

// A stored name made safe to quote in Content-Disposition: filtered, at most
// 120 characters, "document" when nothing but blanks is left.
std::string sanitize_download_filename(std::string_view name);

// A stored file handed back to its owner. The type is what the content's
// signature says (PDF, JPEG, PNG, GIF, WebP, TIFF), never the type stored
// with it, else application/octet-stream; with nosniff, and "inline" only
// for images and PDF, so that no uploaded file can run as a page of ours.
Response stored_file_response(std::string content, std::string_view stored_name);

}  // namespace morvinta::http
