// libFuzzer target: the "dbase" module under the coupon's statements. A local database holds
// the six tables of a law's demo data, attached by the program's own linking step; each input
// replaces one of the six files (its first byte chooses which, and the law) and the request's
// statements run for the demo presentation 100101, installment 1: the request check, the
// coupon statement and the balance split. A refusal (ErrorTpx) is an expected outcome; a crash,
// a leak, undefined behaviour or a hang is a finding, and so is an equality lookup through the
// module's index that gives other rows than the same condition read by a full scan.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ArchivoEntrada.h"
#include "RecortoDemo.h"
#include "common/Error.h"
#include "coupon/Cupon.h"
#include "db/BaseDatos.h"
#include "demo/Demo.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t Presentacion = tpx::Demo::PresFinanciada;
constexpr std::int64_t Cuota = 1;

// One law's demo folder, attached to the local database, with the original bytes of its files.
struct Ley {
    const tpx::PerfilLey* Perfil = nullptr;
    fs::path Datos;
    std::array<std::string, 6> Originales;
    int Reemplazada = -1;  // the file that holds an input's bytes, if any
};

struct Entorno {
    fs::path Carpeta;
    std::unique_ptr<tpx::BaseDatos> Base;
    std::vector<Ley> Leyes;  // one for each law of the program, in its order
    std::int64_t Reloj = 0;  // each file written gets a time of its own
};

std::string LeoArchivo(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

fs::path ArchivoTabla(const Ley& ley, int tabla) { return ley.Datos / (ley.Perfil->Tablas()[tabla] + ".dbf"); }

// Puts `bytes` in place of the table's file the way a copy does: a new file moved over the
// old one. Its own modification time makes every version a new signature for the module, even
// when two inputs come within the file system's clock tick.
void Reemplazo(Entorno& e, const Ley& ley, int tabla, const std::uint8_t* bytes, std::size_t n) {
    const fs::path destino = ArchivoTabla(ley, tabla);
    const fs::path nuevo = destino.string() + ".nuevo";
    const int fd = ::open(nuevo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    std::size_t hecho = 0;
    while (hecho < n) {
        const ssize_t r = ::write(fd, bytes + hecho, n - hecho);
        if (r <= 0) std::abort();
        hecho += static_cast<std::size_t>(r);
    }
    ++e.Reloj;
    const timespec t[2] = {{1700000000 + e.Reloj / 1000000000, e.Reloj % 1000000000},
                           {1700000000 + e.Reloj / 1000000000, e.Reloj % 1000000000}};
    ::futimens(fd, t);
    ::close(fd);
    if (::rename(nuevo.c_str(), destino.c_str()) != 0) std::abort();
}

void Restauro(Entorno& e, Ley& ley) {
    if (ley.Reemplazada < 0) return;
    const std::string& o = ley.Originales[ley.Reemplazada];
    Reemplazo(e, ley, ley.Reemplazada, reinterpret_cast<const std::uint8_t*>(o.data()), o.size());
    ley.Reemplazada = -1;
}

Entorno& Preparo() {
    static Entorno* e = [] {
        auto* n = new Entorno;
        const char* tmp = std::getenv("TMPDIR");
        std::string plantilla = std::string(tmp && *tmp ? tmp : "/tmp") + "/tpx-fuzz-XXXXXX";
        if (!::mkdtemp(plantilla.data())) std::abort();
        n->Carpeta = plantilla;
        tpx::GeneroDemo(n->Carpeta);
        tpx::BaseDatos::Crear(n->Carpeta / "Marbeq.db");
        n->Base = tpx::BaseDatos::Abrir(n->Carpeta / "Marbeq.db");
        for (const tpx::PerfilLey* perfil : tpx::PerfilLey::Leyes()) {
            Ley& ley = n->Leyes.emplace_back();
            ley.Perfil = perfil;
            const fs::path sistema = n->Carpeta / ("Ley" + std::to_string(ley.Perfil->NumeroLey));
            ley.Datos = sistema / "Datos";
            std::string texto = sistema.string(), ruta;
            // As the window does: its load step (the law's row, with the default folder), the
            // linking step ("Vincular") on the demo folder, and the load step of the next opening.
            tpx::CargoCamino(*n->Base, *ley.Perfil, ruta);
            if (!tpx::VinculoCarpeta(*n->Base, *ley.Perfil, texto, ruta)) std::abort();
            if (!tpx::CargoCamino(*n->Base, *ley.Perfil, ruta).Correcta) std::abort();
            // Only the demo presentations' rows: full scans of small files keep the runs quick.
            for (int t = 0; t < 6; ++t) {
                ley.Originales[t] = fuzz::Recorto(LeoArchivo(ArchivoTabla(ley, t)));
                ley.Reemplazada = t;
                Restauro(*n, ley);
            }
        }
        // The folder goes with the process; a crash leaves it for the post-mortem.
        std::atexit([] { std::error_code ec; fs::remove_all(e->Carpeta, ec); });
        return n;
    }();
    return *e;
}

using Filas = std::vector<std::vector<tpx::Valor>>;

// Every row and column of a statement's result (a failure counts as its own outcome).
bool LeoConsulta(tpx::BaseDatos& base, const std::string& sql, Filas& filas) {
    try {
        tpx::Resultado r = base.AbrirResultado(sql);
        for (; !r.Fin(); r.Siguiente()) {
            std::vector<tpx::Valor> fila;
            for (const auto& c : r.Columnas()) fila.push_back(r.Campo(c));
            filas.push_back(std::move(fila));
        }
        return true;
    } catch (const tpx::ErrorTpx& error) {
        fuzz::Cuento(error.what());
        return false;
    }
}

bool Menor(const std::vector<tpx::Valor>& a, const std::vector<tpx::Valor>& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](const tpx::Valor& x, const tpx::Valor& y) {
        return x.Variante_() < y.Variante_();
    });
}

