// "tpx verificar" on coupons the program printed: read back from the payment line, from the PDF,
// from its page rasterised at 150 and 300 dpi and from a photo-like picture (turned a few degrees,
// blurred, JPEG), and the five exit codes: holds, changed, not on the register, no coupon, files
// unreadable.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <filesystem>
#include <fstream>

#include "consola/LineaComandos.h"
#include "coupon/Moratoria.h"
#include "ley/PerfilLey.h"
#include "report/LectorCuponImagen.h"
#include "soporte/LeyesPrueba.h"
#include "soporte/Soporte.h"

using namespace tpx;
namespace fs = std::filesystem;

namespace {

const std::vector<prueba::Detalle> Detalle{{"IIB", 100}, {"SEL", 50}};
const std::vector<prueba::Tributo> Tributos{{"IIB", "1", Valor(1)}, {"SEL", "1", Valor(2)}};

// Due a month from now: the interest is charged because asked, never forced, whenever the test runs.
prueba::Plan PlanDePrueba(std::int64_t presentacion = 100101, int cuota = 3) {
    prueba::Plan p;
    p.Presentacion = presentacion;
    p.Cuota = cuota;
    p.DeudTotal = 150;
    p.ImpCtaSin = 150;
    p.Interes = 12.50;
    Fecha f = Fecha::Hoy();
    f.Mes = f.Mes % 12 + 1;
    f.Anio += f.Mes == 1;
    f.Dia = std::min(f.Dia, 28);
    p.Vencimiento = Valor(f);
    return p;
}

std::string Campo(const std::string& json, const std::string& nombre) {
    const auto i = json.find("\"" + nombre + "\":\"");
    if (i == std::string::npos) return {};
    const auto inicio = i + nombre.size() + 4;
    return json.substr(inicio, json.find('"', inicio) - inicio);
}

// A printed coupon: `tpx cupon --pdf` over the test's files, both copies, on the register.
struct CuponImpreso {
    std::string Linea;
    fs::path Pdf;
};

CuponImpreso Imprimo(prueba::Moratoria& m, int ley, std::int64_t presentacion, int cuota) {
    const fs::path pdf = m.Carpeta() / "cupon.pdf";
    const auto s = prueba::EjecutoTpx({"cupon", "--ley", std::to_string(ley), "--presentacion", std::to_string(presentacion),
                                       "--cuota", std::to_string(cuota), "--pdf", pdf.string(), "--imprimir", "--json",
                                       "--carpeta", m.Carpeta().string()});
    EXPECT_EQ(s.Codigo, 0) << s.Errores;
    return {Campo(s.Estandar, "lineaPago"), pdf};
}

prueba::Salida Verifico(prueba::Moratoria& m, const std::string& opcion, const std::string& valor) {
    return prueba::EjecutoTpx({"verificar", opcion, valor, "--json", "--carpeta", m.Carpeta().string()});
}

fs::path Raster(const fs::path& pdf, int ppp) {
    const fs::path prefijo = pdf.parent_path() / ("pagina-" + std::to_string(ppp));
    const auto s = prueba::EjecutoPrograma({"pdftoppm", "-r", std::to_string(ppp), "-gray", "-png", "-f", "1", "-l", "1",
                                            "-singlefile", pdf.string(), prefijo.string()});
    EXPECT_EQ(s.Codigo, 0) << s.Errores;
    return prefijo.string() + ".png";
}

// A phone's picture of the paper: the page at 200 dpi turned 3 degrees on a grey table, blurred
// (drawn at half size and back) and saved as a JPEG of middling quality.
fs::path Foto(const fs::path& png) {
    QImage pagina(QString::fromStdString(png.string()));
    EXPECT_FALSE(pagina.isNull());
    const QImage girada =
        pagina.convertToFormat(QImage::Format_ARGB32).transformed(QTransform().rotate(3), Qt::SmoothTransformation);
    QImage mesa(girada.size(), QImage::Format_RGB32);
    mesa.fill(QColor(150, 150, 150));
    {
        QPainter pintor(&mesa);
        pintor.drawImage(0, 0, girada);
    }
    const QImage borrosa = mesa.scaled(mesa.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .scaled(mesa.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const fs::path foto = png.parent_path() / "foto.jpg";
    EXPECT_TRUE(borrosa.save(QString::fromStdString(foto.string()), "JPEG", 60));
    return foto;
}

class VerificarPorLey : public ::testing::TestWithParam<int> {};

}  // namespace

// A printed coupon read back every way the counter meets it: same plan, installment and amount,
// on the register, still holding. An installment of 100 (a 46-digit line) and a plan of seven
// digits are read the same.
TEST_P(VerificarPorLey, CuponImpresoLeidoDeVueltaDeCadaForma) {
    struct Caso {
        std::int64_t Presentacion;
        int Cuota;
    };
    for (const Caso& c : {Caso{100101, 3}, Caso{100101, 100}, Caso{1234567, 3}}) {
        SCOPED_TRACE(std::to_string(c.Presentacion) + "/" + std::to_string(c.Cuota));
        prueba::Moratoria m(*PerfilLey::Buscar(GetParam()), PlanDePrueba(c.Presentacion, c.Cuota), Detalle, Tributos);
        if (c.Presentacion > 999999) {
            // The window's boxes take six digits: a plan of seven is checked from its line only.
            const auto s = prueba::EjecutoTpx({"cupon", "--ley", std::to_string(GetParam()), "--presentacion",
                                               std::to_string(c.Presentacion), "--cuota", "3", "--carpeta",
                                               m.Carpeta().string()});
            EXPECT_EQ(s.Codigo, SalidaUso);
            const auto v = Verifico(m, "--linea", "404201234567892024030000001625020240510" + std::to_string(c.Presentacion));
            EXPECT_NE(v.Estandar.find("\"presentacion\":1234567"), std::string::npos) << v.Estandar << v.Errores;
            continue;
        }
        const CuponImpreso papel = Imprimo(m, GetParam(), c.Presentacion, c.Cuota);
        ASSERT_EQ(papel.Linea.size(), c.Cuota >= 100 ? 46u : 45u);
        std::vector<std::pair<std::string, std::string>> formas{{"--linea", papel.Linea},
                                                                {"--linea", papel.Linea + (papel.Linea.size() % 2 ? "0" : "")},
                                                                {"--imagen", papel.Pdf.string()}};
        if (c.Cuota == 3) {
            const fs::path p150 = Raster(papel.Pdf, 150), p300 = Raster(papel.Pdf, 300);
            formas.push_back({"--imagen", p150.string()});
            formas.push_back({"--imagen", p300.string()});
            formas.push_back({"--imagen", Foto(Raster(papel.Pdf, 200)).string()});
        }
        for (const auto& [opcion, valor] : formas) {
            SCOPED_TRACE(opcion + " " + valor);
            const auto v = Verifico(m, opcion, valor);
            EXPECT_EQ(v.Codigo, SalidaHecha) << v.Estandar << v.Errores;
            EXPECT_NE(v.Estandar.find("\"estado\":\"vigente\""), std::string::npos) << v.Estandar;
            EXPECT_NE(v.Estandar.find("\"presentacion\":" + std::to_string(c.Presentacion) + ","), std::string::npos);
            EXPECT_NE(v.Estandar.find("\"cuota\":" + std::to_string(c.Cuota) + ","), std::string::npos);
            EXPECT_NE(v.Estandar.find("\"campo\":\"Total\",\"enCupon\":\"162.50\""), std::string::npos) << v.Estandar;
            EXPECT_NE(v.Estandar.find("\"ejemplar\":\"P/Contribuyente\""), std::string::npos);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Leyes, VerificarPorLey, ::testing::ValuesIn(prueba::NumerosDeLeyes()), prueba::NombreLey);

// The five exit codes, each with what it tells.
TEST(Verificar, CodigosDeSalida) {
    const PerfilLey& perfil = *PerfilLey::Buscar(prueba::NumerosDeLeyes()[0]);
    prueba::Moratoria m(perfil, PlanDePrueba(), Detalle, Tributos);
    const CuponImpreso papel = Imprimo(m, perfil.NumeroLey, 100101, 3);

    auto sigue = Verifico(m, "--linea", papel.Linea);
    EXPECT_EQ(sigue.Codigo, 0) << sigue.Errores;

    std::string otra = papel.Linea;
    otra[28] = otra[28] == '1' ? '2' : '1';  // one digit of the amount
    const auto fuera = Verifico(m, "--linea", otra);
    EXPECT_EQ(fuera.Codigo, SalidaFueraDeRegistro) << fuera.Estandar << fuera.Errores;
    EXPECT_NE(fuera.Estandar.find("no figura en el registro"), std::string::npos) << fuera.Estandar;

    for (const std::vector<std::string>& mal :
         {std::vector<std::string>{"verificar", "--linea", "12345"}, {"verificar", "--bloque", "404"},
          {"verificar", "--imagen", (m.Carpeta() / "no-existe.png").string()}, {"verificar"},
          {"verificar", "--linea", papel.Linea, "--imagen", "x.png"}}) {
        auto argumentos = mal;
        argumentos.insert(argumentos.end(), {"--carpeta", m.Carpeta().string()});
        const auto s = prueba::EjecutoTpx(argumentos);
        EXPECT_EQ(s.Codigo, SalidaVerificarIlegible) << mal.back() << ": " << s.Errores;
        EXPECT_FALSE(s.Errores.empty());
    }
    // A picture with no code of a coupon.
    QImage blanca(400, 300, QImage::Format_RGB32);
    blanca.fill(Qt::white);
    const fs::path vacia = m.Carpeta() / "blanca.png";
    ASSERT_TRUE(blanca.save(QString::fromStdString(vacia.string())));
    const auto sinCodigo = Verifico(m, "--imagen", vacia.string());
    EXPECT_EQ(sinCodigo.Codigo, SalidaVerificarIlegible);
    EXPECT_NE(sinCodigo.Errores.find("blanca.png"), std::string::npos) << sinCodigo.Errores;

    // The files changed since the copy went out: the amount is told.
    prueba::Plan cambiado = PlanDePrueba();
    cambiado.ImpCtaSin = 120;
    m.Reescribo(cambiado, Detalle, Tributos);
    const auto cambio = Verifico(m, "--linea", papel.Linea);
    EXPECT_EQ(cambio.Codigo, SalidaCuponCambiado) << cambio.Estandar << cambio.Errores;
    EXPECT_NE(cambio.Estandar.find("el total cambió: $162.50 en el cupón, $132.50 hoy"), std::string::npos) << cambio.Estandar;

    // The law's files cannot be read.
    {
        std::ofstream roto(m.Carpeta() / "sistema" / "Datos" / (perfil.PrefijoTablas + "Pres.dbf"), std::ios::trunc);
        roto << "no es un dbf";
    }
    const auto falla = Verifico(m, "--linea", papel.Linea);
    EXPECT_EQ(falla.Codigo, SalidaFalla) << falla.Estandar << falla.Errores;
    EXPECT_NE(falla.Errores.find("Pres"), std::string::npos) << falla.Errores;
}

// The two codes of one paper must tell one coupon: a line and a block that disagree are refused,
// and so are the codes of two coupons.
TEST(Verificar, CodigosQueNoDicenLoMismo) {
    const std::string linea = "404201234567892001030000001330020010315000123";
    std::string bloque = "40420123456789" "2001" "03" "000123" "20010315" "GOMEZ ANA                     ";
    bloque += "00000010000" "00000002050";
    for (int i = 0; i < 9; ++i) bloque += "00000000000";
    bloque += "00000001250" "00000000000" "00000000000" "00000013300";
    EXPECT_EQ(CuponDeCodigos({{linea}, {bloque}}, "la prueba").size(), 1u);
    std::string otraLinea = linea;
    otraLinea[30] = '1';
    const std::pair<CodigosLeidos, std::string> malos[] = {
        {{{otraLinea}, {bloque}}, "no dicen lo mismo"},
        {{{linea, otraLinea}, {}}, "más de un cupón"},
        {{{}, {}}, "ningún código"},
        {{{"12345"}, {}}, "no es de un cupón"},
    };
    for (const auto& [codigos, motivo] : malos) {
        try {
            CuponDeCodigos(codigos, "la prueba");
            ADD_FAILURE() << motivo;
        } catch (const ErrorCuponIlegible& e) {
            EXPECT_NE(std::string(e.what()).find(motivo), std::string::npos) << e.what();
        }
    }
}
