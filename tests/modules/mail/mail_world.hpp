#pragma once
// A company "acme" with a small chart, served by the real API, whose
// installation mails through a fake SMTP server on 127.0.0.1.
#include <cstdint>
#include <string>

#include "core/bookkeeping.hpp"
#include "support/api_harness.hpp"
#include "support/fake_smtp.hpp"

namespace morvinta::harness {

struct MailWorld {
  ApiHarness api;
  FakeSmtpServer smtp;
  std::string clerk;  // Boekhouder of acme

  explicit MailWorld(FakeSmtpOptions options = {});
  // 1100 Bank (balance), 4000 Inkoop and 8000 Omzet (profit and loss).
  void accounts();
  // One booking: `amount` on `account` at `side`, the other side on 1100.
  std::int64_t book(const std::string& journal, const std::string& date, std::int32_t fiscal_year,
                    std::uint8_t period, const std::string& account, const std::string& amount,
                    core::DebitCredit side, const std::string& company = "acme");
  HttpResult post(const std::string& target, const std::string& body, const std::string& user);
  HttpResult post(const std::string& target, const std::string& body) { return post(target, body, clerk); }
};

// The 1-based character column of the first `needle` in a UTF-8 line, and
// the line's length in characters.
std::size_t char_column(const std::string& line, const std::string& needle);
std::size_t char_length(const std::string& line);

}  // namespace morvinta::harness
