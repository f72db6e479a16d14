// The local database: opening errors, results, dynaset rows, attachments and the table utilities.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/ArchivoNuevo.h"
#include "common/CarpetaCompartida.h"
#include "common/ModUtiles.h"
#include "common/Nombres.h"
#include "db/BaseDatos.h"
#include "db/BasesDanadas.h"
#include "db/EscritorDbf.h"
#include "db/TablasVinculadas.h"
#include "soporte/Soporte.h"

using namespace tpx;

namespace {

struct CasoApertura {
    const char* nombre;
    int numero;
};

class AperturaRechazada : public ::testing::TestWithParam<CasoApertura> {};

// Prepares the file of each case and returns its path.
std::filesystem::path Preparo(const std::string& caso, const std::filesystem::path& carpeta) {
    auto archivo = carpeta / "Marbeq.db";
    if (caso == "Cifrada") {
        // A database made by sqlcipher with a key: the engine sees random pages.
        std::string orden = "sqlcipher '" + archivo.string() + "' \"PRAGMA key='secreta'; CREATE TABLE t(a); INSERT INTO t VALUES (1);\" > /dev/null";
        if (std::system(orden.c_str()) != 0) {
            std::ofstream f(archivo, std::ios::binary);  // same shape when sqlcipher is missing
            for (int i = 0; i < 4096; ++i) f.put(static_cast<char>((i * 7919 + 13) % 251));
        }
    } else if (caso == "NoEsBase") {
        std::ofstream(archivo) << "esto no es una base de datos\n";
    } else if (caso == "SinPermiso") {
        std::filesystem::create_directories(archivo);  // a folder where the file should be
    }
    return archivo;
}

}  // namespace

