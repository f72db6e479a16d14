/*
 * Looks up files and folders by name without regard to letter case, and renders text with its
 * control characters visible. A lookup tries the exact name first and reads the folder only if
 * that fails. Names are compared byte by byte, and an unusable name or folder yields no result
 * instead of an exception from the filesystem calls.
 */
#include "common/Nombres.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

namespace tpx {

// Sizes are compared first because std::equal would otherwise read past a shorter `b`. Folding
// single bytes means that UTF-8 "Ñ" and "ñ" do not match. The casts matter: tolower is undefined
// for negative values.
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

namespace {

enum class Clase { Archivo, Carpeta };

// Follows symbolic links, and a failed check counts as false.
bool EsDeClase(const std::filesystem::path& p, Clase clase, std::error_code& ec) {
    return clase == Clase::Archivo ? std::filesystem::is_regular_file(p, ec) : std::filesystem::is_directory(p, ec);
}

std::optional<std::filesystem::path> BuscoSinCaso(const std::filesystem::path& carpeta, std::string_view nombre,
                                                  Clase clase) {
    namespace fs = std::filesystem;
    // The system calls would see only the part before a NUL: another file than the one named.
    if (nombre.empty() || nombre.find('\0') != std::string_view::npos ||
        carpeta.native().find('\0') != fs::path::string_type::npos)
        return std::nullopt;
    std::error_code ec;
    const fs::path dir = carpeta.empty() ? fs::path(".") : carpeta;
    fs::path exacto = dir / std::string(nombre);
    // An exact match wins even when other spellings exist.
    if (EsDeClase(exacto, clase, ec)) return exacto;
    std::optional<fs::path> hallado;
    for (fs::directory_iterator it(dir, ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        // A separate error code keeps a failure on one entry from ending the loop, which stops
        // when `ec` is set.
        std::error_code ec2;
        // Directory order is unspecified, so the smallest name in byte order is chosen: for
        // "datos.txt", "DATOS.TXT" wins over "Datos.txt".
        if (IgualSinCaso(n, nombre) && EsDeClase(it->path(), clase, ec2) &&
            (!hallado || n < hallado->filename().string()))
            hallado = it->path();
    }
    return hallado;
}

// Length of the UTF-8 character that starts with `c` (1 for a stray byte).
std::size_t LargoCaracter(unsigned char c) {
    if (c >= 0xF0 && c < 0xF8) return 4;
    if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
    if (c >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::optional<std::filesystem::path> BuscoArchivoSinCaso(const std::filesystem::path& carpeta,
                                                         std::string_view nombre) {
    return BuscoSinCaso(carpeta, nombre, Clase::Archivo);
}

std::optional<std::filesystem::path> BuscoCarpetaSinCaso(const std::filesystem::path& carpeta,
                                                         std::string_view nombre) {
    return BuscoSinCaso(carpeta, nombre, Clase::Carpeta);
}

// `largo` limits the bytes of the escaped text, and the ellipsis comes on top of it. Pieces are
// added whole or not at all: "ab", a line feed and "cd" with limit 3 gives "ab…", as the two-byte
// "\n" would reach 4.
std::string TextoVisible(std::string_view texto, std::size_t largo) {
    std::string r;
    std::size_t i = 0;
    while (i < texto.size()) {
        const auto c = static_cast<unsigned char>(texto[i]);
        std::size_t avance = 1;
        std::string pieza;
        if (c == '\0') pieza = "\\0";
        else if (c == '\n') pieza = "\\n";
        else if (c == '\r') pieza = "\\r";
        else if (c == '\t') pieza = "\\t";
        else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
            pieza = buf;
        } else {
            // A character cut off by the end of the text is copied as far as it goes.
            avance = std::min(LargoCaracter(c), texto.size() - i);
            pieza = std::string(texto.substr(i, avance));
        }
        if (r.size() + pieza.size() > largo) return r + "…";
        r += pieza;
        i += avance;
    }
    return r;
}

}  // namespace tpx
