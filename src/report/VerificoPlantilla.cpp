/*
 * Judges a template by its pixels: sample coupons are drawn into images at the checking resolution
 * and measured there. The whole page of a sample is drawn first, because the later checks of its
 * codes compare it with single elements drawn alone or read the codes from it. Symbols are located
 * by their ink, read back with zxing-cpp and matched against the sample's own data; texts are
 * checked for ink inside their boxes. A picture of part of the page has its own origin, so
 * positions found in it are shifted by the region's corner. Every check appends a line to one
 * shared list, and the verdict comes from that list.
 */
#include "report/VerificoPlantilla.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include "report/Code128.h"
#include "report/DibujoCupon.h"

namespace tpx {
namespace {

// Dots in a millimetre: 300 dpi gives 300 / 25.4, about 11.81.
constexpr double PuntosPorMm = PppVerificacion / 25.4;
constexpr int UmbralEscaner = 128;  // darker than this is a bar for a scanner
constexpr int UmbralTinta = 240;    // any ink at all, the smoothed edges of letters included

// A box in millimetres as the dots it touches on the 300 dpi page.
QRect EnPuntos(const QRectF& mm) {
    // The 1e-6 keeps an edge that lies on a whole dot, but for rounding error, from taking in the
    // next dot. At 300 dpi a box from 10 to 20 mm spans 118.11 to 236.22, so it starts at dot 118
    // and is 119 dots wide. The width and height below are at least 1, so a flat box still gives a
    // region.
    const int x0 = static_cast<int>(std::floor(mm.left() * PuntosPorMm + 1e-6));
    const int y0 = static_cast<int>(std::floor(mm.top() * PuntosPorMm + 1e-6));
    const int x1 = static_cast<int>(std::ceil(mm.right() * PuntosPorMm - 1e-6));
    const int y1 = static_cast<int>(std::ceil(mm.bottom() * PuntosPorMm - 1e-6));
    return QRect(x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0));
}

// The region `zona` (page dots) of a 300 dpi page drawn with the template's elements.
QImage Dibujo(const PlantillaInforme& plantilla, const DatosInforme& datos, const QRect& zona,
              QColor fondo = Qt::white) {
    QImage imagen(zona.size(), QImage::Format_RGB32);
    // Qt keeps an image's resolution in dots per metre: 300 dpi becomes 11811. It is set before
    // the painter is opened, so that the painter starts with the checking resolution and not the
    // screen's.
    const int porMetro = static_cast<int>(std::lround(PppVerificacion / 0.0254));
    imagen.setDotsPerMeterX(porMetro);
    imagen.setDotsPerMeterY(porMetro);
    imagen.fill(fondo);
    QPainter pintor(&imagen);
    // Moves the page so that the region's corner falls on pixel (0, 0); whatever lies outside the
    // region is cut off by the image's edges.
    pintor.translate(-zona.x(), -zona.y());
    DibujoCupon(pintor, plantilla, datos);
    return imagen;
}

// Draws one element where it stands on the page, through a copy of the template that holds nothing
// else. The result has the same dots as the whole page over `zona`, which is what lets the two be
// compared pixel by pixel.
QImage Solo(const PlantillaInforme& plantilla, const ElementoInforme& e, const DatosInforme& datos, const QRect& zona,
            QColor fondo = Qt::white) {
    return Dibujo(plantilla.ConElementos({e}), datos, zona, fondo);
}

// Reads the scan line as 32-bit pixels, so the image must be in a 32-bit format and (x, y) inside
// it; neither is checked here. Pictures from Dibujo are RGB32, and any other must be converted
// first.
int Gris(const QImage& imagen, int x, int y) {
    return qGray(reinterpret_cast<const QRgb*>(imagen.constScanLine(y))[x]);
}

// The smallest rectangle holding every pixel darker than `umbral`; none on a blank picture.
std::optional<QRect> CajaDeTinta(const QImage& imagen, int umbral) {
    // The limits start inside out, so the first dark pixel sets all four; x1 still at -1
    // afterwards means there was none.
    int x0 = imagen.width(), y0 = imagen.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < imagen.height(); ++y)
        for (int x = 0; x < imagen.width(); ++x)
            if (Gris(imagen, x, y) < umbral) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 < 0) return std::nullopt;
    // Both corners belong to the rectangle: ink in columns 3 to 7 gives a width of 5.
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// Pixels of `zona` (page dots) where the whole page and the symbol drawn alone (`solo`, drawn
// over `zonaSolo`) differ for a scanner.
int Diferencias(const QImage& hoja, const QImage& solo, const QRect& zonaSolo, const QRect& zona) {
    int distintos = 0;
    // The last row and column of a QRect are part of it, hence <=. `zona` must lie within the
    // page, since `hoja` is read without a bounds test.
    for (int y = zona.top(); y <= zona.bottom(); ++y)
        for (int x = zona.left(); x <= zona.right(); ++x) {
            const bool enHoja = Gris(hoja, x, y) < UmbralEscaner;
            // Outside the region drawn alone the symbol counts as blank, so any dark dot of the
            // page there is a difference. The test must come before Gris, which would otherwise
            // read outside `solo`.
            const bool enSolo = zonaSolo.contains(x, y) &&
                                Gris(solo, x - zonaSolo.x(), y - zonaSolo.y()) < UmbralEscaner;
            distintos += enHoja != enSolo;
        }
    return distintos;
}

