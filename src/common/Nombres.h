#pragma once
// Names of tables, columns and files compared the way the moratorium systems' platform does:
// without regard to letter case (ASCII).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tpx {

bool IgualSinCaso(std::string_view a, std::string_view b);
std::string Minusculas(std::string_view s);
std::string Mayusculas(std::string_view s);

// The regular file `nombre` in `carpeta`: the exact name first, then one that differs only in
// letter case (files copied from a case-insensitive file system). Empty when there is none.
std::optional<std::filesystem::path> BuscoArchivoSinCaso(const std::filesystem::path& carpeta,
                                                         std::string_view nombre);

}  // namespace tpx
