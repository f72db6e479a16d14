// The local database and the moratorium folders through the command line, as separate
// processes: damaged local databases, a database locked by another program, folders given
// relative to the current folder and "Datos" folders in another letter case.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ModUtiles.h"
#include "db/BaseDatos.h"
#include "db/BasesDanadas.h"
#include "db/Historial.h"
#include "db/TablasVinculadas.h"
#include "demo/Demo.h"
#include "ley/PerfilLey.h"
#include "soporte/LeyesPrueba.h"
#include "soporte/Soporte.h"

namespace fs = std::filesystem;
using prueba::CarpetaTemporal;
using prueba::Salida;

namespace {

// `tpx` started in the folder `actual`, its output kept in files until it ends.
class Proceso {
public:
    Proceso(const std::vector<std::string>& argumentos, const fs::path& actual) {
        out_ = tmp_.Ruta() / "out";
        err_ = tmp_.Ruta() / "err";
        pid_ = fork();
        if (pid_ == 0) {
            int fo = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int fe = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fo, 1);
            dup2(fe, 2);
            if (chdir(actual.c_str()) != 0) _exit(126);
            std::string bin = prueba::BinarioTpx().string();
            std::vector<std::string> copia = argumentos;
            std::vector<char*> argv{bin.data()};
            for (auto& a : copia) argv.push_back(a.data());
            argv.push_back(nullptr);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            execv(bin.c_str(), argv.data());
            _exit(127);
        }
    }
    ~Proceso() { Espero(); }

    // Whether the process has the file open (it has reached the local database).
    bool TieneAbierto(const fs::path& archivo) const {
        std::error_code ec;
        for (fs::directory_iterator it("/proc/" + std::to_string(pid_) + "/fd", ec), fin; !ec && it != fin;
             it.increment(ec)) {
            std::error_code ec2;
            if (fs::read_symlink(it->path(), ec2) == archivo) return true;
        }
        return false;
    }

    Salida Espero() {
        if (pid_ > 0) {
            int estado = 0;
            waitpid(pid_, &estado, 0);
            pid_ = -1;
            salida_.Codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
            salida_.Estandar = prueba::LeoArchivo(out_);
            salida_.Errores = prueba::LeoArchivo(err_);
        }
        return salida_;
    }

private:
    CarpetaTemporal tmp_;
    fs::path out_, err_;
    pid_t pid_ = -1;
    Salida salida_;
};

Salida Tpx(const std::vector<std::string>& argumentos, const fs::path& actual = "/") {
    return Proceso(argumentos, actual).Espero();
}

std::vector<std::string> Cupon(const fs::path& programa, int ley, std::int64_t presentacion, int cuota) {
    return {"cupon", "--carpeta", programa.string(), "--ley", std::to_string(ley), "--presentacion",
            std::to_string(presentacion), "--cuota", std::to_string(cuota)};
}

std::size_t Lineas(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

// One column of the rows of a local table, read by a connection of the test's own.
std::string Columna(const fs::path& archivo, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(archivo.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    std::string r;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* t = sqlite3_column_text(st, 0);
            r += (t ? reinterpret_cast<const char*>(t) : "<nulo>") + std::string(";");
        }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return r;
}

std::string Manchas(const fs::path& programa) {
    return Columna(programa / "Marbeq.db", "SELECT NPRESEN || '=' || barra FROM Manchas");
}

class BaseDanadaEnLinea : public ::testing::TestWithParam<prueba::CasoBaseDanada> {};

}  // namespace

// ---- Damaged local databases ----

// A coupon asked of a folder whose Marbeq.db is not this program's: exit 3, the message with
// the error number, the file, the cause and how to create one, in a few lines; the file untouched.
TEST_P(BaseDanadaEnLinea, CuponSaleConTresYElMensaje) {
    CarpetaTemporal programa;
    const auto archivo = programa.Ruta() / "Marbeq.db";
    prueba::PreparoBaseDanada(GetParam(), archivo);
    const std::string antes = prueba::LeoArchivo(archivo);

    const Salida s = Tpx(Cupon(programa.Ruta(), 4798, tpx::Demo::PresFinanciada, 1));

    EXPECT_EQ(s.Codigo, 3) << s.Errores;
    EXPECT_EQ(s.Estandar, "");
    EXPECT_EQ(s.Errores, "Se produjo el error 3343 al intentar abrir la Base de Datos.\nEl archivo " + archivo.string() +
                             " no es una base local de este programa: " + GetParam().motivo +
                             ". Para crear una base local vacía, aparte ese archivo y ejecute: tpx base crear "
                             "--carpeta \"" + programa.Texto() + "\"\n");
    EXPECT_EQ(prueba::LeoArchivo(archivo), antes);
    EXPECT_FALSE(fs::exists(programa.Ruta() / "mancha.bmp"));
}

