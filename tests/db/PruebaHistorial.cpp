// The register of issued coupons: the schema brought up to date on a file of the first
// releases' shape (all or nothing), the rows, their lookups and filters, and the CSV export.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <fstream>
#include <tuple>

#include "common/Csv.h"
#include "common/Error.h"
#include "db/BaseDatos.h"
#include "db/Historial.h"
#include "db/RegistroOficina.h"
#include "soporte/Soporte.h"

using namespace tpx;

namespace {

namespace fs = std::filesystem;

// A local database as the first releases made it ("tpx base crear", one Camino and one Manchas
// row), with no schema version.
fs::path CopioBaseVersionCero(const fs::path& carpeta) {
    const fs::path archivo = carpeta / "Marbeq.db";
    fs::copy_file(prueba::Fuentes() / "tests/db/datos/marbeq-v0.db", archivo);
    return archivo;
}

int VersionDelArchivo(BaseDatos& base) {
    return static_cast<int>(base.AbrirResultado("PRAGMA user_version").Campo("user_version").AEntero());
}

std::string Tablas(BaseDatos& base) {
    Resultado r = base.AbrirResultado("SELECT name FROM sqlite_master WHERE type IN ('table', 'index') ORDER BY name");
    std::string t;
    for (; !r.Fin(); r.Siguiente()) t += r.Campo("name").ATexto() + " ";
    return t;
}

CopiaEmitida Copia(std::int64_t momento, int ley, std::int64_t presentacion, std::int64_t cuota, std::string usuario = "ana") {
    return CopiaEmitida{.Momento = momento,
                        .Usuario = std::move(usuario),
                        .Maquina = "caja1",
                        .Ley = ley,
                        .Presentacion = presentacion,
                        .Cuota = cuota,
                        .Copia = "P/T.P.X.",
                        .Via = ViaCopia::Cupon,
                        .Impresora = "Caja_1",
                        .Trabajo = 12,
                        .Archivo = {},
                        .Total = Moneda::DesdeDiezmilesimos(117998300),
                        .Vencimiento = Fecha{2024, 5, 10},
                        .CondicionInteres = true,
                        .LineaPago = "404232815875872024030000117998320240510100101",
                        .Identificador = {},
                        .Llegada = 0};
}

}  // namespace

// A file of the first releases is brought up to date when opened: its rows kept, the register
// added, the version set; opening it again changes nothing.
TEST(EsquemaLocal, BaseDeVersionCeroSePoneAlDia) {
    prueba::CarpetaTemporal carpeta;
    const fs::path archivo = CopioBaseVersionCero(carpeta.Ruta());
    {
        auto base = BaseDatos::Abrir(archivo);
        EXPECT_EQ(VersionDelArchivo(*base), VersionEsquema);
        EXPECT_EQ(Tablas(*base), "Camino CaminoLey Historial HistorialCuota HistorialLineaPago HistorialMomento "
                                 "HistorialPorEnviar HistorialPrevistas Manchas RegistroServidor ");
        EXPECT_EQ(base->AbrirResultado("SELECT cCamino FROM Camino").Campo("cCamino").ATexto(), "/opt/Ley4798");
        EXPECT_EQ(base->AbrirResultado("SELECT barra FROM Manchas").Campo("barra").ATexto(), "abc");
        AnotoCopias(*base, {Copia(1781000000, 4798, 100101, 3)});
    }
    auto otra = BaseDatos::Abrir(archivo);
    EXPECT_EQ(VersionDelArchivo(*otra), VersionEsquema);
    EXPECT_TRUE(UltimaCopia(*otra, 4798, 100101, 3).has_value());
    // The lookup of the window's warning goes by the index, never through the whole table.
    Resultado plan = otra->AbrirResultado(
        "EXPLAIN QUERY PLAN SELECT * FROM Historial WHERE nLey = 1 AND nPresen = 2 AND nCuota = 3 "
        "ORDER BY fMomento DESC, nId DESC LIMIT 1");
    std::string pasos;
    for (; !plan.Fin(); plan.Siguiente()) pasos += plan.Campo("detail").ATexto() + "; ";
    EXPECT_NE(pasos.find("USING INDEX HistorialCuota"), std::string::npos) << pasos;
}

