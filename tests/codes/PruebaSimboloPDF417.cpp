/*
 * Round-trip tests of the PDF417 symbol: a block of payment data is composed, encoded, written as
 * a BMP and decoded again with ZXing, and the bytes that come out are compared with the block in
 * CP1252. The remaining tests pin the state a SimboloPDF417 keeps between calls.
 * GeneroImagenPDF417 draws what the last CodificoPDF417 left, so encoding comes first, and after a
 * failed encoding there is nothing to draw.
 */
#include <gtest/gtest.h>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <QImage>
#include <QString>
#include <filesystem>
#include <fstream>

#include "codes/DatosPDF417.h"
#include "codes/SimboloPDF417.h"
#include "common/CodigoPagina.h"
#include "common/Error.h"
#include "soporte/Soporte.h"

namespace {

using tpx::SimboloPDF417;

std::string BloqueConNombre(const char* nombre) {
    tpx::EntradaPDF417 e;
    e.CuitDigitos = "20123456789";
    e.Vencimiento = tpx::Fecha{2001, 3, 15};
    e.Cuota = 3;
    e.Presentacion = 123;
    e.ApyNom = tpx::Valor(nombre);
    for (auto& r : e.Rubros) r = 0.0;
    e.Rubros[0] = 100.0;
    e.Rubros[1] = 20.5;
    e.InteresAplicado = 12.5;
    // Agrees with the amounts above: 100.0 + 20.5 + 12.5.
    e.TotalPagarDoble = 133.0;
    return tpx::ComponerDatosPDF417(e);
}

// Reads the symbol back from the BMP file the way a scanner would see the picture.
ZXing::Result LeoSimbolo(const std::filesystem::path& archivo, bool puro) {
    QImage imagen(QString::fromStdString(archivo.string()), "BMP");
    EXPECT_FALSE(imagen.isNull()) << "QImage no abre " << archivo;
    imagen = imagen.convertToFormat(QImage::Format_Grayscale8);
    // The view keeps a pointer, not a copy, so imagen must outlive the read. QImage pads rows to a
    // multiple of four bytes, hence the explicit stride: 101 gray pixels take 104 bytes.
    ZXing::ImageView vista(imagen.constBits(), imagen.width(), imagen.height(), ZXing::ImageFormat::Lum,
                           static_cast<int>(imagen.bytesPerLine()));
    return ZXing::ReadBarcode(vista,
                              ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::PDF417).setIsPure(puro));
}

struct CasoSimbolo {
    const char* Nombre;
    std::string NombreCp1252;  // how the name must come out of the symbol, byte for byte
};

class SimboloPDF417Lectura : public ::testing::TestWithParam<CasoSimbolo> {};