INSTANTIATE_TEST_SUITE_P(Casos, BaseDanadaEnLinea, ::testing::ValuesIn(prueba::BasesDanadas()),
                         [](const auto& info) { return std::string(info.param.nombre); });

// The folder of the program comes from the operator: a line break in it does not spread the
// message over more lines.
TEST(BaseDanadaEnLinea, CarpetaConSaltoDeLineaEnUnaSolaLinea) {
    CarpetaTemporal tmp;
    const auto programa = tmp.Ruta() / "uno\ndos";
    fs::create_directories(programa);
    prueba::PreparoBaseDanada(prueba::BasesDanadas()[0], programa / "Marbeq.db");
    const Salida s = Tpx(Cupon(programa, 4798, tpx::Demo::PresFinanciada, 1));
    EXPECT_EQ(s.Codigo, 3);
    EXPECT_EQ(Lineas(s.Errores), 2u) << s.Errores;
    EXPECT_NE(s.Errores.find("uno\\ndos/Marbeq.db"), std::string::npos) << s.Errores;
}

// ---- A local database locked by another program ----

// The demo's local database; a first coupon leaves its row in Manchas. While another program
// holds a write transaction, a coupon waits: it fails with the in-use message and stores nothing
// when the lock stays, and goes through when the lock is let go.
TEST(BaseBloqueadaEnLinea, CuponEsperaYFallaOSigue) {
    CarpetaTemporal programa;
    ASSERT_EQ(Tpx({"demo", "--carpeta", programa.Texto()}).Codigo, 0);
    const auto archivo = programa.Ruta() / "Marbeq.db";
    ASSERT_EQ(Tpx(Cupon(programa.Ruta(), 4798, tpx::Demo::PresFinanciada, 1)).Codigo, 0);
    const std::string antes = Manchas(programa.Ruta());
    ASSERT_EQ(antes.rfind(std::to_string(tpx::Demo::PresFinanciada) + "=", 0), 0u) << antes;
    {
        prueba::Cerrojo cerrojo(archivo);
        const Salida s = Tpx(Cupon(programa.Ruta(), 4798, tpx::Demo::PresNombreEnie, 2));
        EXPECT_EQ(s.Codigo, 3) << s.Errores;
        EXPECT_EQ(s.Estandar, "");
        EXPECT_EQ(s.Errores.rfind("La base local " + archivo.string() + " está en uso por otro programa", 0), 0u)
            << s.Errores;
        EXPECT_EQ(Lineas(s.Errores), 1u) << s.Errores;
    }
    EXPECT_EQ(Manchas(programa.Ruta()), antes);
    {
        prueba::Cerrojo cerrojo(archivo);
        Proceso p(Cupon(programa.Ruta(), 4798, tpx::Demo::PresNombreEnie, 2), "/");
        std::atomic<bool> termino{false};
        cerrojo.SueltoCuando([&] { return termino.load() || p.TieneAbierto(archivo); });
        const Salida s = p.Espero();
        termino = true;
        cerrojo.EsperoSuelta();
        EXPECT_EQ(s.Codigo, 0) << s.Errores;
        EXPECT_NE(s.Estandar.find("\"formulas\""), std::string::npos);
    }
    EXPECT_EQ(Manchas(programa.Ruta()).rfind(std::to_string(tpx::Demo::PresNombreEnie) + "=", 0), 0u);
}

// ---- Folders ----

