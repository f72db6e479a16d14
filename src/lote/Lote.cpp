#include "lote/Lote.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <mutex>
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
    std::string sql = "SELECT nCuota FROM " + perfil.PrefijoTablas + "Cuo WHERE nPresen = " + Numero(presentacion);
    if (desde > 0) sql += " And nCuota >= " + Numero(desde);
    if (hasta > 0) sql += " And nCuota <= " + Numero(hasta);
    std::vector<std::int64_t> cuotas;
    VersionUnicaDbase version(base.Manejador(), ColumnasDelCupon(perfil));
    for (Resultado r = base.AbrirResultado(sql + " ORDER BY nCuota"); !r.Fin(); r.Siguiente()) {
        const std::int64_t c = EnteroDe(r, "nCuota");
        // A repeated installment row is one installment.
        if (cuotas.empty() || cuotas.back() != c) cuotas.push_back(c);
    }
    return cuotas;
}

std::vector<PlanDelLote> PlanesConVencimiento(BaseDatos& base, const PerfilLey& perfil, Fecha desde, Fecha hasta,
                                              std::int64_t planDesde, std::int64_t planHasta) {
    const std::string& z = perfil.PrefijoTablas;
    // The files give dates as "yyyy-mm-dd" texts, which compare as the dates do.
    std::string sql = "SELECT c.nPresen, c.nCuota FROM " + z + "Cuo As c INNER JOIN " + z +
                      "Pres As p ON p.nPresen = c.nPresen WHERE p.nCodPago = 2 And c.fVencim >= '" + desde.Iso() +
                      "' And c.fVencim <= '" + hasta.Iso() + "'";
    if (planDesde > 0) sql += " And c.nPresen >= " + Numero(planDesde);
    if (planHasta > 0) sql += " And c.nPresen <= " + Numero(planHasta);
    sql += " ORDER BY c.nPresen, c.nCuota";
    std::vector<PlanDelLote> planes;
    VersionUnicaDbase version(base.Manejador(), ColumnasDelCupon(perfil));
    for (Resultado r = base.AbrirResultado(sql); !r.Fin(); r.Siguiente()) {
        const std::int64_t p = EnteroDe(r, "nPresen"), c = EnteroDe(r, "nCuota");
        if (planes.empty() || planes.back().Presentacion != p) planes.push_back({p, {}});
        auto& cuotas = planes.back().Cuotas;
        if (cuotas.empty() || cuotas.back() != c) cuotas.push_back(c);
    }
    return planes;
}

