#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/Valor.h"

struct zint_symbol;

namespace tpx {

// The coupon's PDF417 symbol: encoded from the data block, then rendered as a BMP file.
// It keeps the encoded symbol between the two steps, as the request window does.
class SimboloPDF417 {
public:
    SimboloPDF417();
    ~SimboloPDF417();
    SimboloPDF417(const SimboloPDF417&) = delete;
    SimboloPDF417& operator=(const SimboloPDF417&) = delete;

    // Encodes the data block (UTF-8; it goes into the symbol as Windows-1252 bytes, one per
    // character) with the encoder's default parameters. False when the encoder rejects it
    // (too long, for instance); the symbol of an earlier call is then no longer kept.
    bool CodificoPDF417(std::string_view datosUtf8);

    // Renders the last encoded symbol to `archivoBmp` (a Windows BMP, replacing any earlier
    // file) and returns the file's whole contents. Fails with ErrorTpx when nothing is encoded,
    // or when the file cannot be written or read back.
    Bytes GeneroImagenPDF417(const std::filesystem::path& archivoBmp);

    // The same picture as GeneroImagenPDF417 writes, kept in memory only (no file is written).
    Bytes DibujoImagenPDF417();

    // The data block of the last successful encoding (empty when nothing is encoded).
    const std::string& DatosCodificados() const { return datos_; }

    bool HayCodificado() const { return codificado_; }

    // Pixels per module of the picture (width of the narrowest bar).
    static constexpr int PixelesPorModulo = 3;

private:
    struct BorroSimbolo {
        void operator()(zint_symbol* s) const;
    };
    std::unique_ptr<zint_symbol, BorroSimbolo> simbolo_;
    bool codificado_ = false;
    std::string datos_;
};

}  // namespace tpx
