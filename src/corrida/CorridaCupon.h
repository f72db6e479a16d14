#pragma once
// The coupon run shared by the request window and the command line: the request's checks, then
// the template and the destination looked at before anything is stored, then the coupon itself
// and what becomes of each copy.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ley/Solicitud.h"

namespace tpx {

struct DatosInforme;
struct EntornoPrograma;
class PlantillaInforme;
struct PerfilLey;
struct ValoresCupon;

// Operator messages both faces give.
inline constexpr const char* CodigoSistemaTpx = "TPX";
inline constexpr const char* MensajeRutaIncorrecta =
    "La Ruta Especificada NO ES CORRECTA, Ingrese y haga click en el Botón VINCULAR";
inline constexpr const char* MensajeFallaCodificacion = "Falla";
// The fixed text of a local database the engine refused to open: the key's, or the error's number.
std::string MensajeAperturaBase(int numeroError);

// Which copies: the print's two labelled copies ("P/T.P.X.", "P/Contribuyente") or the
// preview's one copy (label " ").
enum class Destino { Impresion, VistaPrevia };

// What becomes of each copy.
enum class Entrega {
    Impresora,   // the system's default printer, or a new PDF in the print folder when one is set
    ArchivoPdf,  // every copy into one PDF file
    Pantalla,    // handed to `AvisosCorrida::Muestro` (the preview window)
    Ninguna,     // the values only
};

struct PedidoCupon {
    const PerfilLey& Perfil;
    std::int64_t Presentacion = 0;
    std::int64_t Cuota = 0;
    bool ConInteres = true;  // "Con Int. de Financiación"
    tpx::Destino Destino = tpx::Destino::VistaPrevia;
    Entrega Salida = Entrega::Ninguna;
    std::filesystem::path ArchivoPdf = {};  // with Entrega::ArchivoPdf
    bool Reimpresion = false;               // "Reimprimir" of the register: recorded as a reprint
};

// Where one copy went: a print queue and its job, or a file.
struct SalidaCopia {
    std::string Leyenda;
    std::string Impresora;
    int Trabajo = 0;
    std::filesystem::path Archivo;
};

// What the run sent out, in words for the status line and the console: "2 ejemplares enviados
// a Caja_1, trabajos 12 y 13", "1 ejemplar guardado en /tmp/x.pdf". Empty when nothing went out.
std::string ResumenSalida(const std::vector<SalidaCopia>& copias);

struct AvisosCorrida {
    std::function<void()> FallaCodificacion;  // the PDF417 encoder refused the block
    // A copy is built (its values in the form values), before it goes out.
    std::function<void(const ValoresCupon&)> CopiaArmada;
    // Entrega::Pantalla: shows the copy.
    std::function<void(const PlantillaInforme&, const DatosInforme&)> Muestro;
    // The copy went out.
    std::function<void(const ValoresCupon&)> CopiaEntregada;
    // A printed or saved copy went out and is on record: where it went.
    std::function<void(const SalidaCopia&)> CopiaSalio;
};

class CorridaCupon {
public:
    explicit CorridaCupon(const EntornoPrograma& entorno) : entorno_(entorno) {}

    // The request's checks in their order: the numbers typed, then the plan and its installment in
    // the law's files. ErrorTpx when the law's files cannot be read.
    Rechazo Verifico(const PedidoCupon& p) const;

    // The run of an accepted request. A copy that is drawn needs the template, loaded and checked
    // to print codes that scan; a copy for the printer needs a printer that takes jobs; a PDF needs
    // a destination that can be written and is none of the program's inputs (a linked table, the
    // local database, a template). All of this is looked at before anything is stored.
    // Any failure ends the run with ErrorTpx before the failing copy goes out.
    // The copies for the printer or a PDF are built in memory and go out together, one job or
    // one file (in the print folder, the next free number, taken atomically); once it went out
    // (the print system took the job, the PDF took its name) the coupon's codes in `Manchas` and
    // the register's rows are stored in one transaction, and only then "mancha.bmp" takes its
    // name: a print that did not go out stores nothing. A preview stores its codes as it is shown. Returns where
    // each copy went.
    std::vector<SalidaCopia> Corro(const PedidoCupon& p, ValoresCupon& v, const AvisosCorrida& avisos = {}) const;

private:
    const EntornoPrograma& entorno_;
};

}  // namespace tpx
