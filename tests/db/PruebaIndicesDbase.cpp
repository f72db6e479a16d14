// The equality indexes of dBASE files shared by every connection: what an index holds, when it
// is reused and when built again, builds asked for at once, failed builds, and the builds
// anticipated on worker threads. The files are written by the program's dBASE writer (TablasIndice).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/Error.h"
#include "db/IndicesDbase.h"
#include "db/LectorDbf.h"
#include "db/TablasIndice.h"
#include "soporte/Soporte.h"

namespace {

namespace fs = std::filesystem;

using Fila = prueba::FilaIndice;
constexpr auto EscriboTabla = prueba::EscriboTablaIndice;
constexpr auto EscriboTablaGrande = prueba::EscriboTablaIndiceGrande;

// The record numbers of a key, as a list.
std::vector<std::uint32_t> Lista(tpx::RegistrosDeClave r) { return {r.Desde, r.Hasta}; }

using Registros = std::vector<std::uint32_t>;

constexpr std::size_t Clave = 0, Texto = 1, Vence = 2;

// The same rows in key order and out of it (the moratorium system usually writes in key
// order; a file edited by hand may not be): the index is the same.
class IndiceDeTabla : public ::testing::TestWithParam<bool> {};

TEST_P(IndiceDeTabla, AgrupaLosRegistrosVivosPorClave) {
    prueba::CarpetaTemporal tmp;
    const auto archivo = tmp.Ruta() / "t.dbf";
    std::vector<Fila> filas{{1, "UNO", tpx::Fecha{2001, 3, 15}},   {1, "UNO", std::nullopt},
                            {2, "DOS", tpx::Fecha{2001, 3, 15}},   {3, "TRES", tpx::Fecha{1999, 12, 31}, true},
                            {std::nullopt, "", std::nullopt},     {5, "CINCO", tpx::Fecha{2024, 2, 29}},
                            {5, "UNO", tpx::Fecha{2001, 3, 15}}};
    if (!GetParam()) std::swap(filas[1], filas[5]);  // 1, 5, 2, deleted 3, blank, 1, 5
    EscriboTabla(archivo, filas);
    const tpx::LectorDbf lector(archivo);

    const auto porClave = tpx::IndiceDe(lector, Clave);
    EXPECT_TRUE(porClave->Numerico);
    EXPECT_EQ(porClave->ClavesNumero, (std::vector<double>{1, 2, 5})) << "el registro borrado y el blanco no cuentan";
    EXPECT_EQ(Lista(porClave->Busco(1.0)), GetParam() ? (Registros{0, 1}) : (Registros{0, 5}));
    EXPECT_EQ(Lista(porClave->Busco(2.0)), (Registros{2}));
    EXPECT_EQ(Lista(porClave->Busco(5.0)), GetParam() ? (Registros{5, 6}) : (Registros{1, 6}));
    EXPECT_TRUE(porClave->Busco(3.0).Vacio());
    EXPECT_TRUE(porClave->Busco(4.0).Vacio());
    EXPECT_TRUE(porClave->Busco(std::string_view("1")).Vacio()) << "un texto no se busca en un índice de números";
    EXPECT_EQ(porClave->Firma, lector.Firma());

    const auto porTexto = tpx::IndiceDe(lector, Texto);
    EXPECT_FALSE(porTexto->Numerico);
    EXPECT_EQ(porTexto->ClavesTexto, (std::vector<std::string>{"CINCO", "DOS", "UNO"}));
    EXPECT_EQ(Lista(porTexto->Busco(std::string_view("UNO"))), GetParam() ? (Registros{0, 1, 6}) : (Registros{0, 5, 6}));
    EXPECT_TRUE(porTexto->Busco(std::string_view("UNO ")).Vacio());
    EXPECT_TRUE(porTexto->Busco(1.0).Vacio());

    const auto porFecha = tpx::IndiceDe(lector, Vence);
    EXPECT_EQ(porFecha->ClavesTexto, (std::vector<std::string>{"2001-03-15", "2024-02-29"}));
    EXPECT_EQ(Lista(porFecha->Busco(std::string_view("2001-03-15"))), (Registros{0, 2, 6}));
}

INSTANTIATE_TEST_SUITE_P(Orden, IndiceDeTabla, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "EnOrden" : "FueraDeOrden"; });

