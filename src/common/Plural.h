#pragma once
// A count with its noun: "1 cuota", "3 cuotas".
#include <cstdint>
#include <string>
#include <string_view>

namespace tpx {

inline std::string Cantidad(std::int64_t n, std::string_view singular, std::string_view plural) {
    return std::to_string(n) + " " + std::string(n == 1 ? singular : plural);
}

}  // namespace tpx
