#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "common/Error.h"
#include "report/PlantillaInforme.h"
#include "soporte/Soporte.h"

namespace {

struct CasoPlantilla {
    const char* Nombre;
    std::optional<std::string> Json;  // no file at all when empty
    std::string Esperado;             // a piece of the message besides the file's name
};

std::string ConElemento(const std::string& elemento) {
    return R"({"pagina": {"ancho": 210, "alto": 297}, "elementos": [)" + elemento + "]}";
}

void PrintTo(const CasoPlantilla& c, std::ostream* os) { *os << c.Nombre; }

class PlantillaMala : public ::testing::TestWithParam<CasoPlantilla> {};

TEST_P(PlantillaMala, FallaNombrandoArchivoYCausa) {
    prueba::CarpetaTemporal tmp;
    const auto archivo = tmp.Ruta() / "SI404Tpx.json";
    if (GetParam().Json) std::ofstream(archivo) << *GetParam().Json;
    try {
        tpx::PlantillaInforme plantilla(archivo);
        FAIL() << "aceptó la plantilla";
    } catch (const tpx::ErrorTpx& e) {
        const std::string mensaje = e.what();
        EXPECT_NE(mensaje.find(archivo.string()), std::string::npos) << mensaje;
        EXPECT_NE(mensaje.find(GetParam().Esperado), std::string::npos) << mensaje;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fallas, PlantillaMala,
    ::testing::Values(
        CasoPlantilla{"NoExiste", std::nullopt, "No se encuentra la plantilla"},
        CasoPlantilla{"JsonRoto", R"({"pagina": {"ancho": 210,)", "no es válida: JSON mal formado"},
        CasoPlantilla{"SinPagina", R"({"elementos": []})", "pagina"},
        CasoPlantilla{"TipoDesconocido",
                      ConElemento(R"({"tipo": "elipse", "x": 1, "y": 1, "ancho": 5, "alto": 5})"),
                      "tipo desconocido \"elipse\""},
        CasoPlantilla{"FormulaDesconocida",
                      ConElemento(R"({"tipo": "texto", "x": 1, "y": 1, "ancho": 50, "alto": 5,
                                      "texto": "Total {f:fTotalPagar}"})"),
                      "fórmula desconocida {f:fTotalPagar}"},
        CasoPlantilla{"CampoDesconocido",
                      ConElemento(R"({"tipo": "texto", "x": 1, "y": 1, "ancho": 50, "alto": 5,
                                      "texto": "{c:cApellido}"})"),
                      "campo desconocido {c:cApellido}"},
        CasoPlantilla{"MarcaDesconocida",
                      ConElemento(R"({"tipo": "texto", "x": 1, "y": 1, "ancho": 50, "alto": 5,
                                      "texto": "{fNom}"})"),
                      "marca desconocida {fNom}"},
        CasoPlantilla{"ClaveConErrata",
                      ConElemento(R"({"tipo": "texto", "x": 1, "y": 1, "ancho": 50, "alto": 5,
                                      "texto": "x", "alineacon": "derecha"})"),
                      "clave desconocida \"alineacon\""},
        CasoPlantilla{"FuenteAusente",
                      ConElemento(R"({"tipo": "texto", "x": 1, "y": 1, "ancho": 50, "alto": 5,
                                      "texto": "x", "familia": "Fuente Que No Existe"})"),
                      "no está instalada"},
        CasoPlantilla{"FueraDeLaPagina",
                      ConElemento(R"({"tipo": "imagen", "x": 180, "y": 1, "ancho": 50, "alto": 5})"),
                      "sale de la página"},
        // Letters taller than the box can never show; at such sizes the font engine draws nothing.
        CasoPlantilla{"LetraEnorme",
                      ConElemento(R"({"tipo": "texto", "x": 1, "y": 1, "ancho": 50, "alto": 5,
                                      "texto": "{f:fCuota}", "puntos": 100000})"),
                      "no cabe en el alto de su recuadro"},
        CasoPlantilla{"DigitosEnormes",
                      ConElemento(R"({"tipo": "code128", "x": 1, "y": 1, "ancho": 150, "alto": 20,
                                      "puntos": 5000})"),
                      "no cabe en el alto de su recuadro"},
        CasoPlantilla{"ModuloAngosto",
                      ConElemento(R"({"tipo": "code128", "x": 1, "y": 1, "ancho": 150, "alto": 20,
                                      "modulo": 0.2})"),
                      "módulo menor que 0.25 mm"}),
    [](const auto& info) { return std::string(info.param.Nombre); });

// The delivered template must show every value the coupon carries.
TEST(PlantillaCupon, MuestraCadaFormulaYLosDosCodigos) {
    const tpx::PlantillaInforme plantilla(prueba::Fuentes() / "plantillas" / "SI404Tpx.json");
    EXPECT_DOUBLE_EQ(plantilla.AnchoMm(), 210);
    EXPECT_DOUBLE_EQ(plantilla.AltoMm(), 297);
    std::set<std::string> usadas;
    int barras = 0, imagenes = 0;
    for (const auto& e : plantilla.Elementos()) {
        for (const auto& p : e.Piezas)
            if (p.Tipo == tpx::PiezaTexto::Clase::Formula) usadas.insert(p.Texto);
        barras += e.Tipo == tpx::ElementoInforme::Clase::Code128 && e.Campo == "c1";
        imagenes += e.Tipo == tpx::ElementoInforme::Clase::Imagen && e.Campo == "mancha";
    }
    for (const auto& f : tpx::FormulasCupon()) {
        if (f == "fPago") continue;  // always empty: the template need not show it
        EXPECT_TRUE(usadas.count(f)) << "la plantilla no muestra " << f;
    }
    EXPECT_EQ(barras, 1);
    EXPECT_EQ(imagenes, 1);
}

}  // namespace
