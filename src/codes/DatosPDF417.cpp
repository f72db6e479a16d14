#include "codes/DatosPDF417.h"

#include "common/Formato.h"

namespace tpx {
namespace {

constexpr std::string_view PatronCentavos = "00000000000";
constexpr std::string_view PatronNombre = "!@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@";  // one "!" and thirty "@"

// An item in cents: a double is multiplied in double and rounded by the format (0.29 gives
// 28.999999999999996, written 00000000029); currency is multiplied exactly.
std::string CentavosRubro(const std::variant<double, Moneda>& rubro) {
    if (const auto* d = std::get_if<double>(&rubro)) return Formato(*d * 100.0, PatronCentavos);
    return Formato(std::get<Moneda>(rubro).Por(100), PatronCentavos);
}

}  // namespace

std::string ComponerDatosPDF417(const EntradaPDF417& e) {
    std::string datos = "404" + e.CuitDigitos + Formato(static_cast<std::int64_t>(e.Vencimiento.Anio), "0000") +
                        Formato(e.Cuota, "00") + Formato(e.Presentacion, "000000");
    datos += Formato(e.Vencimiento, "yyyymmdd");
    // The name as text whatever the field holds; a null contributes nothing and is blank-filled.
    datos += FormatoTexto(e.ApyNom.ATexto(), PatronNombre);
    for (const auto& rubro : e.Rubros) datos += CentavosRubro(rubro);
    datos += Formato(e.InteresAplicado * 100.0, PatronCentavos);
    datos += PatronCentavos;
    datos += PatronCentavos;
    datos += Formato(e.TotalPagarDoble * 100.0, PatronCentavos);
    return datos;
}

}  // namespace tpx
