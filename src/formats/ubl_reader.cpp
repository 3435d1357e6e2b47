/*
 * Walks the XML events of an invoice once and files each text by its element's name, its parent
 * and the part of the document it lies in. UblParser keeps the names of the open elements on a
 * stack and the text so far in a buffer; an open line or document-level allowance takes the texts
 * until its end tag moves it into the result. Currency checks and the choice of the VAT total wait
 * until the last event, because the currency may be named after an amount. Failures leave as
 * UblParseError.
 */
#include "formats/ubl_reader.hpp"

#include <algorithm>
#include <utility>

#include "core/encoding.hpp"
#include "core/iso_codes.hpp"
#include "core/text.hpp"
#include "core/xml_reader.hpp"

namespace morvinta::formats {

namespace {

std::string shown(UblParseError::Kind kind, const std::string& detail) {
  switch (kind) {
    case UblParseError::Kind::Xml:
      return "XML-parsefout: " + detail;
    case UblParseError::Kind::InvalidNumber:
      return "Ongeldig getal: " + detail;
    case UblParseError::Kind::MissingField:
      return "Ontbrekend veld: " + detail;
    case UblParseError::Kind::InvalidCurrency:
      return "Ongeldige valutacode: " + detail;
    case UblParseError::Kind::ForeignCurrency:
      return "Bedrag in een andere valuta: " + detail;
  }
  return detail;
}

// Plain notation only: a decimal comma ("1.234,56") is no number here.
core::Decimal required_decimal(const std::string& text) {
  // Blanks around the number are dropped, so " 12.50 " is read as 12.50. The check of the
  // characters comes before the parse and refuses "1e3" for its letter; whether the signs and
  // points stand in the right places is left to try_parse.
  const std::string trimmed = core::trim_ascii(text);
  const bool plain = !trimmed.empty() && std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
  });
  if (plain) {
    if (auto value = core::Decimal::try_parse(trimmed)) return *value;
  }
  throw UblParseError(UblParseError::Kind::InvalidNumber, core::excerpt(text));
}

// For values the record can do without, such as a VAT percentage: a text that is no number gives
// none instead of refusing the whole invoice.
std::optional<core::Decimal> optional_decimal(const std::string& text) {
  try {
    return required_decimal(text);
  } catch (const UblParseError&) {
    return std::nullopt;
  }
}

std::optional<core::Date> optional_date(const std::string& text) {
  return core::Date::try_parse_strict(core::trim_ascii(text));
}

// What the start tag of an embedded file says about it, held until its text arrives.
struct PendingAttachment {
  std::optional<std::string> filename;
  std::optional<std::string> mime_code;
};

// Good for one run, which moves the record out of the parser.
class UblParser {
 public:
  explicit UblParser(std::string_view xml) : reader_(xml, core::xml::Options{.trim_text = true}) {}

  ParsedUblInvoice run() {
    for (auto ev = reader_.next(); ev.kind != core::xml::EventKind::Eof; ev = reader_.next()) {
      switch (ev.kind) {
        case core::xml::EventKind::Start:
          // An empty element never reaches start or end, so the stack stays balanced and an empty
          // Note element leaves the note unset.
          if (ev.self_closing) {
            reader_.skip_element(ev);  // opens nothing, carries no text
          } else {
            start(ev);
          }
          break;
        case core::xml::EventKind::End:
          end(ev);
          break;
        case core::xml::EventKind::Text:
          // Plain text that is not UTF-8 refuses the document, whereas CDATA below is repaired and
          // kept.
          if (!core::is_valid_utf8(ev.text)) {
            throw core::xml::XmlError("invalid UTF-8 in text", ev.offset, 0, 0);
          }
          // One element's text can come in several events. The buffer grows and the whole of it is
          // filed again each time: an ID of "A" followed by a CDATA "B" is stored as "A" and then
          // overwritten with "AB".
          buffer_ += ev.text;
          handle_text();
          break;
        case core::xml::EventKind::CData:
          buffer_ += core::utf8_lossy(ev.text);
          handle_text();
          break;
        case core::xml::EventKind::Eof:
          break;
      }
    }
    // Only now is the document's currency certain; without a DocumentCurrencyCode it is the
    // default "EUR". The order also decides the message: an amount in a foreign currency is
    // reported before a missing ID.
    refuse_foreign_amounts();
    out_.tax_amount = vat_total();
    if (out_.invoice_id.empty()) throw UblParseError(UblParseError::Kind::MissingField, "ID");
    if (out_.supplier_name.empty()) {
      throw UblParseError(UblParseError::Kind::MissingField, "AccountingSupplierParty/Party/PartyName");
    }
    // out_ is a member, so without the move the whole record would be copied.
    return std::move(out_);
  }

