#include "report/DibujoCupon.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "common/Error.h"
#include "report/Code128.h"
#include "report/TextoEnCaja.h"

namespace tpx {

namespace {

constexpr double MmPorPulgada = 25.4;

// Where the page's millimetres land on the device.
struct Escala {
    double X;  // dots per millimetre, across
    double Y;  // dots per millimetre, down
    QRectF Puntos(const QRectF& mm) const {
        return QRectF(mm.x() * X, mm.y() * Y, mm.width() * X, mm.height() * Y);
    }
};

QString Utf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

class Dibujante {
public:
    Dibujante(QPainter& pintor, const PlantillaInforme& plantilla, const DatosInforme& datos)
        : p_(pintor), tamanios_(plantilla.Tamanios()), datos_(datos), formulas_(LeoRanuras(datos.Ranuras)),
          base_(pintor.transform()) {
        const QPaintDevice* d = pintor.device();
        esc_ = {d->logicalDpiX() / MmPorPulgada, d->logicalDpiY() / MmPorPulgada};
    }

    void Elemento(const ElementoInforme& e) {
        switch (e.Tipo) {
            case ElementoInforme::Clase::Texto: Texto(e); break;
            case ElementoInforme::Clase::Linea: Linea(e); break;
            case ElementoInforme::Clase::Caja: Caja(e); break;
            case ElementoInforme::Clase::Code128: Barras(e); break;
            case ElementoInforme::Clase::Imagen: Imagen(e); break;
        }
    }

private:
    // Strokes and fills are drawn in millimetres; text and pictures in device dots.
    void EnMilimetros() { p_.setTransform(QTransform::fromScale(esc_.X, esc_.Y) * base_); }
    void EnPuntos() { p_.setTransform(base_); }

    QFont Fuente(const QString& familia, double puntos, bool negrita) const {
        QFont f(familia);
        f.setPointSizeF(puntos);
        f.setBold(negrita);
        f.setKerning(true);
        return f;
    }

    std::string Formula(const std::string& nombre) const {
        for (const auto& [n, valor] : formulas_)
            if (MismoNombre(n, nombre)) return valor;
        throw ErrorTpx("El cupón no trae la fórmula " + nombre + " que usa la plantilla.");
    }

    const Valor& Campo(const std::string& nombre) const {
        const Valor* v = BuscoCampo(datos_, nombre);
        if (!v) throw ErrorTpx("La fila del cupón no trae el campo " + nombre + " que usa la plantilla.");
        return *v;
    }

    void Texto(const ElementoInforme& e) {
        std::string texto;
        for (const auto& pieza : e.Piezas) {
            switch (pieza.Tipo) {
                case PiezaTexto::Clase::Literal: texto += pieza.Texto; break;
                case PiezaTexto::Clase::Formula: texto += Formula(pieza.Texto); break;
                case PiezaTexto::Clase::Campo: texto += Campo(pieza.Texto).ATexto(); break;
            }
        }
        EnPuntos();
        const QRectF caja = esc_.Puntos(e.Caja);
        const int banderas = e.Alineacion | (e.Ajuste ? Qt::TextWordWrap : 0);
        const QString q = Utf8(texto);
        // A text that does not fit its box would be cut at its edge without a word: it takes a
        // smaller size, down to three fifths of the template's; beyond that the coupon stops.
        // The size found is kept with the template: the same text in the same box on the same
        // device is not measured again.
        QFont fuente = Fuente(e.Familia, e.Puntos, e.Negrita);
        const std::string clave = ClaveMedida(e, caja, banderas, q);
        if (const auto puntos = tamanios_.Busco(clave)) {
            if (*puntos != e.Puntos) fuente.setPointSizeF(*puntos);
            p_.setFont(fuente);
            p_.setPen(Qt::black);
            p_.drawText(caja, banderas, q);
            return;
        }
        // Each size tried is laid out once: the lines measured are the lines drawn.
        std::optional<TextoEnCaja> medido;
        for (;;) {
            p_.setFont(fuente);
            medido.emplace(p_, caja, banderas, q);
            const QRectF& necesario = medido->Limites();
            if (necesario.width() <= caja.width() + 0.5 && necesario.height() <= caja.height() + 0.5) break;
            const double menor = fuente.pointSizeF() * 0.95;
            if (menor < e.Puntos * 0.6)
                throw ErrorTpx("El texto \"" + Cita(texto) + "\" del " + NombreElemento(e) +
                               " no cabe en su recuadro de la plantilla (" +
                               std::to_string(std::lround(e.Caja.width())) + " x " +
                               std::to_string(std::lround(e.Caja.height())) + " mm a " +
                               std::to_string(std::lround(e.Puntos)) + " puntos).");
            fuente.setPointSizeF(menor);
        }
        tamanios_.Guardo(clave, fuente.pointSizeF());
        p_.setPen(Qt::black);
        medido->Dibujo();
    }

