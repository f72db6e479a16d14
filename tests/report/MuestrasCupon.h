#pragma once
// Coupons for the report's tests: the formula slots and the coupon row as a print fills them,
// with a real barcode font text and a real PDF417 picture (written by zint), and the tools that
// read a PDF back (poppler's pdftoppm, pdftotext, pdfinfo).
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Valor.h"
#include "coupon/DatosInforme.h"

namespace prueba {

// The barcode font text made from its character codes, as the coupon row carries it (UTF-8).
std::string TextoFuente(const std::vector<char32_t>& codigos);

// The PDF417 picture of a data block, written by zint as a BMP file in `carpeta` and read back.
tpx::Bytes ManchaPdf417(const std::string& bloque, const std::filesystem::path& carpeta);

// A value for a formula slot: each quote doubled.
std::string Comillas(const std::string& valor);

struct CasoCupon {
    const char* Nombre;
    std::string ApyNom;    // UTF-8
    std::string Total;     // fTotPagar
    std::string Letras;    // fImpLet
    std::string Copia;     // fCopia
    std::vector<char32_t> Barra;  // codes of c1; empty for a coupon without payment barcode
    std::string Digitos;          // what the Code 128 must read
    std::string Bloque;           // CP1252 data block of the PDF417; empty for no picture
};

// A PDF417 data block of the coupon's layout for this name (Windows-1252) and total.
std::string BloqueDatos(const std::string& nombreCp1252, std::int64_t totalCentavos);

// Three coupons: a full payment line, pairs drawn with the font's upper characters, and one
// without codes.
const std::vector<CasoCupon>& Casos();

// The report's data of a case; the symbol's picture is written in `carpeta`.
tpx::DatosInforme ArmoDatos(const CasoCupon& c, const std::filesystem::path& carpeta);

// Runs a program and returns its output; a failure fails the test.
std::string Ejecuto(const QString& programa, const QStringList& argumentos);

QString Q(const std::filesystem::path& r);

}  // namespace prueba