// The register is shared: a file named relative to where a command ran (a booklet, a coupon's
// PDF, a print folder) is on record by its absolute path.
TEST(HistorialEnLinea, RutasAbsolutasEnElHistorial) {
    CarpetaTemporal tmp;
    const fs::path programa = tmp.Ruta() / "p", aqui = fs::canonical(tmp.Ruta());
    ASSERT_EQ(Tpx({"demo", "--carpeta", programa.string()}).Codigo, 0);
    const std::string plan = std::to_string(tpx::Demo::PresFinanciada);
    const std::vector<std::vector<std::string>> ordenes{
        {"talonario", "--carpeta", programa.string(), "--ley", "4798", "--presentacion", plan, "--hasta-cuota", "1",
         "--pdf", "rel.pdf"},
        {"cupon", "--carpeta", programa.string(), "--ley", "4798", "--presentacion", plan, "--cuota", "2", "--pdf",
         "cupon.pdf"},
        {"cupon", "--carpeta", programa.string(), "--ley", "4798", "--presentacion", plan, "--cuota", "3", "--imprimir",
         "--imprimir-en", "impresos"},
    };
    for (const auto& orden : ordenes) {
        const Salida s = Tpx(orden, aqui);
        ASSERT_EQ(s.Codigo, 0) << s.Errores;
    }
    EXPECT_EQ(Columna(programa / "Marbeq.db", "SELECT DISTINCT cArchivo FROM Historial ORDER BY nId"),
              (aqui / "rel.pdf").string() + ";" + (aqui / "cupon.pdf").string() + ";" +
                  (aqui / "impresos" / "impresion-1.pdf").string() + ";");
}

// What cannot be read is told as there and unreadable, never as missing: a law's table, its data
// folder, its folder, each named with its owner, group and permissions, in Spanish; a database
// that may be written in a folder that may not names the folder. Run as an ordinary user (nobody
// through setpriv when the tests run as root: root reads everything).
TEST(PermisosEnLinea, LoIlegibleSeNombraComoIlegible) {
    const passwd* nadie = ::getpwnam("nobody");
    const bool root = ::geteuid() == 0;
    if (root && (!nadie || ::access("/usr/bin/setpriv", X_OK) != 0))
        GTEST_SKIP() << "sin usuario nobody o sin setpriv para probar sin ser root";
    struct Caso {
        const char* Nombre;
        std::string Ruta;  // under the program's folder
        mode_t Modo;
        std::vector<std::string> Dice;
    };
    for (const tpx::PerfilLey* perfil : tpx::PerfilLey::Leyes()) {
        const std::string sistema = "Ley" + std::to_string(perfil->NumeroLey);
        const std::string cuo = perfil->Tabla(tpx::TablaLey::Cuo) + ".dbf", pres = perfil->ArchivoPresentaciones();
        const Caso casos[] = {
            {"tabla", sistema + "/Datos/" + cuo, 0600,
             {"El archivo ", cuo + " está, pero el usuario ", "no puede leerlo", "grupo ", "permisos rw-------"}},
            {"tabla de planes", sistema + "/Datos/" + pres, 0600, {pres + " está, pero el usuario ", "no puede leerlo"}},
            {"carpeta Datos", sistema + "/Datos", 0700, {"La carpeta ", "Datos", "está, pero el usuario ", "no puede leerla", "rwx------"}},
            {"carpeta de la ley", sistema, 0700, {"La carpeta ", sistema, "está, pero el usuario ", "no puede leerla"}},
            {"carpeta de la base", ".", 0755, {"su carpeta ", "es de solo lectura para este usuario", "Marbeq.db-wal"}},
        };
        for (const Caso& c : casos) {
            SCOPED_TRACE(sistema + ": " + c.Nombre);
            CarpetaTemporal tmp;
            ::chmod(tmp.Texto().c_str(), 0755);
            const fs::path programa = tmp.Ruta() / "p";
            ASSERT_EQ(Tpx({"demo", "--carpeta", programa.string()}).Codigo, 0);
            const fs::path ruta = (programa / c.Ruta).lexically_normal();
            if (root) {
                // Everything the user's, but the one thing, which stays root's.
                ASSERT_EQ(::chown(programa.c_str(), nadie->pw_uid, nadie->pw_gid), 0);
                for (const auto& e : fs::recursive_directory_iterator(programa))
                    ASSERT_EQ(::lchown(e.path().c_str(), nadie->pw_uid, nadie->pw_gid), 0);
                ASSERT_EQ(::chown(ruta.c_str(), 0, 0), 0);
                ASSERT_EQ(::chmod(ruta.c_str(), c.Modo), 0);
            } else {
                // The user's own: no permission at all, or a folder to read and not to write.
                ASSERT_EQ(::chmod(ruta.c_str(), c.Ruta == "." ? 0555 : 0), 0);
            }
            std::vector<std::string> orden{"cupon",          "--carpeta", programa.string(),
                                           "--ley",          std::to_string(perfil->NumeroLey),
                                           "--presentacion", std::to_string(tpx::Demo::PresFinanciada),
                                           "--cuota",        "1"};
            if (root) {
                orden.insert(orden.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=" + std::to_string(nadie->pw_gid),
                                             "--clear-groups", prueba::BinarioTpx().string()});
            } else {
                orden.insert(orden.begin(), prueba::BinarioTpx().string());
            }
            const Salida s = prueba::EjecutoPrograma(orden);
            ::chmod(ruta.c_str(), 0755);
            EXPECT_EQ(s.Codigo, 3) << s.Errores;
            for (const auto& d : c.Dice) EXPECT_NE(s.Errores.find(d), std::string::npos) << d << "\n" << s.Errores;
            EXPECT_EQ(s.Errores.find("Permission"), std::string::npos) << s.Errores;
            EXPECT_EQ(s.Errores.find("no tiene el archivo"), std::string::npos) << s.Errores;
        }
    }
}