// What zxing-cpp reads in the region, of one format: the bytes of each symbol found.
std::vector<std::string> Leo(const QImage& hoja, const QRect& zona, ZXing::BarcodeFormat formato) {
    const QImage gris = hoja.copy(zona).convertToFormat(QImage::Format_Grayscale8);
    // The view only points at the bytes of `gris`, which must live until the reading ends. Qt pads
    // each row to a multiple of 4 bytes, so the row length is passed as well as the width.
    const ZXing::ImageView vista(gris.constBits(), gris.width(), gris.height(), ZXing::ImageFormat::Lum,
                                 static_cast<int>(gris.bytesPerLine()));
    std::vector<std::string> leidos;
    for (const auto& r : ZXing::ReadBarcodes(vista, ZXing::DecodeHints().setFormats(formato).setTryHarder(true)))
        leidos.emplace_back(r.bytes().begin(), r.bytes().end());
    return leidos;
}

// Drops one final full stop from an error's text, which goes into a report line that has none.
std::string SinPunto(std::string s) {
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// Checks one sample coupon; each check adds its line.
class VerificoMuestra {
public:
    VerificoMuestra(const PlantillaInforme& plantilla, const CuponMuestra& muestra,
                    std::vector<RenglonVerificacion>& renglones)
        : p_(plantilla), m_(muestra), r_(renglones),
          pagina_(0, 0, static_cast<int>(std::lround(plantilla.AnchoMm() * PuntosPorMm)),
                  static_cast<int>(std::lround(plantilla.AltoMm() * PuntosPorMm))) {}

    // Runs the checks in order. A page that can't be drawn ends the run, since nothing is left to
    // compare with; a sample without LeoCodigos set has only its texts checked.
    void Corro() {
        try {
            hoja_ = Dibujo(p_, m_.Datos, pagina_);
        } catch (const std::exception& e) {
            // An element that fails by itself is named; when each one draws alone, the error is
            // noted for the page as a whole.
            if (const ElementoInforme* falla = ElementoQueFalla()) Anoto(false, *falla, SinPunto(e.what()));
            else Anoto(false, SinPunto(e.what()));
            return;
        }
        Anoto(true, "el cupón de demostración se dibuja a " + std::to_string(std::lround(PppVerificacion)) + " ppp");
        if (!m_.LeoCodigos) {
            Textos();
            return;
        }
        int barras = 0, simbolos = 0;
        for (const auto& e : p_.Elementos()) {
            // Code 128 elements of other fields are not checked here. Each one that draws c1 is,
            // and the count is kept so that a template with none fails below.
            if (e.Tipo == ElementoInforme::Clase::Code128 && MismoNombre(e.Campo, "c1")) {
                ++barras;
                Barras(e);
            } else if (e.Tipo == ElementoInforme::Clase::Imagen && MismoNombre(e.Campo, "mancha")) {
                ++simbolos;
                Simbolo(e);
            }
        }
        if (barras == 0) Anoto(false, "la plantilla no dibuja el código de pago (ningún elemento code128 del campo c1)");
        if (simbolos == 0)
            Anoto(false, "la plantilla no dibuja el símbolo PDF417 (ningún elemento imagen del campo mancha)");
        Textos();
    }

private:
    void Anoto(bool bien, const std::string& texto) { r_.push_back({bien, m_.Nombre + ": " + texto}); }
    void Anoto(bool bien, const ElementoInforme& e, const std::string& texto) {
        r_.push_back({bien, m_.Nombre + ", " + NombreElemento(e) + ": " + texto});
    }

    // The page did not draw: the first element that fails alone is the one to name.
    const ElementoInforme* ElementoQueFalla() const {
        for (const auto& e : p_.Elementos()) {
            try {
                // The millimetre of margin also gives an element whose Caja was left empty a
                // region to draw in: at the origin it comes to 12 x 12 dots at 300 dpi. The
                // picture is thrown away; only the exception matters.
                Solo(p_, e, m_.Datos, EnPuntos(e.Caja.adjusted(-1, -1, 1, 1)) & pagina_);
            } catch (const std::exception&) {
                return &e;
            }
        }
        return nullptr;
    }

    // Everything the symbol `e` needs around it: inside the page, the same as the symbol alone,
    // and read back exactly. `zona` is the symbol with its quiet zones, `nucleo` its bars.
    void Alrededores(const ElementoInforme& e, const QImage& solo, const QRect& zonaSolo, const QRect& zona,
                     const QRect& nucleo, const std::string& queEs) {
        // This test also protects the next one, as Diferencias reads the page at every dot of
        // `zona`.
        if (!pagina_.contains(zona)) {
            Anoto(false, e, queEs + " sale de la página con sus zonas quietas");
            return;
        }
        // The usual case ends here with one comparison. Only when something differs are the other
        // elements drawn one by one, to find which to name.
        if (Diferencias(hoja_, solo, zonaSolo, zona) == 0) {
            Anoto(true, e, queEs + " queda dentro de la página con sus zonas quietas, sin nada dibujado encima");
            return;
        }
        // Elements drawn before can only darken it; those after can also whiten its bars.
        std::string sobreBarras, enZona;
        bool despues = false;
        for (const auto& otro : p_.Elementos()) {
            if (otro.Numero == e.Numero) {
                despues = true;
                continue;
            }
            // On white paper only dark ink shows, so a white or light box leaves nothing to find.
            const QImage blanco = Solo(p_, otro, m_.Datos, zona);
            auto tinta = CajaDeTinta(blanco, UmbralEscaner);
            if (!tinta && despues) {
                // Drawn on black and then inverted, whatever lightened the black turns dark: a
                // white box gives 255, inverted 0, and counts as ink, while untouched black
                // becomes 255 and doesn't.
                const QImage negro = Solo(p_, otro, m_.Datos, zona, Qt::black);
                QImage invertida = negro;
                invertida.invertPixels();
                tinta = CajaDeTinta(invertida, UmbralEscaner);
            }
            if (!tinta) continue;
            // The ink was found in the picture of `zona`, so it is moved back to page dots before
            // it is compared with the bars. An element goes into one list only, and the bars come
            // before the quiet zone.
            std::string& lista = tinta->translated(zona.topLeft()).intersects(nucleo) ? sobreBarras : enZona;
            lista += (lista.empty() ? "" : ", ") + NombreElemento(otro);
        }
        std::string causa;
        if (!sobreBarras.empty()) causa = "se dibuja encima: " + sobreBarras;
        if (!enZona.empty()) causa += (causa.empty() ? "" : "; ") + std::string("invade su zona quieta: ") + enZona;
        // The page differs, yet no element drawn alone left ink in the region, so there is no one
        // to name.
        if (causa.empty()) causa = "algo más se dibuja sobre él o su zona quieta";
        Anoto(false, e, queEs + " no se leería: " + causa);
    }

    // Finds the bars by their ink, works out the module in dots, then reads the code from the
    // whole page and checks what surrounds it. A missing field leaves the module count at zero and
    // ends as a code that isn't drawn.
    void Barras(const ElementoInforme& e) {
        const Valor* campo = BuscoCampo(m_.Datos, e.Campo);
        std::vector<int> anchos;
        if (campo) anchos = AnchosCode128(ValoresCode128(*campo));
        int modulos = 0;
        // The widths of bars and spaces add up to the symbol's length in modules, without quiet
        // zones.
        for (int a : anchos) modulos += a;
        const QRect zonaSolo = EnPuntos(e.Caja) & pagina_;
        const QImage solo = Solo(p_, e, m_.Datos, zonaSolo);
        // The bars start on the first inked row; they end where the first bar does.
        std::optional<QRect> barras;
        for (int y = 0; y < solo.height() && !barras; ++y)
            for (int x = 0; x < solo.width(); ++x)
                if (Gris(solo, x, y) < UmbralEscaner) {
                    // From the right edge inwards to the last dark dot of this row; the loop stops
                    // at `x` at the latest, which is known to be dark.
                    int derecha = solo.width() - 1;
                    while (Gris(solo, derecha, y) >= UmbralEscaner) --derecha;
                    // Following the first bar down to its end leaves out the digits printed
                    // beneath, which a box around all the ink would take in.
                    int abajo = y;
                    while (abajo + 1 < solo.height() && Gris(solo, x, abajo + 1) < UmbralEscaner) ++abajo;
                    barras = QRect(QPoint(x, y), QPoint(derecha, abajo)).translated(zonaSolo.topLeft());
                    break;
                }
        if (!barras || modulos == 0) {
            Anoto(false, e, "no dibuja el código de pago");
            return;
        }
        // The symbol's width shared among its modules: 1152 dots over 288 modules is 4 dots, or
        // 0.34 mm at 300 dpi.
        const int modulo = std::max(1, static_cast<int>(std::lround(static_cast<double>(barras->width()) / modulos)));
        const QRect zona = barras->adjusted(-Code128ZonaQuieta * modulo, -modulo, Code128ZonaQuieta * modulo, modulo);

        std::string esperada = m_.LineaPago;
        // Code set C packs digits in pairs, so a line of 45 digits is expected back as 46, with a
        // 0 at the end.
        if (esperada.size() % 2) esperada += "0";
        // A symbol whose zone leaves the page isn't read at all: it gets a line as unread here,
        // and Alrededores adds the reason.
        const auto leidos = pagina_.contains(zona) ? Leo(hoja_, zona, ZXing::BarcodeFormat::Code128)
                                                   : std::vector<std::string>{};
        if (leidos.size() == 1 && leidos[0] == esperada)
            Anoto(true, e, "se lee la línea de pago " + esperada + " (módulo de " + std::to_string(modulo) +
                               " puntos, " + Numero2(modulo / PuntosPorMm) + " mm)");
        else if (leidos.empty())
            Anoto(false, e, "no se lee el código de pago");
        else
            Anoto(false, e, "se lee \"" + Cita(leidos[0]) + "\" en lugar de la línea de pago " + esperada);
        Alrededores(e, solo, zonaSolo, zona, *barras, "el código de pago");
    }

    // Compares the ink of the field's own picture with the ink drawn on the page to get the scale,
    // then reads the symbol and checks its surroundings as Barras does.
    void Simbolo(const ElementoInforme& e) {
        const Valor* campo = BuscoCampo(m_.Datos, e.Campo);
        QImage fuente;
        // A field that is absent, empty or not bytes leaves `fuente` null, and so does a picture
        // that can't be loaded; all of them end below as a symbol that isn't drawn.
        if (campo && campo->EsBytes() && !campo->ABytes().empty())
            fuente.loadFromData(campo->ABytes().data(), static_cast<int>(campo->ABytes().size()), "BMP");
        // A real ink box is never null (at least one pixel).
        const QRect tintaFuente =
            fuente.isNull() ? QRect() : CajaDeTinta(fuente.convertToFormat(QImage::Format_RGB32), UmbralEscaner).value_or(QRect());
        const QRect zonaSolo = EnPuntos(e.Caja) & pagina_;
        const QImage solo = Solo(p_, e, m_.Datos, zonaSolo);
        const auto tinta = CajaDeTinta(solo, UmbralEscaner);
        if (tintaFuente.isNull() || !tinta) {
            Anoto(false, e, "no dibuja el símbolo PDF417");
            return;
        }
        // Whole dots a pixel, or the picture was squeezed and its modules deformed.
        const double escala = static_cast<double>(tinta->width()) / tintaFuente.width();
        // Ink 513 pixels wide drawn over 1026 dots gives 2 and passes. Over 500 dots the scale is
        // 0.97 and over 770 it is 1.5; both are refused, the first for being under 1, the second
        // for not being whole.
        const int k = static_cast<int>(std::lround(escala));
        if (escala < 1 - 1e-9 || std::abs(escala - k) > 1e-9) {
            Anoto(false, e, "el símbolo PDF417 queda achicado a menos de un punto por píxel y no se leería");
            return;
        }
        const QRect nucleo = tinta->translated(zonaSolo.topLeft());
        // The picture carries its own quiet zones: the whole picture must stay clear.
        const QRect zona(nucleo.x() - tintaFuente.x() * k, nucleo.y() - tintaFuente.y() * k, fuente.width() * k,
                         fuente.height() * k);

        const auto leidos = pagina_.contains(zona) ? Leo(hoja_, zona, ZXing::BarcodeFormat::PDF417)
                                                   : std::vector<std::string>{};
        if (leidos.size() == 1 && leidos[0] == m_.BloquePdf417)
            Anoto(true, e, "se lee el bloque PDF417 de " + std::to_string(m_.BloquePdf417.size()) + " caracteres (" +
                               std::to_string(k) + " puntos por píxel)");
        else if (leidos.empty())
            Anoto(false, e, "no se lee el símbolo PDF417");
        else
            Anoto(false, e, "el símbolo PDF417 no trae el bloque de datos del cupón");
        Alrededores(e, solo, zonaSolo, zona, nucleo, "el símbolo PDF417");
    }

    // The text a text element shows with this sample's data.
    std::string TextoDe(const ElementoInforme& e, const std::map<std::string, std::string>& formulas) const {
        std::string texto;
        for (const auto& pieza : e.Piezas) {
            if (pieza.Tipo == PiezaTexto::Clase::Literal) texto += pieza.Texto;
            else if (pieza.Tipo == PiezaTexto::Clase::Formula) {
                // Names are compared with MismoNombre, not by the map's own lookup, hence the walk
                // over all entries. A formula or field that isn't found adds nothing to the text.
                for (const auto& [n, v] : formulas)
                    if (MismoNombre(n, pieza.Texto)) texto += v;
            } else if (const Valor* v = BuscoCampo(m_.Datos, pieza.Texto)) {
                texto += v->ATexto();
            }
        }
        return texto;
    }

    // Each text with something to show leaves ink, all of it inside its box. (A text too long for
    // its box is shrunk by the drawer, or stops the page, which the first check reports.)
    void Textos() {
        const auto formulas = LeoRanuras(m_.Datos.Ranuras);
        int vistos = 0;
        // The number of lines before this check; if it hasn't grown by the end, no text failed and
        // a single good line stands for them all.
        const int fallasAntes = static_cast<int>(r_.size());
        for (const auto& e : p_.Elementos()) {
            if (e.Tipo != ElementoInforme::Clase::Texto) continue;
            const std::string texto = TextoDe(e, formulas);
            if (texto.find_first_not_of(" ") == std::string::npos) continue;  // nothing to show
            ++vistos;
            // The picture takes in 2 mm around the box, so that ink running over its edges is seen
            // and not cut off with the picture.
            const QRect zona = EnPuntos(e.Caja.adjusted(-2, -2, 2, 2)) & pagina_;
            // The box in the picture's own dots, the same origin as the ink it is compared with.
            const QRect caja = EnPuntos(e.Caja).translated(-zona.topLeft());
            const auto tinta = CajaDeTinta(Solo(p_, e, m_.Datos, zona), UmbralTinta);
            if (!tinta)
                Anoto(false, e, "no se ve su texto \"" + Cita(texto) + "\"");
            else if (!caja.contains(*tinta))
                Anoto(false, e, "su texto \"" + Cita(texto) + "\" sale de su recuadro");
        }
        if (static_cast<int>(r_.size()) == fallasAntes)
            Anoto(true, "los " + std::to_string(vistos) + " textos con contenido quedan dentro de sus recuadros");
    }

    static std::string Numero2(double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%.2f", v);
        return b;
    }

    const PlantillaInforme& p_;
    const CuponMuestra& m_;
    std::vector<RenglonVerificacion>& r_;
    QRect pagina_;
    // Null until Corro draws it; the checks of the codes need it.
    QImage hoja_;
};

}  // namespace

