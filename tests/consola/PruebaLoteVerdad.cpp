// What a batch folder says after its second run, when something around it changed, through the
// built `tpx` on a fresh copy of the demo data for each case: a manifest saved by an editor or
// damaged, a plan gone from its request or refused now, a register that cannot be written, pipes
// and links under the batch's names, a law's table that cannot be read, a target that cannot be
// read back, another range of plans, another month. The summary vouches only for what a run
// checked, each row names its request, and no earlier good file is lost.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/BaseDatos.h"
#include "db/LectorDbf.h"
#include "demo/Demo.h"
#include "ley/PerfilLey.h"
#include "soporte/ColumnasLey.h"
#include "soporte/Soporte.h"

namespace {

namespace fs = std::filesystem;
using prueba::CarpetaTemporal;
using prueba::Salida;

constexpr std::int64_t Blanco = tpx::Demo::PresNombreEnie;  // a plan due in January and February
const char* const Usuario = "65534";                        // nobody: as root every file can be read

class LoteVerdad : public ::testing::Test {
public:
    void SetUp() override { DemoNueva(); }
    // The demo data as they come, in a folder of their own, and no batch folder yet.
    void DemoNueva() {
        fs::remove_all(Demo());
        fs::remove_all(Salida_());
        const Salida s = prueba::EjecutoTpx({"demo", "--carpeta", Demo().string()});
        ASSERT_EQ(s.Codigo, 0) << s.Errores;
    }
    fs::path Demo() const { return tmp_.Ruta() / "demo"; }
    fs::path Salida_() const { return tmp_.Ruta() / "lote"; }
    // The law of these runs; its files are found by its own prefix and column names.
    static const tpx::PerfilLey& Perfil() { return tpx::PerfilLey::Ley4798(); }
    fs::path Dbf(tpx::TablaLey tabla) const {
        return Demo() / ("Ley" + std::to_string(Perfil().NumeroLey)) / "Datos" / (Perfil().Tabla(tabla) + ".dbf");
    }
    fs::path Pdf(std::int64_t p) const { return Salida_() / ("4798-" + std::to_string(p) + ".pdf"); }

    // `tpx lote` into the test's folder; `antes` goes first (a watchdog, another user).
    Salida Lote(const std::string& desde = "2024-01-01", const std::string& hasta = "2024-02-29",
                std::vector<std::string> extra = {}, std::vector<std::string> antes = {}) const {
        std::vector<std::string> a = std::move(antes);
        for (const std::string& x : {prueba::BinarioTpx().string(), std::string("lote"), std::string("--carpeta"),
                                     Demo().string(), std::string("--ley"), std::to_string(Perfil().NumeroLey),
                                     std::string("--vencen-desde"), desde, std::string("--vencen-hasta"), hasta,
                                     std::string("--salida"), Salida_().string()})
            a.push_back(x);
        a.insert(a.end(), extra.begin(), extra.end());
        return prueba::EjecutoPrograma(a);
    }

