/*
 * Turns an image or PDF file into the readings of one single coupon. The first bytes tell a PDF,
 * whose pages are drawn as images; each image goes through the bar code search, and the texts
 * found pile up by kind without repeats. The coupon parsers then try each text, and those that are
 * no coupon's are passed over while at least one parses. When both kinds of code are present they
 * must share a payment line, and the block's readings are the ones handed back. Unreadable or
 * contradictory input ends in ErrorCuponIlegible, worded for the user.
 */
#include "report/LectorCuponImagen.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <memory>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>
#include <poppler-qt6.h>

#include "common/CodigoPagina.h"
#include "common/Nombres.h"

namespace tpx {
namespace {

// PDF lengths are in points, 72 to the inch, so a page of 612 x 792 points becomes an image of
// 2550 x 3300 pixels.
constexpr double PppPdf = 300;

// Repeats are dropped because CuponDeCodigos counts texts to tell one coupon from several, while
// the second LeoEn pass and the pages of a PDF can find the same code again.
void Agrego(std::vector<std::string>& lista, std::string texto) {
    if (std::find(lista.begin(), lista.end(), texto) == lista.end()) lista.push_back(std::move(texto));
}

void LeoEn(const QImage& gris, CodigosLeidos& leidos, bool aFondo) {
    // The view only points at the pixels of `gris`, which must outlive it. The row stride goes
    // along because QImage pads its rows to 4 bytes: a row of 101 pixels takes 104.
    const ZXing::ImageView vista(gris.constBits(), gris.width(), gris.height(), ZXing::ImageFormat::Lum,
                                 static_cast<int>(gris.bytesPerLine()));
    auto pistas = ZXing::DecodeHints()
                      .setFormats(ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::PDF417)
                      .setTryHarder(aFondo)
                      .setTryRotate(aFondo);
    for (const auto& r : ZXing::ReadBarcodes(vista, pistas)) {
        if (!r.isValid()) continue;
        std::string bytes(r.bytes().begin(), r.bytes().end());
        if (r.format() == ZXing::BarcodeFormat::Code128) Agrego(leidos.Lineas, std::move(bytes));
        else Agrego(leidos.Bloques, std::move(bytes));  // the symbol's single bytes; read as such later
    }
}

std::string Nombre(const std::filesystem::path& archivo) { return TextoVisible(archivo.string(), 300); }

bool EsPdf(const std::filesystem::path& archivo) {
    QFile f(QString::fromStdString(archivo.string()));
    // A file that cannot be opened counts as no PDF, so the image reader gets to report the
    // reason.
    if (!f.open(QIODevice::ReadOnly)) return false;
    return f.read(5) == "%PDF-";
}

}  // namespace

CodigosLeidos LeoCodigosDeImagen(const QImage& imagen) {
    CodigosLeidos leidos;
    if (imagen.isNull()) return leidos;
    const QImage gris = imagen.convertToFormat(QImage::Format_Grayscale8);
    // A clean scan reads at once; a photo (turned, blurred, shaded) needs the harder search.
    LeoEn(gris, leidos, false);
    // Either kind missing starts the second pass, which adds to what the first one found; a paper
    // with just one code pays for both.
    if (leidos.Lineas.empty() || leidos.Bloques.empty()) LeoEn(gris, leidos, true);
    return leidos;
}

CodigosLeidos LeoCodigosDeArchivo(const std::filesystem::path& archivo) {
    const QString ruta = QString::fromStdString(archivo.string());
    if (!QFile::exists(ruta)) throw ErrorCuponIlegible("No existe el archivo " + Nombre(archivo) + ".");
    CodigosLeidos leidos;
    if (EsPdf(archivo)) {
        std::unique_ptr<Poppler::Document> documento = Poppler::Document::load(ruta);
        if (!documento || documento->isLocked())
            throw ErrorCuponIlegible("No se pudo abrir el PDF " + Nombre(archivo) + (documento ? " (tiene clave)." : "."));
        documento->setRenderHint(Poppler::Document::Antialiasing, true);
        documento->setRenderHint(Poppler::Document::TextAntialiasing, true);
        for (int i = 0; i < documento->numPages(); ++i) {
            std::unique_ptr<Poppler::Page> pagina = documento->page(i);
            if (!pagina) continue;
            const CodigosLeidos deLaPagina = LeoCodigosDeImagen(pagina->renderToImage(PppPdf, PppPdf));
            for (const auto& l : deLaPagina.Lineas) Agrego(leidos.Lineas, l);
            for (const auto& b : deLaPagina.Bloques) Agrego(leidos.Bloques, b);
        }
        return leidos;
    }
    QImageReader lector(ruta);
    lector.setAutoTransform(true);  // a phone's photo carries its turn in its tags
    const QImage imagen = lector.read();
    if (imagen.isNull())
        throw ErrorCuponIlegible("El archivo " + Nombre(archivo) + " no es una imagen ni un PDF que se pueda leer (" +
                                 lector.errorString().toStdString() + ").");
    return LeoCodigosDeImagen(imagen);
}

std::vector<CuponLeido> CuponDeCodigos(const CodigosLeidos& codigos, const std::string& origen) {
    std::vector<std::vector<CuponLeido>> porBloque, porLinea;
    std::string motivo;
    for (const auto& b : codigos.Bloques) {
        try {
            porBloque.push_back(LeoBloquePDF417(b));
        } catch (const ErrorCuponIlegible& e) {
            motivo = e.what();
        }
    }
    for (const auto& l : codigos.Lineas) {
        try {
            porLinea.push_back(LeoLineaPago(l));
        } catch (const ErrorCuponIlegible& e) {
            motivo = e.what();
        }
    }
    if (porBloque.empty() && porLinea.empty()) {
        // The last parser's reason is told just when nothing parsed; a foreign bar code beside a
        // valid coupon is passed over.
        if (!motivo.empty()) throw ErrorCuponIlegible("En " + origen + " hay un código que no es de un cupón: " + motivo);
        throw ErrorCuponIlegible("En " + origen + " no se encontró ningún código de cupón legible.");
    }
    // Two distinct texts of one kind that both parse are two coupons; the same coupon on two pages
    // was already merged into one.
    if (porBloque.size() > 1 || porLinea.size() > 1)
        throw ErrorCuponIlegible("En " + origen + " hay más de un cupón: presente uno solo.");
    if (porBloque.empty()) return porLinea.front();
    std::vector<CuponLeido> bloque = porBloque.front();
    if (!porLinea.empty()) {
        // The block's own line must be among the readings of the bar code: else the two codes
        // of the paper tell two coupons.
        std::vector<CuponLeido> acordes;
        // One code can have several readings. With A and B from the line and B and C from the
        // block, B alone remains, taken from the block because that one carries every field.
        for (const auto& b : bloque)
            for (const auto& l : porLinea.front())
                if (l.LineaPago == b.LineaPago) acordes.push_back(b);
        if (acordes.empty())
            throw ErrorCuponIlegible("En " + origen + " la línea de pago y el bloque PDF417 no dicen lo mismo: "
                                     "el cupón fue alterado o son dos cupones.");
        return acordes;
    }
    return bloque;
}

std::vector<CuponLeido> LeoCuponDeArchivo(const std::filesystem::path& archivo) {
    return CuponDeCodigos(LeoCodigosDeArchivo(archivo), "el archivo " + Nombre(archivo));
}

}  // namespace tpx
