#pragma once
// Booklets and batches for both faces: the sheet's template and its check, a PDF per plan written
// as its coupons are built, the booklet's print as one job, and the batch's files and summary.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "corrida/CorridaCupon.h"
#include "lote/Lote.h"
#include "report/PlantillaInforme.h"

namespace tpx {

class EntradasPrograma;
struct EntornoPrograma;
struct PerfilLey;

// One plan's installments from desde to hasta (0 leaves that end open).
struct PedidoTalonario {
    const PerfilLey& Perfil;
    std::int64_t Presentacion = 0;
    std::int64_t DesdeCuota = 0;
    std::int64_t HastaCuota = 0;
    tpx::Ejemplares Ejemplares = tpx::Ejemplares::Ambos;
    int PorHoja = 1;          // 1: the single coupon's template; 3: the booklet's, three to a sheet
    bool ConInteres = true;   // "Con Int. de Financiación"
};

// Every installment due in a period of every financed plan (optionally a range of plans), one
// PDF per plan ("<ley>-<presentación>.pdf") and "resumen.csv" in the folder.
struct PedidoLote {
    const PerfilLey& Perfil;
    Fecha VencenDesde;
    Fecha VencenHasta;
    std::int64_t PlanDesde = 0;
    std::int64_t PlanHasta = 0;
    std::filesystem::path Carpeta = {};
    tpx::Ejemplares Ejemplares = tpx::Ejemplares::Ambos;
    int PorHoja = 1;
    bool ConInteres = true;
};

struct ResultadoTalonario {
    FilaResumen Fila;                        // installments, total, file
    std::vector<CuotaRechazada> Rechazadas;  // installments refused or failed, skipped
    bool Cancelado = false;                  // nothing was written
    int Hojas = 0;                           // sheets of the PDF
};

// Progress and cancellation of a long run: `Aviso` is called from the thread doing the work.
struct SeguimientoCorrida {
    const std::atomic<bool>* Cancelar = nullptr;
    std::function<void(const Avance&)> Aviso;
};

class CorridaTalonario {
public:
    explicit CorridaTalonario(const EntornoPrograma& entorno) : entorno_(entorno) {}

    // The template of `porHoja` coupons to a sheet (1 or 3), found as the single coupon's is,
    // loaded and checked to print codes that scan. ErrorTpx otherwise.
    PlantillaInforme Plantilla(int porHoja) const;

    // The plan's installments in the range, the law's tables attached (ErrorTpx for a plan with
    // none there: "La presentación N no tiene cuotas ...").
    std::vector<std::int64_t> Cuotas(const PedidoTalonario& p) const;

    // The booklet into one PDF file, written whole or not at all, its copies then on record; a
    // file that is one of the program's inputs (a linked table, the local database, a template)
    // is refused first.
    ResultadoTalonario GeneroPdf(const PedidoTalonario& p, const std::filesystem::path& archivo,
                                 const SeguimientoCorrida& seguimiento = {}) const;

    // The booklet as one print job to the system's default printer (checked before anything is
    // built), or as a new PDF in the print folder when the environment names one. Its copies go
    // on record once the print system took the job (or the file took its name). `trabajo`, when
    // given, takes the job's number.
    ResultadoTalonario Imprimo(const PedidoTalonario& p, const SeguimientoCorrida& seguimiento = {},
                               SalidaCopia* trabajo = nullptr) const;

    // The booklet's coupons in memory, for the preview.
    ResultadoTalonario Cupones(const PedidoTalonario& p, std::vector<DatosInforme>& cupones,
                               const SeguimientoCorrida& seguimiento = {}) const;

    // The batch: the plans due in the period, one PDF each in the folder, and the summary
    // "resumen.csv" of every run into the folder. A plan whose file an earlier run made from the
    // same request and the same data, still intact, is kept (the folder's manifest says so).
    // Both cores work. A folder or file that is one of the program's inputs is refused.
    ResultadoLote Lote(const PedidoLote& p, const SeguimientoCorrida& seguimiento = {}) const;

    // "4798-100101.pdf": the file of a plan in a batch.
    static std::string NombreArchivoPlan(const PerfilLey& perfil, std::int64_t presentacion);

private:
    PlantillaInforme CargoPlantilla(int porHoja) const;
    EntradasPrograma Entradas() const;
    // `emitidas`: the copies of the finished file, for the register (none for a preview); or,
    // `anotoAlNombrar`, put on record by the run as the file takes its name.
    ResultadoTalonario Armo(const PedidoTalonario& p, FabricaDestinos& fabrica, const SeguimientoCorrida& seguimiento,
                            std::vector<CopiaEmitida>* emitidas = nullptr, bool anotoAlNombrar = false) const;
    const EntornoPrograma& entorno_;
};

}  // namespace tpx
