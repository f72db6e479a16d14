#pragma once
#include <string>
#include <string_view>

namespace tpx {

// Code-page conversions through iconv. `codigo` is an iconv name ("CP850", "CP1252", ...).
// Bytes that do not convert fail with ErrorTpx; the conversion to a single-byte page
// replaces characters it lacks with "?" so a coupon never fails for a rare letter.
std::string AUtf8(std::string_view bytes, const char* codigo);
std::string DesdeUtf8(std::string_view utf8, const char* codigo);

}  // namespace tpx