// A step that fails half way leaves the file as it was: no table of the register, version 0.
TEST(EsquemaLocal, FallaAMitadNoDejaNadaAMedias) {
    prueba::CarpetaTemporal carpeta;
    const fs::path archivo = CopioBaseVersionCero(carpeta.Ruta());
    {
        // An index of that name taken already: the table and the first index are made, the second fails.
        auto cero = BaseDatos::Abrir(archivo);  // brought up to date
        cero->Ejecutar("DROP TABLE Historial");
        cero->Ejecutar("DROP TABLE RegistroServidor");
        cero->Ejecutar("PRAGMA user_version = 0");
        cero->Ejecutar("CREATE INDEX HistorialMomento ON Camino (Ley)");
    }
    try {
        BaseDatos::Abrir(archivo);
        FAIL() << "se esperaba un error";
    } catch (const ErrorApertura& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("No se pudo poner al día la base local " + archivo.string()), std::string::npos) << m;
        EXPECT_NE(m.find("quedó como estaba"), std::string::npos) << m;
    }
    prueba::CarpetaTemporal otra;
    // Read with the engine alone: the program's opening would try again.
    const std::string orden = "sqlite3 '" + archivo.string() + "' 'PRAGMA user_version; SELECT name FROM sqlite_master ORDER BY name' > '" +
                              (otra.Ruta() / "salida").string() + "'";
    ASSERT_EQ(std::system(orden.c_str()), 0);
    EXPECT_EQ(prueba::LeoArchivo(otra.Ruta() / "salida"), "0\nCamino\nCaminoLey\nHistorialMomento\nManchas\n");
}

// A file of the first releases that this user may only read: a clear message naming it, and the
// file untouched. Run as an ordinary user (as root every file can be written).
TEST(EsquemaLocal, ArchivoDeSoloLecturaDaUnMensajeClaroYQuedaIgual) {
    prueba::CarpetaTemporal carpeta;
    const fs::path archivo = CopioBaseVersionCero(carpeta.Ruta());
    const std::string antes = prueba::LeoArchivo(archivo);
    ::chmod(archivo.c_str(), 0444);
    const passwd* nadie = ::getpwnam("nobody");
    if (::geteuid() == 0 && !nadie) GTEST_SKIP() << "no hay usuario nobody para probar sin ser root";
    ::chmod(carpeta.Texto().c_str(), 0755);
    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    const pid_t hijo = ::fork();
    if (hijo == 0) {
        ::close(tubo[0]);
        if (::geteuid() == 0 && (::setgid(nadie->pw_gid) != 0 || ::setuid(nadie->pw_uid) != 0)) ::_exit(9);
        std::string m = "abrió";
        try {
            BaseDatos::Abrir(archivo);
        } catch (const ErrorApertura& e) {
            m = std::to_string(e.Numero()) + " " + e.what();
        }
        if (::write(tubo[1], m.data(), m.size()) < 0) ::_exit(8);
        ::_exit(0);
    }
    ::close(tubo[1]);
    std::string m;
    char b[512];
    for (ssize_t n; (n = ::read(tubo[0], b, sizeof b)) > 0;) m.append(b, static_cast<std::size_t>(n));
    ::close(tubo[0]);
    int estado = 0;
    ::waitpid(hijo, &estado, 0);
    ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
    EXPECT_EQ(m.rfind(std::to_string(ErroresApertura::SinPermiso) + " ", 0), 0u) << m;
    EXPECT_NE(m.find(archivo.string()), std::string::npos) << m;
    EXPECT_EQ(prueba::LeoArchivo(archivo), antes);
    EXPECT_FALSE(fs::exists(archivo.string() + "-wal"));
}