TEST_P(AperturaRechazada, DaElNumeroDeError) {
    prueba::CarpetaTemporal carpeta;
    auto archivo = Preparo(GetParam().nombre, carpeta.Ruta());
    try {
        BaseDatos::Abrir(archivo);
        FAIL() << "se esperaba un error";
    } catch (const ErrorApertura& e) {
        EXPECT_EQ(e.Numero(), GetParam().numero) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Casos, AperturaRechazada, ::testing::Values(
    CasoApertura{"Cifrada", ErroresApertura::Clave}, CasoApertura{"Falta", ErroresApertura::NoEncontrado},
    CasoApertura{"NoEsBase", ErroresApertura::NoEsBase}, CasoApertura{"SinPermiso", ErroresApertura::SinPermiso}),
    [](const auto& info) { return std::string(info.param.nombre); });

class BaseLocal : public ::testing::Test {
protected:
    void SetUp() override {
        BaseDatos::Crear(carpeta.Ruta() / "Marbeq.db");
        base = BaseDatos::Abrir(carpeta.Ruta() / "Marbeq.db");
    }
    // A one-table data folder: carpeta/<nombre>/Datos/<tabla>.dbf
    std::string CarpetaDatos(const std::string& nombre, const std::string& tabla, int filas) {
        auto datos = carpeta.Ruta() / nombre / "Datos";
        std::filesystem::create_directories(datos);
        EscritorDbf e(datos / (tabla + ".dbf"), {{"NPRESEN", 'N', 8}, {"CAPYNOM", 'C', 20}, {"FVENCIM", 'D', 8}});
        for (int i = 1; i <= filas; ++i) e.Agregar({Valor(i), Valor(i == 1 ? "PEÑA" : ""), i == 1 ? Valor(Fecha{2001, 3, 15}) : Valor()});
        return datos.string() + "/";
    }
    prueba::CarpetaTemporal carpeta;
    std::unique_ptr<BaseDatos> base;
};

TEST_F(BaseLocal, CrearNoReemplazaUnArchivoExistente) {
    EXPECT_THROW(BaseDatos::Crear(carpeta.Ruta() / "Marbeq.db"), ErrorTpx);
}

TEST_F(BaseLocal, DynasetAgregaYUnaInstantaneaPosteriorLoVe) {
    Resultado camino = base->AbrirResultado("SELECT * FROM Camino WHERE Ley = 4798", TipoResultado::Dynaset);
    EXPECT_TRUE(camino.Fin());
    camino.Agregar();
    camino.Fijar("Ley", Valor(4798));
    camino.Fijar("ccamino", Valor("/opt/Ley4798"));  // column names ignore letter case
    camino.Guardar();
    EXPECT_EQ(camino.Campo("CCAMINO").ATexto(), "/opt/Ley4798");
    Resultado otra = base->AbrirResultado("SELECT * FROM Camino");
    ASSERT_EQ(otra.Filas(), 1u);
    EXPECT_EQ(otra.Campo("ley").AEntero(), 4798);
    EXPECT_THROW(otra.Agregar(), ErrorTpx);  // a snapshot is read-only
    EXPECT_THROW(otra.Campo("noexiste"), ErrorTpx);
}

TEST_F(BaseLocal, BorradoAlEstiloDelProgramaYTransaccion) {
    base->Ejecutar("INSERT INTO Manchas (NPRESEN, barra) VALUES (1, 'a'), (2, 'b')");
    {
        Transaccion t(*base);
        base->Ejecutar("DELETE * FROM Manchas");
        EXPECT_TRUE(base->AbrirResultado("SELECT * FROM Manchas").Vacio());
    }  // not confirmed: undone
    EXPECT_EQ(base->AbrirResultado("SELECT * FROM Manchas").Filas(), 2u);
    base->Ejecutar("DELETE * FROM Manchas");
    EXPECT_TRUE(base->AbrirResultado("select * from manchas").Vacio());
}

TEST_F(BaseLocal, VinculoConCarpetaHostilYUtilidades) {
    // Quotes, parentheses, commas and SQL in the folder name change nothing in the statement.
    const std::string rara = "Sis'tema \"x\"), (y; DROP TABLE Camino; --";
    const std::string datos = CarpetaDatos(rara, "z729Pres", 3);
    VinculoTabla(*base, "z729Pres", datos);
    EXPECT_TRUE(ExisteTabla(*base, "z729Pres"));
    EXPECT_FALSE(ExisteTabla(*base, "Z729PRES"));  // exact name, letter case included
    EXPECT_TRUE(ExisteTabla(*base, "Camino"));

    Resultado r = base->AbrirResultado("SELECT nPresen, cApyNom, fVencim FROM Z729PRES WHERE nPresen=1");
    ASSERT_EQ(r.Filas(), 1u);
    EXPECT_TRUE(r.Campo("NPRESEN").EsEntero());
    EXPECT_EQ(r.Campo("capynom").ATexto(), "PEÑA");
    EXPECT_EQ(r.Campo("fVencim").AFecha(), (Fecha{2001, 3, 15}));
    EXPECT_TRUE(r.Campo("fVencim").EsFecha());
    Resultado nulos = base->AbrirResultado("SELECT cApyNom, fVencim FROM z729Pres WHERE nPresen=2");
    EXPECT_TRUE(nulos.Campo("cApyNom").EsNulo());
    EXPECT_TRUE(nulos.Campo("fVencim").EsNulo());

    // The attachment keeps the connect string and survives a new opening.
    base.reset();
    base = BaseDatos::Abrir(carpeta.Ruta() / "Marbeq.db");
    Resultado def = base->AbrirResultado("SELECT sql FROM sqlite_master WHERE name = 'z729Pres'");
    EXPECT_NE(def.Campo("sql").ATexto().find("dBASE IV;DATABASE="), std::string::npos);
    EXPECT_EQ(base->AbrirResultado("SELECT * FROM z729Pres").Filas(), 3u);

    // An existing attachment is left as it is; BorroTabla removes only the attachment.
    const std::string otra = CarpetaDatos("otra", "z729Pres", 5);
    VinculoTabla(*base, "z729Pres", otra);
    EXPECT_EQ(base->AbrirResultado("SELECT * FROM z729Pres").Filas(), 3u);
    BorroTabla(*base, "z729Pres");
    EXPECT_FALSE(ExisteTabla(*base, "z729Pres"));
    EXPECT_TRUE(std::filesystem::exists(datos + "z729Pres.dbf"));
    BorroTabla(*base, "z729Pres");  // nothing to remove: no failure

    EXPECT_TRUE(ExisteArchivo("z729Pres.dbf", datos));
    EXPECT_FALSE(ExisteArchivo("z729Cuo.dbf", datos));
    EXPECT_FALSE(ExisteArchivo("Datos", (carpeta.Ruta() / rara).string() + "/"));  // a folder is not a file

    base->Ejecutar("INSERT INTO Camino VALUES (4798, 'viejo')");
    ActualizoCamino(*base, 4798, rara);
    EXPECT_EQ(base->AbrirResultado("SELECT cCamino FROM Camino WHERE Ley = 4798").Campo("cCamino").ATexto(), rara);
}

TEST_F(BaseLocal, TablaVinculadaSinArchivoDaUnMensajeQueLoNombra) {
    const std::string datos = CarpetaDatos("sis", "z729Pres", 1);
    VinculoTabla(*base, "z729Cuo", datos);  // no such file in the folder
    try {
        base->AbrirResultado("SELECT nPresen, nCuota FROM z729Cuo WHERE nPresen = 1");
        FAIL() << "se esperaba un error";
    } catch (const ErrorTpx& e) {
        EXPECT_NE(std::string(e.what()).find("z729Cuo.dbf"), std::string::npos) << e.what();
    }
    BorroTabla(*base, "z729Cuo");  // the attachment of a missing file can still be removed
    EXPECT_FALSE(ExisteTabla(*base, "z729Cuo"));
}

// ---- Files that are not a local database of this program ----

namespace {

class BaseDanada : public ::testing::TestWithParam<prueba::CasoBaseDanada> {};

}  // namespace

// Refused at opening as not this program's (3343), with the file, the cause and how to create a
// local database in the message; the file keeps every byte (no table is created, an empty file
// stays empty).
TEST_P(BaseDanada, SeRehusaSinTocarElArchivo) {
    prueba::CarpetaTemporal carpeta;
    const auto archivo = carpeta.Ruta() / "Marbeq.db";
    prueba::PreparoBaseDanada(GetParam(), archivo);
    const std::string antes = prueba::LeoArchivo(archivo);
    ASSERT_EQ(antes.empty(), GetParam().sql == nullptr);
    try {
        BaseDatos::Abrir(archivo);
        FAIL() << "se esperaba un error";
    } catch (const ErrorApertura& e) {
        const std::string m = e.what();
        EXPECT_EQ(e.Numero(), ErroresApertura::NoEsBase) << m;
        EXPECT_NE(m.find("El archivo " + archivo.string() + " no es una base local de este programa: " +
                         GetParam().motivo + "."),
                  std::string::npos)
            << m;
        EXPECT_NE(m.find("tpx base crear --carpeta \"" + carpeta.Texto() + "\""), std::string::npos) << m;
        EXPECT_EQ(m.find('\n'), std::string::npos) << m;
    }
    EXPECT_EQ(prueba::LeoArchivo(archivo), antes);
    EXPECT_FALSE(std::filesystem::exists(carpeta.Ruta() / "Marbeq.db-journal"));
}

INSTANTIATE_TEST_SUITE_P(Casos, BaseDanada, ::testing::ValuesIn(prueba::BasesDanadas()),
                         [](const auto& info) { return std::string(info.param.nombre); });

// The table and column names are matched without regard to letter case, and more columns or
// tables than the program's do no harm.
TEST(BaseLocalOtraForma, NombresEnOtraCajaYColumnasDeMasSeAceptan) {
    prueba::CarpetaTemporal carpeta;
    const auto archivo = carpeta.Ruta() / "Marbeq.db";
    prueba::CreoSqlite(archivo,
                       "CREATE TABLE CAMINO (LEY INTEGER, CCAMINO TEXT, Nota TEXT);"
                       "CREATE TABLE manchas (npresen NUMERIC, BARRA TEXT, Mancha BLOB);"
                       "CREATE TABLE Otra (a);");
    EXPECT_NO_THROW(BaseDatos::Abrir(archivo));
}

TEST(BaseLocalOtraForma, ArchivoQueFaltaDiceComoCrearla) {
    prueba::CarpetaTemporal carpeta;
    try {
        BaseDatos::Abrir(carpeta.Ruta() / "Marbeq.db");
        FAIL() << "se esperaba un error";
    } catch (const ErrorApertura& e) {
        EXPECT_EQ(std::string(e.what()), "No se encuentra la base local " + carpeta.Texto() +
                                             "/Marbeq.db. Para crear una base local vacía, ejecute: tpx base crear "
                                             "--carpeta \"" + carpeta.Texto() + "\"");
    }
    EXPECT_FALSE(std::filesystem::exists(carpeta.Ruta() / "Marbeq.db"));
}

// ---- Another program holding the file ----

namespace {

const std::string EnUso = "está en uso por otro programa";

}  // namespace

// Another program in a write transaction keeps this program's readers out (rollback journal):
// the opening waits and goes on once the file is free.
TEST(BaseBloqueada, AperturaEsperaYSigueCuandoSeLibera) {
    prueba::CarpetaTemporal carpeta;
    const auto archivo = carpeta.Ruta() / "Marbeq.db";
    prueba::CreoSqlite(archivo, prueba::TablasPrograma);
    std::atomic<bool> abriendo{false};
    prueba::Cerrojo cerrojo(archivo);
    prueba::EjecutoSql(cerrojo.Db(), "INSERT INTO Camino VALUES (4798, '/opt/otra');");
    cerrojo.SueltoCuando([&] { return abriendo.load(); });
    abriendo = true;
    std::unique_ptr<BaseDatos> base;
    ASSERT_NO_THROW(base = BaseDatos::Abrir(archivo));
    // The other program's transaction is complete when this one reads.
    EXPECT_EQ(base->AbrirResultado("SELECT cCamino FROM Camino").Campo("cCamino").ATexto(), "/opt/otra");
}

// Held past the wait: the opening fails with the message that the file is in use, naming it.
TEST(BaseBloqueada, AperturaEsperaYFallaSiSigueTomada) {
    prueba::CarpetaTemporal carpeta;
    const auto archivo = carpeta.Ruta() / "Marbeq.db";
    prueba::CreoSqlite(archivo, prueba::TablasPrograma);
    prueba::Cerrojo cerrojo(archivo);
    try {
        BaseDatos::Abrir(archivo);
        FAIL() << "se esperaba un error";
    } catch (const ErrorApertura& e) {
        const std::string m = e.what();
        EXPECT_EQ(e.Numero(), ErroresApertura::Otro) << m;
        EXPECT_NE(m.find("La base local " + archivo.string() + " " + EnUso), std::string::npos) << m;
        EXPECT_EQ(m.find("locked"), std::string::npos) << m;
    }
}

// The local database as the program makes it (write-ahead log): another program's write
// transaction lets reads through; a write waits, then succeeds once the file is free or fails
// with the in-use message, leaving the table as it was.
TEST(BaseBloqueada, EscrituraEsperaYSigueOFallaSinDejarNadaAMedias) {
    prueba::CarpetaTemporal carpeta;
    const auto archivo = carpeta.Ruta() / "Marbeq.db";
    BaseDatos::Crear(archivo);
    auto base = BaseDatos::Abrir(archivo);
    base->Ejecutar("INSERT INTO Manchas (NPRESEN, barra) VALUES (1, 'anterior')");
    auto manchas = [&] {
        Resultado r = base->AbrirResultado("SELECT NPRESEN, barra FROM Manchas ORDER BY NPRESEN");
        std::string t;
        for (; !r.Fin(); r.Siguiente()) t += r.Campo("NPRESEN").ATexto() + "=" + r.Campo("barra").ATexto() + ";";
        return t;
    };
    // The coupon's store: empty the table and add the new row, all or nothing.
    auto guardo = [&](int presentacion) {
        Transaccion t(*base);
        base->Ejecutar("DELETE * FROM Manchas");
        base->Ejecutar("INSERT INTO Manchas (NPRESEN, barra) VALUES (?, 'nueva')", {Valor(presentacion)});
        t.Confirmar();
    };
    {
        prueba::Cerrojo cerrojo(archivo);
        EXPECT_EQ(manchas(), "1=anterior;");  // reads are not held up
        try {
            guardo(2);
            FAIL() << "se esperaba un error";
        } catch (const ErrorTpx& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find("La base local " + archivo.string() + " " + EnUso), std::string::npos) << m;
            EXPECT_EQ(m.find('\n'), std::string::npos) << m;
        }
    }
    EXPECT_EQ(manchas(), "1=anterior;");
    {
        std::atomic<bool> guardando{false};
        prueba::Cerrojo cerrojo(archivo);
        cerrojo.SueltoCuando([&] { return guardando.load(); });
        guardando = true;
        ASSERT_NO_THROW(guardo(3));
    }
    EXPECT_EQ(manchas(), "3=nueva;");
}