    // Everything the size a text takes depends on, as bytes: the device and its resolution, the
    // painter's transform, the font asked for, the box, the flags and the text.
    std::string ClaveMedida(const ElementoInforme& e, const QRectF& caja, int banderas, const QString& texto) const {
        const QPaintDevice* d = p_.device();
        const QTransform& t = p_.transform();
        const double numeros[] = {e.Puntos, caja.x(), caja.y(), caja.width(), caja.height(), t.m11(), t.m12(),
                                  t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()};
        const int enteros[] = {d->devType(), d->logicalDpiX(), d->logicalDpiY(), e.Negrita, banderas,
                               static_cast<int>(e.Familia.size())};
        std::string clave;
        clave.reserve(sizeof numeros + sizeof enteros + 2 * static_cast<std::size_t>(e.Familia.size() + texto.size()));
        clave.append(reinterpret_cast<const char*>(numeros), sizeof numeros);
        clave.append(reinterpret_cast<const char*>(enteros), sizeof enteros);
        clave.append(reinterpret_cast<const char*>(e.Familia.utf16()), 2 * static_cast<std::size_t>(e.Familia.size()));
        clave.append(reinterpret_cast<const char*>(texto.utf16()), 2 * static_cast<std::size_t>(texto.size()));
        return clave;
    }

    void Linea(const ElementoInforme& e) {
        EnMilimetros();
        QPen lapiz(Qt::black, e.Grosor, Qt::SolidLine, Qt::FlatCap);
        // Dashes are measured in widths of the pen: these give the same millimetres at any width.
        if (e.Cortada)
            lapiz.setDashPattern({LimitesPlantilla::TrazoCortadoMm / e.Grosor, LimitesPlantilla::HuecoCortadoMm / e.Grosor});
        p_.setPen(lapiz);
        p_.drawLine(e.Linea);
    }