TEST(IndicesDbase, SeReusaMientrasElArchivoNoCambiaYSeRehaceCuandoCambia) {
    prueba::CarpetaTemporal tmp;
    const auto archivo = tmp.Ruta() / "t.dbf";
    EscriboTabla(archivo, {{1, "A"}, {2, "B"}, {2, "C"}});
    const unsigned long long antes = tpx::IndicesConstruidos();

    auto lector = std::make_unique<tpx::LectorDbf>(archivo);
    const auto primero = tpx::IndiceDe(*lector, Clave);
    EXPECT_EQ(tpx::IndiceDe(*lector, Clave), primero);
    // Another connection opening the same unchanged file.
    EXPECT_EQ(tpx::IndiceDe(tpx::LectorDbf(archivo), Clave), primero);
    EXPECT_EQ(tpx::IndicesConstruidos(), antes + 1);
    // Each field has its own.
    EXPECT_NE(tpx::IndiceDe(*lector, Texto), primero);
    EXPECT_EQ(tpx::IndicesConstruidos(), antes + 2);

    // Rewritten in place with one more record.
    EscriboTabla(archivo, {{1, "A"}, {2, "B"}, {2, "C"}, {2, "D"}});
    const tpx::LectorDbf nuevo(archivo);
    const auto segundo = tpx::IndiceDe(nuevo, Clave);
    EXPECT_NE(segundo, primero);
    EXPECT_EQ(Lista(segundo->Busco(2.0)), (Registros{1, 2, 3}));
    EXPECT_EQ(tpx::IndiceDe(tpx::LectorDbf(archivo), Clave), segundo);
    EXPECT_EQ(tpx::IndicesConstruidos(), antes + 3);
    // The index kept by a statement still reading the old version is left whole.
    EXPECT_EQ(Lista(primero->Busco(2.0)), (Registros{1, 2}));

    // Another file of the same size put in its place.
    EscriboTabla(tmp.Ruta() / "otro.dbf", {{1, "A"}, {1, "B"}, {1, "C"}, {2, "D"}});
    fs::rename(tmp.Ruta() / "otro.dbf", archivo);
    const auto tercero = tpx::IndiceDe(tpx::LectorDbf(archivo), Clave);
    EXPECT_EQ(Lista(tercero->Busco(2.0)), (Registros{3}));
    EXPECT_EQ(tpx::IndicesConstruidos(), antes + 4);
}

// Connections asking for the same index at the same moment share one build.
TEST(IndicesDbase, PedidosALaVezLoConstruyenUnaVez) {
    prueba::CarpetaTemporal tmp;
    const auto archivo = tmp.Ruta() / "grande.dbf";
    EscriboTablaGrande(archivo, 200000);
    const unsigned long long antes = tpx::IndicesConstruidos();

    constexpr int Conexiones = 4;
    std::vector<std::shared_ptr<const tpx::IndiceDbf>> vistos(Conexiones);
    std::latch largada(Conexiones);
    std::vector<std::thread> hilos;
    for (int i = 0; i < Conexiones; ++i)
        hilos.emplace_back([&, i] {
            const tpx::LectorDbf lector(archivo);  // each connection opens the file itself
            largada.arrive_and_wait();
            vistos[static_cast<std::size_t>(i)] = tpx::IndiceDe(lector, Clave);
        });
    for (auto& h : hilos) h.join();
    EXPECT_EQ(tpx::IndicesConstruidos(), antes + 1);
    for (const auto& v : vistos) EXPECT_EQ(v, vistos.front());
    EXPECT_EQ(Lista(vistos.front()->Busco(100000.0)), (Registros{199998, 199999}));
}

// An index anticipated is reserved before the constructor returns: every statement that asks
// for it from then on, on any thread, gets that build (waiting for it while it runs).
TEST(IndicesDbase, QuienLoPideMientrasSeAnticipaEsperaEseMismo) {
    prueba::CarpetaTemporal tmp;
    const auto archivo = tmp.Ruta() / "grande.dbf";
    EscriboTablaGrande(archivo, 200000);
    const unsigned long long antes = tpx::IndicesConstruidos();
    const auto lector = std::make_shared<const tpx::LectorDbf>(archivo);

    std::shared_ptr<const tpx::IndiceDbf> aqui, enOtroHilo;
    std::vector<std::thread::id> obreros;
    {
        tpx::IndicesAnticipados anticipados({{lector, Clave}});
        EXPECT_EQ(anticipados.Reservados(), 1u);
        obreros = anticipados.Obreros();
        std::thread otro([&] { enOtroHilo = tpx::IndiceDe(tpx::LectorDbf(archivo), Clave); });
        aqui = tpx::IndiceDe(*lector, Clave);
        otro.join();
    }
    EXPECT_EQ(tpx::IndicesConstruidos(), antes + 1);
    EXPECT_EQ(aqui, enOtroHilo);
    ASSERT_EQ(obreros.size(), 1u);
    EXPECT_EQ(aqui->HechoEn, obreros.front());
}