    // Overwrites in place field `campo` (the deleted flag when empty) of the records of `tabla`
    // whose `clave` holds `valor`; returns how many.
    int Parcho(tpx::TablaLey tabla, const std::string& clave, std::int64_t valor, const std::string& campo,
               const std::string& bytes) const {
        const fs::path archivo = Dbf(tabla);
        std::uint32_t largo = 0, registros = 0, desdeClave = 0, largoClave = 0, desde = 0;
        {
            tpx::LectorDbf lector(archivo);
            registros = lector.Registros();
            largo = lector.LongitudRegistro();
            const auto& c = lector.Campos()[prueba::IndiceColumna(lector, Perfil(), tabla, clave)];
            desdeClave = c.Desplazamiento;
            largoClave = c.Longitud;
            if (!campo.empty()) desde = lector.Campos()[prueba::IndiceColumna(lector, Perfil(), tabla, campo)].Desplazamiento;
        }
        std::string texto = prueba::LeoArchivo(archivo);
        const std::uint32_t cabecera = static_cast<std::uint8_t>(texto[8]) | (static_cast<std::uint8_t>(texto[9]) << 8);
        int parchados = 0;
        for (std::uint32_t n = 0; n < registros; ++n) {
            const std::size_t r = cabecera + std::size_t(n) * largo;
            std::string v = texto.substr(r + desdeClave, largoClave);
            v.erase(0, v.find_first_not_of(' '));
            if (v != std::to_string(valor)) continue;
            texto.replace(r + desde, bytes.size(), bytes);
            ++parchados;
        }
        std::ofstream(archivo, std::ios::binary | std::ios::trunc) << texto;
        return parchados;
    }
    std::int64_t LocalidadDe(std::int64_t presentacion) const {
        tpx::LectorDbf lector(Dbf(tpx::TablaLey::Pres));
        const std::size_t iPres = prueba::IndiceColumna(lector, Perfil(), tpx::TablaLey::Pres, "nPresen");
        const std::size_t iLoc = prueba::IndiceColumna(lector, Perfil(), tpx::TablaLey::Pres, "nCodLoc");
        for (const auto& f : lector.LeoTodo())
            if (f[iPres].AEntero() == presentacion) return f[iLoc].AEntero();
        return -1;
    }

    // The summary's rows by "<ley>-<presentación>": each row's cells.
    std::map<std::string, std::vector<std::string>> Resumen() const {
        std::map<std::string, std::vector<std::string>> filas;
        const std::string texto = prueba::LeoArchivo(Salida_() / "resumen.csv");
        std::vector<std::string> fila(1);
        bool comillas = false, primera = true;
        for (std::size_t i = 0; i < texto.size(); ++i) {
            const char c = texto[i];
            if (comillas) {
                if (c == '"' && i + 1 < texto.size() && texto[i + 1] == '"') fila.back() += '"', ++i;
                else if (c == '"') comillas = false;
                else fila.back() += c;
            } else if (c == '"') {
                comillas = true;
            } else if (c == ',') {
                fila.emplace_back();
            } else if (c == '\r') {
            } else if (c == '\n') {
                if (!primera) filas[fila[0] + "-" + fila[1]] = fila;
                primera = false;
                fila.assign(1, "");
            } else {
                fila.back() += c;
            }
        }
        return filas;
    }
    // The register's confirmed rows of a plan, read with the engine alone.
    int FilasHistorial(std::int64_t presentacion) const {
        auto base = tpx::BaseDatos::Abrir(Demo() / "Marbeq.db");
        return static_cast<int>(base->AbrirResultado("SELECT count(*) AS n FROM Historial WHERE lConfirmada = 1 AND nPresen = " +
                                                     std::to_string(presentacion))
                                    .Campo("n")
                                    .AEntero());
    }
    // Everything the program touches made this user's and nobody's to use (run as root).
    void ParaNadie() const {
        for (const auto& p : {tmp_.Ruta(), Demo()}) ::chmod(p.c_str(), 0777);
        prueba::EjecutoPrograma({"chown", "-R", std::string(Usuario) + ":" + Usuario, tmp_.Ruta().string()});
    }
    std::vector<std::string> ComoNadie() const {
        if (::geteuid() != 0) return {};
        return {"setpriv", std::string("--reuid=") + Usuario, std::string("--regid=") + Usuario, "--clear-groups"};
    }

