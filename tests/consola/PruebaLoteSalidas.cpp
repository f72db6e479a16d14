// Where booklets and batches write, through the built `tpx` on the demo data: never over one
// of the program's inputs, names up to the system's limit, a target's mode and links kept as cp
// keeps them, a second run that keeps only what is intact, a disk that fails (exit 3 at once),
// zero bounds refused, a missing plan refused as the single coupon refuses it, a reader that
// goes away.
#include <gtest/gtest.h>

#include <limits.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "demo/Demo.h"
#include "ley/PerfilLey.h"
#include "soporte/Soporte.h"

namespace {

namespace fs = std::filesystem;
using prueba::CarpetaTemporal;
using prueba::Salida;

class LoteSalidas : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        demo_ = new CarpetaTemporal;
        const Salida s = prueba::EjecutoTpx({"demo", "--carpeta", demo_->Texto()});
        ASSERT_EQ(s.Codigo, 0) << s.Errores;
    }
    static void TearDownTestSuite() { delete demo_; }
    static Salida Tpx(std::vector<std::string> argumentos) {
        argumentos.insert(argumentos.begin() + 1, {"--carpeta", demo_->Texto()});
        return prueba::EjecutoTpx(argumentos);
    }
    // `tpx` through bash, after `antes` (limits, traps); the exit code is tpx's own.
    static Salida Bash(const std::string& antes, const std::vector<std::string>& argumentos, const std::string& tubo = "") {
        std::string linea = antes + "; " + prueba::BinarioTpx().string() + " " + argumentos[0] + " --carpeta '" +
                            demo_->Texto() + "'";
        for (std::size_t i = 1; i < argumentos.size(); ++i) linea += " '" + argumentos[i] + "'";
        linea += tubo.empty() ? "; exit $?" : " | " + tubo + "; exit ${PIPESTATUS[0]}";
        return prueba::EjecutoPrograma({"/bin/bash", "-c", linea});
    }
    static fs::path Demo() { return demo_->Ruta(); }
    // A table of `perfil` (law 4798's unless said) in the demo folder, by the law's own prefix.
    static fs::path Dbf(tpx::TablaLey tabla, const tpx::PerfilLey& perfil = tpx::PerfilLey::Ley4798()) {
        return Demo() / ("Ley" + std::to_string(perfil.NumeroLey)) / "Datos" / (perfil.Tabla(tabla) + ".dbf");
    }
    static std::vector<std::string> Talonario(const fs::path& pdf) {
        return {"talonario", "--ley", "4798", "--presentacion", std::to_string(tpx::Demo::PresFinanciada),
                "--hasta-cuota", "2", "--pdf", pdf.string()};
    }
    static std::vector<std::string> Lote(const fs::path& salida, const std::string& desde = "2024-01-01",
                                         const std::string& hasta = "2024-02-29") {
        return {"lote", "--ley", "4798", "--vencen-desde", desde, "--vencen-hasta", hasta, "--salida", salida.string()};
    }
    CarpetaTemporal tmp_;

private:
    static CarpetaTemporal* demo_;
};
CarpetaTemporal* LoteSalidas::demo_ = nullptr;

std::string Pdfinfo(const fs::path& pdf) {
    const Salida s = prueba::EjecutoPrograma({"pdfinfo", pdf.string()});
    return s.Codigo == 0 ? s.Estandar : std::string();
}