// A clerk with umask 077 works in a folder the group shares (set-group-ID, group-writable): the
// demo's folders and tables, a batch's folder and files, a print folder and its files, a booklet,
// the templates copied: everything the program made there is the group's to read and write, so
// the next clerk can go on with it.
TEST(CarpetaDelGrupoEnLinea, TodoLoQueSeCreaEsDelGrupoConUmask077) {
    CarpetaTemporal tmp;
    const fs::path compartida = tmp.Ruta() / "compartida";
    fs::create_directories(compartida);
    ASSERT_EQ(::chmod(compartida.c_str(), 02770), 0);
    const mode_t antes = ::umask(077);
    const fs::path programa = compartida / "programa";
    const std::string plan = std::to_string(tpx::Demo::PresFinanciada);
    const std::vector<std::vector<std::string>> ordenes{
        {"demo", "--carpeta", programa.string()},
        {"lote", "--carpeta", programa.string(), "--ley", "4798", "--vencen-desde", "2024-01-01", "--vencen-hasta",
         "2024-02-29", "--salida", (compartida / "lotes" / "enero").string()},
        {"cupon", "--carpeta", programa.string(), "--ley", "4798", "--presentacion", plan, "--cuota", "1",
         "--imprimir", "--imprimir-en", (compartida / "impresos" / "caja1").string()},
        {"talonario", "--carpeta", programa.string(), "--ley", "4798", "--presentacion", plan, "--hasta-cuota", "2",
         "--pdf", (compartida / "talonario.pdf").string()},
    };
    std::vector<Salida> salidas;
    for (const auto& orden : ordenes) salidas.push_back(Tpx(orden));
    ::umask(antes);
    for (const auto& s : salidas) ASSERT_EQ(s.Codigo, 0) << s.Errores;
    std::size_t vistos = 0;
    for (const auto& e : fs::recursive_directory_iterator(compartida)) {
        struct stat st {};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        const mode_t modo = st.st_mode & 07777;
        if (S_ISDIR(st.st_mode)) EXPECT_EQ(modo & 02070, 02070u) << e.path() << " " << std::oct << modo;
        else EXPECT_EQ(modo & 0060, 0060u) << e.path() << " " << std::oct << modo;
        ++vistos;
    }
    EXPECT_GT(vistos, 20u);
    EXPECT_TRUE(fs::exists(compartida / "lotes" / "enero" / "resumen.csv"));
    EXPECT_TRUE(fs::exists(programa / "Ley4884" / "Datos"));
}