// ---- Messages of one bounded line ----

struct CasoVisible {
    const char* nombre;
    std::string texto;
    std::size_t largo;
    std::string esperado;
};

class TextoVisibleCaso : public ::testing::TestWithParam<CasoVisible> {};

TEST_P(TextoVisibleCaso, UnaLineaAcotada) { EXPECT_EQ(TextoVisible(GetParam().texto, GetParam().largo), GetParam().esperado); }

INSTANTIATE_TEST_SUITE_P(
    Casos, TextoVisibleCaso,
    ::testing::Values(
        CasoVisible{"SinCambios", "C:\\Ley4798 O'Brien ñandú", 200, "C:\\Ley4798 O'Brien ñandú"},
        CasoVisible{"NulNoCorta", std::string("antes\0después", 14), 200, "antes\\0después"},
        CasoVisible{"SaltosYControles", "a\nb\r\tc\x1b\x7f", 200, "a\\nb\\r\\tc\\x1B\\x7F"},
        CasoVisible{"CortaConPuntos", std::string(250, 'x'), 200, std::string(200, 'x') + "…"},
        // Never half a character: "ñ" is two bytes and does not fit in the last one.
        CasoVisible{"CortaEnteroElCaracter", "abcñ", 4, "abc…"},
        CasoVisible{"EscapeNoSeParte", std::string("ab\0", 3), 3, "ab…"}),
    [](const auto& info) { return std::string(info.param.nombre); });

