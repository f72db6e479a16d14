#pragma once
// Names of tables, columns and files compared the way the moratorium systems' platform does:
// without regard to letter case (ASCII).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tpx {

bool IgualSinCaso(std::string_view a, std::string_view b);
std::string Minusculas(std::string_view s);
std::string Mayusculas(std::string_view s);

// The regular file `nombre` in `carpeta`: the exact name first, then one that differs only in
// letter case (files copied from a case-insensitive file system; of several such, the first in
// byte order). Empty when there is none, and for a folder or name holding a NUL character,
// which no file system path can hold.
std::optional<std::filesystem::path> BuscoArchivoSinCaso(const std::filesystem::path& carpeta,
                                                         std::string_view nombre);
// The same lookup for a folder (a subfolder `nombre` of `carpeta`).
std::optional<std::filesystem::path> BuscoCarpetaSinCaso(const std::filesystem::path& carpeta,
                                                         std::string_view nombre);

// `texto` made fit to be quoted in a message of one line: NUL, line breaks and other control
// characters are shown as \0, \n, \xNN; a text longer than `largo` bytes is cut at a character
// boundary and ends in "…". Engine messages and operator texts go through it, so none can cut a
// message short at a NUL byte or spread it over many lines.
std::string TextoVisible(std::string_view texto, std::size_t largo = 200);

}  // namespace tpx
