#pragma once
// Booklets and batches: many coupons built in memory, without writing to the local database,
// handed to a destination per plan, with a summary row per plan.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Moneda.h"
#include "common/Valor.h"
#include "coupon/DatosInforme.h"
#include "db/Historial.h"
#include "lote/Resumen.h"

namespace tpx {

class BaseDatos;
class ManifiestoLote;
struct EntradaManifiesto;
struct PerfilLey;

// Which copies of each installment go out.
enum class Ejemplares {
    Ambos,          // "P/T.P.X." then "P/Contribuyente"
    Contribuyente,  // "P/Contribuyente"
    Agencia,        // "P/T.P.X."
};
std::vector<std::string> LeyendasDe(Ejemplares e);

// One plan of a batch and the installments asked of it, in ascending order.
struct PlanDelLote {
    std::int64_t Presentacion = 0;
    std::vector<std::int64_t> Cuotas;
    // Why the plan cannot be built at all (a damaged record of it); empty when it can.
    std::string Motivo = {};
    bool operator==(const PlanDelLote&) const = default;
};

// The installments of one plan between desde and hasta (both included; 0 leaves that end
// open), ascending. Empty when the plan has none there (or does not exist).
std::vector<std::int64_t> CuotasDelPlan(BaseDatos& base, const PerfilLey& perfil, std::int64_t presentacion,
                                        std::int64_t desde = 0, std::int64_t hasta = 0);

// Every financed plan (nCodPago 2) with installments due between `desde` and `hasta` (both
// days included), with those installments, in plan order; planDesde/planHasta (0 = open)
// limit the plan numbers. A plan whose records cannot be read (a bad date or payment mode)
// comes with its Motivo and no installments; a file rewritten meanwhile is read again.
std::vector<PlanDelLote> PlanesConVencimiento(BaseDatos& base, const PerfilLey& perfil, Fecha desde, Fecha hasta,
                                              std::int64_t planDesde = 0, std::int64_t planHasta = 0);

// Where one plan's coupons go (one file per plan). Agrego receives each copy in order;
// Termino makes the output whole and gives its final name. Destroyed without Termino the
// output is dropped and nothing is left under its final name. A failure to write (ErrorDisco)
// stops the whole run; any other failure loses that plan only.
class DestinoCupones {
public:
    virtual ~DestinoCupones() = default;
    virtual void Agrego(const DatosInforme& copia) = 0;
    virtual std::filesystem::path Termino() = 0;
    // The final name Termino will give, when known beforehand: the file's register rows are then
    // written as intended before it takes the name (empty: they are written after).
    virtual std::filesystem::path Nombre() const { return {}; }
};

// Makes the destination of each plan. Called from the batch's workers, at the same time for
// different plans.
class FabricaDestinos {
public:
    virtual ~FabricaDestinos() = default;
    virtual std::unique_ptr<DestinoCupones> Abro(std::int64_t presentacion) = 0;
    // When not 0, a batch worker's plans share their destinations' work (a chunk: see
    // FabricaCarpeta) until about this many copies: each plan's file is confirmed (Termino) only
    // once the chunk is full or the worker has no more plans, in the order the plans were built,
    // and its plan stays claimed until then. 0: each file is confirmed as soon as its plan is built.
    virtual std::size_t CopiasPorTanda() const { return 0; }
    // Called by each batch worker, in its own thread, as it stops (done, cancelled or failed):
    // what the factory keeps for that worker goes now (Qt's fonts live and die with their thread).
    virtual void TerminoObrero() noexcept {}
};

// An installment that was not built, and why (the request's refusal or the failure's message).
struct CuotaRechazada {
    std::int64_t Presentacion = 0;
    std::int64_t Cuota = 0;
    std::string Motivo = {};
    bool TodoElPlan = false;  // the plan itself could not be read: none of its installments
};

struct Avance {
    std::size_t Hechas = 0;   // installments dealt with (built, refused or already complete)
    std::size_t Total = 0;
    double CuponesPorSegundo = 0;
    double SegundosRestantes = 0;
};

struct OpcionesLote {
    tpx::Ejemplares Ejemplares = tpx::Ejemplares::Ambos;
    bool ConInteres = true;  // "Con Int. de Financiación"
    Fecha Hoy = Fecha::Hoy();
    int Obreros = 2;     // workers, each with its own connection to the local database
    // Checked after each installment: when set, the plans under way are dropped and the run ends.
    const std::atomic<bool>* Cancelar = nullptr;
    // Called after each installment, from the worker that did it (never two at once).
    std::function<void(const Avance&)> AvisoAvance;
    // Where the summary is written as CSV; nothing written when empty.
    std::filesystem::path ArchivoResumen;
    // The folder's manifest: a plan whose entry says the same request and the same coupons,
    // with its file intact, is kept; every plan dealt with gets its entry, and the summary is
    // rebuilt from the manifest. None: every plan is built.
    ManifiestoLote* Manifiesto = nullptr;
    // What, besides the plan's installments, makes its file: copies, per sheet, template,
    // program version (a fingerprint); and this run's id in the manifest.
    std::string ClavePedido;
    std::string Corrida;
    // The request in words (law, period, plans, options): each summary row names its request.
    std::string TextoPedido;
    // Once a plan's file is done its copies go on record (as having left by `Anoto`), in one
    // transaction per file; or, with `Emitidas`, they are handed there for the caller to record.
    std::optional<ViaCopia> Anoto;
    std::vector<CopiaEmitida>* Emitidas = nullptr;
};

struct ResultadoLote {
    std::vector<FilaResumen> Filas;  // plan order; only the plans dealt with whole
    std::vector<CuotaRechazada> Rechazadas;  // plan and installment order
    bool Cancelado = false;
    std::size_t Conservados = 0;                 // files of earlier runs kept
    std::map<std::string, std::size_t> Rehechos;  // files of earlier runs built again, by reason
    std::size_t Retirados = 0;  // files of earlier runs moved aside: their plan refused now or gone from the request
};

// One plan's booklet on `base`: each installment checked as a single request is, built in
// memory and its copies handed to the destination (opened at the first coupon). A refused
// or failed installment is listed and skipped. Returns false when cancelled: the destination
// was dropped. With the options' manifest, the plan's entry is added (the file takes its name
// under the manifest's lock); `previa`, when given, is the entry of an earlier run whose file
// is intact and was made by the same request: if the coupons built now are the same, nothing
// is written and the row is the earlier one (Conservado).
bool ArmoTalonario(BaseDatos& base, const PerfilLey& perfil, const PlanDelLote& plan, const OpcionesLote& opciones,
                   FabricaDestinos& fabrica, FilaResumen& fila, std::vector<CuotaRechazada>& rechazadas,
                   const std::function<void()>& cuotaHecha = {}, const EntradaManifiesto* previa = nullptr);

// The batch over `planes` (the law's tables attached to `base`, whose file each worker opens
// again). The summary is written at the end, cancelled or not.
ResultadoLote CorroLote(BaseDatos& base, const PerfilLey& perfil, const std::vector<PlanDelLote>& planes,
                        FabricaDestinos& fabrica, const OpcionesLote& opciones);

}  // namespace tpx