// A target that is one of the program's inputs is refused (exit 3, naming it) before anything
// is built, and the input keeps every byte: the booklet's and the single coupon's.
TEST_F(LoteSalidas, UnDestinoNuncaEsUnaEntrada) {
    const fs::path enlace = tmp_.Ruta() / "enlace.pdf";
    fs::create_symlink(Dbf(tpx::TablaLey::Cuo), enlace);
    struct Caso {
        const char* nombre;
        fs::path destino;
        fs::path entrada;
    };
    std::vector<Caso> casos = {
        {"tabla vinculada", Dbf(tpx::TablaLey::Cuo), Dbf(tpx::TablaLey::Cuo)},
        {"base local", Demo() / "Marbeq.db", Demo() / "Marbeq.db"},
        {"diario de la base, aún no existe", Demo() / "Marbeq.db-wal", Demo() / "Marbeq.db"},
        {"plantilla", Demo() / "SI404Tpx.json", Demo() / "SI404Tpx.json"},
        {"enlace a una tabla", enlace, Dbf(tpx::TablaLey::Cuo)},
        {"ruta con vueltas", Dbf(tpx::TablaLey::Cuo).parent_path() / ".." / "Datos" / Dbf(tpx::TablaLey::Cuo).filename(),
         Dbf(tpx::TablaLey::Cuo)},
    };
    // Another table of every other law.
    for (const tpx::PerfilLey* otra : tpx::PerfilLey::Leyes())
        if (otra->NumeroLey != 4798)
            casos.push_back({"otra tabla, otra ley", Dbf(tpx::TablaLey::Pres, *otra), Dbf(tpx::TablaLey::Pres, *otra)});
    const auto cupon = [](const fs::path& pdf) -> std::vector<std::string> {
        return {"cupon", "--ley", "4798", "--presentacion", std::to_string(tpx::Demo::PresFinanciada), "--cuota", "1",
                "--pdf", pdf.string()};
    };
    // The register's CSV export goes through the same check as every other output.
    const auto csv = [](const fs::path& archivo) -> std::vector<std::string> {
        return {"historial", "--csv", archivo.string()};
    };
    const std::vector<std::string> historial = {"historial", "--ley", "4798"};
    const Salida registroAntes = Tpx(historial);
    for (const auto& orden : {std::function(Talonario), std::function(cupon), std::function(csv)}) {
        for (const auto& c : casos) {
            SCOPED_TRACE(c.nombre);
            const std::string antes = prueba::LeoArchivo(c.entrada);
            ASSERT_FALSE(antes.empty());
            const auto argumentos = orden(c.destino);
            SCOPED_TRACE(argumentos[0]);
            const Salida s = Tpx(argumentos);
            EXPECT_EQ(s.Codigo, 3) << s.Errores;
            EXPECT_NE(s.Errores.find("uno de los archivos que lee el programa"), std::string::npos) << s.Errores;
            EXPECT_TRUE(prueba::LeoArchivo(c.entrada) == antes) << "el archivo cambió";
            EXPECT_FALSE(fs::exists(Demo() / "Marbeq.db-wal.pdf"));
        }
    }
    // Nothing went out, so nothing is on record.
    const Salida registroDespues = Tpx(historial);
    EXPECT_EQ(registroDespues.Estandar, registroAntes.Estandar);
    EXPECT_EQ(registroDespues.Errores, registroAntes.Errores);
    // A batch's file planted as a link to a table: the link is replaced, the table untouched.
    const fs::path salida = tmp_.Ruta() / "lote";
    fs::create_directories(salida);
    const std::string cuo = prueba::LeoArchivo(Dbf(tpx::TablaLey::Cuo));
    fs::create_symlink(Dbf(tpx::TablaLey::Cuo), salida / ("4798-" + std::to_string(tpx::Demo::PresCientoVeinteCuotas) + ".pdf"));
    const Salida s = Tpx(Lote(salida));
    EXPECT_EQ(s.Codigo, 0) << s.Errores;
    EXPECT_EQ(prueba::LeoArchivo(Dbf(tpx::TablaLey::Cuo)), cuo);
    EXPECT_FALSE(fs::is_symlink(salida / ("4798-" + std::to_string(tpx::Demo::PresCientoVeinteCuotas) + ".pdf")));
    // The batch's own files linked to an input: refused before anything is built.
    const fs::path otra = tmp_.Ruta() / "otra";
    fs::create_directories(otra);
    fs::create_symlink(Demo() / "Marbeq.db", otra / "resumen.csv");
    const std::string base = prueba::LeoArchivo(Demo() / "Marbeq.db");
    const Salida r = Tpx(Lote(otra));
    EXPECT_EQ(r.Codigo, 3) << r.Errores;
    EXPECT_EQ(prueba::LeoArchivo(Demo() / "Marbeq.db"), base);
    EXPECT_FALSE(fs::exists(otra / ("4798-" + std::to_string(tpx::Demo::PresCientoVeinteCuotas) + ".pdf")));
}

