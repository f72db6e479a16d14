#pragma once
// A small moratorium folder written for one test: the six tables of a law with the plans,
// detail rows and taxes the test describes, attached to a fresh local database.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/Valor.h"
#include "coupon/Cupon.h"
#include "db/BaseDatos.h"
#include "ley/PerfilLey.h"
#include "soporte/Soporte.h"

namespace prueba {

struct Plan {
    std::int64_t Presentacion = 1;
    tpx::Valor Cuit = tpx::Valor(std::int64_t{20123456789});
    tpx::Valor CtaCte = tpx::Valor(std::int64_t{555});
    std::string Nombre = "GOMEZ ANA";
    std::string Calle = "Calle";
    tpx::Valor NroDom = tpx::Valor(123);
    std::string Piso, Depto, Barrio;
    std::int64_t CodLoc = 5;
    double Interes = 0;
    double DeudTotal = 0;
    double ImpCtaSin = 0;
    tpx::Valor Vencimiento = tpx::Valor(tpx::Fecha{2001, 3, 15});
    int Cuota = 3;
    int CodPago = 2;         // 2: financed
    bool ConCuota = true;    // the installments file holds the installment
};

struct Detalle {
    std::string Impuesto;  // CCODIMPUES
    double Declarado = 0, Retenciones = 0, Pagos = 0, Percepciones = 0, Actualizacion = 0, Resarcitorio = 0;
    std::string CodActuac = {};  // CCODACTUAC
};

struct Tributo {
    std::string Codigo;
    std::string Tipo = "1";
    tpx::Valor Linea;
};

class Moratoria {
public:
    Moratoria(const tpx::PerfilLey& perfil, const Plan& plan, const std::vector<Detalle>& detalle,
              const std::vector<Tributo>& tributos);
    // Writes the law's files again with other data (the attached tables read the new version).
    void Reescribo(const Plan& plan, const std::vector<Detalle>& detalle, const std::vector<Tributo>& tributos);
    tpx::SolicitudCupon Solicitud(bool conInteres = true, tpx::Fecha hoy = {2001, 3, 1});
    tpx::BaseDatos& Base() { return *base_; }
    const std::filesystem::path& Carpeta() const { return carpeta_.Ruta(); }

private:
    CarpetaTemporal carpeta_;
    const tpx::PerfilLey& perfil_;
    Plan plan_;
    std::unique_ptr<tpx::BaseDatos> base_;
};

// One run of the preview road without a report: statement, balances, interest, formulas.
void CorroCupon(const tpx::SolicitudCupon& s, tpx::ValoresCupon& v);

}  // namespace prueba