    void Caja(const ElementoInforme& e) {
        EnMilimetros();
        if (e.Gris) {
            const int nivel = static_cast<int>(std::lround(*e.Gris * 255));
            p_.fillRect(e.Caja, QColor(nivel, nivel, nivel));
        }
        if (e.Grosor > 0) {
            p_.setPen(QPen(Qt::black, e.Grosor, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            p_.setBrush(Qt::NoBrush);
            p_.drawRect(e.Caja);
        }
    }

    // The bars at a whole number of dots per module, so every bar of a width prints alike.
    void Barras(const ElementoInforme& e) {
        const auto valores = ValoresCode128(Campo(e.Campo));
        if (valores.empty()) return;  // a coupon without payment barcode
        const auto anchos = AnchosCode128(valores);
        int modulos = 2 * Code128ZonaQuieta;
        for (int a : anchos) modulos += a;

        const QRectF caja = esc_.Puntos(e.Caja);
        const double modulo = std::max(1.0, std::ceil(e.Modulo * esc_.X - 1e-9));
        if (modulos * modulo > caja.width() + 1e-6)
            throw ErrorTpx("El código de barras del cupón (" + std::to_string(modulos) +
                           " módulos) no cabe en el ancho de su recuadro en la plantilla.");

        EnPuntos();
        const QFont fuente = Fuente(e.Familia, e.PuntosDigitos, false);
        const double altoDigitos = e.Digitos ? QFontMetricsF(fuente, p_.device()).height() : 0;
        const double altoBarras = std::floor(caja.height() - altoDigitos);
        if (altoBarras < caja.height() / 2)
            throw ErrorTpx("El recuadro del código de barras en la plantilla es muy bajo para sus dígitos.");

        double x = std::round(caja.x() + (caja.width() - modulos * modulo) / 2) + Code128ZonaQuieta * modulo;
        const double y = std::round(caja.y());
        p_.setRenderHint(QPainter::Antialiasing, false);
        bool barra = true;
        for (int a : anchos) {
            if (barra) p_.fillRect(QRectF(x, y, a * modulo, altoBarras), Qt::black);
            x += a * modulo;
            barra = !barra;
        }
        if (e.Digitos) {
            p_.setFont(fuente);
            p_.setPen(Qt::black);
            p_.drawText(QRectF(caja.x(), y + altoBarras, caja.width(), altoDigitos),
                        Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(DigitosCode128(valores)));
        }
    }

    // Each source pixel becomes a whole square of device dots, without smoothing, so the
    // symbol's modules keep their exact proportions.
    void Imagen(const ElementoInforme& e) {
        const Valor& v = Campo(e.Campo);
        if (v.EsNulo()) return;
        if (!v.EsBytes())
            throw ErrorTpx("El campo " + e.Campo + " del cupón no trae los bytes de una imagen.");
        const Bytes& bytes = v.ABytes();
        if (bytes.empty()) return;
        const QImage imagen = Decodifico(bytes, e);

        const QRectF caja = esc_.Puntos(e.Caja);
        const double k = std::floor(std::min(caja.width() / imagen.width(), caja.height() / imagen.height()));
        QSizeF tamanio;
        if (k >= 1) {
            tamanio = QSizeF(imagen.width() * k, imagen.height() * k);
        } else {
            // A device coarser than the picture: fit it as well as it goes.
            tamanio = QSizeF(imagen.size()).scaled(caja.size(), Qt::KeepAspectRatio);
        }
        const QPointF origen(std::round(caja.x() + (caja.width() - tamanio.width()) / 2),
                             std::round(caja.y() + (caja.height() - tamanio.height()) / 2));
        EnPuntos();
        p_.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p_.setRenderHint(QPainter::LosslessImageRendering, true);  // no JPEG in a PDF
        // A two-colour picture goes into a PDF as a one-bit mask painted black over its white
        // box (a 24th of the data of colour pixels, which the file would have to compress for
        // every installment); on other devices it is drawn as it is.
        p_.save();
        p_.setPen(Qt::black);
        p_.setBackground(Qt::white);
        p_.setBackgroundMode(Qt::OpaqueMode);
        p_.drawImage(QRectF(origen, tamanio), imagen);
        p_.restore();
    }

    // A picture of black and white only, whatever its palette's order, as one bit per pixel with
    // black first in its palette (the form a PDF stores as a mask); any other picture as it is.
    static QImage EnBlancoYNegro(QImage imagen) {
        const QRgb negro = qRgb(0, 0, 0), blanco = qRgb(255, 255, 255);
        if (imagen.depth() != 1 || imagen.colorCount() != 2) return imagen;
        if (imagen.format() != QImage::Format_Mono) imagen = imagen.convertToFormat(QImage::Format_Mono);
        const QRgb c0 = imagen.color(0) | 0xff000000u, c1 = imagen.color(1) | 0xff000000u;
        if (c0 == negro && c1 == blanco) return imagen;
        if (c0 == blanco && c1 == negro) {
            imagen.invertPixels();
            imagen.setColorTable({negro, blanco});
        }
        return imagen;
    }

    // The picture of these bytes. The two copies of a coupon carry the same symbol, one after
    // the other: the last picture decoded in this thread is kept, so the second copy is not
    // decoded again and a PDF stores the picture once for both pages (the same image).
    static QImage Decodifico(const Bytes& bytes, const ElementoInforme& e) {
        struct Ultima {
            Bytes Datos;
            QImage Imagen;
        };
        thread_local Ultima ultima;
        if (!ultima.Imagen.isNull() && ultima.Datos == bytes) return ultima.Imagen;
        QImage imagen;
        if (!imagen.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "BMP"))
            throw ErrorTpx("El campo " + e.Campo + " del cupón no trae una imagen BMP válida.");
        imagen = EnBlancoYNegro(imagen);
        ultima = {bytes, imagen};
        return imagen;
    }

    QPainter& p_;
    TamaniosTexto& tamanios_;
    const DatosInforme& datos_;
    std::map<std::string, std::string> formulas_;
    QTransform base_;
    Escala esc_{};
};

// A cut line along the sheet's top or bottom edge (the last coupon's lower edge) cuts nothing
// and lies where printers do not print: it is left out.
bool CorteEnBorde(const ElementoInforme& e, const PlantillaInforme& plantilla, int lugar) {
    if (e.Tipo != ElementoInforme::Clase::Linea || !e.Cortada) return false;
    constexpr double tolerancia = 1e-6;
    const double corrido = lugar * plantilla.AltoMm();
    const double y1 = corrido + e.Linea.y1(), y2 = corrido + e.Linea.y2();
    const double alto = plantilla.AltoHojaMm();
    return (y1 <= tolerancia && y2 <= tolerancia) || (y1 >= alto - tolerancia && y2 >= alto - tolerancia);
}

// Which elements a drawing takes: all, or those of `fijos` equal to `fijas`.
struct Parte {
    const std::vector<bool>* Fijos = nullptr;
    bool Fijas = false;
    bool Toma(std::size_t k) const { return !Fijos || (k < Fijos->size() && (*Fijos)[k]) == Fijas; }
};

void DibujoEnLugar(QPainter& pintor, const PlantillaInforme& plantilla, const DatosInforme& datos, int lugar,
                   Parte parte = {}) {
    if (!pintor.isActive() || !pintor.device())
        throw ErrorTpx("No se puede dibujar el cupón: el destino no está abierto.");
    pintor.save();
    try {
        Dibujante dibujante(pintor, plantilla, datos);
        const auto& elementos = plantilla.Elementos();
        for (std::size_t k = 0; k < elementos.size(); ++k)
            if (parte.Toma(k) && !CorteEnBorde(elementos[k], plantilla, lugar)) dibujante.Elemento(elementos[k]);
    } catch (...) {
        pintor.restore();
        throw;
    }
    pintor.restore();
}

// Where an element may put ink, in the coupon's millimetres, and half a dot of a 300 dpi raster
// around it: two zones apart never share a dot there. A one-line text keeps to its line's height
// (its font's ascent and descent) wherever its words fall across the box; a smaller size found
// by the fit check stays inside it.
QRectF ZonaElemento(const ElementoInforme& e, const QPaintDevice& dispositivo) {
    constexpr double margen = 0.05;
    QRectF zona;
    switch (e.Tipo) {
        case ElementoInforme::Clase::Texto: {
            zona = e.Caja;
            if (e.Ajuste) break;
            QFont fuente(e.Familia);
            fuente.setPointSizeF(e.Puntos);
            fuente.setBold(e.Negrita);
            fuente.setKerning(true);
            const double alto = QFontMetricsF(fuente, &dispositivo).height() * MmPorPulgada / dispositivo.logicalDpiY();
            if (alto >= zona.height()) break;
            if (e.Alineacion & Qt::AlignTop)
                zona.setHeight(alto);
            else if (e.Alineacion & Qt::AlignBottom)
                zona.setTop(zona.bottom() - alto);
            else if (e.Alineacion & Qt::AlignVCenter)
                zona = QRectF(zona.x(), zona.y() + (zona.height() - alto) / 2, zona.width(), alto);
            break;
        }
        case ElementoInforme::Clase::Linea:
            zona = QRectF(e.Linea.p1(), e.Linea.p2()).normalized();
            zona.adjust(-e.Grosor / 2, -e.Grosor / 2, e.Grosor / 2, e.Grosor / 2);
            break;
        case ElementoInforme::Clase::Caja:
            zona = e.Caja.normalized().adjusted(-e.Grosor / 2, -e.Grosor / 2, e.Grosor / 2, e.Grosor / 2);
            break;
        case ElementoInforme::Clase::Code128:
        case ElementoInforme::Clase::Imagen: zona = e.Caja.normalized(); break;
    }
    return zona.adjusted(-margen, -margen, margen, margen);
}

bool SinDatos(const ElementoInforme& e) {
    switch (e.Tipo) {
        case ElementoInforme::Clase::Linea:
        case ElementoInforme::Clase::Caja: return true;
        case ElementoInforme::Clase::Texto:
            return std::all_of(e.Piezas.begin(), e.Piezas.end(),
                               [](const PiezaTexto& p) { return p.Tipo == PiezaTexto::Clase::Literal; });
        case ElementoInforme::Clase::Code128:
        case ElementoInforme::Clase::Imagen: return false;
    }
    return false;
}

}  // namespace

std::vector<bool> ElementosFijos(QPainter& pintor, const PlantillaInforme& plantilla) {
    if (!pintor.isActive() || !pintor.device())
        throw ErrorTpx("No se puede dibujar el cupón: el destino no está abierto.");
    const auto& elementos = plantilla.Elementos();
    const std::size_t n = elementos.size();
    std::vector<bool> fijos(n);
    std::vector<QRectF> zonas(n);
    for (std::size_t k = 0; k < n; ++k) {
        fijos[k] = SinDatos(elementos[k]);
        zonas[k] = ZonaElemento(elementos[k], *pintor.device());
    }
    // A fixed element goes under every coupon mark drawn before it today: those earlier in its own
    // coupon and all those of the coupons above it on the sheet. Where it could share a dot with
    // one of them it stays with the coupon, which may in turn keep later ones there.
    for (bool cambio = true; cambio;) {
        cambio = false;
        for (std::size_t f = 0; f < n; ++f) {
            if (!fijos[f]) continue;
            for (std::size_t v = 0; v < n && fijos[f]; ++v) {
                if (fijos[v]) continue;
                bool choca = v < f && zonas[v].intersects(zonas[f]);
                for (int arriba = 1; arriba < plantilla.PorHoja() && !choca; ++arriba)
                    choca = zonas[v].translated(0, -arriba * plantilla.AltoMm()).intersects(zonas[f]);
                if (choca) {
                    fijos[f] = false;
                    cambio = true;
                }
            }
        }
    }
    return fijos;
}

void DibujoCupon(QPainter& pintor, const PlantillaInforme& plantilla, const DatosInforme& datos) {
    DibujoEnLugar(pintor, plantilla, datos, 0);
}

void DibujoCuponEnHoja(QPainter& pintor, const PlantillaInforme& plantilla, const DatosInforme& datos, int lugar) {
    DibujoParteEnHoja(pintor, plantilla, datos, lugar, {}, false);
}

void DibujoParteEnHoja(QPainter& pintor, const PlantillaInforme& plantilla, const DatosInforme& datos, int lugar,
                       const std::vector<bool>& fijos, bool fijas) {
    // No marks given: the whole coupon.
    const Parte parte{fijos.empty() ? nullptr : &fijos, fijas};
    if (lugar < 0 || lugar >= plantilla.PorHoja())
        throw ErrorTpx("Una hoja de la plantilla " + plantilla.Archivo().string() + " lleva " +
                       std::to_string(plantilla.PorHoja()) + " cupones y no tiene el lugar " +
                       std::to_string(lugar + 1) + ".");
    if (lugar == 0) {
        DibujoEnLugar(pintor, plantilla, datos, 0, parte);
        return;
    }
    if (!pintor.isActive() || !pintor.device())
        throw ErrorTpx("No se puede dibujar el cupón: el destino no está abierto.");
    // Whole dots down, so the bars and the symbol of every coupon snap to dots alike.
    const double puntosPorMm = pintor.device()->logicalDpiY() / MmPorPulgada;
    pintor.save();
    pintor.translate(0, std::round(lugar * plantilla.AltoMm() * puntosPorMm));
    try {
        DibujoEnLugar(pintor, plantilla, datos, lugar, parte);
    } catch (...) {
        pintor.restore();
        throw;
    }
    pintor.restore();
}

void DibujoHoja(QPainter& pintor, const PlantillaInforme& plantilla, std::span<const DatosInforme> cupones) {
    if (cupones.size() > static_cast<std::size_t>(plantilla.PorHoja()))
        throw ErrorTpx("Una hoja de la plantilla " + plantilla.Archivo().string() + " lleva " +
                       std::to_string(plantilla.PorHoja()) + " cupones y se pidieron " +
                       std::to_string(cupones.size()) + ".");
    for (std::size_t k = 0; k < cupones.size(); ++k)
        DibujoCuponEnHoja(pintor, plantilla, cupones[k], static_cast<int>(k));
}

RepartoHojas::Lugar RepartoHojas::Siguiente(const DatosInforme& datos) {
    std::array<std::optional<std::string>, 3> cuota{datos.Ranuras[NumeroRanura("Ley")],
                                                     datos.Ranuras[NumeroRanura("fPres")],
                                                     datos.Ranuras[NumeroRanura("fCuota")]};
    Lugar lugar;
    if (hojas_ == 0) {
        lugar.HojaNueva = true;
        copias_ = 1;
    } else if (cuota == cuota_) {
        ++copias_;
        lugar.EnHoja = lugar_ + 1;
    } else {
        // This installment's copies, taken to be as many as the previous one's, must fit.
        const int copias = copias_;
        copias_ = 1;
        lugar.EnHoja = lugar_ + 1;
        if (lugar.EnHoja + copias > porHoja_) lugar.EnHoja = porHoja_;
    }
    if (lugar.EnHoja >= porHoja_) lugar = {0, true};
    if (lugar.HojaNueva) ++hojas_;
    lugar_ = lugar.EnHoja;
    cuota_ = std::move(cuota);
    return lugar;
}

std::vector<std::size_t> InicioHojas(std::span<const DatosInforme> cupones, int porHoja) {
    std::vector<std::size_t> inicios;
    RepartoHojas reparto(porHoja);
    for (std::size_t k = 0; k < cupones.size(); ++k)
        if (reparto.Siguiente(cupones[k]).HojaNueva) inicios.push_back(k);
    return inicios;
}

QPageSize TamanioHoja(const PlantillaInforme& plantilla) {
    return QPageSize(QSizeF(plantilla.AnchoMm(), plantilla.AltoHojaMm()), QPageSize::Millimeter);
}

void AjustoPagina(QPagedPaintDevice& dispositivo, const PlantillaInforme& plantilla) {
    const QPageSize tamanio = TamanioHoja(plantilla);
    if (!dispositivo.setPageSize(tamanio))
        throw ErrorTpx("El destino de impresión no admite el tamaño de página de la plantilla (" +
                       tamanio.name().toStdString() + ").");
    dispositivo.setPageOrientation(QPageLayout::Portrait);
    // A printer may keep its own minimum margins; drawing on the full page still starts at
    // the paper's corner, so only the PDF really needs them at zero.
    dispositivo.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

}  // namespace tpx
