#include "lote/Lote.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "common/ArchivoNuevo.h"
#include "common/Error.h"
#include "common/Formato.h"
#include "coupon/Cupon.h"
#include "db/BaseDatos.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"
#include "ley/TablasLey.h"
#include "lote/HistorialLote.h"
#include "lote/Manifiesto.h"

namespace tpx {

std::vector<std::string> LeyendasDe(Ejemplares e) {
    switch (e) {
        case Ejemplares::Contribuyente: return {"P/Contribuyente"};
        case Ejemplares::Agencia: return {"P/T.P.X."};
        case Ejemplares::Ambos: break;
    }
    return {"P/T.P.X.", "P/Contribuyente"};
}

namespace {

std::string Numero(std::int64_t n) { return std::to_string(n); }

std::int64_t EnteroDe(const Resultado& r, std::string_view campo) {
    const Valor& x = r.Campo(campo);
    return x.EsNulo() ? 0 : x.AEntero(campo);
}

}  // namespace

std::vector<std::int64_t> CuotasDelPlan(BaseDatos& base, const PerfilLey& perfil, std::int64_t presentacion,
                                        std::int64_t desde, std::int64_t hasta) {
    const std::string nCuota = perfil.Columna(TablaLey::Cuo, "nCuota");
    std::string sql = "SELECT " + perfil.ColumnaLeida(TablaLey::Cuo, "", "nCuota") + " FROM " + perfil.PrefijoTablas +
                      "Cuo WHERE " + perfil.Columna(TablaLey::Cuo, "nPresen") + " = " + Numero(presentacion);
    if (desde > 0) sql += " And " + nCuota + " >= " + Numero(desde);
    if (hasta > 0) sql += " And " + nCuota + " <= " + Numero(hasta);
    std::vector<std::int64_t> cuotas;
    VersionUnicaDbase version(base.Manejador(), ColumnasDelCupon(perfil));
    for (Resultado r = base.AbrirResultado(sql + " ORDER BY " + nCuota); !r.Fin(); r.Siguiente()) {
        const std::int64_t c = EnteroDe(r, "nCuota");
        // A repeated installment row is one installment.
        if (cuotas.empty() || cuotas.back() != c) cuotas.push_back(c);
    }
    return cuotas;
}

namespace {

// The whole enumeration in one statement: the common case.
std::vector<PlanDelLote> PlanesDeUnaVez(BaseDatos& base, const PerfilLey& perfil, Fecha desde, Fecha hasta,
                                        std::int64_t planDesde, std::int64_t planHasta) {
    const std::string& z = perfil.PrefijoTablas;
    auto cuo = [&](std::string_view n) { return perfil.ColumnaEn(TablaLey::Cuo, "c", n); };
    auto pres = [&](std::string_view n) { return perfil.ColumnaEn(TablaLey::Pres, "p", n); };
    // The files give dates as "yyyy-mm-dd" texts, which compare as the dates do. With a range of
    // plans the installments are read through the plan number's index and each one's plan looked
    // up: CROSS JOIN keeps SQLite from starting at the plans' file, whose payment code it takes
    // for selective from a sample, and so from reading every installment of every plan.
    const bool rangoDePlanes = planDesde > 0 || planHasta > 0;
    std::string sql = "SELECT " + perfil.ColumnaLeida(TablaLey::Cuo, "c", "nPresen") + ", " +
                      perfil.ColumnaLeida(TablaLey::Cuo, "c", "nCuota") + " FROM " + z + "Cuo As c " +
                      (rangoDePlanes ? "CROSS JOIN " : "INNER JOIN ") + z + "Pres As p ON " + pres("nPresen") + " = " +
                      cuo("nPresen") + " WHERE " + pres("nCodPago") + " = 2 And " + cuo("fVencim") + " >= '" +
                      desde.Iso() + "' And " + cuo("fVencim") + " <= '" + hasta.Iso() + "'";
    if (planDesde > 0) sql += " And " + cuo("nPresen") + " >= " + Numero(planDesde);
    if (planHasta > 0) sql += " And " + cuo("nPresen") + " <= " + Numero(planHasta);
    sql += " ORDER BY " + cuo("nPresen") + ", " + cuo("nCuota");
    std::vector<PlanDelLote> planes;
    for (Resultado r = base.AbrirResultado(sql); !r.Fin(); r.Siguiente()) {
        const std::int64_t p = EnteroDe(r, "nPresen"), c = EnteroDe(r, "nCuota");
        if (planes.empty() || planes.back().Presentacion != p) planes.push_back({p, {}, {}});
        auto& cuotas = planes.back().Cuotas;
        if (cuotas.empty() || cuotas.back() != c) cuotas.push_back(c);
    }
    return planes;
}

// Plan by plan, when some record could not be read: the plan whose record fails is refused
// with the reader's message, and the others are planned as usual.
std::vector<PlanDelLote> PlanesUnoPorUno(BaseDatos& base, const PerfilLey& perfil, Fecha desde, Fecha hasta,
                                         std::int64_t planDesde, std::int64_t planHasta) {
    const std::string& z = perfil.PrefijoTablas;
    const std::string nPresen = perfil.Columna(TablaLey::Pres, "nPresen");
    std::string sql = "SELECT " + perfil.ColumnaLeida(TablaLey::Pres, "", "nPresen") + " FROM " + z + "Pres WHERE " +
                      nPresen + " IS NOT NULL";
    if (planDesde > 0) sql += " And " + nPresen + " >= " + Numero(planDesde);
    if (planHasta > 0) sql += " And " + nPresen + " <= " + Numero(planHasta);
    std::vector<std::int64_t> numeros;
    for (Resultado r = base.AbrirResultado(sql + " ORDER BY " + nPresen); !r.Fin(); r.Siguiente()) {
        const std::int64_t p = EnteroDe(r, "nPresen");
        if (numeros.empty() || numeros.back() != p) numeros.push_back(p);
    }
    std::vector<PlanDelLote> planes;
    for (std::int64_t p : numeros) {
        PlanDelLote plan{p, {}, {}};
        try {
            bool financiado = false;
            for (Resultado r = base.AbrirResultado("SELECT " + perfil.ColumnaLeida(TablaLey::Pres, "", "nCodPago") +
                                                   " FROM " + z + "Pres WHERE " + nPresen + " = " + Numero(p));
                 !r.Fin(); r.Siguiente()) {
                const Valor& pago = r.Campo("nCodPago");
                if (!pago.EsNulo() && pago.ADouble("nCodPago") == 2) financiado = true;
            }
            if (!financiado) continue;
            const std::string fVencim = perfil.Columna(TablaLey::Cuo, "fVencim");
            for (Resultado r = base.AbrirResultado(
                     "SELECT " + perfil.ColumnaLeida(TablaLey::Cuo, "", "nCuota") + " FROM " + z + "Cuo WHERE " +
                     perfil.Columna(TablaLey::Cuo, "nPresen") + " = " + Numero(p) + " And " + fVencim + " >= '" +
                     desde.Iso() + "' And " + fVencim + " <= '" + hasta.Iso() + "' ORDER BY " +
                     perfil.Columna(TablaLey::Cuo, "nCuota"));
                 !r.Fin(); r.Siguiente()) {
                const std::int64_t c = EnteroDe(r, "nCuota");
                if (plan.Cuotas.empty() || plan.Cuotas.back() != c) plan.Cuotas.push_back(c);
            }
            if (plan.Cuotas.empty()) continue;
        } catch (const ErrorTpx& e) {
            plan.Cuotas.clear();
            plan.Motivo = e.what();
        }
        planes.push_back(std::move(plan));
    }
    return planes;
}

}  // namespace

std::vector<PlanDelLote> PlanesConVencimiento(BaseDatos& base, const PerfilLey& perfil, Fecha desde, Fecha hasta,
                                              std::int64_t planDesde, std::int64_t planHasta) {
    // As the coupons do: a file rewritten while it was read is read again, a few times at most.
    constexpr int Intentos = 3;
    for (int intento = 1;; ++intento) {
        VersionUnicaDbase version(base.Manejador(), ColumnasDelCupon(perfil));
        std::vector<PlanDelLote> planes;
        try {
            try {
                planes = PlanesDeUnaVez(base, perfil, desde, hasta, planDesde, planHasta);
            } catch (const ErrorTpx&) {
                if (!version.ArchivoCambiado().empty()) throw;
                planes = PlanesUnoPorUno(base, perfil, desde, hasta, planDesde, planHasta);
            }
        } catch (const ErrorTpx&) {
            if (version.ArchivoCambiado().empty()) throw;
        }
        const std::string cambiado = version.ArchivoCambiado();
        if (cambiado.empty()) return planes;
        if (intento >= Intentos)
            throw ErrorTpx("El archivo " + cambiado +
                           " está cambiando mientras se buscan las cuotas del lote; intente de nuevo en unos momentos.");
    }
}

namespace {

// The refused installments of a plan in words: one reason, or each reason with its installments.
std::string ObservacionRechazos(const std::vector<CuotaRechazada>& propias, bool hayArchivo) {
    if (propias.empty()) return {};
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> porMotivo;
    for (const auto& r : propias) {
        auto it = std::find_if(porMotivo.begin(), porMotivo.end(), [&](const auto& m) { return m.first == r.Motivo; });
        if (it == porMotivo.end()) porMotivo.push_back({r.Motivo, {r.Cuota}});
        else it->second.push_back(r.Cuota);
    }
    if (porMotivo.size() == 1 && !hayArchivo) return porMotivo.front().first;
    std::string texto;
    for (const auto& [motivo, cuotas] : porMotivo) {
        if (!texto.empty()) texto += " ";
        texto += (cuotas.size() == 1 ? "Cuota " : "Cuotas ");
        for (std::size_t i = 0; i < cuotas.size(); ++i) texto += (i ? ", " : "") + Numero(cuotas[i]);
        texto += ": " + motivo;
    }
    return texto;
}

}  // namespace

namespace {

// The coupon's values in the fingerprint of the plan's data.
void HuellaDeCopia(Sha256& sha, const DatosInforme& d) {
    for (const auto& r : d.Ranuras) sha.Campo(r ? "=" + *r : std::string("-"));
    for (const auto& [nombre, valor] : d.Fila) {
        sha.Campo(nombre);
        const auto& v = valor.Variante_();
        sha.Campo(std::to_string(v.index()));
        if (valor.EsBytes()) sha.Campo(std::string(valor.ABytes().begin(), valor.ABytes().end()));
        else if (!valor.EsNulo()) sha.Campo(valor.ATexto());
    }
}

// What makes the plan's file besides its data: the run's key and the installments asked.
std::string HuellaPedido(const OpcionesLote& opciones, const PerfilLey& perfil, const PlanDelLote& plan) {
    Sha256 sha;
    sha.Campo(opciones.ClavePedido);
    sha.Campo(std::to_string(perfil.NumeroLey));
    sha.Campo(Numero(plan.Presentacion));
    for (auto c : plan.Cuotas) sha.Campo(Numero(c));
    return sha.Hex();
}

// The one place where a plan's file takes its name, with the installments in it: under the
// manifest's lock, so that its entry names exactly the bytes that took the name.
// Its copies go on record as intended before the file takes its name, and are confirmed after
// its entry: a run killed in between leaves intended rows that the next run confirms (the file
// is there) or drops (it is not). A register that cannot be written stops the run before the
// file replaces an earlier one; once the file took its name it is never removed for it.
std::filesystem::path ConfirmoArchivo(BaseDatos& base, DestinoCupones& destino, const OpcionesLote& opciones,
                                      EntradaManifiesto& entrada, std::vector<CopiaEmitida>& emitidas) {
    std::optional<ManifiestoLote::Cerrojo> cerrojo;
    if (opciones.Manifiesto) cerrojo.emplace(*opciones.Manifiesto);
    const std::filesystem::path nombre = destino.Nombre();
    const bool previstas = !opciones.Emitidas && !emitidas.empty() && !nombre.empty();
    std::vector<std::int64_t> ids;
    if (previstas) {
        for (auto& c : emitidas) c.Archivo = nombre;
        ids = AnotoPrevistas(base, emitidas);
    }
    std::filesystem::path archivo;
    try {
        archivo = destino.Termino();
    } catch (...) {
        // The file did not take its name: its rows never went out.
        if (!ids.empty()) try {
                DescartoCopiasPrevistas(base, ids);
            } catch (const ErrorTpx&) {
                // Left intended; the next run drops them, the file not being there.
            }
        throw;
    }
    for (auto& c : emitidas) c.Archivo = archivo;
    if (archivo.empty()) emitidas.clear();  // a preview: nothing went out
    if (opciones.Emitidas) {
        opciones.Emitidas->insert(opciones.Emitidas->end(), emitidas.begin(), emitidas.end());
    } else if (!emitidas.empty() && !previstas) {
        AnotoEmitidas(base, emitidas);
    }
    if (opciones.Manifiesto) {
        const auto suma = SumaDeArchivo(archivo);
        if (!suma) throw ErrorDisco("No se pudo leer el archivo recién escrito " + archivo.string() + ".");
        entrada.Archivo = archivo.filename().string();
        entrada.Tamano = suma->first;
        entrada.Suma = suma->second;
        opciones.Manifiesto->Anoto(entrada);
    }
    ConfirmoPrevistas(base, ids, emitidas);
    return archivo;
}

// A plan with no file gets its entry too: the summary lists it, and the next run tries again.
void AnotoSinArchivo(const OpcionesLote& opciones, EntradaManifiesto& entrada, const FilaResumen& fila) {
    if (!opciones.Manifiesto) return;
    entrada.Cuotas = 0;
    entrada.Total = Moneda();
    entrada.Archivo.clear();
    entrada.Tamano = 0;
    entrada.Suma.clear();
    entrada.ConRechazos = true;
    entrada.Observacion = fila.Observacion;
    ManifiestoLote::Cerrojo cerrojo(*opciones.Manifiesto);
    opciones.Manifiesto->Anoto(entrada);
}

}  // namespace

namespace {

// A plan whose coupons went to its destination and whose file waits to be confirmed (by itself,
// or with its chunk's: see FabricaDestinos::CopiasPorTanda).
struct PlanArmado {
    std::int64_t Presentacion = 0;
    std::unique_ptr<DestinoCupones> Destino;
    EntradaManifiesto Entrada;
    std::vector<CopiaEmitida> Emitidas;  // the register's rows, put on record with the file
    std::vector<CuotaRechazada> Propias;
    std::size_t Copias = 0;
};

enum class Paso { Cancelado, Hecho, Pendiente };

// A destination that fails to write (a full disk) stops the run; any other failure loses the
// plan's file only, told in its row.
void PierdoArchivo(PlanArmado& a, const ErrorTpx& e, const OpcionesLote& opciones, FilaResumen& fila,
                   std::vector<CuotaRechazada>& rechazadas) {
    a.Destino.reset();
    fila.Cuotas = 0;
    fila.Total = Moneda();
    fila.Observacion = e.what();
    rechazadas.insert(rechazadas.end(), a.Propias.begin(), a.Propias.end());
    // Said on standard error too: the plan has no file although its coupons were built.
    rechazadas.push_back({a.Presentacion, 0, e.what(), true});
    AnotoSinArchivo(opciones, a.Entrada, fila);
}

// The plan's coupons built and handed to its destination. Hecho: the plan is dealt with (no
// file, or the earlier one kept); Pendiente: its file waits for CierroPlan.
Paso ArmoPlan(BaseDatos& base, const PerfilLey& perfil, const PlanDelLote& plan, const OpcionesLote& opciones,
              FabricaDestinos& fabrica, FilaResumen& fila, std::vector<CuotaRechazada>& rechazadas,
              const std::function<void()>& cuotaHecha, const EntradaManifiesto* previa, PlanArmado& a) {
    fila = FilaResumen{};
    fila.Ley = perfil.NumeroLey;
    fila.Presentacion = plan.Presentacion;
    a.Presentacion = plan.Presentacion;
    EntradaManifiesto& entrada = a.Entrada;
    entrada.Ley = perfil.NumeroLey;
    entrada.Presentacion = plan.Presentacion;
    entrada.Corrida = opciones.Corrida;
    if (opciones.Manifiesto) entrada.Pedido = HuellaPedido(opciones, perfil, plan);
    if (!plan.Motivo.empty()) {
        fila.Observacion = plan.Motivo;
        rechazadas.push_back({plan.Presentacion, 0, plan.Motivo, true});
        AnotoSinArchivo(opciones, entrada, fila);
        if (cuotaHecha) cuotaHecha();
        return Paso::Hecho;
    }
    std::vector<CuotaRechazada>& propias = a.Propias;
    const std::vector<std::string> leyendas = LeyendasDe(opciones.Ejemplares);
    ValoresCupon valores;
    std::vector<DatosInforme> copias;
    // Against an earlier file, the coupons wait here until they are known to differ from it.
    std::vector<DatosInforme> guardadas;
    Sha256 huella;
    auto entrego = [&](const std::vector<DatosInforme>& lista) {
        if (!a.Destino) a.Destino = fabrica.Abro(plan.Presentacion);
        for (const auto& d : lista) a.Destino->Agrego(d);
        a.Copias += lista.size();
    };
    for (std::int64_t cuota : plan.Cuotas) {
        try {
            Rechazo rechazo = ValidoEntrada(plan.Presentacion, cuota);
            if (rechazo == Rechazo::Ninguno) rechazo = VerificoCuota(base, perfil, plan.Presentacion, cuota);
            if (rechazo != Rechazo::Ninguno) {
                propias.push_back({plan.Presentacion, cuota, MensajeRechazo(rechazo)});
            } else {
                SolicitudCupon s{.Base = base,
                                 .Perfil = perfil,
                                 .Presentacion = plan.Presentacion,
                                 .Cuota = cuota,
                                 .ConInteres = opciones.ConInteres,
                                 .Hoy = opciones.Hoy};
                bool fallaCodificacion = false;
                s.AvisoFallaCodificacion = [&] { fallaCodificacion = true; };
                // The copies of an installment go out together or not at all: a failure after
                // the first copy leaves no half coupon behind.
                copias.clear();
                ArmoCuponEnMemoria(s, valores, leyendas, [&](const DatosInforme& d) { copias.push_back(d); });
                if (fallaCodificacion)
                    throw ErrorTpx("El símbolo PDF417 de la cuota no se pudo codificar.");
                const Moneda total = valores.TotalImpreso;
                huella.Campo(Numero(cuota));
                if (opciones.Anoto)
                    AgregoCopiasCuota(a.Emitidas, *opciones.Anoto, perfil, plan.Presentacion, cuota, valores, leyendas);
                for (const auto& d : copias) HuellaDeCopia(huella, d);
                if (previa) {
                    guardadas.insert(guardadas.end(), copias.begin(), copias.end());
                } else {
                    try {
                        entrego(copias);
                    } catch (const ErrorDisco&) {
                        throw;
                    } catch (const ErrorTpx& e) {
                        PierdoArchivo(a, e, opciones, fila, rechazadas);
                        if (cuotaHecha) cuotaHecha();
                        return Paso::Hecho;
                    }
                }
                fila.Total += total;
                ++fila.Cuotas;
            }
        } catch (const ErrorDisco&) {
            throw;
        } catch (const ErrorTpx& e) {
            propias.push_back({plan.Presentacion, cuota, e.what()});
        }
        if (cuotaHecha) cuotaHecha();
        if (opciones.Cancelar && opciones.Cancelar->load()) {
            a.Destino.reset();  // the destination is dropped
            return Paso::Cancelado;
        }
    }
    entrada.Datos = huella.Hex();
    if (previa) {
        // The same request, the same coupons, the file intact: it stays as it is.
        if (propias.empty() && entrada.Datos == previa->Datos) {
            fila.Cuotas = previa->Cuotas;
            fila.Total = previa->Total;
            fila.Archivo = opciones.Manifiesto ? opciones.Manifiesto->Carpeta() / previa->Archivo
                                               : std::filesystem::path(previa->Archivo);
            fila.Observacion = previa->Observacion;
            fila.Conservado = true;
            return Paso::Hecho;
        }
        if (!guardadas.empty()) {
            try {
                entrego(guardadas);
            } catch (const ErrorDisco&) {
                throw;
            } catch (const ErrorTpx& e) {
                PierdoArchivo(a, e, opciones, fila, rechazadas);
                return Paso::Hecho;
            }
        }
    }
    fila.Observacion = ObservacionRechazos(propias, a.Destino != nullptr);
    if (!a.Destino && propias.empty()) fila.Observacion = "No tiene cuotas para imprimir.";
    if (a.Destino) return Paso::Pendiente;
    AnotoSinArchivo(opciones, entrada, fila);
    rechazadas.insert(rechazadas.end(), propias.begin(), propias.end());
    return Paso::Hecho;
}

// The plan's file takes its name, with its entry and its register rows.
void CierroPlan(BaseDatos& base, const OpcionesLote& opciones, PlanArmado& a, FilaResumen& fila,
                std::vector<CuotaRechazada>& rechazadas) {
    a.Entrada.Cuotas = fila.Cuotas;
    a.Entrada.Total = fila.Total;
    a.Entrada.ConRechazos = !a.Propias.empty();
    a.Entrada.Observacion = fila.Observacion;
    try {
        fila.Archivo = ConfirmoArchivo(base, *a.Destino, opciones, a.Entrada, a.Emitidas);
    } catch (const ErrorDisco&) {
        throw;
    } catch (const ErrorTpx& e) {
        PierdoArchivo(a, e, opciones, fila, rechazadas);
        return;
    }
    a.Destino.reset();
    rechazadas.insert(rechazadas.end(), a.Propias.begin(), a.Propias.end());
}

}  // namespace

bool ArmoTalonario(BaseDatos& base, const PerfilLey& perfil, const PlanDelLote& plan, const OpcionesLote& opciones,
                   FabricaDestinos& fabrica, FilaResumen& fila, std::vector<CuotaRechazada>& rechazadas,
                   const std::function<void()>& cuotaHecha, const EntradaManifiesto* previa) {
    PlanArmado armado;
    const Paso paso = ArmoPlan(base, perfil, plan, opciones, fabrica, fila, rechazadas, cuotaHecha, previa, armado);
    if (paso == Paso::Pendiente) CierroPlan(base, opciones, armado, fila, rechazadas);
    return paso != Paso::Cancelado;
}

namespace {

// One plan's outcome, kept until the summary is written.
struct Hecho {
    bool Terminado = false;
    FilaResumen Fila;
    std::vector<CuotaRechazada> Rechazadas;
    std::string Rehecho;  // why the file of an earlier run was built again
    bool Retirado = false;  // the file of an earlier run was moved aside
};

}  // namespace

ResultadoLote CorroLote(BaseDatos& base, const PerfilLey& perfil, const std::vector<PlanDelLote>& planes,
                        FabricaDestinos& fabrica, const OpcionesLote& opciones) {
    std::size_t total = 0;
    for (const auto& p : planes) total += p.Motivo.empty() ? p.Cuotas.size() : 1;

    std::vector<Hecho> hechos(planes.size());
    std::atomic<std::size_t> siguiente{0};
    std::atomic<bool> cancelado{false};
    std::mutex mutexAvance;
    std::size_t hechas = 0, construidas = 0;
    const auto inicio = std::chrono::steady_clock::now();
    auto cuenta = [&](std::size_t cuotas, bool construida) {
        std::lock_guard<std::mutex> l(mutexAvance);
        hechas += cuotas;
        if (construida) construidas += cuotas;
        if (!opciones.AvisoAvance) return;
        Avance a;
        a.Hechas = hechas;
        a.Total = total;
        const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        a.CuponesPorSegundo = segundos > 0 ? static_cast<double>(construidas) / segundos : 0;
        a.SegundosRestantes = a.CuponesPorSegundo > 0 ? static_cast<double>(total - hechas) / a.CuponesPorSegundo : 0;
        opciones.AvisoAvance(a);
    };

    // A plan another process on the folder is dealing with is left for the end, then waited
    // for (a Ctrl+C still heard): its entry, once there, says whether anything is left to do.
    std::mutex mutexAplazados;
    std::vector<std::size_t> aplazados;
    std::size_t siguienteAplazado = 0;
    // A plan being dealt with, its claim held until its file is confirmed: with chunks, after
    // the plans drawn with it.
    struct Tarea {
        std::size_t Indice = 0;
        std::optional<ManifiestoLote::Reclamo> Reclamo;
        std::optional<EntradaManifiesto> Vigente;
        const EntradaManifiesto* Previa = nullptr;
        PlanArmado Armado;
    };
    using Pendientes = std::vector<std::unique_ptr<Tarea>>;
    const std::size_t copiasPorTanda = fabrica.CopiasPorTanda();
    // What follows a plan dealt with (`terminado` false: cancelled).
    auto acabo = [&](Tarea& t, bool terminado) {
        const PlanDelLote& plan = planes[t.Indice];
        Hecho& h = hechos[t.Indice];
        const std::optional<EntradaManifiesto>& vigente = t.Vigente;
        h.Terminado = terminado;
        if (t.Previa && h.Terminado && !h.Fila.Conservado) h.Rehecho = "cambiaron los datos del plan";
        if (!h.Terminado) cancelado = true;
        // Refused now, with the file of an earlier run under its name: that file is moved aside
        // (its entry is the refusal now), never left to pass for this request's.
        if (h.Terminado && h.Fila.Archivo.empty() && vigente && !vigente->Archivo.empty()) {
            const std::string retirado = RetiroArchivo(opciones.Manifiesto->Carpeta(), vigente->Archivo);
            if (!retirado.empty()) {
                h.Retirado = true;
                h.Fila.Observacion += (h.Fila.Observacion.empty() ? "" : " ") +
                                      std::string("El archivo de una corrida anterior pasó a ") + retirado + ".";
                // The plan's entry, written as it was refused, says so too: the summary is built from it.
                if (auto propia = opciones.Manifiesto->Vigente(perfil.NumeroLey, plan.Presentacion);
                    propia && propia->Corrida == opciones.Corrida) {
                    propia->Observacion = h.Fila.Observacion;
                    ManifiestoLote::Cerrojo cerrojo(*opciones.Manifiesto);
                    opciones.Manifiesto->Anoto(*propia);
                }
            }
        }
    };
    // False when the plan is claimed by another process. A plan whose file waits for its chunk
    // joins `pendientes`.
    auto atiendo = [&](BaseDatos& conexion, std::size_t i, Pendientes& pendientes) -> bool {
        const PlanDelLote& plan = planes[i];
        Hecho& h = hechos[i];
        auto t = std::make_unique<Tarea>();
        t->Indice = i;
        std::optional<EntradaManifiesto>& vigente = t->Vigente;
        if (opciones.Manifiesto) {
            t->Reclamo.emplace(*opciones.Manifiesto, perfil.NumeroLey, plan.Presentacion);
            if (!t->Reclamo->Tomado()) return false;
            vigente = opciones.Manifiesto->Vigente(perfil.NumeroLey, plan.Presentacion);
        }
        if (vigente) {
            const EntradaManifiesto* inicial = opciones.Manifiesto->Busco(perfil.NumeroLey, plan.Presentacion);
            const bool deOtraCorrida = !inicial || inicial->Corrida != vigente->Corrida;
            const bool mismoPedido = vigente->Pedido == HuellaPedido(opciones, perfil, plan);
            // Written since this run began, by another process with the same request: its
            // result is this run's too, refusals included, and nothing is built twice.
            if (deOtraCorrida && mismoPedido && vigente->Corrida != opciones.Corrida &&
                (vigente->Archivo.empty() ||
                 ArchivoIntacto(opciones.Manifiesto->Carpeta() / vigente->Archivo, vigente->Tamano, vigente->Suma))) {
                h.Fila.Ley = perfil.NumeroLey;
                h.Fila.Presentacion = plan.Presentacion;
                h.Fila.Cuotas = vigente->Cuotas;
                h.Fila.Total = vigente->Total;
                if (!vigente->Archivo.empty()) h.Fila.Archivo = opciones.Manifiesto->Carpeta() / vigente->Archivo;
                h.Fila.Observacion = vigente->Observacion;
                h.Fila.Conservado = !vigente->Archivo.empty();
                if (vigente->ConRechazos) h.Rechazadas.push_back({plan.Presentacion, 0, vigente->Observacion, true});
                h.Terminado = true;
                cuenta(plan.Motivo.empty() ? plan.Cuotas.size() : 1, false);
                return true;
            }
        }
        // An earlier run's file is a candidate only when made by the same request, with no
        // refused installment, and still the bytes it wrote.
        if (vigente && plan.Motivo.empty()) {
            const EntradaManifiesto* e = &*vigente;
            if (e->Pedido != HuellaPedido(opciones, perfil, plan))
                h.Rehecho = "se pidió otra cosa (período, cuotas, ejemplares, cupones por hoja, plantilla o versión)";
            else if (e->Archivo.empty() || e->ConRechazos)
                h.Rehecho = "tenía cuotas rechazadas";
            else if (!ArchivoIntacto(opciones.Manifiesto->Carpeta() / e->Archivo, e->Tamano, e->Suma))
                h.Rehecho = "su archivo falta o no es el que se escribió";
            else
                t->Previa = e;
        }
        const Paso paso = ArmoPlan(conexion, perfil, plan, opciones, fabrica, h.Fila, h.Rechazadas,
                                   [&] { cuenta(1, true); }, t->Previa, t->Armado);
        if (paso == Paso::Pendiente && copiasPorTanda > 0) {
            pendientes.push_back(std::move(t));
            return true;
        }
        if (paso == Paso::Pendiente) CierroPlan(conexion, opciones, t->Armado, h.Fila, h.Rechazadas);
        acabo(*t, paso != Paso::Cancelado);
        return true;
    };
    // The files of the plans drawn so far take their names, in order (the first one ends their chunk).
    auto confirmo = [&](BaseDatos& conexion, Pendientes& pendientes) {
        for (auto& t : pendientes) {
            Hecho& h = hechos[t->Indice];
            CierroPlan(conexion, opciones, t->Armado, h.Fila, h.Rechazadas);
            acabo(*t, true);
        }
        pendientes.clear();
    };
    auto obrero = [&](BaseDatos& conexion) {
        auto sigo = [&] {
            if (cancelado.load() || (opciones.Cancelar && opciones.Cancelar->load())) cancelado = true;
            return !cancelado.load();
        };
        // Plans drawn whose files wait for the chunk to fill; a Ctrl+C still confirms them.
        Pendientes pendientes;
        std::size_t copias = 0;
        while (sigo()) {
            const std::size_t i = siguiente.fetch_add(1);
            if (i >= planes.size()) break;
            const std::size_t antes = pendientes.size();
            if (!atiendo(conexion, i, pendientes)) {
                std::lock_guard<std::mutex> l(mutexAplazados);
                aplazados.push_back(i);
            }
            if (pendientes.size() > antes) copias += pendientes.back()->Armado.Copias;
            if (copias >= copiasPorTanda) {
                confirmo(conexion, pendientes);
                copias = 0;
            }
        }
        // Never wait for another process's plan while holding claims of one's own: that process
        // may be waiting for them.
        confirmo(conexion, pendientes);
        while (sigo()) {
            std::size_t i = 0;
            {
                std::lock_guard<std::mutex> l(mutexAplazados);
                if (siguienteAplazado >= aplazados.size()) return;
                i = aplazados[siguienteAplazado++];
            }
            while (!atiendo(conexion, i, pendientes) && sigo()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            confirmo(conexion, pendientes);
        }
    };

    const int cantidad = std::max(1, opciones.Obreros);
    std::vector<std::unique_ptr<BaseDatos>> conexiones;
    std::vector<std::exception_ptr> fallas(static_cast<std::size_t>(cantidad));
    std::vector<std::thread> hilos;
    // Each worker reads through its own connection to the same local database, with the law's
    // tables attached as the request does; the caller's connection stays with the caller.
    for (int k = 0; k < cantidad; ++k) {
        conexiones.push_back(BaseDatos::Abrir(base.Archivo()));
        std::string ruta;
        if (!CargoCamino(*conexiones.back(), perfil, ruta).Correcta)
            throw ErrorTpx("No se encuentran los archivos de la " + perfil.TextoMenu() + " en la carpeta " + ruta + ".");
    }
    for (int k = 0; k < cantidad; ++k)
        hilos.emplace_back([&, k] {
            try {
                obrero(*conexiones[static_cast<std::size_t>(k)]);
            } catch (...) {
                fallas[static_cast<std::size_t>(k)] = std::current_exception();
                cancelado = true;
            }
            fabrica.TerminoObrero();
        });
    for (auto& h : hilos) h.join();
    for (auto& f : fallas)
        if (f) std::rethrow_exception(f);

    ResultadoLote r;
    r.Cancelado = cancelado.load();
    for (auto& h : hechos) {
        if (!h.Terminado) continue;
        if (h.Fila.Conservado) ++r.Conservados;
        else if (!h.Rehecho.empty() && !h.Fila.Archivo.empty()) ++r.Rehechos[h.Rehecho];  // built again indeed
        if (h.Retirado) ++r.Retirados;
        r.Filas.push_back(std::move(h.Fila));
        r.Rechazadas.insert(r.Rechazadas.end(), h.Rechazadas.begin(), h.Rechazadas.end());
    }
    if (opciones.Manifiesto) {
        CierreCorrida cierre;
        cierre.Pedido = opciones.TextoPedido;
        cierre.Ley = perfil.NumeroLey;
        for (const auto& p : planes) cierre.Planes.insert(p.Presentacion);
        for (std::size_t i = 0; i < planes.size(); ++i)
            if (hechos[i].Terminado) cierre.Tratados.insert(planes[i].Presentacion);
        cierre.Retirados = &r.Retirados;
        // This run's rows name their request as the summary does.
        std::map<std::int64_t, std::string> pedidos;
        for (const auto& f : opciones.Manifiesto->Cierro(opciones.ArchivoResumen, cierre))
            if (f.Ley == perfil.NumeroLey) pedidos[f.Presentacion] = f.Pedido;
        for (auto& f : r.Filas) f.Pedido = pedidos[f.Presentacion];
    } else if (!opciones.ArchivoResumen.empty()) EscriboResumen(opciones.ArchivoResumen, r.Filas);
    return r;
}

}  // namespace tpx
