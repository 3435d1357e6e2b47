#pragma once
// One page of a list, whatever its rows: written as {"items", "total",
// "page", "per_page"}, each item by its own writer.
#include <string_view>
#include <tuple>

#include "http/records/field.hpp"
#include "storage-sqlite/paging.hpp"

namespace morvinta::http::records {

template <class T>
struct RecordSpec<storage::PaginatedResult<T>> {
  using P = storage::PaginatedResult<T>;
  static constexpr std::string_view name = "PaginatedResult";
  static constexpr auto fields = std::make_tuple(field("items", &P::items), field("total", &P::total),
                                                 field("page", &P::page), field("per_page", &P::per_page));
};

}  // namespace morvinta::http::records
