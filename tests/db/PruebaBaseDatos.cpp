// The local database: opening errors, results, dynaset rows, attachments and the table utilities.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "common/ModUtiles.h"
#include "db/BaseDatos.h"
#include "db/EscritorDbf.h"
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