// Six `tpx vincular` of one law at once, each the first load of a new database (real processes,
// started together, a few rounds): one `Camino` row for the law, with the folder linked.
TEST(CaminoEnLinea, VincularesJuntosDejanUnaFilaPorLey) {
    CarpetaTemporal tmp;
    const fs::path demo = tmp.Ruta() / "demo";
    tpx::GeneroDemo(demo);
    for (int ronda = 0; ronda < 3; ++ronda) {
        SCOPED_TRACE(ronda);
        const fs::path programa = tmp.Ruta() / ("programa" + std::to_string(ronda));
        ASSERT_EQ(Tpx({"base", "crear", "--carpeta", programa.string()}).Codigo, 0);
        const std::vector<std::string> orden{"vincular", "--carpeta", programa.string(), "--ley", "4798",
                                             "--ubicacion", (demo / "Ley4798").string()};
        for (const auto& s : prueba::EjecutoTpxJuntos(std::vector<std::vector<std::string>>(6, orden)))
            EXPECT_EQ(s.Codigo, 0) << s.Errores;
        EXPECT_EQ(Columna(programa / "Marbeq.db", "SELECT Ley || '=' || cCamino FROM Camino"),
                  "4798=" + (demo / "Ley4798").string() + ";");
    }
}

// A database of an earlier version with a law's row twice (or three times) is brought to one row
// per law, the first one kept (the one every lookup read); from then on the law is unique.
TEST(CaminoEnLinea, FilasRepetidasSeFundenAlAbrir) {
    CarpetaTemporal tmp;
    const fs::path archivo = tmp.Ruta() / "Marbeq.db";
    prueba::CreoSqlite(archivo, (std::string(prueba::TablasPrograma) +
                                 "INSERT INTO Camino VALUES (4798, '/opt/primera'), (4884, '/opt/otra'),"
                                 " (4798, '/opt/primera'), (4798, '/opt/segunda'), (NULL, '/opt/sin ley');")
                                    .c_str());
    {
        auto base = tpx::BaseDatos::Abrir(archivo);
        EXPECT_THROW(base->Ejecutar("INSERT INTO Camino VALUES (4884, '/opt/de nuevo')"), tpx::ErrorTpx);
    }
    EXPECT_EQ(Columna(archivo, "SELECT coalesce(Ley, '-') || '=' || cCamino FROM Camino ORDER BY rowid"),
              "4798=/opt/primera;4884=/opt/otra;-=/opt/sin ley;");
    EXPECT_EQ(Columna(archivo, "PRAGMA user_version"), std::to_string(tpx::VersionEsquema) + ";");
}

struct CasoRelativo {
    const char* nombre;
    const char* actual;     // the current folder, under the demo folder
    const char* ubicacion;  // as typed; empty: the stored folder's absolute path, with a trailing separator
    int ley;
    const char* guardada;   // stored folder, under the demo folder
};

class CarpetaRelativa : public ::testing::TestWithParam<CasoRelativo> {};

// "vincular" with a folder relative to where it runs stores the absolute folder (and attaches
// the tables from its absolute data folder): a coupon asked from another folder finds the plan.
TEST_P(CarpetaRelativa, SeGuardaAbsolutaYSirveDesdeOtraCarpeta) {
    const CasoRelativo& c = GetParam();
    CarpetaTemporal tmp;
    const fs::path demo = fs::canonical(tmp.Ruta()) / "demo", programa = tmp.Ruta() / "programa";
    tpx::GeneroDemo(demo);
    ASSERT_EQ(Tpx({"base", "crear", "--carpeta", programa.string()}).Codigo, 0);
    const std::string guardada = (demo / c.guardada).string();

    const std::string ubicacion = *c.ubicacion ? c.ubicacion : guardada + "/";
    const Salida v = Tpx({"vincular", "--carpeta", programa.string(), "--ley", std::to_string(c.ley), "--ubicacion",
                          ubicacion},
                         demo / c.actual);
    ASSERT_EQ(v.Codigo, 0) << v.Errores;
    EXPECT_EQ(v.Estandar, "Ley " + std::to_string(c.ley) + " vinculada a " + guardada + "\n");
    EXPECT_EQ(Columna(programa / "Marbeq.db", "SELECT cCamino FROM Camino WHERE Ley = " + std::to_string(c.ley)),
              guardada + ";");
    const auto& perfil = *tpx::PerfilLey::Buscar(c.ley);
    EXPECT_NE(Columna(programa / "Marbeq.db", "SELECT sql FROM sqlite_master WHERE name = '" + perfil.Tablas()[0] + "'")
                  .find("DATABASE=" + guardada + "/"),
              std::string::npos);

    const Salida s = Tpx(Cupon(programa, c.ley, tpx::Demo::PresFinanciada, 1), tmp.Ruta());
    EXPECT_EQ(s.Codigo, 0) << s.Errores;
    EXPECT_NE(s.Estandar.find("\"lineaPago\""), std::string::npos) << s.Estandar;
}