// The engine's messages that quote a statement or a value come back as one short line, in
// Spanish where the engine's words are known.
TEST_F(BaseLocal, MensajesDelMotorAcotados) {
    struct Caso {
        std::string sql;
        std::string comienzo;
    };
    const std::string largo(5000, 'x');
    const Caso casos[] = {
        {"SELECT * FROM " + largo, "Error de la base de datos: no existe la tabla " + std::string(100, 'x')},
        {"SELECT noexiste FROM Camino", "Error de la base de datos: no existe la columna noexiste"},
        {"SELECT 'sin cerrar\n" + largo + "\n" + largo, "Error de la base de datos: la sentencia tiene un símbolo no reconocido: "},
        {"SELEC 1", "Error de la base de datos: error de sintaxis cerca de \"SELEC\""},
    };
    for (const auto& c : casos) {
        try {
            base->Ejecutar(c.sql);
            ADD_FAILURE() << "se esperaba un error: " << c.sql.substr(0, 40);
        } catch (const ErrorTpx& e) {
            const std::string m = e.what();
            EXPECT_EQ(m.rfind(c.comienzo, 0), 0u) << m;
            EXPECT_LE(m.size(), 300u) << m;
            EXPECT_EQ(m.find('\n'), std::string::npos) << m;
        }
    }
}

