// The template check: the demo coupons of both laws drawn at 300 dpi and read back with zxing-cpp.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>
#include <functional>

#include "common/Error.h"
#include "corrida/PlantillaVerificada.h"
#include "soporte/Soporte.h"

namespace {

std::filesystem::path PlantillaEntregada() { return prueba::Fuentes() / "plantillas" / "SI404Tpx.json"; }

QJsonObject LeoEntregada() {
    const std::string texto = prueba::LeoArchivo(PlantillaEntregada());
    return QJsonDocument::fromJson(QByteArray::fromStdString(texto)).object();
}

// The number (from 1) of the delivered template's first element of a kind.
int NumeroDe(const char* tipo) {
    const QJsonArray elementos = LeoEntregada().value("elementos").toArray();
    for (qsizetype i = 0; i < elementos.size(); ++i)
        if (elementos[i].toObject().value("tipo").toString() == tipo) return static_cast<int>(i + 1);
    return 0;
}

// The number (from 1) of the delivered template's element showing this text.
int NumeroConTexto(const char* texto) {
    const QJsonArray elementos = LeoEntregada().value("elementos").toArray();
    for (qsizetype i = 0; i < elementos.size(); ++i)
        if (elementos[i].toObject().value("texto").toString() == texto) return static_cast<int>(i + 1);
    return 0;
}

int CantidadEntregada() { return static_cast<int>(LeoEntregada().value("elementos").toArray().size()); }

TEST(VerificoPlantilla, LaEntregadaPasaConAmbasLeyes) {
    const auto v = tpx::VerificoArchivoPlantilla(PlantillaEntregada());
    const std::string informe = v.Informe();
    EXPECT_TRUE(v.Aprobada()) << informe;
    EXPECT_NE(informe.find("Veredicto: la plantilla sirve para imprimir cupones."), std::string::npos) << informe;
    // Each law's payment line and block were read back exactly, by the elements that draw them.
    // Per law the print's two copies: the agency's, whose codes are read, and the taxpayer's.
    const auto& cupones = tpx::CuponesDemo();
    ASSERT_EQ(cupones.size(), 4u);
    for (const auto& c : cupones) {
        if (!c.LeoCodigos) {
            EXPECT_NE(informe.find(c.Nombre + ": los "), std::string::npos) << informe;
            continue;
        }
        ASSERT_EQ(c.LineaPago.size(), 45u);
        const std::string barras = c.Nombre + ", elemento " + std::to_string(NumeroDe("code128")) +
                                   " (code128): se lee la línea de pago " + c.LineaPago + "0";
        EXPECT_NE(informe.find(barras), std::string::npos) << barras << "\n" << informe;
        const std::string simbolo = c.Nombre + ", elemento " + std::to_string(NumeroDe("imagen")) +
                                    " (imagen): se lee el bloque PDF417 de 229 caracteres";
        EXPECT_NE(informe.find(simbolo), std::string::npos) << simbolo << "\n" << informe;
        EXPECT_NE(informe.find(c.Nombre + ": los "), std::string::npos) << informe;
    }
    EXPECT_EQ(cupones[1].Nombre, "Ley 4798 (P/Contribuyente)");
    EXPECT_EQ(cupones[3].Nombre, "Ley 4884 (P/Contribuyente)");
    EXPECT_NE(cupones[0].LineaPago, cupones[2].LineaPago);
}

// The reading is compared byte for byte: a sample that expects another line or block fails.
TEST(VerificoPlantilla, UnaLecturaDistintaDeLaEsperadaFalla) {
    const tpx::PlantillaInforme plantilla(PlantillaEntregada());
    auto muestra = tpx::CuponesDemo()[0];
    muestra.LineaPago.back() = muestra.LineaPago.back() == '1' ? '2' : '1';
    muestra.BloquePdf417[100] = muestra.BloquePdf417[100] == 'A' ? 'B' : 'A';
    const auto v = tpx::VerificoPlantilla(plantilla, {muestra});
    EXPECT_FALSE(v.Aprobada());
    const std::string informe = v.Informe();
    EXPECT_NE(informe.find("(code128): se lee \""), std::string::npos) << informe;
    EXPECT_NE(informe.find("en lugar de la línea de pago " + muestra.LineaPago), std::string::npos) << informe;
    EXPECT_NE(informe.find("(imagen): el símbolo PDF417 no trae el bloque de datos del cupón"), std::string::npos)
        << informe;
    EXPECT_NE(informe.find("NO sirve para imprimir"), std::string::npos) << informe;
}

struct CasoMala {
    const char* Nombre;
    std::function<void(QJsonArray&)> Cambio;
    std::vector<std::string> Esperado;  // pieces of the first failure
};

void PrintTo(const CasoMala& c, std::ostream* os) { *os << c.Nombre; }

QJsonObject Elemento(const char* json) { return QJsonDocument::fromJson(json).object(); }

void CambioPrimero(QJsonArray& elementos, const char* tipo, const std::function<void(QJsonObject&)>& cambio) {
    for (qsizetype i = 0; i < elementos.size(); ++i) {
        QJsonObject o = elementos[i].toObject();
        if (o.value("tipo").toString() != tipo) continue;
        cambio(o);
        elementos[i] = o;
        return;
    }
}

std::string Agregado(const char* tipo) { return "elemento " + std::to_string(CantidadEntregada() + 1) + " (" + tipo + ")"; }
std::string Barras() { return "elemento " + std::to_string(NumeroDe("code128")) + " (code128)"; }
std::string Simbolo() { return "elemento " + std::to_string(NumeroDe("imagen")) + " (imagen)"; }

class PlantillaQueNoSirve : public ::testing::TestWithParam<CasoMala> {};

// Each fault fails the check naming the element at fault, and the program refuses to print
// with it (the same check, through the signature memory).
TEST_P(PlantillaQueNoSirve, FallaNombrandoElElemento) {
    prueba::CarpetaTemporal tmp;
    QJsonObject raiz = LeoEntregada();
    QJsonArray elementos = raiz.value("elementos").toArray();
    GetParam().Cambio(elementos);
    raiz["elementos"] = elementos;
    const auto archivo = tmp.Ruta() / "SI404Tpx.json";
    std::ofstream(archivo) << QJsonDocument(raiz).toJson().toStdString();

    const auto v = tpx::VerificoArchivoPlantilla(archivo);
    EXPECT_FALSE(v.Aprobada()) << v.Informe();
    for (const auto& pieza : GetParam().Esperado)
        EXPECT_NE(v.PrimeraFalla().find(pieza), std::string::npos) << pieza << "\n" << v.Informe();
    EXPECT_NE(v.Informe().find("NO sirve para imprimir"), std::string::npos);

    try {
        const tpx::PlantillaInforme plantilla(archivo);
        try {
            tpx::ExijoPlantillaVerificada(plantilla);
            FAIL() << "se aceptó para imprimir";
        } catch (const tpx::ErrorTpx& e) {
            const std::string mensaje = e.what();
            EXPECT_NE(mensaje.find("no sirve para imprimir"), std::string::npos) << mensaje;
            EXPECT_NE(mensaje.find(GetParam().Esperado[0]), std::string::npos) << mensaje;
        }
    } catch (const tpx::ErrorTpx& e) {
        // Refused already when loading: that also names the element.
        EXPECT_NE(std::string(e.what()).find(GetParam().Esperado[0]), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, PlantillaQueNoSirve,
    ::testing::Values(
        CasoMala{"SimboloDiminuto",
                 [](QJsonArray& l) {
                     CambioPrimero(l, "imagen", [](QJsonObject& o) { o["ancho"] = 17.2; o["alto"] = 3.4; });
                 },
                 {Simbolo(), "clave \"ancho\"", "al menos 44.45 mm"}},
        CasoMala{"SimboloFueraDeLaPagina",
                 [](QJsonArray& l) { CambioPrimero(l, "imagen", [](QJsonObject& o) { o["y"] = 280; }); },
                 {Simbolo(), "clave \"alto\"", "sale de la página"}},
        CasoMala{"LineaSobreLasBarras",
                 [](QJsonArray& l) {
                     l.append(Elemento(R"({"tipo": "linea", "x1": 19, "y1": 212, "x2": 191, "y2": 212, "grosor": 0.5})"));
                 },
                 {Barras(), "el código de pago no se leería", "se dibuja encima: " + Agregado("linea")}},
        CasoMala{"CajaBlancaSobreLasBarras",
                 [](QJsonArray& l) {
                     l.append(Elemento(R"({"tipo": "caja", "x": 90, "y": 205, "ancho": 20, "alto": 12, "grosor": 0, "gris": 1})"));
                 },
                 {Barras(), "se dibuja encima: " + Agregado("caja")}},
        // Drawn first, under the bars: their spaces turn dark.
        CasoMala{"CajaOscuraDebajoDeLasBarras",
                 [](QJsonArray& l) {
                     l.insert(0, Elemento(R"({"tipo": "caja", "x": 40, "y": 207, "ancho": 130, "alto": 8, "gris": 0.3})"));
                 },
                 {"elemento " + std::to_string(NumeroDe("code128") + 1) + " (code128)", "elemento 1 (caja)"}},
        // The bars start at 56.2 mm: a line at 54.5 mm leaves them whole but cuts their quiet zone.
        CasoMala{"ZonaQuietaCortada",
                 [](QJsonArray& l) {
                     l.append(Elemento(R"({"tipo": "linea", "x1": 54.5, "y1": 206, "x2": 54.5, "y2": 216, "grosor": 0.3})"));
                 },
                 {Barras(), "invade su zona quieta: " + Agregado("linea")}},
        CasoMala{"TextoSobreElSimbolo",
                 [](QJsonArray& l) {
                     l.append(Elemento(R"({"tipo": "texto", "x": 60, "y": 240, "ancho": 90, "alto": 8, "texto": "PAGADO", "puntos": 20})"));
                 },
                 {Simbolo(), "se dibuja encima: " + Agregado("texto")}},
        // "P/T.P.X." still fits a narrower label box, smaller; "P/Contribuyente" no longer does: the
        // print would stop after its first copy.
        CasoMala{"EjemplarQueNoCabe",
                 [](QJsonArray& l) {
                     const int i = NumeroConTexto("{f:fCopia}") - 1;
                     QJsonObject o = l[i].toObject();
                     o["ancho"] = 14;
                     l[i] = o;
                 },
                 {"Ley 4798 (P/Contribuyente), elemento " + std::to_string(NumeroConTexto("{f:fCopia}")) + " (texto): ",
                  "no cabe en su recuadro"}},
        CasoMala{"SinCodigoDePago",
                 [](QJsonArray& l) {
                     for (qsizetype i = 0; i < l.size(); ++i)
                         if (l[i].toObject().value("tipo").toString() == "code128") l.removeAt(i--);
                 },
                 {"no dibuja el código de pago"}}),
    [](const auto& info) { return std::string(info.param.Nombre); });

// The verdict is remembered per file version: the same file passes at once, and a rewritten
// file (new size and times) is checked again.
TEST(ExijoPlantillaVerificada, RecuerdaPorVersionDelArchivo) {
    prueba::CarpetaTemporal tmp;
    const auto archivo = tmp.Ruta() / "SI404Tpx.json";
    std::filesystem::copy_file(PlantillaEntregada(), archivo);
    EXPECT_NO_THROW(tpx::ExijoPlantillaVerificada(tpx::PlantillaInforme(archivo)));
    EXPECT_NO_THROW(tpx::ExijoPlantillaVerificada(tpx::PlantillaInforme(archivo)));

    QJsonObject raiz = LeoEntregada();
    QJsonArray elementos = raiz.value("elementos").toArray();
    elementos.append(Elemento(R"({"tipo": "linea", "x1": 19, "y1": 212, "x2": 191, "y2": 212, "grosor": 0.5})"));
    raiz["elementos"] = elementos;
    std::ofstream(archivo, std::ios::trunc) << QJsonDocument(raiz).toJson().toStdString();
    EXPECT_THROW(tpx::ExijoPlantillaVerificada(tpx::PlantillaInforme(archivo)), tpx::ErrorTpx);
}

}  // namespace