// An empty list doesn't pass: all_of is true for no lines at all, so that case is ruled out first.
bool VerificacionPlantilla::Aprobada() const {
    return !Renglones.empty() &&
           std::all_of(Renglones.begin(), Renglones.end(), [](const RenglonVerificacion& r) { return r.Bien; });
}

// The first failed line in the order the checks ran, or an empty string when none failed.
std::string VerificacionPlantilla::PrimeraFalla() const {
    for (const auto& r : Renglones)
        if (!r.Bien) return r.Texto;
    return "";
}

std::string VerificacionPlantilla::Informe() const {
    std::string texto = "Verificación de la plantilla " + Archivo + "\n";
    int fallas = 0;
    for (const auto& r : Renglones) {
        texto += (r.Bien ? "  bien   " : "  FALLA  ") + r.Texto + "\n";
        // Adds 1 for a failed line and 0 for a good one; the count also picks the singular or
        // plural wording of the verdict.
        fallas += !r.Bien;
    }
    if (Aprobada())
        texto += "Veredicto: la plantilla sirve para imprimir cupones.\n";
    else
        texto += "Veredicto: la plantilla NO sirve para imprimir cupones (" +
                 (fallas == 1 ? std::string("falló 1") : "fallaron " + std::to_string(fallas)) + " de " +
                 std::to_string(Renglones.size()) + " verificaciones).\n";
    return texto;
}

VerificacionPlantilla VerificoPlantilla(const PlantillaInforme& plantilla, const std::vector<CuponMuestra>& muestras) {
    VerificacionPlantilla v;
    v.Archivo = plantilla.Archivo().string();
    // The template arrives already loaded, so this line is good by definition. QString::number
    // writes 210 where std::to_string would write 210.000000.
    v.Renglones.push_back({true, "la plantilla se carga: " + std::to_string(plantilla.Elementos().size()) +
                                     " elementos en una página de " + QString::number(plantilla.AnchoMm()).toStdString() +
                                     " x " + QString::number(plantilla.AltoMm()).toStdString() + " mm"});
    for (const auto& m : muestras) {
        try {
            VerificoMuestra(plantilla, m, v.Renglones).Corro();
        } catch (const std::exception& e) {
            // An error that gets out of a sample's checks becomes a failed line of that sample.
            // The lines it had already added stay, and the next sample is still checked.
            v.Renglones.push_back({false, m.Nombre + ": " + SinPunto(e.what())});
        }
    }
    return v;
}

}  // namespace tpx
