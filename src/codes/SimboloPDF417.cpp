#include "codes/SimboloPDF417.h"

#include <zint.h>

#include <cstdint>

#include "common/ArchivoNuevo.h"
#include "common/CodigoPagina.h"
#include "common/Error.h"

namespace tpx {
namespace {

void AgregoU16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void AgregoU32(Bytes& b, std::uint32_t v) {
    AgregoU16(b, v & 0xFFFF);
    AgregoU16(b, v >> 16);
}

// A two-colour (1 bit per pixel) Windows BMP of zint's RGB raster: dark pixels are bars.
Bytes ArmoBmp(const unsigned char* rgb, int ancho, int alto) {
    const std::uint32_t bytesFila = ((static_cast<std::uint32_t>(ancho) + 31) / 32) * 4;
    const std::uint32_t desplazamiento = 14 + 40 + 2 * 4;
    const std::uint32_t tamanioImagen = bytesFila * static_cast<std::uint32_t>(alto);
    constexpr std::uint32_t PixelesPorMetro = 3780;  // 96 dots per inch

    Bytes b;
    b.reserve(desplazamiento + tamanioImagen);
    b.push_back('B');
    b.push_back('M');
    AgregoU32(b, desplazamiento + tamanioImagen);
    AgregoU32(b, 0);
    AgregoU32(b, desplazamiento);
    AgregoU32(b, 40);
    AgregoU32(b, static_cast<std::uint32_t>(ancho));
    AgregoU32(b, static_cast<std::uint32_t>(alto));  // positive: rows stored bottom-up
    AgregoU16(b, 1);
    AgregoU16(b, 1);
    AgregoU32(b, 0);  // no compression
    AgregoU32(b, tamanioImagen);
    AgregoU32(b, PixelesPorMetro);
    AgregoU32(b, PixelesPorMetro);
    AgregoU32(b, 2);
    AgregoU32(b, 2);
    AgregoU32(b, 0x00000000);  // index 0: black
    AgregoU32(b, 0x00FFFFFF);  // index 1: white
    for (int y = alto - 1; y >= 0; --y) {
        Bytes fila(bytesFila, 0);
        for (int x = 0; x < ancho; ++x) {
            const unsigned char* p = rgb + (static_cast<std::size_t>(y) * ancho + x) * 3;
            const bool claro = (p[0] + p[1] + p[2]) >= 3 * 128;
            if (claro) fila[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        b.insert(b.end(), fila.begin(), fila.end());
    }
    return b;
}

}  // namespace

void SimboloPDF417::BorroSimbolo::operator()(zint_symbol* s) const { ZBarcode_Delete(s); }

SimboloPDF417::SimboloPDF417() = default;
SimboloPDF417::~SimboloPDF417() = default;

bool SimboloPDF417::CodificoPDF417(std::string_view datosUtf8) {
    codificado_ = false;
    datos_.clear();
    simbolo_.reset(ZBarcode_Create());
    if (!simbolo_) throw ErrorTpx("No se pudo crear el símbolo PDF417 (falta memoria).");
    zint_symbol* s = simbolo_.get();
    s->symbology = BARCODE_PDF417;
    s->input_mode = DATA_MODE;  // the single-byte block goes in as it stands, no ECI
    s->option_1 = -1;           // automatic error correction level
    s->option_2 = 0;            // automatic number of columns
    s->scale = PixelesPorModulo / 2.0f;  // zint's raster draws two pixels per module at scale 1
    s->output_options |= BARCODE_QUIET_ZONES;

    const std::string bytes = DesdeUtf8(datosUtf8, "CP1252");
    const int resultado = ZBarcode_Encode(s, reinterpret_cast<const unsigned char*>(bytes.data()),
                                          static_cast<int>(bytes.size()));
    codificado_ = resultado < ZINT_ERROR;  // warnings still give a symbol
    if (codificado_) datos_ = datosUtf8;
    return codificado_;
}

Bytes SimboloPDF417::DibujoImagenPDF417() {
    if (!codificado_) throw ErrorTpx("No hay un símbolo PDF417 codificado para generar la imagen.");
    zint_symbol* s = simbolo_.get();
    if (ZBarcode_Buffer(s, 0) >= ZINT_ERROR || !s->bitmap)
        throw ErrorTpx(std::string("No se pudo dibujar el símbolo PDF417: ") + s->errtxt);
    return ArmoBmp(s->bitmap, s->bitmap_width, s->bitmap_height);
}

Bytes SimboloPDF417::GeneroImagenPDF417(const std::filesystem::path& archivoBmp) {
    const Bytes imagen = DibujoImagenPDF417();

    // Written beside the final name and moved over it when whole: another instance of the
    // program printing at the same moment never reads a half-written file, nor this coupon
    // another coupon's symbol. The stored picture is the file as written, read back whole
    // before it takes the name.
    ArchivoNuevo nuevo(archivoBmp);
    nuevo.Escribo(imagen.data(), imagen.size());
    Bytes leidos = nuevo.Releo();
    if (leidos != imagen)
        throw ErrorTpx("El archivo " + archivoBmp.string() + " no se leyó igual a como se grabó.");
    nuevo.Confirmo();
    return leidos;
}

}  // namespace tpx