    CarpetaTemporal tmp_;
};

const std::vector<std::string> Vigilante = {"timeout", "-s", "KILL", "120"};  // a hang ends the case

// 1. A manifest saved by an editor (CRLF, a BOM) is read as it was: every entry, the other law's
// too, stays. One whose first line is cut or junk is refused (exit 3, naming it) and neither it
// nor the summary is rewritten.
TEST_F(LoteVerdad, UnManifiestoQueNoEmpiezaIgualNoSeReescribeDeCero) {
    struct Caso {
        const char* nombre;
        std::function<std::string(std::string)> cambio;
        int codigo;
    };
    auto crlf = [](std::string t) {
        std::string r;
        for (char c : t) r += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return r;
    };
    const Caso casos[] = {
        {"fin de línea CRLF", crlf, 0},
        {"con BOM", [](std::string t) { return "\xEF\xBB\xBF" + t; }, 0},
        {"BOM y CRLF", [&](std::string t) { return "\xEF\xBB\xBF" + crlf(t); }, 0},
        {"cabecera cortada", [](std::string t) { return t.substr(9); }, 3},
        {"basura delante", [](std::string t) { return "basura\n" + t; }, 3},
    };
    const fs::path manifiesto = Salida_() / "manifiesto.txt";
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        fs::remove_all(Salida_());
        ASSERT_EQ(Lote().Codigo, 0);
        Salida s = prueba::EjecutoTpx({"lote", "--carpeta", Demo().string(), "--ley", "4884", "--vencen-desde",
                                       "2024-01-01", "--vencen-hasta", "2024-02-29", "--salida", Salida_().string()});
        ASSERT_EQ(s.Codigo, 0) << s.Errores;
        const auto antes = Resumen();
        const std::string cambiado = c.cambio(prueba::LeoArchivo(manifiesto));
        std::ofstream(manifiesto, std::ios::binary | std::ios::trunc) << cambiado;
        const std::string alterado = prueba::LeoArchivo(manifiesto);
        s = Lote();
        EXPECT_EQ(s.Codigo, c.codigo) << s.Errores;
        if (c.codigo == 3) {
            EXPECT_NE(s.Errores.find(manifiesto.string()), std::string::npos) << s.Errores;
            EXPECT_EQ(prueba::LeoArchivo(manifiesto), alterado);
            EXPECT_EQ(Resumen(), antes);
            continue;
        }
        EXPECT_NE(s.Estandar.find("5 archivos conservados"), std::string::npos) << s.Estandar;
        EXPECT_EQ(Resumen(), antes);  // the other law's rows included
        std::size_t de4884 = 0;
        for (const auto& [clave, f] : Resumen()) de4884 += f[0] == "4884";
        EXPECT_GT(de4884, 0u);
    }
}

