#pragma once
// The structure of the booklet and batch PDFs (the fixed part as forms, the page tree, the
// cross-reference table) built with qpdf's object model over the pages Qt's writer drew: Qt draws,
// qpdf arranges; no byte of Qt's file is matched or patched.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ArchivoNuevo.h"

namespace tpx {

// Qt's PDF while it is drawn: a file with no name (in the destination's folder, else in the
// temporary folder), gone when the object goes or the run is killed. Every write is checked; the
// first failure stays (a full disk shows while the coupons are drawn, not at the end).
class BorradorPdf {
public:
    // Fails with ErrorDisco naming `destino` when no such file can be made.
    explicit BorradorPdf(const std::filesystem::path& destino);
    ~BorradorPdf();
    BorradorPdf(const BorradorPdf&) = delete;
    BorradorPdf& operator=(const BorradorPdf&) = delete;

    void Escribo(const void* datos, std::size_t largo);
    bool Correcto() const { return error_ == 0; }
    int Error() const { return error_; }
    int Descriptor() const { return fd_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// Qt's PDF in `borrador`, whose first `formas` pages hold the fixed part of each sheet place
// (place k alone on page k) and then one page per sheet, sheet k using places 0 to
// lugares[k] - 1, written to `salida`: each fixed page's content becomes a form and leaves the
// page tree, and every sheet draws the forms of its used places under its own content. Streams
// keep their bytes (never decoded nor compressed again); the small objects go into object
// streams with a compressed cross-reference table. Fails with ErrorTpx saying why (without the
// file's name) when Qt's file is not read whole and clean (any repair or warning counts as a
// failure) or its pages are not the sheets drawn; a failure to write stays in `salida`.
void EscriboConFormas(BorradorPdf& borrador, int formas, const std::vector<std::uint8_t>& lugares,
                      ArchivoNuevo& salida);

// One file's sheets in a chunk drawn for many files: sheets Desde to Hasta - 1 (counted
// without the fixed pages), written to `Salida` (not confirmed).
struct ParteTanda {
    std::size_t Desde = 0;
    std::size_t Hasta = 0;
    ArchivoNuevo* Salida = nullptr;
};

// The same over a chunk: each part's sheets go to its own file, each file with its own copy of
// the fonts, forms and pictures its sheets use (stream bytes copied, never encoded again). Fails
// as EscriboConFormas does; a part may have been written before the failure (its file is left
// unconfirmed, for the caller to drop).
void RepartoConFormas(BorradorPdf& borrador, int formas, const std::vector<std::uint8_t>& lugares,
                      const std::vector<ParteTanda>& partes);

}  // namespace tpx
