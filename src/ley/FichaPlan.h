#pragma once
// The clerk's lookup of a plan: whose plan a presentation is, with its installments, and the
// plans whose holder's CUIT or name matches what the taxpayer says. It only helps choose: the
// request's checks still decide (Solicitud.h).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Moneda.h"
#include "common/Valor.h"

namespace tpx {

class BaseDatos;
struct FirmaArchivo;
struct PerfilLey;

struct CuotaDelPlan {
    std::int64_t Cuota = 0;
    std::optional<Fecha> Vencimiento;  // none when the file leaves it blank
    Moneda Importe;      // the installments file's amount, as it is
    int DiasAtraso = 0;  // days from the due date to `hoy`; 0 when not yet due
    // The days past due the interest rule counts (months of 30 days); 0 when not yet due.
    std::int64_t DiasAtrasoCupon = 0;
    // Its coupon carries the financing interest even unasked: more days past due, in the
    // coupon's count (months of 30 days), than the law allows.
    bool InteresForzoso = false;
};

struct FichaPlan {
    std::int64_t Presentacion = 0;
    std::string Nombre;
    std::int64_t Cuit = 0;     // 0 when the file has none
    std::string Domicilio;     // street, number, floor, flat, quarter, locality, as there are
    std::int64_t CodPago = 0;  // 0 when blank
    // What every coupon of the plan charges: the installment without interest, and the
    // financing interest added when it is asked for or forced.
    Moneda CuotaSinInteres;
    Moneda Interes;
    std::vector<CuotaDelPlan> Cuotas;  // in installment order, one row per installment
};

// The total the installment's coupon charges, with the interest asked for (`conInteres`) or not.
Moneda ImporteDelCupon(const FichaPlan& plan, const CuotaDelPlan& cuota, bool conInteres);

// The plan `presentacion` of the law's attached tables, or none when the presentations table
// has no such live record. Fails with ErrorTpx naming the table when they cannot be read.
std::optional<FichaPlan> LeoFichaPlan(BaseDatos& base, const PerfilLey& perfil, std::int64_t presentacion, Fecha hoy);

std::string TextoModalidadPago(std::int64_t codPago);  // "Financiado", "Contado", "Código 7", "Sin dato"
std::string CuitConGuiones(std::int64_t cuit);         // "20-12345678-9"; empty for 0
// Whole days from `desde` to `hasta` (negative when `hasta` comes first).
int DiasEntre(Fecha desde, Fecha hasta);

// A plan found by the search.
struct PlanEncontrado {
    std::int64_t Presentacion = 0;
    std::int64_t Cuit = 0;
    std::string Nombre;
    bool operator==(const PlanEncontrado&) const = default;
};

// The search over one law's presentations file: every live record's number, CUIT and name held
// in memory, names folded (capitals, no accents) so that a search ignores letter case and
// accents. It reads the file again only when the file changed (its signature), so each search
// after the first answers from memory.
class BuscadorPlanes {
public:
    BuscadorPlanes();
    ~BuscadorPlanes();
    BuscadorPlanes(BuscadorPlanes&&) noexcept;
    BuscadorPlanes& operator=(BuscadorPlanes&&) noexcept;

    // Reads `archivoPres` (the law's z729Pres.dbf, its columns named as `perfil` spells them)
    // when it is another file or changed since the last reading. Fails with ErrorTpx naming the
    // file when it cannot be read; the previous index is then dropped.
    void Actualizo(const std::filesystem::path& archivoPres, const PerfilLey& perfil);

    // The plans whose CUIT holds the digits of `texto` (when it is a CUIT, with or without
    // dashes: digits, and at most dashes, blanks and dots between them) or whose name holds it
    // (any other text, folded); at most `maximo`, in presentation order. Fewer than 2
    // characters (3 for a name) find nothing. `*hayMas` tells whether more matched.
    std::vector<PlanEncontrado> Busco(std::string_view texto, std::size_t maximo, bool* hayMas = nullptr) const;

    std::size_t Planes() const { return presentaciones_.size(); }
    // Whether the index holds `archivoPres` as the file is now (one look at its signature, no
    // reading): a search can answer from memory while a new index is read elsewhere.
    bool AlDia(const std::filesystem::path& archivoPres) const;
    const std::filesystem::path& Archivo() const { return archivo_; }  // the file held; empty for none

private:
    std::filesystem::path archivo_;
    std::unique_ptr<FirmaArchivo> firma_;  // of the file read
    std::vector<std::int64_t> presentaciones_;
    std::vector<std::int64_t> cuits_;
    std::vector<std::string> cuitsTexto_;
    std::vector<std::string> nombres_;   // as in the file (UTF-8)
    std::string nombresPlegados_;        // every folded name, each followed by '\n'
    std::vector<std::uint32_t> inicios_; // where each folded name starts
};

// The digits of a text that is a CUIT as people write it: digits, with dashes, blanks or dots
// between them; empty for any other text.
std::string CifrasDeCuit(std::string_view texto);

// A text in capitals without accents (UTF-8 in, ASCII letters for the Latin ones out): "Muñoz
// José" gives "MUNOZ JOSE".
std::string Plegado(std::string_view texto);

}  // namespace tpx
