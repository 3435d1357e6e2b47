#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "modules/reports/custom_engine.hpp"
#include "core/dates.hpp"

namespace morvinta::reports {

namespace {

using core::Decimal;

struct InsightPair {
  std::size_t current, previous;
  std::string period_label;
};

bool is_data(const ReportColumn& c) { return std::holds_alternative<ColumnCondition>(c.source); }

std::vector<InsightPair> pairs_of(const ColumnSpec& spec, const std::vector<ReportColumn>& columns) {
  std::vector<InsightPair> out;
  if (columns.size() < 2) return out;
  if (std::holds_alternative<ComparisonColumns>(spec.value)) {
    out.push_back({0, 1, "jaar"});
    return out;
  }
  const auto* pc = std::get_if<PeriodComparisonColumns>(&spec.value);
  if (!pc) return out;
  std::vector<std::string> labels;
  if (pc->granularity == Granularity::Month) {
    labels = core::short_month_labels(1, 12);
  } else if (pc->granularity == Granularity::Quarter) {
    labels = {"Q1", "Q2", "Q3", "Q4"};
  } else {
    labels = {"jaar"};
  }
  std::size_t i = 0;
  for (std::size_t n = 0;; ++n) {
    while (i < columns.size() && !is_data(columns[i])) ++i;
    if (i + 1 >= columns.size()) break;
    out.push_back({i, i + 1, n < labels.size() ? labels[n] : "?"});
    i += 2;
  }
  return out;
}

Decimal threshold(double value) {
  return Decimal::from_double(value).value_or(Decimal());
}

}  // namespace

std::string format_insight_amount(const Decimal& amount) {
  std::string text = amount.round_dp(2, core::RoundingMode::HalfEven).with_scale(2).to_string();
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

std::vector<Insight> compute_insights(const ColumnSpec& spec, const std::vector<ReportColumn>& columns,
                                      const std::vector<ReportRow>& rows, const InsightConfig& settings) {
  const auto pairs = pairs_of(spec, columns);
  const Decimal pct_min = threshold(settings.percent_threshold);
  const Decimal amount_min = threshold(settings.amount_threshold);
  std::vector<Insight> out;
  for (const auto& row : rows) {
    for (const auto& pair : pairs) {
      const Decimal current = pair.current < row.cells.size() ? row.cells[pair.current] : Decimal();
      const Decimal previous = pair.previous < row.cells.size() ? row.cells[pair.previous] : Decimal();
      const Decimal delta = current - previous;
      if (delta.abs() < amount_min) continue;
      std::optional<Decimal> pct;
      if (!previous.is_zero()) {
        pct = delta / previous.abs() * Decimal(100);
        if (pct->abs() < pct_min) continue;
      }
      const bool down = delta.is_negative();
      const char* word = down ? "lager" : "hoger";
      std::string sentence =
          pct ? fmt::format("{} is in {} €{} ({}%) {} dan vorig jaar (nu €{}, was €{}).", row.label, pair.period_label,
                            format_insight_amount(delta.abs()),
                            pct->abs().round_dp(0, core::RoundingMode::HalfEven).to_string(), word,
                            format_insight_amount(current), format_insight_amount(previous))
              : fmt::format("{} heeft in {} een nieuwe post van €{} (vorig jaar nog €0).", row.label,
                            pair.period_label, format_insight_amount(current));
      out.push_back({row.code, row.label, pair.period_label, current, previous, delta, pct, std::move(sentence),
                     down ? "decrease" : "increase"});
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Insight& a, const Insight& b) { return a.delta.abs() > b.delta.abs(); });
  if (out.size() > settings.top_n) out.resize(settings.top_n);
  return out;
}

}  // namespace morvinta::reports
