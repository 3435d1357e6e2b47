#pragma once
// VAT returns and VAT schemes: the routes under "/api/v1/vat", "/api/v1/kor"
// and "/api/v1/margin".
#include "http/router.hpp"

namespace morvinta::vat {

http::Router build_vat_router();
http::Router build_kor_router();
http::Router build_margin_router();

}  // namespace morvinta::vat
