#include "common/Nombres.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace tpx {

bool IgualSinCaso(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Minusculas(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

std::string Mayusculas(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

std::optional<std::filesystem::path> BuscoArchivoSinCaso(const std::filesystem::path& carpeta,
                                                         std::string_view nombre) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = carpeta.empty() ? fs::path(".") : carpeta;
    fs::path exacto = dir / std::string(nombre);
    if (fs::is_regular_file(exacto, ec)) return exacto;
    for (fs::directory_iterator it(dir, ec), fin; !ec && it != fin; it.increment(ec))
        if (IgualSinCaso(it->path().filename().string(), nombre) && it->is_regular_file(ec)) return it->path();
    return std::nullopt;
}

}  // namespace tpx
