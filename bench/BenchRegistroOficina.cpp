// The office register on a PostgreSQL server at office size: the reprint warning's lookup of an
// installment's latest copy with a million rows on the server (a private cluster started by the
// benchmark, on a Unix socket), beside the same lookup on a local database of a million rows and no
// server, in one run. The rows are written once (not measured): on the server by one INSERT of a
// generated series, locally through the program.
#include <map>
#include <memory>
#include <random>

#include "SoporteBench.h"
#include "db/BaseDatos.h"
#include "db/Historial.h"
#include "db/RegistroOficina.h"
#include "soporte/PostgresPrivado.h"

namespace {

constexpr std::int64_t Filas = 1000000;

bench::Carpeta& Temporal() {
    static bench::Carpeta c("registro-oficina");
    return c;
}

// Row i of both registers: 250k plans, 12 installments, two copies each on record.
std::int64_t Presentacion(std::int64_t i) { return 100000 + (i / 24) % 250000; }
std::int64_t Cuota(std::int64_t i) { return 1 + (i / 2) % 12; }
int Ley(std::int64_t i) { return i % 2 ? 4798 : 4884; }

prueba::PostgresPrivado& Servidor() {
    static prueba::PostgresPrivado servidor;
    return servidor;
}

// A local database pointed at the server, whose register holds the million rows.
tpx::BaseDatos& ConServidor() {
    static std::unique_ptr<tpx::BaseDatos> base;
    if (base) return *base;
    if (!Servidor().Listo()) throw std::runtime_error("el servidor no arrancó: " + Servidor().Motivo());
    Servidor().CreoBase("tpx");
    const auto archivo = Temporal().Ruta() / "Marbeq-servidor.db";
    tpx::BaseDatos::Crear(archivo);
    base = tpx::BaseDatos::Abrir(archivo);
    tpx::ConfiguroServidor(*base, Servidor().Conexion("tpx"));
    const auto r = Servidor().Psql(
        "tpx", "INSERT INTO tpx_historial (id, momento, usuario, maquina, ley, presentacion, cuota, copia, via, "
               "impresora, trabajo, total, vencimiento, interes, linea_pago) "
               "SELECT md5(i::text), to_timestamp(1700000000 + i * 7), 'ana', 'caja1', "
               "CASE WHEN i % 2 = 1 THEN 4798 ELSE 4884 END, 100000 + (i / 24) % 250000, 1 + (i / 2) % 12, "
               "'P/T.P.X.', 'cupon', 'Caja_1', i, 117998300, '2024-05-10', true, "
               "'404232815875872024030000117998320240510100101' FROM generate_series(0, " +
                   std::to_string(Filas - 1) + ") i; ANALYZE tpx_historial");
    if (r.Codigo != 0) throw std::runtime_error(r.Errores);
    return *base;
}

// The same million rows in a local database with no server: today's lookup.
tpx::BaseDatos& SinServidor() {
    static std::unique_ptr<tpx::BaseDatos> base;
    if (base) return *base;
    const auto archivo = Temporal().Ruta() / "Marbeq-local.db";
    tpx::BaseDatos::Crear(archivo);
    base = tpx::BaseDatos::Abrir(archivo);
    constexpr std::int64_t Tanda = 20000;
    for (std::int64_t desde = 0; desde < Filas; desde += Tanda) {
        std::vector<tpx::CopiaEmitida> tanda;
        for (std::int64_t i = desde; i < desde + Tanda; ++i) {
            tpx::CopiaEmitida c;
            c.Momento = 1700000000 + i * 7;
            c.Usuario = "ana";
            c.Maquina = "caja1";
            c.Ley = Ley(i);
            c.Presentacion = Presentacion(i);
            c.Cuota = Cuota(i);
            c.Copia = "P/T.P.X.";
            c.Impresora = "Caja_1";
            c.Total = tpx::Moneda::DesdeDiezmilesimos(117998300);
            c.LineaPago = "404232815875872024030000117998320240510100101";
            tanda.push_back(c);
        }
        tpx::Transaccion t(*base);
        tpx::AnotoCopias(*base, tanda);
        t.Confirmar();
    }
    return *base;
}

void Busco(benchmark::State& state, tpx::BaseDatos& base) {
    std::mt19937_64 azar(7);
    std::int64_t halladas = 0;
    for (auto _ : state) {
        const std::int64_t i = static_cast<std::int64_t>(azar() % static_cast<std::uint64_t>(Filas));
        auto c = tpx::UltimaCopia(base, Ley(i), Presentacion(i), Cuota(i));
        halladas += c.has_value();
        benchmark::DoNotOptimize(c);
    }
    state.counters["halladas"] = static_cast<double>(halladas);
    state.counters["solo_local"] = tpx::LecturaSoloLocal(base) ? 1 : 0;
}

void BM_UltimaCopiaEnElServidor(benchmark::State& state) { Busco(state, ConServidor()); }
void BM_UltimaCopiaSinServidor(benchmark::State& state) { Busco(state, SinServidor()); }

}  // namespace

BENCHMARK(BM_UltimaCopiaEnElServidor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UltimaCopiaSinServidor)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return bench::CorroBancos(argc, argv, &Temporal()); }