INSTANTIATE_TEST_SUITE_P(
    Casos, CarpetaRelativa,
    ::testing::Values(CasoRelativo{"Nombre", ".", "Ley4798", 4798, "Ley4798"},
                      CasoRelativo{"PuntoYSeparadorFinal", ".", "./Ley4884/", 4884, "Ley4884"},
                      CasoRelativo{"Subir", "Ley4884/Datos", "../../Ley4798", 4798, "Ley4798"},
                      // An absolute folder is stored as typed, without its one trailing separator.
                      CasoRelativo{"Absoluta", "Ley4884", "", 4798, "Ley4798"}),
    [](const auto& info) { return std::string(info.param.nombre); });

// The moratorium system's data folder written "DATOS" or "datos": "vincular" and the load step
// of a coupon find it, and the coupon is the same as from a "Datos" folder.
TEST(CarpetaDatosEnLinea, DatosEnMayusculasOMinusculas) {
    CarpetaTemporal tmp;
    const fs::path original = tmp.Ruta() / "original", copia = tmp.Ruta() / "copia";
    ASSERT_EQ(Tpx({"demo", "--carpeta", original.string()}).Codigo, 0);
    fs::create_directories(copia);
    tpx::GeneroDemo(copia / "sistemas");
    // Every law's folder, alternately in capitals and in small letters.
    std::vector<std::pair<int, std::string>> leyes;
    for (const int ley : prueba::NumerosDeLeyes()) {
        leyes.emplace_back(ley, leyes.size() % 2 == 0 ? "DATOS" : "datos");
        const fs::path sistema = copia / "sistemas" / ("Ley" + std::to_string(ley));
        fs::rename(sistema / "Datos", sistema / leyes.back().second);
    }
    ASSERT_EQ(Tpx({"base", "crear", "--carpeta", copia.string()}).Codigo, 0);

    for (const auto& [ley, nombre] : leyes) {
        SCOPED_TRACE(ley);
        const std::string sistema = (copia / "sistemas" / ("Ley" + std::to_string(ley))).string();
        const Salida v = Tpx({"vincular", "--carpeta", copia.string(), "--ley", std::to_string(ley), "--ubicacion", sistema});
        ASSERT_EQ(v.Codigo, 0) << v.Errores;
        const auto& perfil = *tpx::PerfilLey::Buscar(ley);
        for (const auto& tabla : perfil.Tablas())
            EXPECT_NE(Columna(copia / "Marbeq.db", "SELECT sql FROM sqlite_master WHERE name = '" + tabla + "'")
                          .find("DATABASE=" + sistema + "/" + nombre + "/'"),
                      std::string::npos)
                << tabla;
        const Salida esperado = Tpx(Cupon(original, ley, tpx::Demo::PresNombreEnie, 3));
        ASSERT_EQ(esperado.Codigo, 0) << esperado.Errores;
        Salida s = Tpx(Cupon(copia, ley, tpx::Demo::PresNombreEnie, 3));
        EXPECT_EQ(s.Codigo, 0) << s.Errores;
        EXPECT_EQ(s.Estandar, esperado.Estandar);

        // The load step: attachments gone, the stored folder is found again and attached.
        {
            auto base = tpx::BaseDatos::Abrir(copia / "Marbeq.db");
            for (const auto& tabla : perfil.Tablas()) tpx::BorroTabla(*base, tabla);
        }
        s = Tpx(Cupon(copia, ley, tpx::Demo::PresNombreEnie, 3));
        EXPECT_EQ(s.Codigo, 0) << s.Errores;
        EXPECT_EQ(s.Estandar, esperado.Estandar);
    }
}