class Registro : public ::testing::Test {
protected:
    void SetUp() override {
        BaseDatos::Crear(carpeta.Ruta() / "Marbeq.db");
        base = BaseDatos::Abrir(carpeta.Ruta() / "Marbeq.db");
    }
    std::vector<std::string> Listo(const FiltroHistorial& f, std::size_t cuantas = 0) {
        std::vector<std::string> r;
        RecorroHistorial(*base, f, [&](const CopiaEmitida& c) {
            r.push_back(std::to_string(c.Ley) + "/" + std::to_string(c.Presentacion) + "/" + std::to_string(c.Cuota) +
                        "@" + std::to_string(c.Momento) + ":" + c.Usuario);
        }, cuantas);
        return r;
    }
    prueba::CarpetaTemporal carpeta;
    std::unique_ptr<BaseDatos> base;
};

// A row comes back as it was written; the latest of an installment is the one looked up.
TEST_F(Registro, FilaIdaYVueltaYUltimaDeLaCuota) {
    CopiaEmitida primera = Copia(1781000000, 4798, 100101, 3);
    CopiaEmitida segunda = Copia(1781003600, 4798, 100101, 3, "beto");
    segunda.Copia = "P/Contribuyente";
    segunda.Impresora.clear();
    segunda.Trabajo.reset();
    segunda.Archivo = "/var/lib/tpx/impresion-1.pdf";
    segunda.Via = ViaCopia::Reimpresion;
    segunda.CondicionInteres = false;
    AnotoCopias(*base, {primera, segunda, Copia(1781007200, 4884, 100101, 3)});
    EXPECT_FALSE(UltimaCopia(*base, 4798, 100101, 4).has_value());
    const auto u = UltimaCopia(*base, 4798, 100101, 3);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->Momento, segunda.Momento);
    EXPECT_EQ(u->Usuario, "beto");
    EXPECT_EQ(u->Maquina, "caja1");
    EXPECT_EQ(u->Copia, "P/Contribuyente");
    EXPECT_EQ(u->Via, ViaCopia::Reimpresion);
    EXPECT_EQ(u->Impresora, "");
    EXPECT_FALSE(u->Trabajo.has_value());
    EXPECT_EQ(u->Archivo, fs::path("/var/lib/tpx/impresion-1.pdf"));
    EXPECT_EQ(u->Total, Moneda::DesdeDiezmilesimos(117998300));
    EXPECT_EQ(u->Vencimiento, (Fecha{2024, 5, 10}));
    EXPECT_FALSE(u->CondicionInteres);
    EXPECT_EQ(u->LineaPago, primera.LineaPago);
    EXPECT_EQ(LugarDeCopia(primera), "Caja_1, trabajo 12");
    EXPECT_EQ(LugarDeCopia(*u), "/var/lib/tpx/impresion-1.pdf");
}

