// A text measured and drawn from one layout (TextoEnCaja) puts on the page exactly what the
// painter's own boundingRect and drawText put: the same bounds, the same bytes in every stream of
// a PDF (page content and embedded fonts) and the same pixels on a picture.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/TextoEnCaja.h"
#include "soporte/Soporte.h"

namespace {

constexpr double MmPorPulgada = 25.4;

// How a case's box is made: as given, or against the text's own size at the template's
// size so the fit check decides at its very edge (half a dot over is still in).
enum class Borde { Dado, AnchoJusto, AnchoPasado, AltoJusto, AltoPasado };

struct CasoTexto {
    const char* Nombre;
    QString Texto;
    QRectF CajaMm;
    int Banderas;
    const char* Familia = "DejaVu Sans";
    double Puntos = 9;
    bool Negrita = false;
    bool Achica = true;  // smaller sizes as the coupon takes them, until the text fits
    Borde Caja = Borde::Dado;
    bool Propio = true;  // laid out by TextoEnCaja, not by the painter's calls, on a painter of automatic direction
    bool DerechaAIzquierda = false;  // a text that starts right to left
};

const QString Largo = QString::fromUtf8("MUÑOZ DE LA PEÑA Y ALVEAR BALCARCE SAAVEDRA, MARÍA DE LOS ÁNGELES");
const QString Letras = QString::fromUtf8(
    "SON PESOS UN MILLÓN DOSCIENTOS TREINTA Y CUATRO MIL QUINIENTOS SESENTA Y SIETE CON 89/100");
constexpr int Izq = Qt::AlignLeft, Centro = Qt::AlignHCenter, Der = Qt::AlignRight;
constexpr int Arriba = Qt::AlignTop, Medio = Qt::AlignVCenter, Abajo = Qt::AlignBottom;
constexpr int Ajuste = Qt::TextWordWrap;

const std::vector<CasoTexto>& Casos() {
    static const std::vector<CasoTexto> casos = {
        {.Nombre = "nombre corto", .Texto = "PEREZ, ANA", .CajaMm = {52, 20, 139, 5}, .Banderas = Izq | Medio},
        {.Nombre = "importe a la derecha en negrita", .Texto = "$ 1.234.567,89", .CajaMm = {150, 30, 40, 5},
         .Banderas = Der | Medio, .Negrita = true},
        {.Nombre = "cuota al centro", .Texto = "CUOTA 12 / 120", .CajaMm = {10, 40, 60, 6}, .Banderas = Centro | Medio},
        {.Nombre = "arriba y abajo", .Texto = "Vto. 10/02/2024", .CajaMm = {10, 50, 60, 9}, .Banderas = Izq | Arriba},
        {.Nombre = "abajo a la derecha", .Texto = "Vto. 10/02/2024", .CajaMm = {10, 60, 60, 9},
         .Banderas = Der | Abajo},
        {.Nombre = "con espacios al final", .Texto = "TOTAL   ", .CajaMm = {80, 60, 40, 6}, .Banderas = Der | Medio},
        {.Nombre = "con &", .Texto = "PEREZ & CIA S.R.L.", .CajaMm = {80, 70, 60, 6}, .Banderas = Centro | Medio},
        {.Nombre = "serif", .Texto = QString::fromUtf8("Señor contribuyente"), .CajaMm = {10, 70, 60, 6},
         .Banderas = Izq | Medio, .Familia = "DejaVu Serif", .Puntos = 10},
        {.Nombre = "nombre largo que achica", .Texto = Largo, .CajaMm = {52, 80, 110, 5}, .Banderas = Izq | Medio},
        {.Nombre = "largo serif negrita al centro", .Texto = Largo, .CajaMm = {10, 90, 120, 6},
         .Banderas = Centro | Medio, .Familia = "DejaVu Serif", .Puntos = 10, .Negrita = true},
        {.Nombre = "en dos renglones", .Texto = Letras, .CajaMm = {10, 100, 100, 12}, .Banderas = Izq | Arriba | Ajuste},
        {.Nombre = "en tres renglones al centro", .Texto = Letras, .CajaMm = {120, 100, 60, 16},
         .Banderas = Centro | Arriba | Ajuste, .Familia = "DejaVu Serif"},
        {.Nombre = "renglones a la derecha y abajo", .Texto = Letras, .CajaMm = {10, 120, 70, 16},
         .Banderas = Der | Abajo | Ajuste, .Negrita = true},
        {.Nombre = "renglones en el medio", .Texto = Letras, .CajaMm = {100, 120, 80, 14},
         .Banderas = Izq | Medio | Ajuste},
        {.Nombre = "renglones que achican", .Texto = Letras, .CajaMm = {10, 140, 60, 9},
         .Banderas = Izq | Arriba | Ajuste},
        {.Nombre = "una palabra más ancha que el renglón", .Texto = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ",
         .CajaMm = {100, 140, 40, 12}, .Banderas = Izq | Arriba | Ajuste, .Achica = false},
        {.Nombre = "desborda sin achicar: se recorta", .Texto = Largo, .CajaMm = {10, 160, 50, 4},
         .Banderas = Centro | Medio, .Achica = false},
        {.Nombre = "renglones de más sin achicar", .Texto = Letras, .CajaMm = {100, 160, 40, 8},
         .Banderas = Izq | Abajo | Ajuste, .Achica = false},
        {.Nombre = "ancho justo", .Texto = "GONZALEZ, JUAN", .CajaMm = {10, 175, 0, 6}, .Banderas = Der | Medio,
         .Caja = Borde::AnchoJusto},
        {.Nombre = "ancho pasado", .Texto = "GONZALEZ, JUAN", .CajaMm = {70, 175, 0, 6}, .Banderas = Izq | Medio,
         .Caja = Borde::AnchoPasado},
        {.Nombre = "alto justo", .Texto = "GONZALEZ, JUAN", .CajaMm = {10, 185, 60, 0}, .Banderas = Centro | Medio,
         .Negrita = true, .Caja = Borde::AltoJusto},
        {.Nombre = "alto pasado", .Texto = "GONZALEZ, JUAN", .CajaMm = {70, 185, 60, 0}, .Banderas = Izq | Arriba,
         .Caja = Borde::AltoPasado},
        // The painter's own calls: texts and flags laid out otherwise than these lines.
        {.Nombre = "salto de renglón", .Texto = "UNO\nDOS", .CajaMm = {10, 200, 60, 12}, .Banderas = Izq | Arriba,
         .Propio = false},
        {.Nombre = "tabulador", .Texto = "A\tB", .CajaMm = {70, 200, 60, 6}, .Banderas = Izq | Medio, .Propio = false},
        {.Nombre = "vacío", .Texto = "", .CajaMm = {130, 200, 60, 6}, .Banderas = Izq | Medio, .Propio = false},
        {.Nombre = "variantes", .Texto = QString("LARGO") + QChar(0x9c) + "CORTO", .CajaMm = {10, 215, 20, 6},
         .Banderas = Izq | Medio, .Propio = false},
        {.Nombre = "de derecha a izquierda", .Texto = QString::fromUtf8("שלום עולם  "), .CajaMm = {70, 215, 60, 6},
         .Banderas = Der | Medio, .Propio = false, .DerechaAIzquierda = true},
        {.Nombre = "justificado", .Texto = Letras, .CajaMm = {10, 230, 90, 12},
         .Banderas = Qt::AlignJustify | Arriba | Ajuste, .Propio = false},
    };
    return casos;
}

// Everything a coupon's texts go through: a text laid out with the template's font, and with
// smaller ones until it fits (as the coupon does), then drawn in black; either with the painter's
// boundingRect and drawText or with TextoEnCaja. Before it the painter holds a dashed line's pen
// in millimetres, as after a coupon's cut line, so the state handed over shows in a PDF.
struct Resultado {
    QRectF Limites;
    double Puntos = 0;
    bool Propio = false;
};

Resultado DibujoCaso(QPainter& p, const CasoTexto& c, bool armado) {
    const QPaintDevice* d = p.device();
    const double x = d->logicalDpiX() / MmPorPulgada, y = d->logicalDpiY() / MmPorPulgada;
    p.setTransform(QTransform::fromScale(x, y));
    p.setPen(QPen(Qt::black, 0.2, Qt::DashLine, Qt::FlatCap));
    p.drawLine(QLineF(c.CajaMm.left(), c.CajaMm.top() - 1, c.CajaMm.left() + 5, c.CajaMm.top() - 1));
    p.setTransform(QTransform());

    QFont fuente(c.Familia);
    fuente.setPointSizeF(c.Puntos);
    fuente.setBold(c.Negrita);
    fuente.setKerning(true);
    QRectF caja(c.CajaMm.x() * x, c.CajaMm.y() * y, c.CajaMm.width() * x, c.CajaMm.height() * y);
    if (c.Caja != Borde::Dado) {
        p.setFont(fuente);
        const QRectF natural = p.boundingRect(QRectF(caja.topLeft(), QSizeF(1e5, 1e5)), c.Banderas, c.Texto);
        if (c.Caja == Borde::AnchoJusto) caja.setWidth(natural.width() - 0.5);
        if (c.Caja == Borde::AnchoPasado) caja.setWidth(natural.width() - 0.5 - 1.0 / 64);
        if (c.Caja == Borde::AltoJusto) caja.setHeight(natural.height() - 0.5);
        if (c.Caja == Borde::AltoPasado) caja.setHeight(natural.height() - 0.5 - 1.0 / 64);
    }

    Resultado r;
    std::optional<tpx::TextoEnCaja> texto;
    for (;;) {
        p.setFont(fuente);
        if (armado) {
            texto.emplace(p, caja, c.Banderas, c.Texto);
            r.Limites = texto->Limites();
            r.Propio = texto->Propio();
        } else {
            r.Limites = p.boundingRect(caja, c.Banderas, c.Texto);
        }
        if (!c.Achica || (r.Limites.width() <= caja.width() + 0.5 && r.Limites.height() <= caja.height() + 0.5)) break;
        const double menor = fuente.pointSizeF() * 0.95;
        if (menor < c.Puntos * 0.6) break;
        fuente.setPointSizeF(menor);
    }
    r.Puntos = fuente.pointSizeF();
    p.setPen(Qt::black);
    if (armado)
        texto->Dibujo();
    else
        p.drawText(caja, c.Banderas, c.Texto);
    return r;
}

std::size_t Caso(const char* nombre) {
    for (std::size_t k = 0; k < Casos().size(); ++k)
        if (std::string(Casos()[k].Nombre) == nombre) return k;
    throw std::logic_error(std::string("no hay caso ") + nombre);
}

// Bounds equal to the last bit (QRectF's own == forgives small differences).
::testing::AssertionResult MismosLimites(const QRectF& a, const QRectF& b) {
    if (a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height())
        return ::testing::AssertionSuccess();
    auto texto = [](const QRectF& r) {
        return std::to_string(r.x()) + ", " + std::to_string(r.y()) + ", " + std::to_string(r.width()) + " x " +
               std::to_string(r.height());
    };
    return ::testing::AssertionFailure() << texto(a) << " y no " << texto(b);
}

// Whether TextoEnCaja lays the case out itself on a painter of direction `d`: right to left the
// painter mirrors the alignment, and an automatic direction follows the text.
bool EsperoPropio(const CasoTexto& c, Qt::LayoutDirection d) {
    if (d == Qt::RightToLeft) return false;
    if (d == Qt::LeftToRight && c.DerechaAIzquierda) return true;
    return c.Propio;
}

// Each case on its own page of a 1200 dpi PDF, as the coupon's file is written.
std::vector<Resultado> PdfDeCasos(const std::filesystem::path& archivo, bool armado, Qt::LayoutDirection direccion) {
    QPdfWriter pdf(QString::fromStdString(archivo.string()));
    pdf.setResolution(1200);
    pdf.setPageSize(QPageSize(QSizeF(200, 250), QPageSize::Millimeter));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter p(&pdf);
    p.setLayoutDirection(direccion);
    std::vector<Resultado> resultados;
    for (std::size_t k = 0; k < Casos().size(); ++k) {
        if (k > 0) pdf.newPage();
        resultados.push_back(DibujoCaso(p, Casos()[k], armado));
    }
    p.end();
    return resultados;
}

// Every stream of a PDF, each inflated where it is compressed.
std::vector<QByteArray> Flujos(const std::filesystem::path& archivo) {
    QFile f(QString::fromStdString(archivo.string()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray todo = f.readAll();
    std::vector<QByteArray> flujos;
    const QByteArray inicio = ">>\nstream\n", fin = "\nendstream\n";
    for (qsizetype i = todo.indexOf(inicio); i >= 0; i = todo.indexOf(inicio, i)) {
        i += inicio.size();
        const qsizetype j = todo.indexOf(fin, i);
        if (j < 0) break;
        const QByteArray crudo = todo.mid(i, j - i);
        // A zlib stream starts with 0x78; qUncompress takes it after a 4-byte size hint (it grows
        // past a short one).
        QByteArray inflado;
        if (crudo.startsWith('\x78')) {
            QByteArray conTamanio(4, '\0');
            const quint32 pista = static_cast<quint32>(crudo.size()) * 8 + 1024;
            for (int b = 0; b < 4; ++b) conTamanio[b] = static_cast<char>((pista >> (24 - 8 * b)) & 0xff);
            inflado = qUncompress(conTamanio + crudo);
        }
        flujos.push_back(inflado.isEmpty() ? crudo : inflado);
        i = j + fin.size();
    }
    return flujos;
}

TEST(TextoEnCaja, PdfIgualByteAByteAlDelPintor) {
    for (const auto direccion : {Qt::LayoutDirectionAuto, Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE("dirección " + std::to_string(static_cast<int>(direccion)));
        prueba::CarpetaTemporal tmp;
        const auto antes = PdfDeCasos(tmp.Ruta() / "pintor.pdf", false, direccion);
        const auto ahora = PdfDeCasos(tmp.Ruta() / "armado.pdf", true, direccion);
        // TPX_PDF_TEXTOS=/some/folder keeps both files (of the last direction) for a look.
        if (const char* copia = std::getenv("TPX_PDF_TEXTOS"))
            for (const char* nombre : {"pintor.pdf", "armado.pdf"})
                std::filesystem::copy_file(tmp.Ruta() / nombre, std::filesystem::path(copia) / nombre,
                                           std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(antes.size(), Casos().size());
        ASSERT_EQ(ahora.size(), Casos().size());
        for (std::size_t k = 0; k < Casos().size(); ++k) {
            const auto& c = Casos()[k];
            SCOPED_TRACE(c.Nombre);
            EXPECT_EQ(ahora[k].Propio, EsperoPropio(c, direccion));
            EXPECT_TRUE(MismosLimites(ahora[k].Limites, antes[k].Limites));
            EXPECT_EQ(ahora[k].Puntos, antes[k].Puntos);
        }
        // The cases reach the fit check's decisions both ways.
        for (const char* nombre : {"nombre largo que achica", "renglones que achican", "ancho pasado", "alto pasado"})
            EXPECT_LT(antes[Caso(nombre)].Puntos, Casos()[Caso(nombre)].Puntos) << nombre;
        for (const char* nombre : {"ancho justo", "alto justo", "en tres renglones al centro"})
            EXPECT_EQ(antes[Caso(nombre)].Puntos, Casos()[Caso(nombre)].Puntos) << nombre;

        // The writer's metadata carries the time it was written; the rest must be the same bytes.
        auto sinMetadatos = [](std::vector<QByteArray> flujos) {
            std::erase_if(flujos, [](const QByteArray& f) { return f.contains("<?xpacket"); });
            return flujos;
        };
        const auto flujosAntes = sinMetadatos(Flujos(tmp.Ruta() / "pintor.pdf"));
        const auto flujosAhora = sinMetadatos(Flujos(tmp.Ruta() / "armado.pdf"));
        ASSERT_GE(flujosAntes.size(), Casos().size());  // a content stream per page, and the fonts
        ASSERT_EQ(flujosAhora.size(), flujosAntes.size());
        for (std::size_t k = 0; k < flujosAntes.size(); ++k) {
            SCOPED_TRACE("flujo " + std::to_string(k));
            EXPECT_TRUE(flujosAhora[k] == flujosAntes[k])
                << "antes:\n" << flujosAntes[k].left(3000).toStdString() << "\nahora:\n"
                << flujosAhora[k].left(3000).toStdString();
        }
    }
}

// On a picture (the preview window's kind of device) the painter takes its state directly: the
// same pixels at a screen's and a printer's resolution.
TEST(TextoEnCaja, ImagenIgualALaDelPintor) {
    for (const int ppp : {96, 300}) {
        auto imagen = [&](bool armado) {
            const double k = ppp / MmPorPulgada;
            QImage img(static_cast<int>(200 * k), static_cast<int>(250 * k), QImage::Format_RGB32);
            img.setDotsPerMeterX(static_cast<int>(std::lround(ppp / 0.0254)));
            img.setDotsPerMeterY(static_cast<int>(std::lround(ppp / 0.0254)));
            img.fill(Qt::white);
            QPainter p(&img);
            std::vector<Resultado> resultados;
            for (const auto& c : Casos()) resultados.push_back(DibujoCaso(p, c, armado));
            return std::pair(img, resultados);
        };
        const auto [antes, limitesAntes] = imagen(false);
        const auto [ahora, limitesAhora] = imagen(true);
        SCOPED_TRACE(std::to_string(ppp) + " ppp");
        EXPECT_TRUE(ahora == antes);
        for (std::size_t k = 0; k < Casos().size(); ++k) {
            SCOPED_TRACE(Casos()[k].Nombre);
            EXPECT_TRUE(MismosLimites(limitesAhora[k].Limites, limitesAntes[k].Limites));
        }
    }
}

// A picture records every state change and text as the painter hands them to its engine (the
// print preview's pages are recorded so): the same record, byte for byte.
TEST(TextoEnCaja, GrabacionIgualALaDelPintor) {
    auto grabo = [](bool armado) {
        QPicture grabacion;
        QPainter p(&grabacion);
        for (const auto& c : Casos()) DibujoCaso(p, c, armado);
        p.end();
        return QByteArray(grabacion.data(), grabacion.size());
    };
    const QByteArray antes = grabo(false);
    EXPECT_GT(antes.size(), 1000);
    EXPECT_TRUE(grabo(true) == antes);
}

}  // namespace
