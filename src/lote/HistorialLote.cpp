/*
 * Builds the history rows for the coupons of a batch and wraps the writes to the register so that
 * a failure says what became of the file. ConfirmoArchivo drives the usual order: AnotoPrevistas,
 * then the file takes its name, then ConfirmoPrevistas with the ids returned. AnotoEmitidas is the
 * one-step way, for rows not written beforehand.
 */
#include "lote/HistorialLote.h"

#include "common/ArchivoNuevo.h"
#include "common/Error.h"
#include "coupon/ValoresCupon.h"
#include "db/BaseDatos.h"
#include "ley/PerfilLey.h"

namespace tpx {

// Appends one row for each legend, after those of earlier installments. Archivo stays empty here:
// ConfirmoArchivo fills it in once the destination's name is known.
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
    // Besides saving a transaction, this keeps front() in the handler from reading an empty list.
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

// Must run before the file is replaced, as its message says the earlier one is untouched. The
// error is raised as ErrorDisco because CierroPlan lets that one through, while a plain ErrorTpx
// would lose only this plan's file.
std::vector<std::int64_t> AnotoPrevistas(BaseDatos& base, std::vector<CopiaEmitida>& emitidas) {
    if (emitidas.empty()) return {};
    try {
        return AnotoCopiasPrevistas(base, emitidas);
    } catch (const ErrorTpx& e) {
        throw ErrorDisco("No se pudo anotar en el historial de la base local " + base.Archivo().string() +
                         " lo que iba a salir en " + LugarDeCopia(emitidas.front()) +
                         ", y el archivo no se escribió (el anterior quedó como estaba): " + e.what());
    }
}

// Without ids nothing was intended, so there is nothing to confirm. With ids, `emitidas` needs at
// least one row, whose place the message names.
void ConfirmoPrevistas(BaseDatos& base, const std::vector<std::int64_t>& ids, const std::vector<CopiaEmitida>& emitidas) {
    if (ids.empty()) return;
    try {
        ConfirmoCopias(base, ids, emitidas);
    } catch (const ErrorTpx& e) {
        throw ErrorDisco("El archivo " + LugarDeCopia(emitidas.front()) +
                         " se escribió, pero su salida no se pudo confirmar en el historial de la base local " +
                         base.Archivo().string() + " (se confirma en la próxima corrida): " + e.what());
    }
}

// Only ErrorTpx is held back; any other exception still reaches the caller.
void RevisoPrevistas(BaseDatos& base) {
    try {
        RevisoCopiasPrevistas(base);
    } catch (const ErrorTpx&) {
        // The rows stay intended, unseen by the register's readers, until a run can decide them.
    }
}

}  // namespace tpx