// The builds run on worker threads, two at most, one per file wanted; an index kept is not
// built again, and what was built stays for the statements after the workers are gone.
TEST(IndicesDbase, LosAnticipadosSeHacenEnLosObreros) {
    prueba::CarpetaTemporal tmp;
    for (const char* n : {"a.dbf", "b.dbf", "c.dbf"}) EscriboTablaGrande(tmp.Ruta() / n, 20000);
    auto abro = [&](const char* n) { return std::make_shared<const tpx::LectorDbf>(tmp.Ruta() / n); };
    const auto a = abro("a.dbf"), b = abro("b.dbf"), c = abro("c.dbf");
    const auto kept = tpx::IndiceDe(*c, Clave);
    const unsigned long long antes = tpx::IndicesConstruidos();

    std::vector<std::thread::id> obreros;
    {
        tpx::IndicesAnticipados anticipados({{a, Clave}, {b, Clave}, {b, Texto}, {c, Clave}});
        EXPECT_EQ(anticipados.Reservados(), 3u) << "el índice ya hecho no se vuelve a hacer";
        obreros = anticipados.Obreros();
    }
    const std::size_t nucleos = std::max(1u, std::min(2u, std::thread::hardware_concurrency()));
    EXPECT_EQ(obreros.size(), nucleos);
    EXPECT_EQ(std::count(obreros.begin(), obreros.end(), std::this_thread::get_id()), 0);
    EXPECT_EQ(tpx::IndicesConstruidos(), antes + 3);

    for (const auto& [lector, campo] : {std::pair{a, Clave}, std::pair{b, Clave}, std::pair{b, Texto}}) {
        const auto ind = tpx::IndiceDe(*lector, campo);
        EXPECT_NE(std::find(obreros.begin(), obreros.end(), ind->HechoEn), obreros.end())
            << lector->Archivo() << " campo " << campo << " no se hizo en un obrero";
    }
    EXPECT_EQ(tpx::IndiceDe(*c, Clave), kept);
    EXPECT_EQ(tpx::IndicesConstruidos(), antes + 3) << "los pedidos después usan lo hecho";
}

// A record the reader refuses stops the build: each statement waiting for it hears why, and
// the failure is not kept as an index, so the next statement tries again.
TEST(IndicesDbase, UnaFallaSeDiceATodosYNoQuedaComoIndice) {
    prueba::CarpetaTemporal tmp;
    const auto archivo = tmp.Ruta() / "grande.dbf";
    EscriboTablaGrande(archivo, 200000);
    auto escriboClave = [&](const char* dos) {
        // Into the last two characters of the key of record 150001 ("   75001").
        const tpx::LectorDbf l(archivo);
        const std::uint64_t cabecera = fs::file_size(archivo) - 1 - std::uint64_t{l.Registros()} * l.LongitudRegistro();
        std::fstream f(archivo, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(cabecera + 150000ull * l.LongitudRegistro() + l.Campos()[Clave].Desplazamiento + 6));
        f.write(dos, 2);
    };
    escriboClave("1x");  // as a damaged copy would hold it
    const std::string esperado = "El archivo " + archivo.string() +
                                 " tiene un dato inválido en el registro 150001, campo NCLAVE: número mal formado";
    const auto lector = std::make_shared<const tpx::LectorDbf>(archivo);
    const unsigned long long antes = tpx::IndicesConstruidos();

    auto fallo = [&](const tpx::LectorDbf& l) -> std::string {
        try {
            tpx::IndiceDe(l, Clave);
            return "se construyó";
        } catch (const tpx::ErrorTpx& e) {
            return e.what();
        }
    };
    std::string aqui, enOtroHilo;
    {
        tpx::IndicesAnticipados anticipados({{lector, Clave}});
        std::thread otro([&] { enOtroHilo = fallo(tpx::LectorDbf(archivo)); });
        aqui = fallo(*lector);
        otro.join();
    }
    EXPECT_EQ(aqui.rfind(esperado, 0), 0u) << aqui;
    EXPECT_EQ(enOtroHilo.rfind(esperado, 0), 0u) << enOtroHilo;
    EXPECT_EQ(fallo(*lector).rfind(esperado, 0), 0u) << "quedó como índice hecho";
    EXPECT_EQ(tpx::IndicesConstruidos(), antes);

    // Mended where it stands (the reader open on it sees the record as it is now): the next
    // statement builds it, since the failure was not kept.
    escriboClave("01");
    EXPECT_EQ(Lista(tpx::IndiceDe(*lector, Clave)->Busco(75001.0)), (Registros{150000, 150001}));
    EXPECT_EQ(tpx::IndicesConstruidos(), antes + 1);
}

}  // namespace