 private:
  static bool is_line(std::string_view name) { return name == "InvoiceLine" || name == "CreditNoteLine"; }
  static bool is_document(std::string_view name) { return name == "Invoice" || name == "CreditNote"; }

  // An amount's currencyID, as written, against the document's currency
  // once that is known. Amounts in the document's currency are not kept.
  struct AmountCurrency {
    std::string element;
    std::string currency;  // cut short, as it is shown
    // A TaxAmount directly under a TaxTotal, the one kind of amount that may also be in the tax
    // currency.
    bool tax_total = false;
  };

  // Called before the new name is pushed, so last() is the parent of the amount. An amount without
  // a currencyID is not noted and so not checked.
  void note_amount_currency(const core::xml::Event& ev, std::string_view name) {
    if (!name.ends_with("Amount") || attachment_) return;
    for (const auto& attr : reader_.attributes(ev)) {
      if (core::xml::local_name(attr.name) != "currencyID") continue;
      const bool tax_total = name == "TaxAmount" && last() == "TaxTotal";
      // The common case, an amount in the currency already named, is not kept.
      if (currency_known_ && attr.value == out_.currency && !tax_total) return;
      // Up to 64 amounts wait for the check at the end of the document. After that, one that
      // differs from the known currency is added and checked at once.
      if (amount_currencies_.size() < 64) {
        amount_currencies_.push_back({std::string(name), core::excerpt(attr.value), tax_total});
      } else if (currency_known_ && attr.value != out_.currency) {
        amount_currencies_.push_back({std::string(name), core::excerpt(attr.value), tax_total});
        refuse_foreign_amounts();
      }
      return;
    }
  }

  // In a document in EUR with SEK as its tax currency, a TaxTotal's TaxAmount in SEK passes, while
  // a PayableAmount in SEK is refused.
  void refuse_foreign_amounts() const {
    for (const auto& a : amount_currencies_) {
      if (a.currency == out_.currency) continue;
      if (a.tax_total && tax_currency_ && a.currency == *tax_currency_) continue;
      throw UblParseError(UblParseError::Kind::ForeignCurrency,
                          a.element + " currencyID=\"" + a.currency + "\" in een document in " + out_.currency);
    }
  }

  // The VAT total: the first TaxTotal in the document's currency that is not
  // zero. A document whose tax currency differs states a second TaxTotal in
  // that currency, first or last; a TaxAmount without a currencyID is in the
  // document's. Without one in the document's currency, the first of any.
  core::Decimal vat_total() const {
    // With totals of SEK 230, EUR 0 and EUR 21 in a EUR document, the SEK one is passed over, the
    // zero is taken for the moment and 21 ends the search. Zeros alone give 0, and so does a
    // document without a TaxTotal.
    const auto in_document_currency = [&](const TaxTotal& t) {
      return !t.currency || *t.currency == out_.currency;
    };
    const bool any_in_document_currency = std::any_of(tax_totals_.begin(), tax_totals_.end(), in_document_currency);
    core::Decimal total;
    for (const auto& t : tax_totals_) {
      if (any_in_document_currency && !in_document_currency(t)) continue;
      // Refused only when the search reaches it: an unreadable total in another currency does no
      // harm while there is one in the document's own.
      if (!t.amount) throw UblParseError(UblParseError::Kind::InvalidNumber, core::excerpt(t.text));
      total = *t.amount;
      if (!total.is_zero()) break;
    }
    return total;
  }