// A manifest this user cannot read is refused with the reason for the read, not the one for a
// write, and left as it was.
TEST_F(LoteVerdad, UnManifiestoQueNoSeLeeDiceQueNoHayPermisoParaLeerlo) {
    ParaNadie();
    const auto nadie = ComoNadie();
    ASSERT_EQ(Lote("2024-01-01", "2024-02-29", {}, nadie).Codigo, 0);
    const fs::path manifiesto = Salida_() / "manifiesto.txt";
    const std::string antes = prueba::LeoArchivo(manifiesto);
    fs::permissions(manifiesto, fs::perms::none);
    const Salida s = Lote("2024-01-01", "2024-02-29", {}, nadie);
    fs::permissions(manifiesto, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(s.Codigo, 3) << s.Errores;
    EXPECT_NE(s.Errores.find("El manifiesto " + manifiesto.string() + " no se puede leer (no hay permiso para leerlo)"),
              std::string::npos)
        << s.Errores;
    EXPECT_EQ(prueba::LeoArchivo(manifiesto), antes);
}

// 2 and 3. The same request again after the data changed: a plan gone from it (its installments
// moved out of the period, no longer financed) or refused now (a damaged date, its locality gone)
// has its earlier file moved aside, its row without count, total or file, and is never counted
// as rebuilt.
TEST_F(LoteVerdad, UnPlanQueSalioDelPedidoOSeRechazaNoDejaSuArchivo) {
    struct Caso {
        const char* nombre;
        std::function<void(LoteVerdad&)> cambio;
        int codigo;
        std::string observacion;
    };
    const Caso casos[] = {
        {"sus cuotas vencen en otro período",
         [](LoteVerdad& t) { ASSERT_GT(t.Parcho(tpx::TablaLey::Cuo, "nPresen", Blanco, "fVencim", "20300115"), 0); }, 0,
         "Ya no está en el pedido"},
        {"ya no es financiado", [](LoteVerdad& t) { ASSERT_EQ(t.Parcho(tpx::TablaLey::Pres, "nPresen", Blanco, "nCodPago", "1"), 1); },
         0, "Ya no está en el pedido"},
        {"una fecha dañada", [](LoteVerdad& t) { ASSERT_GT(t.Parcho(tpx::TablaLey::Cuo, "nPresen", Blanco, "fVencim", "2024XX10"), 0); },
         2, "Cuo.dbf"},
        {"su localidad ya no está",
         [](LoteVerdad& t) { ASSERT_GT(t.Parcho(tpx::TablaLey::Loca, "nCodLoc", t.LocalidadDe(Blanco), "", "*"), 0); }, 2,
         "El archivo de una corrida anterior pasó a 4798-" + std::to_string(Blanco) + ".retirado.pdf"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        DemoNueva();
        ASSERT_EQ(Lote().Codigo, 0);
        ASSERT_TRUE(fs::exists(Pdf(Blanco)));
        const std::string antes = prueba::LeoArchivo(Pdf(Blanco));
        c.cambio(*this);
        const Salida s = Lote();
        EXPECT_EQ(s.Codigo, c.codigo) << s.Errores;
        EXPECT_EQ(s.Estandar.find("rehecho"), std::string::npos) << s.Estandar;
        EXPECT_FALSE(fs::exists(Pdf(Blanco)));
        const fs::path retirado = Salida_() / ("4798-" + std::to_string(Blanco) + ".retirado.pdf");
        EXPECT_EQ(prueba::LeoArchivo(retirado), antes);
        const auto filas = Resumen();
        const std::string clave = "4798-" + std::to_string(Blanco);
        ASSERT_TRUE(filas.count(clave));
        const auto& f = filas.at(clave);
        EXPECT_EQ(f[2], "");
        EXPECT_EQ(f[3], "");
        EXPECT_EQ(f[4], "");
        EXPECT_NE(f[5].find(c.observacion), std::string::npos) << f[5];
        // A row gone from the request is told once: the next run no longer lists it.
        if (c.codigo == 0) {
            ASSERT_EQ(Lote().Codigo, 0);
            EXPECT_FALSE(Resumen().count(clave));
        }
    }
}

// 4. A register that cannot be written (the database locked past the wait) stops the run with
// exit 3 and a line naming the database, before the rebuilt file replaces the earlier good one:
// every file of the folder stays.
TEST_F(LoteVerdad, UnHistorialQueNoSeEscribeNoBorraElArchivoAnterior) {
    ASSERT_EQ(Lote().Codigo, 0);
    std::map<fs::path, std::string> antes;
    for (const auto& e : fs::directory_iterator(Salida_()))
        if (e.path().extension() == ".pdf") antes[e.path()] = prueba::LeoArchivo(e.path());
    ASSERT_GE(antes.size(), 4u);
    ASSERT_EQ(Parcho(tpx::TablaLey::Pres, "nPresen", Blanco, "cNomCalle", "OTRA CALLE"), 1);  // its file is rebuilt
    auto cerrojo = tpx::BaseDatos::Abrir(Demo() / "Marbeq.db");
    cerrojo->Ejecutar("BEGIN IMMEDIATE");
    const Salida s = Lote("2024-01-01", "2024-02-29", {}, Vigilante);
    cerrojo->Ejecutar("ROLLBACK");
    EXPECT_EQ(s.Codigo, 3) << s.Errores;
    EXPECT_NE(s.Errores.find((Demo() / "Marbeq.db").string()), std::string::npos) << s.Errores;
    for (const auto& [archivo, bytes] : antes) EXPECT_EQ(prueba::LeoArchivo(archivo), bytes) << archivo;
    // Once the database is free the plan is rebuilt and on record.
    const int filas = FilasHistorial(Blanco);
    ASSERT_EQ(Lote().Codigo, 0);
    EXPECT_NE(prueba::LeoArchivo(Pdf(Blanco)), antes[Pdf(Blanco)]);
    EXPECT_GT(FilasHistorial(Blanco), filas);
}

// 5 and 6. A pipe or a link planted under the batch's names: a plan's file or the summary is
// replaced by a regular file (a pipe never waited on, a link's target never written); the
// manifest, which the run must read, is refused naming it. No case hangs.
TEST_F(LoteVerdad, LoQueSePlantaBajoSusNombresNoSeSigueNiSeEspera) {
    struct Caso {
        const char* nombre;
        const char* archivo;
        bool tubo;
        int codigo;
    };
    const std::string plan = "4798-" + std::to_string(Blanco) + ".pdf";
    const Caso casos[] = {
        {"tubo por el archivo de un plan", plan.c_str(), true, 0},
        {"tubo por el resumen", "resumen.csv", true, 0},
        {"enlace por el resumen", "resumen.csv", false, 0},
        {"tubo por el manifiesto", "manifiesto.txt", true, 3},
        {"enlace por el manifiesto", "manifiesto.txt", false, 3},
    };
    const fs::path ajeno = tmp_.Ruta() / "de-otro.csv";
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        fs::remove_all(Salida_());
        ASSERT_EQ(Lote().Codigo, 0);
        std::ofstream(ajeno, std::ios::trunc) << "de otro miembro del grupo\n";
        const fs::path nombre = Salida_() / c.archivo;
        fs::remove(nombre);
        if (c.tubo) ASSERT_EQ(::mkfifo(nombre.c_str(), 0666), 0);
        else fs::create_symlink(ajeno, nombre);
        const Salida s = Lote("2024-01-01", "2024-02-29", {}, Vigilante);
        EXPECT_EQ(s.Codigo, c.codigo) << s.Errores;
        EXPECT_EQ(prueba::LeoArchivo(ajeno), "de otro miembro del grupo\n");
        if (c.codigo == 0) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(nombre))) << nombre;
            EXPECT_TRUE(Resumen().count("4798-" + std::to_string(Blanco)));
        } else {
            EXPECT_NE(s.Errores.find(nombre.string()), std::string::npos) << s.Errores;
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(nombre)));
        }
    }
}

