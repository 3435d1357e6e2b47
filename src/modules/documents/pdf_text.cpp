/*
 * Turns PDF bytes into text by two routes, trying the cheaper one first. Poppler reads the text
 * layer; when that gives too little, qpdf collects the image streams and the OCR service reads
 * them as one batch. The texts in its answer are then joined in the order received. Library
 * exceptions are caught inside the helpers, and a failed route ends in an empty result that the
 * caller has to handle.
 */
#include "modules/documents/pdf_text.hpp"

#include <memory>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
// qpdf's pointer API as it is; defined only so that its notice is not a warning.
#define POINTERHOLDER_TRANSITION 0
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "core/log.hpp"
#include "core/text.hpp"
#include "modules/documents/ocr_engines.hpp"

namespace morvinta::documents {

namespace {

// Counted in UTF-8 bytes after trimming, so an accented letter weighs more than a plain one. A
// scan whose only text is a page number stays below this and goes on to the images.
constexpr std::size_t kMinTextBytes = 40;

std::optional<std::string> embedded_text(std::string_view pdf) {
  try {
    // Poppler does not copy this buffer, so it must outlive the document. Being declared first, it
    // is destroyed last.
    std::vector<char> data(pdf.begin(), pdf.end());
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
    if (!doc || doc->is_locked()) return std::nullopt;
    std::string text;
    for (int i = 0; i < doc->pages(); ++i) {
      std::unique_ptr<poppler::page> page(doc->create_page(i));
      // A page that cannot be opened is skipped, and the text of the other pages is still used.
      if (!page) continue;
      const auto bytes = page->text().to_utf8();
      text.append(bytes.begin(), bytes.end());
      if (i + 1 < doc->pages()) text += '\n';
    }
    return text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A filter is either one name or an array of names. In an array one direct element has to be the
// name itself; the extra isName test keeps a nested array from counting.
bool names_dct(QPDFObjectHandle filter) {
  if (filter.isName()) return filter.getName() == "/DCTDecode";
  if (filter.isArray()) {
    for (int i = 0; i < filter.getArrayNItems(); ++i) {
      if (names_dct(filter.getArrayItem(i)) && filter.getArrayItem(i).isName()) return true;
    }
  }
  return false;
}

}  // namespace

std::variant<std::vector<std::string>, std::string> extract_pdf_page_images(std::string_view pdf) {
  try {
    QPDF q;
    q.setSuppressWarnings(true);
    // The name serves only as a label in qpdf's messages. The bytes are not copied, so the view
    // must stay valid as long as q is in use.
    q.processMemoryFile("upload.pdf", pdf.data(), pdf.size());
    std::vector<std::string> images;
    for (auto& obj : q.getAllObjects()) {
      if (!obj.isStream()) continue;
      auto dict = obj.getDict();
      auto subtype = dict.getKey("/Subtype");
      if (!subtype.isName() || subtype.getName() != "/Image") continue;
      if (!names_dct(dict.getKey("/Filter"))) continue;
      // Raw data is the stream before any filter is undone, which leaves DCT data in its encoded
      // form.
      auto raw = obj.getRawStreamData();
      if (raw->getSize() == 0) continue;
      images.emplace_back(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    }
    return images;
  } catch (const std::exception& e) {
    return std::string("qpdf: ") + e.what();
  }
}

std::optional<PdfText> extract_pdf_text(std::string_view pdf, std::string_view kestrum_url) {
  if (auto text = embedded_text(pdf); text && core::trim_unicode(*text).size() >= kMinTextBytes) {
    return PdfText{std::move(*text), "pdf"};
  }
  auto found = extract_pdf_page_images(pdf);
  auto* images = std::get_if<std::vector<std::string>>(&found);
  // An unreadable file and a file without matching images end the same way here; the qpdf error
  // text is dropped.
  if (images == nullptr || images->empty()) return std::nullopt;
  std::vector<OcrBatchItem> batch;
  for (std::size_t i = 0; i < images->size(); ++i) {
    // The number counts images, not PDF pages: two images on one page become page-1.jpg and
    // page-2.jpg. The bytes are moved, so the found list must not be read afterwards.
    batch.push_back({"page-" + std::to_string(i + 1) + ".jpg", std::move((*images)[i])});
  }
  auto answer = extract_text_via_kestrum(kestrum_url, batch);
  if (auto* failure = std::get_if<OcrError>(&answer)) {
    core::log::info("morvinta::documents", "kestrum batch on PDF images failed: " + failure->text);
    return std::nullopt;
  }
  const auto& doc = std::get<nlohmann::json>(answer);
  const nlohmann::json* items = nullptr;
  if (doc.is_object()) {
    // The key "items" wins; "results" is looked at only when "items" is missing or is not an
    // array.
    if (doc.contains("items") && doc["items"].is_array()) {
      items = &doc["items"];
    } else if (doc.contains("results") && doc["results"].is_array()) {
      items = &doc["results"];
    }
  }
  if (items == nullptr) return std::nullopt;
  std::vector<std::string> texts;
  bool any = false;
  for (const auto& item : *items) {
    if (!item.is_object() || !item.contains("text") || !item["text"].is_string()) continue;
    texts.push_back(item["text"].get<std::string>());
    // Blank texts stay in the list and keep their place between the separators, but at least one
    // text must have content for the whole to count.
    if (!core::trim_unicode(texts.back()).empty()) any = true;
  }
  if (!any) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += "\n\n--- page break ---\n\n";
    joined += texts[i];
  }
  return PdfText{std::move(joined), "pdf-images"};
}

}  // namespace morvinta::documents