  // The new name is pushed last, so up to then last() is its parent and path_.size() is the number
  // of elements around it.
  void start(const core::xml::Event& ev) {
    const std::string_view name = core::xml::local_name(ev.name);
    note_amount_currency(ev, name);
    if (name == "TaxAmount" && last() == "TaxTotal" && !line_) {
      // Marks that the next text begins a new total; document_text clears the flag with the first
      // piece.
      tax_amount_currency_.reset();
      tax_amount_open_ = true;
      try {
        for (const auto& attr : reader_.attributes(ev)) {
          if (core::xml::local_name(attr.name) == "currencyID") tax_amount_currency_ = core::trim_ascii(attr.value);
        }
      } catch (const core::xml::XmlError&) {
        // Malformed attributes name no currency.
      }
    }
    // The first Invoice or CreditNote decides the kind, also when an
    // envelope wraps it; its depth marks where the document's own header is.
    if (!document_depth_ && is_document(name)) {
      // The depth the element has once it is pushed: 1 for a bare Invoice, 2 inside one envelope.
      document_depth_ = path_.size() + 1;
      out_.is_credit_note = name == "CreditNote";
    }
    if (is_line(name)) {
      // While line_ is set, texts go to the line and the header's currency codes and allowances
      // are not looked at.
      line_.emplace();
    } else if (name == "AllowanceCharge" && !line_ && document_depth_ && path_.size() == *document_depth_) {
      // Only the document's own: one inside a line or a price is in the line amount already.
      allowance_.emplace();
      allowance_amount_ = false;
    } else if (name == "EmbeddedDocumentBinaryObject") {
      PendingAttachment pending;
      try {
        for (const auto& attr : reader_.attributes(ev)) {
          const std::string_view key = core::xml::local_name(attr.name);
          if (key == "filename") pending.filename = attr.value;
          if (key == "mimeCode") pending.mime_code = attr.value;
        }
      } catch (const core::xml::XmlError&) {
        // Malformed attributes carry no names; the content still counts.
      }
      attachment_ = std::move(pending);
    }
    path_.push_back(name);
    // Cleared at each start and end tag, so that text beside a child element never mixes with the
    // child's own.
    buffer_.clear();
  }

  void end(const core::xml::Event& ev) {
    const std::string_view name = core::xml::local_name(ev.name);
    if (name == "EmbeddedDocumentBinaryObject") {
      attachment_.reset();
    } else if (name == "DocumentCurrencyCode" && !line_) {
      // Three capital letters of ISO 4217: any other text is no currency
      // to book or to show.
      std::string code = core::trim_ascii(out_.currency);
      // Checked at the end tag, when the text is complete. An element without text leaves "EUR" in
      // place, which passes.
      if (!core::is_currency_code(code)) {
        throw UblParseError(UblParseError::Kind::InvalidCurrency, core::excerpt(out_.currency));
      }
      out_.currency = std::move(code);
      // From here on, amounts in this currency need not be kept, except those of a TaxTotal.
      currency_known_ = true;
    } else if (name == "TaxCurrencyCode" && !line_) {
      tax_currency_ = core::trim_ascii(buffer_);
    } else if (is_line(name) && line_) {
      out_.lines.push_back(std::move(*line_));
      line_.reset();
    } else if (name == "AllowanceCharge" && allowance_ && document_depth_ && path_.size() == *document_depth_ + 1) {
      // The name is still on the stack here, so the depth is one more than the same test in start
      // saw: 2 instead of 1 for a bare Invoice. An allowance for which no Amount was read is
      // dropped.
      if (allowance_amount_) out_.allowance_charges.push_back(std::move(*allowance_));
      allowance_.reset();
    }
    if (!path_.empty()) path_.pop_back();
    buffer_.clear();
  }