// A damaged page of the local database found by a statement: the message names the file.
TEST(BaseLocalDanada, PaginaDanadaNombraElArchivo) {
    prueba::CarpetaTemporal carpeta;
    const auto archivo = carpeta.Ruta() / "Marbeq.db";
    // Of the current version: the opening itself reads no table.
    const std::string sql = "PRAGMA page_size = 4096; CREATE TABLE Camino (Ley INTEGER, cCamino TEXT);"
                            "CREATE TABLE Manchas (NPRESEN NUMERIC, barra TEXT, mancha BLOB);"
                            "INSERT INTO Camino VALUES (4798, '/opt/Ley4798'), (4884, '/opt/Ley4884');"
                            "PRAGMA user_version = " + std::to_string(VersionEsquema) + ";";
    prueba::CreoSqlite(archivo, sql.c_str());
    {
        // Page 2 is the root of Camino.
        std::fstream f(archivo, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(4096);
        for (int i = 0; i < 4096; ++i) f.put(static_cast<char>(0xA5));
    }
    auto base = BaseDatos::Abrir(archivo);
    try {
        base->AbrirResultado("SELECT * FROM Camino");
        FAIL() << "se esperaba un error";
    } catch (const ErrorTpx& e) {
        EXPECT_EQ(std::string(e.what()), "Error de la base local " + archivo.string() + ": el archivo está dañado.");
    }
}

// A statement with a NUL byte would be cut there by the engine and run as its first part only.
TEST_F(BaseLocal, SentenciaConNulSeRehusaEntera) {
    base->Ejecutar("INSERT INTO Manchas (NPRESEN, barra) VALUES (1, 'a'), (2, 'b')");
    const std::string sql("DELETE FROM Manchas\0 WHERE NPRESEN = 1", 39);
    try {
        base->Ejecutar(sql);
        FAIL() << "se esperaba un error";
    } catch (const ErrorTpx& e) {
        EXPECT_NE(std::string(e.what()).find("DELETE FROM Manchas\\0 WHERE NPRESEN = 1"), std::string::npos) << e.what();
    }
    EXPECT_THROW(base->AbrirResultado(sql), ErrorTpx);
    EXPECT_EQ(base->AbrirResultado("SELECT * FROM Manchas").Filas(), 2u);
}

// ---- One database, several connections and processes ----

namespace {

// The POSIX locks this process holds on `archivo`, as the kernel lists them in /proc/locks
// ("1: POSIX  ADVISORY  READ 4242 00:2f:1234 0 EOF").
int CerrojosDelProceso(const std::filesystem::path& archivo) {
    struct stat st {};
    if (::stat(archivo.c_str(), &st) != 0) return -1;
    std::ifstream locks("/proc/locks");
    int cuenta = 0;
    for (std::string linea; std::getline(locks, linea);) {
        std::istringstream palabras(linea);
        std::vector<std::string> p;
        for (std::string w; palabras >> w;) p.push_back(w);
        for (std::size_t i = 1; i < p.size(); ++i) {
            unsigned mayor = 0, menor = 0;
            unsigned long nodo = 0;
            if (std::sscanf(p[i].c_str(), "%x:%x:%lu", &mayor, &menor, &nodo) != 3) continue;
            if (p[1] == "POSIX" && p[i - 1] == std::to_string(::getpid()) && nodo == st.st_ino &&
                mayor == major(st.st_dev) && menor == minor(st.st_dev))
                ++cuenta;
            break;
        }
    }
    return cuenta;
}

// Another process on the same file: the engine's own command-line shell, with its wait for locks.
prueba::Salida OtroProceso(const std::filesystem::path& archivo, const std::string& sql) {
    prueba::CarpetaTemporal tmp;
    const auto salida = tmp.Ruta() / "salida", errores = tmp.Ruta() / "errores";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fo = ::open(salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int fe = ::open(errores.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fo, 1);
        ::dup2(fe, 2);
        ::execlp("sqlite3", "sqlite3", "-bail", "-cmd", ".timeout 5000", archivo.c_str(), sql.c_str(), nullptr);
        ::_exit(127);
    }
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    prueba::Salida s;
    s.Codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    s.Estandar = prueba::LeoArchivo(salida);
    s.Errores = prueba::LeoArchivo(errores);
    return s;
}

std::string FilasCamino(BaseDatos& base) {
    std::string t;
    for (Resultado r = base.AbrirResultado("SELECT Ley, cCamino FROM Camino ORDER BY Ley"); !r.Fin(); r.Siguiente())
        t += r.Campo("Ley").ATexto() + "|" + r.Campo("cCamino").ATexto() + "\n";
    return t;
}

}  // namespace

// The window's connection stays while a booklet's worker opens and closes its own one; then
// another process writes. The process keeps its locks on the file all along, so the other
// process leaves the write-ahead log alone and neither side loses a write, the window's included
// after it closes.
TEST(BaseCompartida, ConexionDeUnObreroNoSueltaLosCerrojosDelProceso) {
    prueba::CarpetaTemporal carpeta;
    const auto archivo = carpeta.Ruta() / "Marbeq.db";
    BaseDatos::Crear(archivo);
    auto ventana = BaseDatos::Abrir(archivo);
    ventana->Ejecutar("INSERT INTO Camino VALUES (1, 'ventana antes')");
    const int cerrojos = CerrojosDelProceso(archivo);
    ASSERT_GT(cerrojos, 0);
    {
        auto obrero = BaseDatos::Abrir(archivo);
        EXPECT_EQ(FilasCamino(*obrero), "1|ventana antes\n");
    }
    EXPECT_EQ(CerrojosDelProceso(archivo), cerrojos);

    const auto otro = OtroProceso(archivo, "INSERT INTO Camino VALUES (2, 'otro proceso');");
    ASSERT_EQ(otro.Codigo, 0) << otro.Errores;
    ventana->Ejecutar("INSERT INTO Camino VALUES (3, 'ventana después')");
    const std::string todas = "1|ventana antes\n2|otro proceso\n3|ventana después\n";
    EXPECT_EQ(FilasCamino(*ventana), todas);
    EXPECT_EQ(OtroProceso(archivo, "SELECT Ley, cCamino FROM Camino ORDER BY Ley;").Estandar, todas);
    EXPECT_EQ(CerrojosDelProceso(archivo), cerrojos);

    ventana.reset();
    EXPECT_EQ(OtroProceso(archivo, "SELECT Ley, cCamino FROM Camino ORDER BY Ley;").Estandar, todas);
    EXPECT_EQ(OtroProceso(archivo, "PRAGMA integrity_check;").Estandar, "ok\n");
}

// ---- A user outside the group that shares the installed program's folder ----

struct CasoGrupo {
    const char* nombre;
    mode_t modo;
    uid_t usuario;
    std::vector<gid_t> grupos;
    bool declarado;
    std::string esperado;
};

class FueraDelGrupoCaso : public ::testing::TestWithParam<CasoGrupo> {};

TEST_P(FueraDelGrupoCaso, DiceQueHacer) {
    const CasoGrupo& c = GetParam();
    AccesoArchivo a;
    a.Modo = c.modo;
    a.Duenio = 0;
    a.Grupo = 120;
    a.Usuario = c.usuario;
    a.GruposProceso = c.grupos;
    a.NombreUsuario = "juan";
    a.NombreGrupo = "tpx";
    a.MiembroDeclarado = c.declarado;
    EXPECT_EQ(FueraDelGrupo(a, "la base local /var/lib/tpx/Marbeq.db"), c.esperado);
}

const std::string Agregarlo =
    "El usuario juan no es miembro del grupo tpx, que comparte la base local /var/lib/tpx/Marbeq.db. Pida al "
    "administrador que ejecute: adduser juan tpx (vale desde el próximo inicio de sesión del usuario).";

INSTANTIATE_TEST_SUITE_P(
    Casos, FueraDelGrupoCaso,
    ::testing::Values(
        CasoGrupo{"Ajeno", S_IFREG | 0664, 1001, {1001, 24}, false, Agregarlo},
        CasoGrupo{"CarpetaDelGrupo", S_IFDIR | 02775, 1001, {1001}, false,
                  "El usuario juan no es miembro del grupo tpx, que comparte la base local /var/lib/tpx/Marbeq.db. "
                  "Pida al administrador que ejecute: adduser juan tpx (vale desde el próximo inicio de sesión del "
                  "usuario)."},
        CasoGrupo{"AgregadoSinVolverAEntrar", S_IFREG | 0664, 1001, {1001}, true,
                  "El usuario juan ya es miembro del grupo tpx, que comparte la base local /var/lib/tpx/Marbeq.db, "
                  "pero esta sesión empezó antes de que lo agregaran: cierre la sesión y vuelva a entrar."},
        CasoGrupo{"Miembro", S_IFREG | 0664, 1001, {1001, 120}, false, ""},
        CasoGrupo{"Duenio", S_IFREG | 0664, 0, {0}, false, ""},
        // The group could not use it either: not a matter of joining it.
        CasoGrupo{"GrupoSinEscritura", S_IFREG | 0644, 1001, {1001}, false, ""},
        CasoGrupo{"CarpetaSinBusqueda", S_IFDIR | 0760, 1001, {1001}, false, ""}),
    [](const auto& info) { return std::string(info.param.nombre); });

// ---- The folder a group shares ----

namespace {

mode_t Modo(const std::filesystem::path& ruta) {
    struct stat st {};
    return ::stat(ruta.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The process's umask for the test's length.
class Mascara {
public:
    explicit Mascara(mode_t m) : antes_(::umask(m)) {}
    ~Mascara() { ::umask(antes_); }

private:
    mode_t antes_;
};

}  // namespace

// With a umask that keeps the group from writing, what the program makes in a folder shared by
// its group (set-group-ID, group-writable) is still the group's to write; elsewhere the umask holds.
TEST(CarpetaDelGrupo, LoQueSeCreaAlliLoEscribeElGrupo) {
    Mascara mascara(022);
    prueba::CarpetaTemporal tmp;
    const auto compartida = tmp.Ruta() / "compartida", propia = tmp.Ruta() / "propia";
    std::filesystem::create_directories(compartida);
    std::filesystem::create_directories(propia);
    ASSERT_EQ(::chmod(compartida.c_str(), 02775), 0);

    // The local database and the engine's side files.
    const auto archivo = compartida / "Marbeq.db";
    BaseDatos::Crear(archivo);
    EXPECT_EQ(Modo(archivo), 0664);
    {
        auto base = BaseDatos::Abrir(archivo);
        base->Ejecutar("INSERT INTO Camino VALUES (4798, '/opt/Ley4798')");
        EXPECT_EQ(Modo(compartida / "Marbeq.db-wal"), 0664);
        EXPECT_EQ(Modo(compartida / "Marbeq.db-shm"), 0664);
    }
    BaseDatos::Crear(propia / "Marbeq.db");
    EXPECT_EQ(Modo(propia / "Marbeq.db"), 0644);

    // A file written whole (the symbol, a PDF) and a print folder made inside.
    for (const auto& [carpeta, esperado] : {std::pair{compartida, 0664}, std::pair{propia, 0644}}) {
        ArchivoNuevo nuevo(carpeta / "mancha.bmp");
        nuevo.Escribo("BM", 2);
        nuevo.Confirmo();
        EXPECT_EQ(Modo(carpeta / "mancha.bmp"), static_cast<mode_t>(esperado)) << carpeta;
    }
    ASSERT_FALSE(CreoCarpetas(compartida / "impresiones" / "hoy"));
    EXPECT_EQ(Modo(compartida / "impresiones"), 02775);
    EXPECT_EQ(Modo(compartida / "impresiones" / "hoy"), 02775);
    ASSERT_FALSE(CreoCarpetas(propia / "impresiones"));
    EXPECT_EQ(Modo(propia / "impresiones"), 0755);
}