// The booklet's target as cp treats it: a name of the system's largest length, a file's mode
// kept, a link written through (a dangling one creates the file it names).
TEST_F(LoteSalidas, ElDestinoComoLoTrataCp) {
    const std::string largo(NAME_MAX - 4, 'x');
    const fs::path conNombreLargo = tmp_.Ruta() / (largo + ".pdf");
    Salida s = Tpx(Talonario(conNombreLargo));
    EXPECT_EQ(s.Codigo, 0) << s.Errores;
    EXPECT_NE(Pdfinfo(conNombreLargo), "");

    const fs::path privado = tmp_.Ruta() / "privado.pdf";
    std::ofstream(privado) << "viejo";
    fs::permissions(privado, fs::perms::owner_read | fs::perms::owner_write);
    s = Tpx(Talonario(privado));
    EXPECT_EQ(s.Codigo, 0) << s.Errores;
    EXPECT_EQ(fs::status(privado).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(Pdfinfo(privado), "");

    fs::create_directories(tmp_.Ruta() / "real");
    const fs::path colgado = tmp_.Ruta() / "colgado.pdf";
    fs::create_symlink(tmp_.Ruta() / "real" / "nuevo.pdf", colgado);
    s = Tpx(Talonario(colgado));
    EXPECT_EQ(s.Codigo, 0) << s.Errores;
    EXPECT_TRUE(fs::is_symlink(colgado));
    EXPECT_NE(Pdfinfo(tmp_.Ruta() / "real" / "nuevo.pdf"), "");
}

// A file a second run finds in its place but that is not the one the first run wrote (empty,
// text, cut short, a link to another file) is built again; the second run says how many it kept
// and why it rebuilt the others; the file a link named is never written.
TEST_F(LoteSalidas, LaSegundaCorridaRehaceLoQueNoEstaIntacto) {
    const fs::path salida = tmp_.Ruta() / "lote";
    Salida s = Tpx(Lote(salida));
    ASSERT_EQ(s.Codigo, 0) << s.Errores;
    std::vector<fs::path> pdfs;
    for (const auto& e : fs::directory_iterator(salida))
        if (e.path().extension() == ".pdf") pdfs.push_back(e.path());
    std::sort(pdfs.begin(), pdfs.end());
    ASSERT_GE(pdfs.size(), 5u);
    const fs::path ajeno = tmp_.Ruta() / "ajeno.txt";
    std::ofstream(ajeno) << "de otro\n";
    std::ofstream(pdfs[0], std::ios::trunc);
    std::ofstream(pdfs[1], std::ios::trunc) << "no es un PDF\n";
    fs::resize_file(pdfs[2], 5000);
    fs::remove(pdfs[3]);
    fs::create_symlink(ajeno, pdfs[3]);
    s = Tpx(Lote(salida));
    ASSERT_EQ(s.Codigo, 0) << s.Errores;
    EXPECT_NE(s.Estandar.find(" de corridas anteriores (mismo pedido, mismos datos, archivo intacto); 4 rehechos "
                              "porque su archivo falta o no es el que se escribió\n"),
              std::string::npos)
        << s.Estandar;
    for (const auto& p : pdfs) {
        EXPECT_FALSE(fs::is_symlink(p)) << p;
        EXPECT_NE(Pdfinfo(p), "") << p;
    }
    EXPECT_EQ(prueba::LeoArchivo(ajeno), "de otro\n");
    // Another period: every file whose installments differ is rebuilt.
    s = Tpx(Lote(salida, "2024-02-01", "2024-02-29"));
    ASSERT_EQ(s.Codigo, 0) << s.Errores;
    EXPECT_NE(s.Estandar.find("rehechos porque se pidió otra cosa"), std::string::npos) << s.Estandar;
}

// A disk that cannot take the files, from the start or after some: exit 3 at once with the
// system's reason on standard error, no further plan built, no PDF left.
TEST_F(LoteSalidas, UnDiscoQueFallaDetieneElLote) {
    // A small disk of the test's own: a tmpfs mounted in a private user and mount namespace.
    const fs::path prueba = tmp_.Ruta() / "prueba";
    fs::create_directories(prueba);
    if (prueba::EjecutoPrograma({"unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                   "mount -t tmpfs -o size=8k none '" + prueba.string() + "'"}).Codigo != 0)
        GTEST_SKIP() << "este sistema no deja montar un disco propio sin privilegios (unshare)";
    for (const char* tamano : {"4k", "48k"}) {
        SCOPED_TRACE(std::string("disco de ") + tamano);
        const fs::path disco = tmp_.Ruta() / tamano;
        fs::create_directories(disco);
        std::vector<std::string> orden{"unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                                       "mount -t tmpfs -o size=" + std::string(tamano) + " none '" + disco.string() +
                                           "' && exec \"$0\" \"$@\"",
                                       prueba::BinarioTpx().string()};
        for (const auto& a : Lote(disco / "lote", "2020-01-01", "2035-12-31")) orden.push_back(a);
        orden.insert(orden.begin() + 9, {"--carpeta", Demo().string()});
        const Salida s = prueba::EjecutoPrograma(orden);
        EXPECT_EQ(s.Codigo, 3) << s.Errores;
        EXPECT_NE(s.Errores.find("no queda espacio en el disco"), std::string::npos) << s.Errores;
        EXPECT_EQ(std::count(s.Errores.begin(), s.Errores.end(), '\n'), 1) << s.Errores;
        EXPECT_EQ(s.Estandar, "");
    }
}

// Zero as a bound would leave it open: a usage mistake. A plan that is not there is refused
// with the single coupon's message and exit code. A reader that goes away costs only the report.
TEST_F(LoteSalidas, LimitesPlanesYLectoresQueSeVan) {
    struct Caso {
        std::vector<std::string> argumentos;
        int codigo;
        const char* mensaje;
    };
    const std::string pdf = (tmp_.Ruta() / "t.pdf").string();
    const std::string salida = (tmp_.Ruta() / "lote").string();
    const Caso casos[] = {
        {{"lote", "--ley", "4798", "--vencen-desde", "2024-01-01", "--vencen-hasta", "2024-01-31", "--salida", salida,
          "--presentaciones", "0-0"},
         1, "La opción --presentaciones debe empezar en una presentación mayor que 0 (se recibió \"0-0\")."},
        {{"lote", "--ley", "4798", "--vencen-desde", "2024-01-01", "--vencen-hasta", "2024-01-31", "--salida", salida,
          "--presentaciones", "0-100105"},
         1, "La opción --presentaciones debe empezar en una presentación mayor que 0 (se recibió \"0-100105\")."},
        {{"talonario", "--ley", "4798", "--presentacion", "100101", "--hasta-cuota", "0", "--pdf", pdf}, 1,
         "La opción --hasta-cuota debe ser una cuota mayor que 0 (se recibió \"0\")."},
        {{"talonario", "--ley", "4798", "--presentacion", "100101", "--desde-cuota", "000", "--pdf", pdf}, 1,
         "La opción --desde-cuota debe ser una cuota mayor que 0 (se recibió \"000\")."},
        {{"talonario", "--ley", "4798", "--presentacion", "999999", "--pdf", pdf}, 2, "Presentación inexistente."},
        {{"cupon", "--ley", "4798", "--presentacion", "999999", "--cuota", "1"}, 2, "Presentación inexistente."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.argumentos[0] + " " + c.argumentos.back());
        const Salida s = Tpx(c.argumentos);
        EXPECT_EQ(s.Codigo, c.codigo) << s.Errores;
        EXPECT_NE(s.Errores.find(c.mensaje), std::string::npos) << s.Errores;
        EXPECT_FALSE(fs::exists(pdf));
        EXPECT_FALSE(fs::exists(salida));
    }
    const Salida s = Bash("true", Lote(tmp_.Ruta() / "tubo"), "true");
    EXPECT_EQ(s.Codigo, 0) << s.Errores;
    EXPECT_TRUE(fs::exists(tmp_.Ruta() / "tubo" / "resumen.csv"));
}

// A temporary folder that a killed run left behind is removed by the next run.
TEST_F(LoteSalidas, LasCarpetasTemporalesDeCorridasMuertasSeBorran) {
    CarpetaTemporal temporales;
    const fs::path huerfana = temporales.Ruta() / "tpx-plantilla-abc123";
    fs::create_directories(huerfana / "Ley4798");
    std::ofstream(huerfana / "Marbeq.db") << "x";
    // Older than a run that is just starting.
    const auto hora = fs::last_write_time(huerfana) - std::chrono::minutes(5);
    fs::last_write_time(huerfana, hora);
    const Salida s = Bash("export TMPDIR='" + temporales.Texto() + "'", {"plantilla", "verificar"});
    EXPECT_EQ(s.Codigo, 0) << s.Errores;
    EXPECT_FALSE(fs::exists(huerfana));
    EXPECT_TRUE(fs::is_empty(temporales.Ruta()));
}

}  // namespace