  // While text or an end tag is handled this is the element itself; in start it is the parent of
  // the new one.
  std::string_view last() const { return path_.empty() ? std::string_view{} : path_.back(); }
  std::string_view parent() const { return path_.size() < 2 ? std::string_view{} : path_[path_.size() - 2]; }
  // True at any depth, unlike parent(), which looks one level up.
  bool inside(std::string_view name) const { return std::find(path_.begin(), path_.end(), name) != path_.end(); }

  void handle_text() {
    if (buffer_.empty()) return;
    if (last() == "EmbeddedDocumentBinaryObject") {
      if (attachment_) {
        out_.attachments.push_back({attachment_->filename, attachment_->mime_code, core::trim_ascii(buffer_)});
        attachment_.reset();
      }
      return;
    }
    // A line takes each text up to its end tag, so a Note or an ID inside it cannot overwrite the
    // document's own.
    if (line_) {
      line_text(*line_);
    } else {
      document_text();
    }
  }

  void line_text(UblInvoiceLine& line) {
    const std::string_view last_name = last();
    const std::string_view parent_name = parent();
    if (parent_name == "Item" && (last_name == "Name" || last_name == "Description")) {
      // Name and Description compete for one field, and the first of them in the document wins.
      if (line.description.empty()) line.description = buffer_;
    } else if (is_line(parent_name) && last_name == "ID") {
      // The test of the parent keeps out deeper IDs, such as the one in a
      // SellersItemIdentification.
      line.line_id = buffer_;
    } else if ((parent_name == "InvoiceLine" && last_name == "InvoicedQuantity") ||
               (parent_name == "CreditNoteLine" && last_name == "CreditedQuantity")) {
      // The quantity must match the kind of line: a CreditedQuantity inside an InvoiceLine is
      // ignored, and the quantity stays at its default of 1.
      line.quantity = required_decimal(buffer_);
    } else if (is_line(parent_name) && last_name == "LineExtensionAmount") {
      line.net_amount = required_decimal(buffer_);
    } else if (parent_name == "ClassifiedTaxCategory" && last_name == "Percent") {
      line.vat_percent = optional_decimal(buffer_);
    }
  }

  void allowance_text(UblAllowanceCharge& allowance) {
    const std::string_view last_name = last();
    const std::string_view parent_name = parent();
    if (parent_name == "AllowanceCharge" && last_name == "ChargeIndicator") {
      const std::string flag = core::trim_ascii(buffer_);
      // The two XML spellings of true; any other text makes it a discount.
      allowance.is_charge = flag == "true" || flag == "1";
    } else if (parent_name == "AllowanceCharge" && last_name == "AllowanceChargeReason") {
      if (!allowance.reason) allowance.reason = buffer_;
    } else if (parent_name == "AllowanceCharge" && last_name == "Amount") {
      allowance.amount = required_decimal(buffer_);
      // A flag of its own, because an amount of zero looks the same as one that was never given.
      allowance_amount_ = true;
    } else if (parent_name == "TaxCategory" && last_name == "Percent") {
      allowance.vat_percent = optional_decimal(buffer_);
    }
  }