// A stored folder with a NUL byte and a line break (written by another tool): the wrong-folder
// message shows it whole, on one line.
TEST(CarpetaGuardadaEnLinea, NulYSaltoDeLineaEnElMensaje) {
    CarpetaTemporal programa;
    ASSERT_EQ(Tpx({"base", "crear", "--carpeta", programa.Texto()}).Codigo, 0);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((programa.Ruta() / "Marbeq.db").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO Camino VALUES (4798, ?)", -1, &st, nullptr);
        const std::string carpeta("/opt/uno\0dos\ntres", 17);
        sqlite3_bind_text(st, 1, carpeta.data(), static_cast<int>(carpeta.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    const Salida s = Tpx(Cupon(programa.Ruta(), 4798, tpx::Demo::PresFinanciada, 1));
    EXPECT_EQ(s.Codigo, 3);
    EXPECT_EQ(s.Errores, "La carpeta de la Ley 4798 guardada en la base local (/opt/uno\\0dos\\ntres) no es correcta: "
                         "no tiene el archivo z729Pres.dbf en su carpeta Datos. Vincule la carpeta del sistema de la "
                         "ley con: tpx vincular --ley 4798 --ubicacion CARPETA --carpeta \"" +
                             programa.Texto() + "\"\n");
}

// A console user has no "Vincular" button: a wrong folder names the command, and the folder.
TEST(CarpetaGuardadaEnLinea, MensajesParaLaConsola) {
    CarpetaTemporal programa;
    ASSERT_EQ(Tpx({"base", "crear", "--carpeta", programa.Texto()}).Codigo, 0);
    const Salida v = Tpx({"vincular", "--carpeta", programa.Texto(), "--ley", "4884", "--ubicacion", "/no/esta"});
    EXPECT_EQ(v.Codigo, 2);
    EXPECT_EQ(v.Errores, "La carpeta /no/esta no es correcta: no tiene el archivo z734Pres.dbf en su carpeta Datos. "
                         "Indique en --ubicacion la carpeta del sistema de la Ley 4884, la que contiene la carpeta Datos.\n");
    for (const char* orden : {"cupon", "talonario"}) {
        std::vector<std::string> a{orden, "--carpeta", programa.Texto(), "--ley", "4884", "--presentacion", "1"};
        if (std::string(orden) == "cupon") a.insert(a.end(), {"--cuota", "1"});
        else a.insert(a.end(), {"--pdf", (programa.Ruta() / "t.pdf").string()});
        const Salida s = Tpx(a);
        EXPECT_EQ(s.Codigo, 3) << orden;
        EXPECT_NE(s.Errores.find("Vincule la carpeta del sistema de la ley con: tpx vincular --ley 4884 --ubicacion "
                                 "CARPETA --carpeta \"" + programa.Texto() + "\""),
                  std::string::npos)
            << s.Errores;
        EXPECT_EQ(s.Errores.find("VINCULAR"), std::string::npos) << s.Errores;
    }
}

// ---- tpx demo never re-links a database that has links ----

// A database linked to a moratorium system is left as it was, and nothing is written beside it;
// the message names the links and --carpeta. The demo's own folder can be made again.
TEST(DemoEnBaseVinculada, SeRehusaSinTocarNada) {
    CarpetaTemporal tmp;
    const fs::path sistema = tmp.Ruta() / "sistema", oficina = tmp.Ruta() / "oficina", demo = tmp.Ruta() / "demo";
    tpx::GeneroDemo(sistema);
    ASSERT_EQ(Tpx({"base", "crear", "--carpeta", oficina.string()}).Codigo, 0);
    const Salida v = Tpx({"vincular", "--carpeta", oficina.string(), "--ley", "4798", "--ubicacion",
                          (sistema / "Ley4798").string()});
    ASSERT_EQ(v.Codigo, 0) << v.Errores;
    const auto vinculos = [&] {
        return Columna(oficina / "Marbeq.db", "SELECT group_concat(Ley || '=' || cCamino, ';') FROM Camino") + "|" +
               Columna(oficina / "Marbeq.db", "SELECT group_concat(sql, ';') FROM sqlite_master");
    };
    const std::string antes = vinculos();

    const Salida s = Tpx({"demo", "--carpeta", oficina.string()});
    EXPECT_EQ(s.Codigo, 2);
    EXPECT_EQ(s.Errores, "La base local " + (oficina / "Marbeq.db").string() + " ya está vinculada (Ley 4798: " +
                             (sistema / "Ley4798").string() +
                             ") y tpx demo no cambia sus vínculos: no se escribió nada. Para los datos de demostración "
                             "indique una carpeta nueva: tpx demo --carpeta CARPETA\n");
    EXPECT_EQ(vinculos(), antes);
    // Only the database and the side files the engine keeps beside it (this test reads it too).
    for (const auto& e : fs::directory_iterator(oficina))
        EXPECT_EQ(e.path().filename().string().rfind("Marbeq.db", 0), 0u) << e.path();

    // The demo's own database, already linked to the demo's folders: made again, same links.
    ASSERT_EQ(Tpx({"demo", "--carpeta", demo.string()}).Codigo, 0);
    const Salida otra = Tpx({"demo", "--carpeta", demo.string()});
    EXPECT_EQ(otra.Codigo, 0) << otra.Errores;
}

// "tpx historial": the rows by law and dates, newest first, on stdout or all in a CSV file; a
// database of the first releases is brought up to date on the way.
TEST(HistorialEnLinea, FiltraYExportaACsv) {
    CarpetaTemporal carpeta;
    fs::copy_file(prueba::Fuentes() / "tests/db/datos/marbeq-v0.db", carpeta.Ruta() / "Marbeq.db");
    {
        auto base = tpx::BaseDatos::Abrir(carpeta.Ruta() / "Marbeq.db");
        std::vector<tpx::CopiaEmitida> filas;
        for (int i = 0; i < 3; ++i) {
            tpx::CopiaEmitida c;
            c.Momento = tpx::ComienzoDelDia(tpx::Fecha{2026, 12, 14 + i}) + 10 * 3600;
            c.Usuario = i == 2 ? "@ana" : "ana";
            c.Maquina = "caja1";
            c.Ley = i == 0 ? 4884 : 4798;
            c.Presentacion = 100101 + i;
            c.Cuota = 3;
            c.Copia = "P/T.P.X.";
            c.Impresora = "Caja_1";
            c.Trabajo = 12 + i;
            c.Total = tpx::Moneda::DesdeDiezmilesimos(117998300);
            c.Vencimiento = tpx::Fecha{2024, 5, 10};
            c.LineaPago = "404232815875872024030000117998320240510100101";
            filas.push_back(c);
        }
        tpx::AnotoCopias(*base, filas);
    }
    const Salida s = prueba::EjecutoTpx({"historial", "--carpeta", carpeta.Texto(), "--ley", "4798"});
    ASSERT_EQ(s.Codigo, 0) << s.Errores;
    EXPECT_EQ(s.Estandar,
              "16/12/2026 10:00  @ana@caja1  Ley 4798  presentación 100103 cuota 3  P/T.P.X.  impresión  Caja_1, trabajo 14  total 11799.83\n"
              "15/12/2026 10:00  ana@caja1  Ley 4798  presentación 100102 cuota 3  P/T.P.X.  impresión  Caja_1, trabajo 13  total 11799.83\n");
    const fs::path csv = carpeta.Ruta() / "h.csv";
    const Salida e = prueba::EjecutoTpx({"historial", "--carpeta", carpeta.Texto(), "--desde", "2026-12-15", "--hasta",
                                         "2026-12-16", "--csv", csv.string()});
    ASSERT_EQ(e.Codigo, 0) << e.Errores;
    EXPECT_EQ(e.Estandar, "2 ejemplares en " + csv.string() + "\n");
    const std::string texto = prueba::LeoArchivo(csv);
    EXPECT_NE(texto.find("\r\n16/12/2026 10:00,'@ana,caja1,4798,100103,3,P/T.P.X.,impresión,Caja_1,14,,11799.83,10/05/2024,no,"),
              std::string::npos) << texto;
    EXPECT_EQ(std::count(texto.begin(), texto.end(), '\n'), 3);
    const Salida nada = prueba::EjecutoTpx({"historial", "--carpeta", carpeta.Texto(), "--presentacion", "999999"});
    EXPECT_EQ(nada.Codigo, 0);
    EXPECT_EQ(nada.Estandar, "");
    EXPECT_EQ(nada.Errores, "No hay ejemplares anotados que cumplan el filtro.\n");
}