Moneda MonedaDeTexto(const std::string& texto) {
    const auto punto = texto.find('.');
    const std::string entero = texto.substr(0, punto);
    const std::string decimales = punto == std::string::npos ? "" : texto.substr(punto + 1);
    const bool negativo = !entero.empty() && entero[0] == '-';
    const std::string digitos = negativo ? entero.substr(1) : entero;
    auto sonDigitos = [](const std::string& t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (digitos.empty() || digitos.size() > 14 || decimales.size() > 4 || !sonDigitos(digitos) ||
        !sonDigitos(decimales) || (punto != std::string::npos && decimales.empty()))
        throw ErrorTpx("El importe \"" + texto + "\" no es un número con a lo sumo cuatro decimales.");
    std::int64_t v = std::stoll(digitos) * Moneda::Escala;
    std::int64_t escala = Moneda::Escala;
    for (char c : decimales) v += (c - '0') * (escala /= 10);
    return Moneda::DesdeDiezmilesimos(negativo ? -v : v);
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

bool ArmoTalonario(BaseDatos& base, const PerfilLey& perfil, const PlanDelLote& plan, const OpcionesLote& opciones,
                   FabricaDestinos& fabrica, FilaResumen& fila, std::vector<CuotaRechazada>& rechazadas,
                   const std::function<void()>& cuotaHecha) {
    fila = FilaResumen{};
    fila.Presentacion = plan.Presentacion;
    std::vector<CuotaRechazada> propias;
    std::unique_ptr<DestinoCupones> destino;
    const std::vector<std::string> leyendas = LeyendasDe(opciones.Copias);
    ValoresCupon valores;
    std::vector<DatosInforme> copias;
    std::vector<CopiaEmitida> emitidas;  // the register's rows, written once the file is done
    for (std::int64_t cuota : plan.Cuotas) {
        try {
            Rechazo rechazo = ValidoEntrada(plan.Presentacion, cuota);
            if (rechazo == Rechazo::Ninguno) rechazo = VerificoCuota(base, perfil, plan.Presentacion, cuota);
            if (rechazo != Rechazo::Ninguno) {
                propias.push_back({plan.Presentacion, cuota, MensajeRechazo(rechazo)});
            } else {
                SolicitudCupon s{base, perfil, plan.Presentacion, cuota, {}, opciones.ChkInt, opciones.Hoy, {}};
                bool fallaCodificacion = false;
                s.AvisoFallaCodificacion = [&] { fallaCodificacion = true; };
                // The copies of an installment go out together or not at all: a failure after
                // the first copy leaves no half coupon behind.
                copias.clear();
                ArmoCuponEnMemoria(s, valores, leyendas, [&](const DatosInforme& d) { copias.push_back(d); });
                if (fallaCodificacion)
                    throw ErrorTpx("El símbolo PDF417 de la cuota no se pudo codificar.");
                const auto formulas = LeoRanuras(copias.front().Ranuras);
                const auto totalPagar = formulas.find("fTotPagar");
                if (totalPagar == formulas.end()) throw ErrorTpx("El cupón no tiene el total a pagar.");
                const Moneda total = MonedaDeTexto(totalPagar->second);
                // A destination that fails (a full disk) loses the plan's file, not the run.
                try {
                    if (!destino) destino = fabrica.Abro(plan.Presentacion);
                    for (const auto& d : copias) destino->Agrego(d);
                    if (opciones.Anoto)
                        AgregoCopiasCuota(emitidas, *opciones.Anoto, perfil, plan.Presentacion, cuota, valores, leyendas);
                } catch (const ErrorTpx& e) {
                    destino.reset();
                    fila.Cuotas = 0;
                    fila.Total = Moneda();
                    fila.Observacion = e.what();
                    rechazadas.insert(rechazadas.end(), propias.begin(), propias.end());
                    if (cuotaHecha) cuotaHecha();
                    return true;
                }
                fila.Total += total;
                ++fila.Cuotas;
            }
        } catch (const ErrorTpx& e) {
            propias.push_back({plan.Presentacion, cuota, e.what()});
        }
        if (cuotaHecha) cuotaHecha();
        if (opciones.Cancelar && opciones.Cancelar->load()) return false;  // the destination is dropped
    }
    if (destino) {
        try {
            fila.Archivo = destino->Termino();
            for (auto& c : emitidas) c.Archivo = fila.Archivo;
            if (fila.Archivo.empty()) emitidas.clear();  // a preview: nothing went out
            if (opciones.Emitidas) opciones.Emitidas->insert(opciones.Emitidas->end(), emitidas.begin(), emitidas.end());
            else AnotoEmitidas(base, emitidas);
        } catch (const ErrorTpx& e) {
            fila.Cuotas = 0;
            fila.Total = Moneda();
            fila.Observacion = e.what();
            rechazadas.insert(rechazadas.end(), propias.begin(), propias.end());
            return true;
        }
    }
    fila.Observacion = ObservacionRechazos(propias, destino != nullptr);
    if (!destino && propias.empty()) fila.Observacion = "No tiene cuotas para imprimir.";
    rechazadas.insert(rechazadas.end(), propias.begin(), propias.end());
    return true;
}

namespace {

// One plan's outcome, kept until the summary is written.
struct Hecho {
    bool Terminado = false;
    FilaResumen Fila;
    std::vector<CuotaRechazada> Rechazadas;
};

}  // namespace

ResultadoLote CorroLote(BaseDatos& base, const PerfilLey& perfil, const std::vector<PlanDelLote>& planes,
                        FabricaDestinos& fabrica, const OpcionesLote& opciones) {
    std::size_t total = 0;
    for (const auto& p : planes) total += p.Cuotas.size();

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

    auto obrero = [&](BaseDatos& conexion) {
        for (;;) {
            if (cancelado.load() || (opciones.Cancelar && opciones.Cancelar->load())) {
                cancelado = true;
                return;
            }
            const std::size_t i = siguiente.fetch_add(1);
            if (i >= planes.size()) return;
            const PlanDelLote& plan = planes[i];
            Hecho& h = hechos[i];
            if (auto completo = fabrica.Completo(plan.Presentacion)) {
                h.Fila.Presentacion = plan.Presentacion;
                h.Fila.Archivo = *completo;
                h.Fila.Observacion = "Completo de una corrida anterior.";
                h.Terminado = true;
                cuenta(plan.Cuotas.size(), false);
                continue;
            }
            h.Terminado = ArmoTalonario(conexion, perfil, plan, opciones, fabrica, h.Fila, h.Rechazadas,
                                        [&] { cuenta(1, true); });
            if (!h.Terminado) {
                cancelado = true;
                return;
            }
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
        });
    for (auto& h : hilos) h.join();
    for (auto& f : fallas)
        if (f) std::rethrow_exception(f);

    ResultadoLote r;
    r.Cancelado = cancelado.load();
    for (auto& h : hechos) {
        if (!h.Terminado) continue;
        r.Filas.push_back(std::move(h.Fila));
        r.Rechazadas.insert(r.Rechazadas.end(), h.Rechazadas.begin(), h.Rechazadas.end());
    }
    if (!opciones.ArchivoResumen.empty()) EscriboResumen(opciones.ArchivoResumen, r.Filas);
    return r;
}

std::string CampoCsv(const std::string& texto) {
    const bool comillas = texto.find_first_of(",\"\r\n;") != std::string::npos ||
                          (!texto.empty() && (texto.front() == ' ' || texto.back() == ' '));
    if (!comillas) return texto;
    std::string r = "\"";
    for (char c : texto) {
        if (c == '"') r += '"';
        r += c;
    }
    return r + "\"";
}

namespace {

std::string TextoMoneda(Moneda m) {
    // The amounts are whole cents: two decimals, as on the coupon.
    std::string t = m.Texto();
    if (t.size() > 2 && t.compare(t.size() - 2, 2, "00") == 0) t.resize(t.size() - 2);
    return t;
}

}  // namespace

std::string TextoResumen(const std::vector<FilaResumen>& filas) {
    std::string t = "presentacion,cuotas,total,archivo,observacion\r\n";
    for (const auto& f : filas) {
        const bool construida = f.Cuotas > 0;
        t += Numero(f.Presentacion) + "," + (construida ? std::to_string(f.Cuotas) : std::string()) + "," +
             (construida ? TextoMoneda(f.Total) : std::string()) + "," + CampoCsv(f.Archivo.string()) + "," +
             CampoCsv(f.Observacion) + "\r\n";
    }
    return t;
}

void EscriboResumen(const std::filesystem::path& archivo, const std::vector<FilaResumen>& filas) {
    const std::string texto = TextoResumen(filas);
    ArchivoNuevo nuevo(archivo);
    nuevo.Escribo(texto.data(), texto.size());
    nuevo.Confirmo();
}

}  // namespace tpx
