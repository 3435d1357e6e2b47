#pragma once
// A record's field table written out in the words the API's documentation
// uses ("id: 64-bit integer; reason: optional text = none"), and the
// catalogue of every request body beside the field list it must have.
#include <string>
#include <vector>

#include "http/records/records.hpp"
#include "records/catalogue.hpp"

namespace morvinta::records_test {

namespace rec = morvinta::http::records;

// "name: type" or "name: type = default", joined by "; ", in declaration order.
std::string documented_fields(const records_catalogue::Declaration& d);

template <rec::Record T>
std::string field_list() {
  return documented_fields(records_catalogue::describe<T>());
}

// One declared record, written out.
struct DeclaredRecord {
  std::string name;
  std::string fields;
};
template <rec::Record T>
DeclaredRecord declared() {
  return {std::string(rec::RecordSpec<T>::name), field_list<T>()};
}

// A declared record beside the field list it must have: names in
// declaration order, type words, and the defaults that make a field
// optional at the end of the array form.
struct CatalogueRow {
  std::string name;
  DeclaredRecord (*declaration)();
  std::string fields;
};

// Every request body and nested body record of the API.
const std::vector<CatalogueRow>& request_body_catalogue();

// A body route: the record it reads, a sample that the reader accepts (the
// handler may still refuse it), and what `[]` and `{}` come to: the first
// element or key that must be there, or "accepted" when the record takes
// either as complete.
struct BodyRouteRow {
  std::string record;
  std::string method;
  std::string path;
  std::string sample;
  std::string empty_array;
  std::string empty_object;
};

// Every body route of the API with its record.
const std::vector<BodyRouteRow>& body_routes();

}  // namespace morvinta::records_test
