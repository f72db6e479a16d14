#pragma once
// The coupon PDF: many coupons into one file, drawn and written one at a time (a booklet or a
// batch file), and the whole-document writers of the single coupon.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/ArchivoNuevo.h"
#include "coupon/DatosInforme.h"
#include "report/DibujoCupon.h"
#include "report/PlantillaInforme.h"

class QIODevice;
class QPdfWriter;

namespace tpx {

// Writes coupons into a new PDF file, PorHoja() of them to a sheet (coupon k of a sheet moved
// down k coupon heights; the copies of one installment never over two sheets, see RepartoHojas),
// the template's fixed part written once per file (see ElementosFijos, EstructuraPdf),
// each sheet going to the disk as soon as it is full (with forms, to a draft file that qpdf turns
// into the final one in Termino(), its streams read from the disk as they are copied), so memory
// holds no page's content whatever the count. The file is written whole or not at all (see ArchivoNuevo): it
// takes its name only in Termino(); a failure, or an object destroyed before Termino(), leaves
// nothing under the name (and any earlier file of that name as it was).
//
// It draws with QtGui only (no widget) and may live in a worker thread while the application
// object lives in the main one; one object is used by one thread at a time. The template must
// outlive it.
class EscritorPdfCupones {
public:
    // Opens the new file; fails with ErrorTpx naming it when its folder cannot be written (or,
    // with Reemplazo::Prohibido, when the name is taken).
    EscritorPdfCupones(const std::filesystem::path& archivo, const PlantillaInforme& plantilla,
                       ArchivoNuevo::Reemplazo reemplazo = ArchivoNuevo::Reemplazo::Permitido);
    // The same into a new file opened beforehand (its destination checked before the coupon
    // run); Termino() confirms it, a failure leaves it unconfirmed. With `fijasUnaVez` the
    // template's fixed part (see ElementosFijos) is written once per file as a form each sheet
    // draws; without it every sheet carries all its marks (a file of one sheet is smaller so).
    EscritorPdfCupones(ArchivoNuevo& archivo, const PlantillaInforme& plantilla, bool fijasUnaVez = true);
    // A chunk: the coupons of many files drawn into one document (its draft in `Carpeta`), its
    // fonts and fixed part written once; each file's coupons follow NuevaParte(), from a sheet of
    // their own, and TerminoPartes() writes each file with a copy of what its sheets use.
    struct EnTanda {
        std::filesystem::path Carpeta;
    };
    EscritorPdfCupones(const EnTanda& tanda, const PlantillaInforme& plantilla);
    ~EscritorPdfCupones();
    EscritorPdfCupones(const EscritorPdfCupones&) = delete;
    EscritorPdfCupones& operator=(const EscritorPdfCupones&) = delete;

    // Draws the next coupon (on a new sheet when its installment's copies do not fit the sheet's
    // free places). A coupon that fails to draw fails
    // with ErrorTpx (the drawer's message), a write that fails with ErrorDisco, and the whole
    // file is given up: every later call fails too.
    void Agrego(const DatosInforme& datos);

    // Finishes the document and gives the file its name. Fails with ErrorTpx naming the file
    // when no coupon was added or when the writer could not finish (qpdf's reason said), and
    // with ErrorDisco when a write failed (a full disk included, with the system's reason).
    void Termino();

    // With a chunk: the coupons added next are the next part's. Returns its number.
    std::size_t NuevaParte();
    // With a chunk: finishes the document and writes each of these parts into its file (not
    // confirmed); the parts left out are not written. A coupon that failed to draw gave up its
    // part, not the parts before it, which are still written here. Fails as Termino() does; some
    // files may have been written by then, for their owners to drop.
    void TerminoPartes(const std::vector<std::pair<std::size_t, ArchivoNuevo*>>& partes);

    int Cupones() const { return cupones_; }
    int Hojas() const;
    const std::filesystem::path& Destino() const;

private:
    struct Estado;
    void Preparo(ArchivoNuevo* archivo, const std::filesystem::path& destino, bool fijasUnaVez);
    void DibujoFijas();
    std::string Inconcluso(const std::string& motivo = {}) const;
    [[noreturn]] void AbandonoDisco();
    [[noreturn]] void Abandono(const std::string& mensaje);

    const PlantillaInforme& plantilla_;
    std::unique_ptr<ArchivoNuevo> propio_;  // the file when this object opened it
    std::unique_ptr<Estado> e_;
    RepartoHojas reparto_;
    int cupones_ = 0;
    int lugares_ = 0;            // places used on the sheet being drawn
    std::vector<bool> fijos_;    // the elements drawn once per file; none when each sheet has all
    bool terminado_ = false;
    std::string falla_;  // once set, the file is given up
    bool enTanda_ = false;
    static constexpr std::size_t SinHojas = static_cast<std::size_t>(-1);
    std::vector<std::size_t> inicioPartes_;  // with a chunk: each part's first sheet (SinHojas: none yet)
};

// The coupon PDF's resolution, producer, title and sheet.
void PreparoPdf(QPdfWriter& pdf, const PlantillaInforme& plantilla, int puntosPorPulgada);

// A PDF file, one sheet per PorHoja() coupons (one page per coupon with the single coupon's
// template); its text stays text and its fonts go inside. The file is
// written whole or not at all (see ArchivoNuevo): a failure, a full disk included, fails with
// ErrorTpx naming the file and the reason, and leaves any earlier file of that name as it was.
// With Reemplazo::Prohibido an existing file of that name is never replaced.
void GeneroPdf(const std::filesystem::path& archivo, const PlantillaInforme& plantilla,
               const std::vector<DatosInforme>& paginas,
               ArchivoNuevo::Reemplazo reemplazo = ArchivoNuevo::Reemplazo::Permitido);
// The same into a new file opened beforehand (its destination checked before the coupon run).
void GeneroPdf(ArchivoNuevo& archivo, const PlantillaInforme& plantilla, const std::vector<DatosInforme>& paginas);

// The same PDF into an open device, at the given dots per inch (the drawing snaps bars and
// pictures to whole dots); `nombre` names the destination in messages. False when the writer
// could not finish the document; a failure to draw fails with ErrorTpx.
bool EscriboPdf(QIODevice& salida, const PlantillaInforme& plantilla, const std::vector<DatosInforme>& paginas,
                int puntosPorPulgada, const std::string& nombre);

}  // namespace tpx
