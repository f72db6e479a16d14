#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "common/Moneda.h"
#include "common/Valor.h"

namespace tpx {

// The one pattern formatter of the program.
//  numbers: "0" a digit zero-filled, "#" an optional digit, "." the decimal point (always "."),
//           any other character copied; integer digits beyond the pattern are all shown, the
//           decimals are rounded (halves to even) to the pattern's count;
//  dates:   "dd", "mm", "yyyy", other characters copied (so "dd/mm/yyyy" always uses "/");
//  texts:   "!" followed by n "@": left-aligned, cut or blank-filled on the right to n characters.
// A null value formats to the empty text.
std::string Formato(const Valor& valor, std::string_view patron);
std::string Formato(double valor, std::string_view patron);
std::string Formato(std::int64_t valor, std::string_view patron);
std::string Formato(int valor, std::string_view patron);
std::string Formato(Moneda valor, std::string_view patron);
std::string Formato(Fecha valor, std::string_view patron);
std::string FormatoTexto(std::string_view texto, std::string_view patron);

// Number of characters (code points) of a UTF-8 text, and its first n characters.
std::size_t LargoUtf8(std::string_view texto);
std::string PrimerosUtf8(std::string_view texto, std::size_t n);

// A moment (UTC seconds) as the register stores it, "2026-12-16T10:32:05Z", and back (0 when
// the text is not one).
std::string IsoUtc(std::int64_t momento);
std::int64_t DesdeIsoUtc(const std::string& texto);

}  // namespace tpx