TEST_P(SimboloPDF417Lectura, ElBmpSeLeeConLosBytesDelBloque) {
    prueba::CarpetaTemporal carpeta;
    const auto archivo = carpeta.Ruta() / "mancha.bmp";
    const std::string datos = BloqueConNombre(GetParam().Nombre);
    const std::string esperado = tpx::DesdeUtf8(datos, "CP1252");
    // Counted after the conversion, since CP1252 gives each character one byte.
    ASSERT_EQ(esperado.size(), 229u);
    ASSERT_NE(esperado.find(GetParam().NombreCp1252), std::string::npos);

    SimboloPDF417 simbolo;
    ASSERT_TRUE(simbolo.CodificoPDF417(datos));
    const tpx::Bytes imagen = simbolo.GeneroImagenPDF417(archivo);

    // The returned bytes are the file, and the file is a BMP.
    const std::string enDisco = prueba::LeoArchivo(archivo);
    // Must be fatal: std::equal below reads enDisco for as many bytes as imagen has.
    ASSERT_EQ(imagen.size(), enDisco.size());
    EXPECT_TRUE(std::equal(imagen.begin(), imagen.end(), enDisco.begin(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
    ASSERT_GE(imagen.size(), 2u);
    EXPECT_EQ(imagen[0], 'B');
    EXPECT_EQ(imagen[1], 'M');

    // Whole pixels per module, so the picture scales cleanly to device dots.
    const QImage cargada(QString::fromStdString(archivo.string()), "BMP");
    EXPECT_EQ(cargada.width() % SimboloPDF417::PixelesPorModulo, 0);
    EXPECT_EQ(cargada.height() % SimboloPDF417::PixelesPorModulo, 0);

    // Pure mode expects a picture with nothing but an upright symbol; the second pass makes ZXing
    // locate it first.
    for (bool puro : {true, false}) {
        const ZXing::Result r = LeoSimbolo(archivo, puro);
        ASSERT_TRUE(r.isValid()) << "no se pudo leer el símbolo (puro=" << puro << ")";
        EXPECT_EQ(r.format(), ZXing::BarcodeFormat::PDF417);
        // bytes() is the raw content; text() is converted to Unicode and would not match the
        // CP1252 byte of an Ñ.
        const std::string leido(r.bytes().begin(), r.bytes().end());
        EXPECT_EQ(leido, esperado);
    }
}

// GOMEZ ANA has 9 characters and 21 spaces follow, so the name fills 30 places. Ñ is two bytes in
// UTF-8 and one in CP1252: if the padding counted UTF-8 bytes, the second block would come out at
// 228 bytes, not 229.
INSTANTIATE_TEST_SUITE_P(Bloques, SimboloPDF417Lectura,
                         ::testing::Values(CasoSimbolo{"GOMEZ ANA", "GOMEZ ANA" + std::string(21, ' ')},
                                           CasoSimbolo{"MU\xC3\x91OZ JUAN", "MU\xD1OZ JUAN"}));

TEST(SimboloPDF417, ReemplazaElArchivoAnteriorYSigueElUltimoCodificado) {
    prueba::CarpetaTemporal carpeta;
    const auto archivo = carpeta.Ruta() / "mancha.bmp";
    {
        // The inner braces close the stream, so the old content is on disk before the symbol
        // replaces it.
        std::ofstream viejo(archivo, std::ios::binary);
        viejo << std::string(200000, 'x');  // larger than any symbol picture
    }
    SimboloPDF417 simbolo;
    ASSERT_TRUE(simbolo.CodificoPDF417(BloqueConNombre("GOMEZ ANA")));
    ASSERT_TRUE(simbolo.CodificoPDF417(BloqueConNombre("PEREZ LUIS")));
    const tpx::Bytes imagen = simbolo.GeneroImagenPDF417(archivo);
    // Writing over the old file without truncating it would leave it at 200000 bytes.
    EXPECT_EQ(std::filesystem::file_size(archivo), imagen.size());
    const ZXing::Result r = LeoSimbolo(archivo, false);
    ASSERT_TRUE(r.isValid());
    EXPECT_NE(r.text().find("PEREZ LUIS"), std::string::npos);
}

TEST(SimboloPDF417, BloqueDemasiadoLargoNoSeCodifica) {
    SimboloPDF417 simbolo;
    // A good encoding goes first, so that HayCodificado() being false below shows the failed call
    // discarded it.
    ASSERT_TRUE(simbolo.CodificoPDF417(BloqueConNombre("GOMEZ ANA")));
    // Mixed letters and bytes well beyond a PDF417 symbol's capacity.
    std::string largo;
    for (int i = 0; i < 4000; ++i) largo += static_cast<char>('A' + i % 26);
    EXPECT_FALSE(simbolo.CodificoPDF417(largo));
    EXPECT_FALSE(simbolo.HayCodificado());
    prueba::CarpetaTemporal carpeta;
    EXPECT_THROW(simbolo.GeneroImagenPDF417(carpeta.Ruta() / "mancha.bmp"), tpx::ErrorTpx);
    EXPECT_FALSE(std::filesystem::exists(carpeta.Ruta() / "mancha.bmp"));
}

TEST(SimboloPDF417, ArchivoQueNoSePuedeGrabarEsUnErrorQueLoNombra) {
    SimboloPDF417 simbolo;
    ASSERT_TRUE(simbolo.CodificoPDF417(BloqueConNombre("GOMEZ ANA")));
    prueba::CarpetaTemporal carpeta;
    const auto archivo = carpeta.Ruta() / "no-existe" / "mancha.bmp";
    try {
        simbolo.GeneroImagenPDF417(archivo);
        FAIL() << "debía fallar";
    } catch (const tpx::ErrorTpx& e) {
        EXPECT_NE(std::string(e.what()).find(archivo.string()), std::string::npos) << e.what();
    }
}

}  // namespace