// The equality through the module's index against the same equality hidden from it ("+col"
// is no column to SQLite, so the module scans the whole file). Both must give the same rows.
void ComparoIgualdad(tpx::BaseDatos& base, const std::string& tabla, const std::string& columna,
                     const std::string& clave) {
    Filas porIndice, porRecorrido;
    const bool a = LeoConsulta(base, "SELECT * FROM " + tabla + " WHERE " + columna + " = " + clave, porIndice);
    const bool b = LeoConsulta(base, "SELECT * FROM " + tabla + " WHERE +" + columna + " = " + clave, porRecorrido);
    // The index reads only the key column and the rows it finds, the scan reads every record:
    // a damaged record elsewhere fails only the scan. Compared when both could read.
    if (!a || !b) return;
    std::sort(porIndice.begin(), porIndice.end(), Menor);
    std::sort(porRecorrido.begin(), porRecorrido.end(), Menor);
    if (porIndice != porRecorrido)
        fuzz::Hallazgo(tabla + " WHERE " + columna + " = " + clave + ": " + std::to_string(porIndice.size()) +
                       " filas por el índice y " + std::to_string(porRecorrido.size()) + " por el recorrido completo");
}

void CorroSolicitud(Entorno& e, const tpx::PerfilLey& perfil) {
    tpx::BaseDatos& base = *e.Base;
    const std::string& z = perfil.PrefijoTablas;
    const std::string p = std::to_string(Presentacion);
    Filas f;
    // The statements one by one, every value read.
    LeoConsulta(base, tpx::ArmoSqlCupon(perfil, Presentacion, Cuota), f);
    LeoConsulta(base, tpx::SqlSaldosPorLinea(perfil, Presentacion), f);
    LeoConsulta(base, tpx::SqlTotalesDetalle(perfil, Presentacion), f);
    LeoConsulta(base, tpx::SqlSumaCodigo(perfil, Presentacion, "ACT"), f);
    LeoConsulta(base, tpx::SqlSumaCodigo(perfil, Presentacion, "REC"), f);

    // The request as the window runs it, up to the balance split.
    try {
        if (tpx::VerificoCuota(base, perfil, Presentacion, Cuota) == tpx::Rechazo::Ninguno) {
            tpx::SolicitudCupon s{.Base = base,
                                  .Perfil = perfil,
                                  .Presentacion = Presentacion,
                                  .Cuota = Cuota,
                                  .CarpetaPrograma = e.Carpeta,
                                  .ConInteres = true,
                                  .Hoy = tpx::Fecha{2024, 6, 1}};
            tpx::ValoresCupon v;
            tpx::AbroCupon(s, v);
            if (!v.RsCupon || v.RsCupon->Fin()) tpx::FallaSinRegistro(s);
            tpx::CalculoSaldos(s, v);
        }
    } catch (const tpx::ErrorTpx& error) {
        // A refused request: what the operator would be told.
        fuzz::Cuento(error.what());
    }

    ComparoIgualdad(base, z + "Pres", "nPresen", p);
    ComparoIgualdad(base, z + "Cuo", "nPresen", p);
    ComparoIgualdad(base, z + "Cuo", "nCuota", "1");
    ComparoIgualdad(base, z + "Ruvi", "nPresen", p);
    ComparoIgualdad(base, z + "Det", "nPresen", p);
    ComparoIgualdad(base, z + "Det", "cCodImpues", "'IIB'");
    ComparoIgualdad(base, z + "Loca", "nCodLoc", "101");
    ComparoIgualdad(base, z + "Trib", "cCodTribu", "'ACT'");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamanio) {
    if (tamanio < 1) return 0;
    Entorno& e = Preparo();
    // First byte: the table in its low three bits (0 to 5: Pres, Cuo, Ruvi, Loca, Det, Trib) and
    // the law's place in the list of laws above them.
    const int tabla = (datos[0] & 0x07) % 6;
    Ley& ley = e.Leyes[(datos[0] >> 3) % e.Leyes.size()];
    for (auto& otra : e.Leyes)
        if (&otra != &ley || otra.Reemplazada != tabla) Restauro(e, otra);
    Reemplazo(e, ley, tabla, datos + 1, tamanio - 1);
    ley.Reemplazada = tabla;
    CorroSolicitud(e, *ley.Perfil);
    return 0;
}
