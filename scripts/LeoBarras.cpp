// Reads back the Code 128 of each coupon of a sheet rasterised by pdftoppm (-gray, PGM): one
// line per coupon band, its decoded texts separated by spaces. Used by lotes-interrumpidos.py.
//   LeoBarras HOJA.pgm POR_HOJA
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "uso: LeoBarras HOJA.pgm POR_HOJA\n";
        return 1;
    }
    std::ifstream f(argv[1], std::ios::binary);
    std::string magia;
    int ancho = 0, alto = 0, maximo = 0;
    f >> magia >> ancho >> alto >> maximo;
    f.get();
    if (magia != "P5" || maximo != 255) {
        std::cerr << "no es un PGM de 8 bits: " << argv[1] << "\n";
        return 1;
    }
    std::vector<unsigned char> pixeles(static_cast<std::size_t>(ancho) * alto);
    f.read(reinterpret_cast<char*>(pixeles.data()), static_cast<std::streamsize>(pixeles.size()));
    const int porHoja = std::stoi(argv[2]);
    // A sheet of three is cut in thirds of 99 mm of an A4 (297 mm); a single coupon has the page.
    const double banda = porHoja == 1 ? alto : alto * 99.0 / 297.0;
    for (int k = 0; k < porHoja; ++k) {
        const int y0 = static_cast<int>(std::lround(k * banda));
        const int y1 = std::min(alto, static_cast<int>(std::lround((k + 1) * banda)));
        const ZXing::ImageView vista(pixeles.data() + static_cast<std::size_t>(y0) * ancho, ancho, y1 - y0,
                                     ZXing::ImageFormat::Lum, ancho);
        std::string linea;
        for (const auto& r : ZXing::ReadBarcodes(
                 vista, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::Code128).setTryHarder(true)))
            linea += (linea.empty() ? "" : " ") + std::string(r.bytes().begin(), r.bytes().end());
        std::cout << linea << "\n";
    }
    return 0;
}
