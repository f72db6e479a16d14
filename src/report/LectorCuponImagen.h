#pragma once
// A coupon brought as a picture (a scan, a phone photo) or a PDF: its two codes read with
// zxing-cpp, a PDF's pages drawn at 300 dpi with poppler first.
#include <filesystem>
#include <string>
#include <vector>

#include "coupon/CuponPresentado.h"

class QImage;

namespace tpx {

// What the codes of a picture say, each distinct text once, in the order found.
struct CodigosLeidos {
    std::vector<std::string> Lineas;   // Code 128: the digits
    std::vector<std::string> Bloques;  // PDF417: the block (UTF-8)
};

CodigosLeidos LeoCodigosDeImagen(const QImage& imagen);

// The codes of a picture file (any format Qt reads) or of every page of a PDF. ErrorCuponIlegible
// naming the file when it cannot be read as either.
CodigosLeidos LeoCodigosDeArchivo(const std::filesystem::path& archivo);

// The coupon of the codes: its block (every field), checked against its line when both were read;
// its line alone otherwise. ErrorCuponIlegible when no code of a coupon was read, when the codes
// are of more than one coupon, or when the line and the block do not agree.
std::vector<CuponLeido> CuponDeCodigos(const CodigosLeidos& codigos, const std::string& origen);

// Both steps for a file.
std::vector<CuponLeido> LeoCuponDeArchivo(const std::filesystem::path& archivo);

}  // namespace tpx