// 7. A law's table that cannot be read is no plan's fault: the run stops (exit 3, naming the
// file) and the folder's summary and manifest stay as they were.
TEST_F(LoteVerdad, UnaTablaQueNoSeLeeDetieneElLote) {
    struct Caso {
        const char* nombre;
        std::function<void(const fs::path&)> cambio;
        bool comoOtro;
    };
    const Caso casos[] = {
        {"sin permiso de lectura", [](const fs::path& a) { fs::permissions(a, fs::perms::none); }, true},
        {"enlace colgado",
         [](const fs::path& a) {
             fs::remove(a);
             fs::create_symlink(a.string() + ".no-esta", a);
         },
         false},
        {"una carpeta en su lugar",
         [](const fs::path& a) {
             fs::rename(a, a.string() + ".aparte");
             fs::create_directory(a);
         },
         false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        DemoNueva();
        if (c.comoOtro) ParaNadie();
        const auto antes = c.comoOtro ? ComoNadie() : std::vector<std::string>{};
        ASSERT_EQ(Lote("2024-01-01", "2024-02-29", {}, antes).Codigo, 0);
        const std::string resumen = prueba::LeoArchivo(Salida_() / "resumen.csv");
        const std::string manifiesto = prueba::LeoArchivo(Salida_() / "manifiesto.txt");
        c.cambio(Dbf(tpx::TablaLey::Cuo));
        const Salida s = Lote("2024-01-01", "2024-02-29", {}, antes);
        std::error_code ec;
        fs::permissions(Dbf(tpx::TablaLey::Cuo), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
        EXPECT_EQ(s.Codigo, 3) << s.Errores;
        EXPECT_NE(s.Errores.find(Perfil().Tabla(tpx::TablaLey::Cuo) + ".dbf"), std::string::npos) << s.Errores;
        EXPECT_EQ(prueba::LeoArchivo(Salida_() / "resumen.csv"), resumen);
        std::string ahora = prueba::LeoArchivo(Salida_() / "manifiesto.txt");
        EXPECT_EQ(ahora.substr(0, manifiesto.size()), manifiesto);  // at most this run's line added
        EXPECT_TRUE(fs::exists(Pdf(Blanco)));
    }
}

// 8. A plan's earlier file that this user cannot read (mode 000) would give its mode to the new
// one, which then could not be checked: the plan is refused once (exit 2, told on standard error
// with the reason for the read) before anything goes on record, and that file moved aside; the next run builds the plan anew
// and records it once.
TEST_F(LoteVerdad, UnDestinoQueNoSeLeeSeRechazaUnaVezSinAnotarse) {
    ParaNadie();
    const auto nadie = ComoNadie();
    ASSERT_EQ(Lote("2024-01-01", "2024-02-29", {}, nadie).Codigo, 0);
    ASSERT_EQ(Parcho(tpx::TablaLey::Pres, "nPresen", Blanco, "cNomCalle", "OTRA CALLE"), 1);
    fs::permissions(Pdf(Blanco), fs::perms::none);
    const int filas = FilasHistorial(Blanco);
    ASSERT_GT(filas, 0);
    Salida s = Lote("2024-01-01", "2024-02-29", {}, nadie);
    EXPECT_EQ(s.Codigo, 2) << s.Errores;
    EXPECT_NE(s.Errores.find("Presentación " + std::to_string(Blanco) + ": El archivo " + Pdf(Blanco).string() +
                             " no se puede leer (no hay permiso para leerlo)"),
              std::string::npos)
        << s.Errores;
    EXPECT_EQ(FilasHistorial(Blanco), filas);
    EXPECT_EQ(Resumen().at("4798-" + std::to_string(Blanco))[4], "");
    EXPECT_TRUE(fs::exists(Salida_() / ("4798-" + std::to_string(Blanco) + ".retirado.pdf")));
    s = Lote("2024-01-01", "2024-02-29", {}, nadie);
    EXPECT_EQ(s.Codigo, 0) << s.Errores;
    EXPECT_EQ(FilasHistorial(Blanco), 2 * filas);
    EXPECT_EQ(Resumen().at("4798-" + std::to_string(Blanco))[4], Pdf(Blanco).string());
}

// 9. A run over another range of plans lists the earlier range's files only as far as it checked
// them: one deleted and one replaced by junk have no count or total, and say so.
TEST_F(LoteVerdad, OtroRangoNoDaPorBuenoLoQueNoComprobo) {
    ASSERT_EQ(Lote("2024-01-01", "2024-02-29", {"--presentaciones", "100101-100115"}).Codigo, 0);
    const auto primera = Resumen();
    ASSERT_TRUE(primera.count("4798-" + std::to_string(tpx::Demo::PresNombreEnie)));
    ASSERT_TRUE(primera.count("4798-" + std::to_string(tpx::Demo::PresCientoVeinteCuotas)));
    fs::remove(Pdf(tpx::Demo::PresNombreEnie));
    std::ofstream(Pdf(tpx::Demo::PresCientoVeinteCuotas), std::ios::trunc) << "no es un PDF\n";
    ASSERT_EQ(Lote("2024-01-01", "2024-02-29", {"--presentaciones", "100116-100140"}).Codigo, 0);
    const auto filas = Resumen();
    for (std::int64_t n : {tpx::Demo::PresNombreEnie, tpx::Demo::PresCientoVeinteCuotas}) {
        SCOPED_TRACE(n);
        const std::string p = "4798-" + std::to_string(n);
        ASSERT_TRUE(filas.count(p));
        ASSERT_EQ(filas.at(p).size(), 7u);
        EXPECT_EQ(filas.at(p)[2], "");
        EXPECT_EQ(filas.at(p)[3], "");
        EXPECT_NE(filas.at(p)[5].find("falta o no es el que se escribió"), std::string::npos) << filas.at(p)[5];
        EXPECT_NE(filas.at(p)[6].find("presentaciones 100101-100115"), std::string::npos) << filas.at(p)[6];
    }
}

// 10. Monthly runs into one folder: each row names the request it answers, so March's plans
// that February does not have are told apart from February's.
TEST_F(LoteVerdad, CadaFilaNombraSuPedido) {
    ASSERT_EQ(Lote("2024-03-01", "2024-03-31").Codigo, 0);
    const auto marzo = Resumen();
    ASSERT_EQ(Lote("2024-02-01", "2024-02-29").Codigo, 0);
    const auto filas = Resumen();
    ASSERT_EQ(prueba::LeoArchivo(Salida_() / "resumen.csv").rfind("ley,presentacion,cuotas,total,archivo,observacion,pedido\r\n", 0), 0u);
    std::size_t deMarzo = 0, deFebrero = 0;
    for (const auto& [p, f] : filas) {
        SCOPED_TRACE(p);
        ASSERT_EQ(f.size(), 7u);
        const bool febrero = f[6].find("vencen 2024-02-01 a 2024-02-29") != std::string::npos;
        const bool enMarzo = f[6].find("vencen 2024-03-01 a 2024-03-31") != std::string::npos;
        EXPECT_NE(febrero, enMarzo) << f[6];
        deFebrero += febrero;
        deMarzo += enMarzo;
        if (enMarzo) {
            EXPECT_EQ(f, marzo.at(p));
        }
    }
    EXPECT_GT(deFebrero, 0u);
    EXPECT_GT(deMarzo, 0u);
}

// A file never goes out unrecorded: rows a killed run left intended are confirmed when their
// file is there and dropped when it is not, by the next run; readers never see them meanwhile.
TEST_F(LoteVerdad, LasFilasPrevistasSeConfirmanOSeDescartan) {
    ASSERT_EQ(Lote().Codigo, 0);
    const std::int64_t otro = tpx::Demo::PresCientoVeinteCuotas;
    const int blanco = FilasHistorial(Blanco), delOtro = FilasHistorial(otro);
    ASSERT_GT(blanco, 0);
    ASSERT_GT(delOtro, 0);
    {
        // As a run killed between the file's name and its confirmation leaves them; the other's
        // file never took its name.
        auto base = tpx::BaseDatos::Abrir(Demo() / "Marbeq.db");
        base->Ejecutar("UPDATE Historial SET lConfirmada = 0 WHERE nPresen IN (" + std::to_string(Blanco) + ", " +
                       std::to_string(otro) + ")");
    }
    fs::remove(Pdf(otro));
    EXPECT_EQ(FilasHistorial(Blanco), 0);
    const Salida h = prueba::EjecutoTpx({"historial", "--carpeta", Demo().string(), "--presentacion", std::to_string(Blanco)});
    EXPECT_EQ(h.Estandar.find(std::to_string(Blanco)), std::string::npos) << h.Estandar;
    ASSERT_EQ(Lote("2024-01-01", "2024-01-31").Codigo, 0);  // the next run, another request
    EXPECT_EQ(FilasHistorial(Blanco), blanco);
    auto base = tpx::BaseDatos::Abrir(Demo() / "Marbeq.db");
    EXPECT_EQ(base->AbrirResultado("SELECT count(*) AS n FROM Historial WHERE lConfirmada = 0").Campo("n").AEntero(), 0);
}

}  // namespace