// Rows written as intended are seen by no reader (the installment's last copy, the plan's list,
// the walk) until confirmed; a killed run's intended rows are confirmed when their file is there
// and dropped when it is not; a confirmation whose row another process dropped writes it again.
TEST_F(Registro, FilasPrevistasSoloSeVenConfirmadas) {
    const fs::path esta = carpeta.Ruta() / "esta.pdf", falta = carpeta.Ruta() / "falta.pdf";
    std::ofstream(esta) << "%PDF";
    CopiaEmitida a = Copia(1781000000, 4798, 100101, 3), b = Copia(1781000000, 4798, 100102, 1),
                 c = Copia(1781000000, 4798, 100103, 2);
    a.Archivo = esta;
    b.Archivo = falta;
    c.Archivo = falta;
    std::vector<CopiaEmitida> ab{a, b};
    const auto ids = AnotoCopiasPrevistas(*base, ab);
    ASSERT_EQ(ids.size(), 2u);
    auto visibles = [&] {
        return std::make_tuple(UltimaCopia(*base, 4798, 100101, 3).has_value(),
                               UltimasSalidasDelPlan(*base, 4798, 100102).size(), Listo({}).size());
    };
    EXPECT_EQ(visibles(), std::make_tuple(false, std::size_t{0}, std::size_t{0}));
    // Nor does the office's server get them: only a confirmed row waits to be sent.
    EXPECT_EQ(EstadoDelRegistro(*base, false).PorEnviar, 0);
    const RevisionPrevistas r = RevisoCopiasPrevistas(*base);
    EXPECT_EQ(r.Confirmadas, 1u);
    EXPECT_EQ(r.Descartadas, 1u);
    EXPECT_EQ(visibles(), std::make_tuple(true, std::size_t{0}, std::size_t{1}));
    EXPECT_EQ(EstadoDelRegistro(*base, false).PorEnviar, 1);
    // Another process's review dropped c's row before its file took its name: the run that wrote
    // it confirms it all the same, once.
    std::vector<CopiaEmitida> soloC{c};
    const auto otros = AnotoCopiasPrevistas(*base, soloC);
    RevisoCopiasPrevistas(*base);
    ConfirmoCopias(*base, otros, soloC);
    ConfirmoCopias(*base, ids, ab);  // a confirmed already, b dropped: both on record once
    EXPECT_EQ(Listo({}).size(), 3u);
    EXPECT_EQ(UltimasSalidasDelPlan(*base, 4798, 100103).size(), 1u);
    // Dropped when its file never took its name.
    std::vector<CopiaEmitida> otraVez{c};
    DescartoCopiasPrevistas(*base, AnotoCopiasPrevistas(*base, otraVez));
    EXPECT_EQ(Listo({}).size(), 3u);
    EXPECT_EQ(RevisoCopiasPrevistas(*base).Descartadas, 0u);
}

// The filters and the order (newest first), over more rows than one page of the walk.
TEST_F(Registro, FiltrosYOrdenSobreVariasPaginas) {
    const std::int64_t dia1 = ComienzoDelDia(Fecha{2026, 12, 14}), dia2 = ComienzoDelDia(Fecha{2026, 12, 15}),
                       dia3 = ComienzoDelDia(Fecha{2026, 12, 16});
    std::vector<CopiaEmitida> copias;
    for (int i = 0; i < 4500; ++i) copias.push_back(Copia(dia1 + 3600 + i, 4798, 200000 + i, 1));
    copias.push_back(Copia(dia2 + 60, 4884, 100101, 2, "beto"));
    copias.push_back(Copia(dia2 + 86399, 4798, 100101, 2));  // the last second of the 15th
    copias.push_back(Copia(dia3, 4798, 100101, 3));          // the first of the 16th
    {
        Transaccion t(*base);
        AnotoCopias(*base, copias);
        t.Confirmar();
    }
    EXPECT_EQ(Listo({}).size(), 4503u);
    EXPECT_EQ(Listo({}, 2), (std::vector<std::string>{"4798/100101/3@" + std::to_string(dia3) + ":ana",
                                                      "4798/100101/2@" + std::to_string(dia2 + 86399) + ":ana"}));
    const auto todas = Listo({});
    EXPECT_EQ(todas.back(), "4798/200000/1@" + std::to_string(dia1 + 3600) + ":ana");
    FiltroHistorial f;
    f.Desde = Fecha{2026, 12, 15};
    f.Hasta = Fecha{2026, 12, 15};
    EXPECT_EQ(Listo(f), (std::vector<std::string>{"4798/100101/2@" + std::to_string(dia2 + 86399) + ":ana",
                                                  "4884/100101/2@" + std::to_string(dia2 + 60) + ":beto"}));
    f.Ley = 4884;
    EXPECT_EQ(Listo(f).size(), 1u);
    FiltroHistorial porPlan;
    porPlan.Presentacion = 100101;
    EXPECT_EQ(Listo(porPlan).size(), 3u);
    FiltroHistorial porUsuario;
    porUsuario.Usuario = "beto";
    EXPECT_EQ(Listo(porUsuario).size(), 1u);
    porUsuario.Usuario = "x' OR '1'='1";
    EXPECT_TRUE(Listo(porUsuario).empty());
    FiltroHistorial hasta;
    hasta.Hasta = Fecha{2026, 12, 14};
    EXPECT_EQ(Listo(hasta).size(), 4500u);
}