  void document_text() {
    // Comes first, so that nothing inside an open allowance is taken for a field of the header.
    if (allowance_) {
      allowance_text(*allowance_);
      return;
    }
    const std::string_view last_name = last();
    const std::string_view parent_name = parent();
    if (is_document(parent_name) && last_name == "ID") {
      // Only an ID directly under the document element; parties and references carry IDs too.
      out_.invoice_id = buffer_;
    } else if (last_name == "IssueDate") {
      // Only the document's own date: a referenced invoice (BillingReference,
      // a DocumentReference) carries an IssueDate of its own.
      if (document_depth_ && path_.size() == *document_depth_ + 1) out_.issue_date = optional_date(buffer_);
    } else if (last_name == "DueDate") {
      out_.due_date = optional_date(buffer_);
    } else if (last_name == "DocumentCurrencyCode") {
      out_.currency = buffer_;
    } else if (last_name == "Note") {
      if (!out_.note) out_.note = buffer_;
    } else if (last_name == "BuyerReference") {
      out_.buyer_reference = buffer_;
    } else if (parent_name == "TaxTotal" && last_name == "TaxAmount") {
      // (Its text may come in pieces; kept up to a bound: a document has one
      // or two.)
      if (std::exchange(tax_amount_open_, false)) {
        if (tax_totals_.size() < 64) tax_totals_.push_back({optional_decimal(buffer_), buffer_, tax_amount_currency_});
      } else if (!tax_totals_.empty()) {
        tax_totals_.back() = {optional_decimal(buffer_), buffer_, tax_amount_currency_};
      }
    } else if (parent_name == "LegalMonetaryTotal" && last_name == "PayableAmount") {
      out_.payable_amount = required_decimal(buffer_);
    } else if (parent_name == "LegalMonetaryTotal" && last_name == "TaxExclusiveAmount") {
      out_.tax_exclusive_amount = required_decimal(buffer_);
    } else if (parent_name == "LegalMonetaryTotal" && last_name == "TaxInclusiveAmount") {
      out_.tax_inclusive_amount = required_decimal(buffer_);
    } else if (parent_name == "LegalMonetaryTotal" && last_name == "LineExtensionAmount") {
      out_.line_extension_amount = required_decimal(buffer_);
    } else if (parent_name == "LegalMonetaryTotal" && last_name == "PrepaidAmount") {
      out_.prepaid_amount = required_decimal(buffer_);
    } else if (parent_name == "LegalMonetaryTotal" && last_name == "PayableRoundingAmount") {
      out_.payable_rounding_amount = required_decimal(buffer_);
    } else if (inside("AccountingSupplierParty")) {
      if (parent_name == "PartyName" && last_name == "Name") {
        // Shared with RegistrationName below, first come first kept. UBL puts PartyName before
        // PartyLegalEntity, so the trading name wins where both are given.
        if (out_.supplier_name.empty()) out_.supplier_name = buffer_;
      } else if (parent_name == "PartyTaxScheme" && last_name == "CompanyID") {
        if (!out_.supplier_vat_id) out_.supplier_vat_id = buffer_;
      } else if (parent_name == "PartyLegalEntity" && last_name == "RegistrationName") {
        if (out_.supplier_name.empty()) out_.supplier_name = buffer_;
      } else if (parent_name == "PartyLegalEntity" && last_name == "CompanyID") {
        if (!out_.supplier_reg_number) out_.supplier_reg_number = buffer_;
      }
    }
  }

  core::xml::Reader reader_;
  ParsedUblInvoice out_;
  // Views, not copies: a name must stay valid for as long as its element is open.
  std::vector<std::string_view> path_;
  std::string buffer_;
  std::optional<UblInvoiceLine> line_;
  std::optional<UblAllowanceCharge> allowance_;
  bool allowance_amount_ = false;
  std::optional<PendingAttachment> attachment_;
  // None until the first Invoice or CreditNote opens, and never changed after that.
  std::optional<std::size_t> document_depth_;
  bool currency_known_ = false;
  std::optional<std::string> tax_currency_;
  std::vector<AmountCurrency> amount_currencies_;
  struct TaxTotal {
    std::optional<core::Decimal> amount;  // none: not a number
    std::string text;
    std::optional<std::string> currency;
  };
  std::vector<TaxTotal> tax_totals_;
  std::optional<std::string> tax_amount_currency_;  // of the TaxAmount being read
  bool tax_amount_open_ = false;                    // its text not yet kept
};

}  // namespace

// The base class is built before the members, so shown still reads the detail before it is moved
// away.
UblParseError::UblParseError(Kind kind, std::string detail)
    : std::runtime_error(shown(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

ParsedUblInvoice parse_ubl_invoice(std::string_view xml) {
  try {
    // The catch also covers the XmlError that run throws itself for text that is not UTF-8; a
    // UblParseError passes through unchanged.
    return UblParser(xml).run();
  } catch (const core::xml::XmlError& e) {
    throw UblParseError(UblParseError::Kind::Xml, e.what());
  }
}

}  // namespace morvinta::formats
