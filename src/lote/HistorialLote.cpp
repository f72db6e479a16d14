#include "lote/HistorialLote.h"

#include "common/Error.h"
#include "coupon/ValoresCupon.h"
#include "db/BaseDatos.h"
#include "ley/PerfilLey.h"

namespace tpx {

void AgregoCopiasCuota(std::vector<CopiaEmitida>& emitidas, ViaCopia via, const PerfilLey& perfil,
                       std::int64_t presentacion, std::int64_t cuota, const ValoresCupon& v,
                       const std::vector<std::string>& leyendas) {
    for (const std::string& leyenda : leyendas)
        emitidas.push_back(CopiaEmitida{.Momento = MomentoActual(),
                                        .Usuario = UsuarioActual(),
                                        .Maquina = MaquinaActual(),
                                        .Ley = perfil.NumeroLey,
                                        .Presentacion = presentacion,
                                        .Cuota = cuota,
                                        .Copia = leyenda,
                                        .Via = via,
                                        .Impresora = {},
                                        .Trabajo = std::nullopt,
                                        .Archivo = {},
                                        .Total = v.TotalPagar,
                                        .Vencimiento = v.Vencimiento,
                                        .CondicionInteres = v.CondicionInteres,
                                        .LineaPago = v.LineaPago,
                                        .Identificador = {},
                                        .Llegada = 0});
}

void AnotoEmitidas(BaseDatos& base, const std::vector<CopiaEmitida>& emitidas) {
    if (emitidas.empty()) return;
    try {
        Transaccion t(base);
        AnotoCopias(base, emitidas);
        t.Confirmar();
    } catch (const ErrorTpx& e) {
        throw ErrorTpx("Los cupones salieron (" + LugarDeCopia(emitidas.front()) +
                       ") pero no se pudieron anotar en el historial: " + e.what());
    }
}

}  // namespace tpx