// Every value of a filter is bound, never written into the statement: a quote, LIKE's own signs or a
// NUL byte are searched for as they are. The user and machine filters take part of the name, letter
// case ignored.
TEST_F(Registro, FiltrosDeUsuarioYMaquinaEnlazados) {
    std::vector<CopiaEmitida> copias;
    for (const char* usuario : {"ana", "beto", "o'brien", "100%", "a_b"}) copias.push_back(Copia(1781000000, 4798, 100101, 1, usuario));
    copias.back().Maquina = "CAJA2";
    AnotoCopias(*base, copias);
    const struct {
        std::string Usuario, Maquina;
        std::vector<std::string> Usuarios;
    } casos[] = {
        {"BET", "", {"beto"}},
        {"o'b", "", {"o'brien"}},
        {"%", "", {"100%"}},
        {"_", "", {"a_b"}},
        {"x' OR '1'='1", "", {}},
        {std::string("an\0a", 4), "", {}},
        {"", "caja2", {"a_b"}},
        {"B", "caja", {"beto", "o'brien", "a_b"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE("usuario \"" + c.Usuario + "\" máquina \"" + c.Maquina + "\"");
        FiltroHistorial f;
        f.Usuario = c.Usuario;
        f.Maquina = c.Maquina;
        std::vector<std::string> usuarios;
        ASSERT_NO_THROW(RecorroHistorial(*base, f, [&](const CopiaEmitida& e) { usuarios.push_back(e.Usuario); }));
        std::sort(usuarios.begin(), usuarios.end());
        auto esperados = c.Usuarios;
        std::sort(esperados.begin(), esperados.end());
        EXPECT_EQ(usuarios, esperados);
    }
}

// Each row carries an identifier unique across PCs, and waits for a server until one takes it; the
// file of the earlier version gives one to the rows it had.
TEST_F(Registro, CadaFilaConIdentificadorUnico) {
    AnotoCopias(*base, {Copia(1781000000, 4798, 100101, 1), Copia(1781000001, 4798, 100101, 1)});
    std::set<std::string> ids;
    RecorroHistorial(*base, {}, [&](const CopiaEmitida& c) {
        EXPECT_EQ(c.Identificador.size(), 32u);
        EXPECT_EQ(c.Identificador.find_first_not_of("0123456789abcdef"), std::string::npos);
        ids.insert(c.Identificador);
    });
    EXPECT_EQ(ids.size(), 2u);
}

// A file of the version before the office register: its rows get identifiers of their own and wait
// for a server, so a server configured later receives them too.
TEST(EsquemaLocal, FilasAnterioresRecibenIdentificadorYEsperan) {
    prueba::CarpetaTemporal carpeta;
    const fs::path archivo = carpeta.Ruta() / "Marbeq.db";
    BaseDatos::Crear(archivo);
    {
        auto base = BaseDatos::Abrir(archivo);
        AnotoCopias(*base, {Copia(1781000000, 4798, 100101, 1), Copia(1781000001, 4798, 100101, 2)});
        // Back to the file as it was before the office register (version 3).
        for (const char* paso : {"DROP INDEX HistorialLineaPago", "DROP INDEX HistorialPorEnviar",
                                 "ALTER TABLE Historial DROP COLUMN cIdentificador",
                                 "ALTER TABLE Historial DROP COLUMN lEnviada", "DROP TABLE RegistroServidor",
                                 "PRAGMA user_version = 3"})
            base->Ejecutar(paso);
    }
    auto base = BaseDatos::Abrir(archivo);
    EXPECT_EQ(VersionDelArchivo(*base), VersionEsquema);
    Resultado r = base->AbrirResultado("SELECT count(DISTINCT cIdentificador) AS n, sum(lEnviada = 0) AS esperan, "
                                       "min(length(cIdentificador)) AS largo FROM Historial");
    EXPECT_EQ(r.Campo("n").AEntero(), 2);
    EXPECT_EQ(r.Campo("esperan").AEntero(), 2);
    EXPECT_EQ(r.Campo("largo").AEntero(), 32);
}

struct CasoCelda {
    const char* Nombre;
    std::string Texto;
    std::string Esperado;
};

class CeldaCsvCaso : public ::testing::TestWithParam<CasoCelda> {};

// No cell reads as a formula in a spreadsheet; separators and quotes are quoted.
TEST_P(CeldaCsvCaso, NuncaUnaFormula) { EXPECT_EQ(CeldaCsv(GetParam().Texto), GetParam().Esperado); }

INSTANTIATE_TEST_SUITE_P(
    Casos, CeldaCsvCaso,
    ::testing::Values(CasoCelda{"Comun", "Caja_1", "Caja_1"}, CasoCelda{"Vacia", "", ""},
                      CasoCelda{"Igual", "=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
                      CasoCelda{"Mas", "+1+1", "'+1+1"}, CasoCelda{"Menos", "-2", "'-2"},
                      CasoCelda{"Arroba", "@SUM(A1)", "'@SUM(A1)"}, CasoCelda{"Tabulador", "\t=1", "'\t=1"},
                      CasoCelda{"RetornoDeCarro", "\r=1", "\"'\r=1\""}, CasoCelda{"Coma", "a,b", "\"a,b\""},
                      CasoCelda{"PuntoYComa", "a;b", "\"a;b\""}, CasoCelda{"IgualEnMedio", "a=b", "a=b"}),
    [](const auto& info) { return std::string(info.param.Nombre); });

// A row of the export: every field, the amount with two decimals, the local date and time.
TEST(CsvHistorial, FilaEntera) {
    CopiaEmitida c = Copia(ComienzoDelDia(Fecha{2026, 12, 16}) + 10 * 3600 + 32 * 60, 4798, 100101, 3);
    c.Usuario = "=cmd|' /C calc'!A0";
    EXPECT_EQ(EncabezadoCsvHistorial(),
              "fecha,usuario,maquina,ley,presentacion,cuota,ejemplar,via,impresora,trabajo,archivo,total,vencimiento,"
              "con_interes,linea_pago\r\n");
    EXPECT_EQ(FilaCsvHistorial(c),
              "16/12/2026 10:32,'=cmd|' /C calc'!A0,caja1,4798,100101,3,P/T.P.X.,impresión,Caja_1,12,,11799.83,"
              "10/05/2024,si,404232815875872024030000117998320240510100101\r\n");
}

// A coupon brought to the counter is found by its payment line: every copy with exactly that line,
// newest first, through the line's index (a million rows are never read through).
TEST(Historial, CopiasPorLineaPago) {
    prueba::CarpetaTemporal carpeta;
    BaseDatos::Crear(carpeta.Ruta() / "Marbeq.db");
    auto base = BaseDatos::Abrir(carpeta.Ruta() / "Marbeq.db");
    CopiaEmitida vieja = Copia(1000, 4798, 100101, 3), nueva = Copia(2000, 4798, 100101, 3, "beto");
    CopiaEmitida otra = Copia(3000, 4798, 100101, 3);
    otra.LineaPago = "404232815875872024030000117998420240510100101";  // one cent more
    AnotoCopias(*base, {vieja, otra, nueva});
    const auto copias = CopiasPorLineaPago(*base, vieja.LineaPago);
    ASSERT_EQ(copias.size(), 2u);
    EXPECT_EQ(copias[0].Usuario, "beto");
    EXPECT_EQ(copias[1].Momento, 1000);
    EXPECT_TRUE(CopiasPorLineaPago(*base, "404").empty());
    EXPECT_TRUE(CopiasPorLineaPago(*base, "x' OR '1'='1").empty());
    Resultado plan = base->AbrirResultado("EXPLAIN QUERY PLAN SELECT * FROM Historial WHERE cLineaPago = '1' "
                                          "ORDER BY fMomento DESC, nId DESC");
    std::string pasos;
    for (; !plan.Fin(); plan.Siguiente()) pasos += plan.Campo("detail").ATexto() + "; ";
    EXPECT_NE(pasos.find("USING INDEX HistorialLineaPago"), std::string::npos) << pasos;
}
