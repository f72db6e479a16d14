/*
 * Loads a coupon template from a JSON file into a checked list of elements to draw. The
 * constructor reads the file once, makes sure it did not change meanwhile, then takes page,
 * default font and elements in that order, since elements are checked against the page and fall
 * back on the font. A LectorObjeto wraps each JSON object: it checks the values and remembers
 * which keys were asked for, so that leftovers are refused at the end. The readers report faults
 * by throwing FallaPlantilla, which the constructor turns into ErrorTpx with the file's name.
 * Positions are in millimetres, letter sizes in points.
 */
#include "report/PlantillaInforme.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "common/Error.h"
#include "coupon/DatosInforme.h"
#include "coupon/FilaCupon.h"

namespace tpx {

// The formula names a template may cite as {f:...}; LeoPiezas refuses the rest. Its pieces carry
// the spelling given here, so a new formula needs its name in this list before a template can use
// it.
const std::vector<std::string>& FormulasCupon() {
    static const std::vector<std::string> nombres = {
        "Ley", "fCuit", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "fRes",
        "fPago", "fVencim", "fInt", "fAst", "fTotPagar", "fImpLet", "fDomicilio", "fMsg",
        "fCopia", "fNom", "fPres", "fCuota"};
    return nombres;
}

// Built once from ColumnasFilaCupon, on the first call, so a column added there can be named in
// templates with no change here.
const std::vector<std::string>& CamposCupon() {
    static const std::vector<std::string> nombres = [] {
        std::vector<std::string> n;
        for (const ColumnaFila& columna : ColumnasFilaCupon) n.emplace_back(columna.Nombre);
        return n;
    }();
    return nombres;
}

namespace {

// A fault found while reading the template; the loader adds the file's name.
struct FallaPlantilla {
    // Without a final period, since the constructor of PlantillaInforme adds it. The type does not
    // derive from std::exception, so a catch of that would miss it: the readers below must run
    // inside the constructor's try.
    std::string Causa;
};

std::string Texto(const QString& q) { return q.toStdString(); }
std::string CitaQ(const QString& q) { return Cita(Texto(q.left(LimitesPlantilla::CitaMaxima + 1))); }

// Six significant digits without trailing zeros: 210.0 gives "210" and 25.4 / 75 gives "0.338667".
// Inside LectorObjeto the method of the same name hides it, hence the tpx:: there.
std::string Numero(double v) { return Texto(QString::number(v, 'g', 6)); }

// Gives back the list's spelling, not the template's, so later code can compare the stored name
// exactly.
std::optional<std::string> NombreConocido(const std::vector<std::string>& lista, std::string_view nombre) {
    for (const auto& n : lista)
        if (MismoNombre(n, nombre)) return n;
    return std::nullopt;
}

// Reads the keys of one JSON object of the template (an element, the page, the default font);
// every fault names where it is ("elemento 12 (texto)") and the key.
class LectorObjeto {
public:
    // Keeps a reference to the object, not a copy: the QJsonObject must be a named variable that
    // outlives the reader, not the temporary that toObject() returns.
    LectorObjeto(const QJsonObject& obj, std::string lugar) : obj_(obj), lugar_(std::move(lugar)) {}

    // LeoElemento starts with the bare number and renames the place once the type is known, so
    // that later faults name both.
    void Lugar(std::string lugar) { lugar_ = std::move(lugar); }

    [[noreturn]] void Falla(const std::string& causa) const { throw FallaPlantilla{lugar_ + ": " + causa}; }
    [[noreturn]] void Falla(const std::string& clave, const std::string& causa) const {
        throw FallaPlantilla{lugar_ + ", clave \"" + Cita(clave) + "\": " + causa};
    }

    // Marks a key as admitted without reading it, for keys that are ignored ("nota") or read
    // directly from the QJsonObject.
    void Conocida(const char* clave) { conocidas_.insert(clave); }

    // Registers the key before looking at it, so an absent optional key still shows in the list of
    // admitted ones. Absent without `omision` is a fault; an explicit null is not absent and fails
    // as not being a number. The default is returned unchecked: callers that need a range apply it
    // afterwards.
    double Numero(const char* clave, std::optional<double> omision = std::nullopt) {
        conocidas_.insert(clave);
        const auto v = obj_.value(clave);
        if (v.isUndefined()) {
            if (omision) return *omision;
            Falla(clave, "falta");
        }
        if (!v.isDouble()) Falla(clave, "no es un número");
        if (!std::isfinite(v.toDouble())) Falla(clave, "no es un número finito");
        return v.toDouble();
    }

    // A number in [minimo, maximo]; `unidad` for the message ("mm", "puntos").
    double NumeroEntre(const char* clave, std::optional<double> omision, double minimo, double maximo,
                       const char* unidad) {
        const double v = Numero(clave, omision);
        Entre(clave, v, minimo, maximo, unidad);
        return v;
    }

    // Both ends are allowed. NaN would pass the two comparisons, so the value has to come through
    // Numero, which refuses it.
    void Entre(const char* clave, double v, double minimo, double maximo, const char* unidad) const {
        if (v < minimo || v > maximo)
            Falla(clave, "vale " + tpx::Numero(v) + " " + unidad + " y debe ir de " + tpx::Numero(minimo) + " a " +
                             tpx::Numero(maximo) + " " + unidad);
    }

    bool Logico(const char* clave, bool omision) {
        conocidas_.insert(clave);
        const auto v = obj_.value(clave);
        if (v.isUndefined()) return omision;
        if (!v.isBool()) Falla(clave, "no es true ni false");
        return v.toBool();
    }

    // An absent key gives nullopt and an empty text gives an empty string, so callers can tell the
    // two apart: an element's "texto" may be empty but not missing.
    std::optional<QString> Cadena(const char* clave) {
        conocidas_.insert(clave);
        const auto v = obj_.value(clave);
        if (v.isUndefined()) return std::nullopt;
        if (!v.isString()) Falla(clave, "no es un texto");
        return v.toString();
    }

    // x, y, ancho, alto: a box of positive size inside the page.
    QRectF Rectangulo(const QRectF& pagina) {
        const double x = Numero("x"), y = Numero("y"), ancho = Numero("ancho"), alto = Numero("alto");
        // Sizes go first: with a negative width the far corner could lie inside the page and pass
        // the checks below.
        if (ancho <= 0) Falla("ancho", "vale " + tpx::Numero(ancho) + " mm y debe ser positivo");
        if (alto <= 0) Falla("alto", "vale " + tpx::Numero(alto) + " mm y debe ser positivo");
        DentroDeLaPagina("x", x, "y", y, pagina);
        // The far corner is blamed on the size: on a page 210 mm wide, x = 200 with ancho = 20
        // reaches 220 and the fault names "ancho".
        DentroDeLaPagina("ancho", x + ancho, "alto", y + alto, pagina);
        return QRectF(x, y, ancho, alto);
    }

    // A point of the element against the page, a little slack for strokes on its edge.
    void DentroDeLaPagina(const char* claveX, double x, const char* claveY, double y, const QRectF& pagina) const {
        constexpr double holgura = 0.01;
        if (x < -holgura) Falla(claveX, "sale de la página por la izquierda (x = " + tpx::Numero(x) + " mm)");
        if (y < -holgura) Falla(claveY, "sale de la página por arriba (y = " + tpx::Numero(y) + " mm)");
        if (x > pagina.width() + holgura)
            Falla(claveX, "sale de la página: llega a " + tpx::Numero(x) + " mm y la página tiene " +
                              tpx::Numero(pagina.width()) + " mm de ancho");
        if (y > pagina.height() + holgura)
            Falla(claveY, "sale de la página: llega a " + tpx::Numero(y) + " mm y la página tiene " +
                              tpx::Numero(pagina.height()) + " mm de alto");
    }

    // Keys the object does not know are typos: better an error than a silent default.
    void SinClavesDeMas() const {
        // Call this after the last read: a key not yet asked for would count as unknown. The
        // admitted keys come out in alphabetical order, since they live in a std::set.
        for (const auto& clave : obj_.keys()) {
            if (conocidas_.count(Texto(clave))) continue;
            std::string admitidas;
            for (const auto& c : conocidas_) admitidas += (admitidas.empty() ? "" : ", ") + c;
            Falla("tiene la clave desconocida \"" + CitaQ(clave) + "\" (admite " + admitidas + ")");
        }
    }

private:
    const QJsonObject& obj_;
    std::string lugar_;
    std::set<std::string> conocidas_;
};

// Splits a text into literal runs and marks. "Total: {f:fTotPagar}" gives the literal "Total: "
// and the formula fTotPagar; an empty text gives no pieces. Braces cannot be written as literals,
// as there is no escape for them.
std::vector<PiezaTexto> LeoPiezas(const QString& texto, LectorObjeto& lector) {
    std::vector<PiezaTexto> piezas;
    QString literal;
    // Skips empty runs, so two marks side by side have no blank piece between them.
    auto cierroLiteral = [&] {
        if (!literal.isEmpty()) piezas.push_back({PiezaTexto::Clase::Literal, Texto(literal)});
        literal.clear();
    };
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar c = texto[i];
        // The "}" of a proper mark does not get here, because the loop jumps over it below; one
        // met here has no opening.
        if (c == '}') lector.Falla("texto", "tiene una \"}\" suelta");
        if (c != '{') {
            literal += c;
            continue;
        }
        const qsizetype fin = texto.indexOf('}', i);
        if (fin < 0) lector.Falla("texto", "tiene una \"{\" sin cerrar");
        const QString marca = texto.mid(i + 1, fin - i - 1);
        const std::string nombre = Texto(marca.mid(2));
        PiezaTexto pieza;
        if (marca.startsWith("f:")) {
            auto conocido = NombreConocido(FormulasCupon(), nombre);
            if (!conocido) lector.Falla("texto", "nombra la fórmula desconocida {" + CitaQ(marca) + "}");
            pieza = {PiezaTexto::Clase::Formula, *conocido};
        } else if (marca.startsWith("c:")) {
            auto conocido = NombreConocido(CamposCupon(), nombre);
            if (!conocido) lector.Falla("texto", "nombra el campo desconocido {" + CitaQ(marca) + "}");
            if (MismoNombre(*conocido, "mancha"))
                lector.Falla("texto", "pone en un texto el campo mancha, que es una imagen");
            pieza = {PiezaTexto::Clase::Campo, *conocido};
        } else {
            lector.Falla("texto", "tiene la marca desconocida {" + CitaQ(marca) +
                                      "} (se usan {f:FÓRMULA} y {c:CAMPO})");
        }
        // The literal before the mark has to go in first to keep the pieces in reading order.
        cierroLiteral();
        piezas.push_back(std::move(pieza));
        i = fin;
    }
    cierroLiteral();
    return piezas;
}

int LeoAlineacion(LectorObjeto& lector) {
    const auto a = lector.Cadena("alineacion").value_or("izquierda");
    if (a == "izquierda") return Qt::AlignLeft;
    if (a == "centro") return Qt::AlignHCenter;
    if (a == "derecha") return Qt::AlignRight;
    lector.Falla("alineacion", "es la alineación desconocida \"" + CitaQ(a) + "\" (izquierda, centro o derecha)");
}

// A wrapped text starts at the top of its box; a one-line text sits in its middle.
int LeoVertical(LectorObjeto& lector, bool ajuste) {
    const auto v = lector.Cadena("vertical").value_or(ajuste ? "arriba" : "centro");
    if (v == "arriba") return Qt::AlignTop;
    if (v == "centro") return Qt::AlignVCenter;
    if (v == "abajo") return Qt::AlignBottom;
    lector.Falla("vertical", "es la alineación vertical desconocida \"" + CitaQ(v) + "\" (arriba, centro o abajo)");
}

// Letters at least 4 points (smaller ones cannot be read on paper), never taller than their box
// (such letters can never show, and at huge sizes the font engine measures and draws nothing),
// and at most 72 points.
double LeoPuntos(LectorObjeto& lector, double omision, std::optional<double> altoMm) {
    const double puntos = lector.Numero("puntos", omision);
    // Too small is told first, then too tall for the box, then over the maximum, so that an
    // oversized letter in a given box gets the message about that box.
    if (puntos < LimitesPlantilla::PuntosMinimos)
        lector.Entre("puntos", puntos, LimitesPlantilla::PuntosMinimos, LimitesPlantilla::PuntosMaximos, "puntos");
    // A point is 1/72 inch: 9 points are 9 * 25.4 / 72 = 3.175 mm, too tall for a box of 3 mm.
    if (altoMm && puntos * 25.4 / 72 > *altoMm)
        lector.Falla("puntos", "es un tamaño de letra de " + Numero(puntos) +
                                   " puntos que no cabe en el alto de su recuadro (" + Numero(*altoMm) + " mm)");
    lector.Entre("puntos", puntos, LimitesPlantilla::PuntosMinimos, LimitesPlantilla::PuntosMaximos, "puntos");
    return puntos;
}

struct FuenteOmision {
    QString Familia = "DejaVu Sans";
    double Puntos = 9;
};

// A family the system lacks would be replaced without a word; say so instead.
void FamiliaInstalada(LectorObjeto& lector, const QString& familia) {
    // Without a GUI application the font database cannot be asked, so the check is skipped.
    if (qGuiApp && !QFontDatabase::families().contains(familia, Qt::CaseInsensitive))
        lector.Falla("familia", "usa la fuente \"" + CitaQ(familia) + "\", que no está instalada");
}

QString LeoFamilia(LectorObjeto& lector, const QString& omision) {
    // The default is checked too, at the moment it is used: a template without "fuente" and
    // without texto or code128 elements needs no font installed.
    const QString familia = lector.Cadena("familia").value_or(omision);
    FamiliaInstalada(lector, familia);
    return familia;
}

// The stroke width: lines always have one; a box may have none (0).
double LeoGrosor(LectorObjeto& lector, bool ceroSinBorde) {
    const double g = lector.Numero("grosor", 0.3);
    // Zero is let through ahead of the range test, for boxes alone.
    if (ceroSinBorde && g == 0) return 0;
    if (g < LimitesPlantilla::GrosorMinimoMm || g > LimitesPlantilla::GrosorMaximoMm)
        lector.Falla("grosor", "vale " + Numero(g) + " mm y debe ir de " + Numero(LimitesPlantilla::GrosorMinimoMm) +
                                   " a " + Numero(LimitesPlantilla::GrosorMaximoMm) + " mm" +
                                   (ceroSinBorde ? " (0 para una caja sin borde)" : ""));
    return g;
}

// A line is whole ("continuo") or dashed ("cortado", the edge where a coupon is cut off).
bool LeoTrazo(LectorObjeto& lector) {
    const auto t = lector.Cadena("trazo").value_or("continuo");
    if (t == "continuo") return false;
    if (t == "cortado") return true;
    lector.Falla("trazo", "es el trazo desconocido \"" + CitaQ(t) + "\" (continuo o cortado)");
}

// The module as the drawer lays it: a whole number of device dots. The widest of the usual
// printer resolutions is the one the box must hold.
double ModuloImpreso(double moduloMm) {
    // Example: 0.33 mm is 3.9 dots at 300 dpi, which rounds up to 4, that is 0.3387 mm; 600 and
    // 1200 dpi give 8 and 16 dots and the same width. The result is at least `moduloMm`.
    double mayor = moduloMm;
    for (double ppp : {300.0, 600.0, 1200.0}) {
        // The 1e-9 keeps a module that is already a whole number of dots from being rounded up to
        // one more by floating point noise; max holds it to at least one dot.
        const double puntos = std::max(1.0, std::ceil(moduloMm * ppp / 25.4 - 1e-9));
        mayor = std::max(mayor, puntos * 25.4 / ppp);
    }
    return mayor;
}

void LeoCode128(LectorObjeto& lector, ElementoInforme& e, const FuenteOmision& fuente) {
    using namespace LimitesPlantilla;
    e.Modulo = lector.Numero("modulo", 0.33);
    // Narrower bars fail the bank's readers; wider ones make a symbol no coupon holds.
    if (e.Modulo < ModuloCode128MinimoMm)
        lector.Falla("modulo", "es un módulo menor que " + Numero(ModuloCode128MinimoMm) + " mm (" + Numero(e.Modulo) +
                                   " mm): las lectoras no leen barras tan finas");
    if (e.Modulo > ModuloCode128MaximoMm)
        lector.Falla("modulo", "es un módulo mayor que " + Numero(ModuloCode128MaximoMm) + " mm (" + Numero(e.Modulo) + " mm)");
    e.Digitos = lector.Logico("digitos", true);
    e.Familia = LeoFamilia(lector, fuente.Familia);
    // The digits may take up to half the box: 8 points (2.82 mm) need one about 5.64 mm high. When
    // they are not drawn the size is still read, so the key stays admitted, but just its range
    // counts.
    e.PuntosDigitos = LeoPuntos(lector, 8, e.Digitos ? std::optional<double>(e.Caja.height() / 2) : std::nullopt);
    // The width is demanded for the widest module a printer may lay down, not for the nominal one.
    // The message rounds the need up to a tenth of a millimetre, so 80.01 is told as 80.1 and a
    // box of that width passes.
    const double necesario = ModulosCode128 * ModuloImpreso(e.Modulo);
    if (e.Caja.width() + 1e-9 < necesario)
        lector.Falla("ancho", "vale " + Numero(e.Caja.width()) + " mm y la línea de pago necesita " +
                                  Numero(std::ceil(necesario * 10) / 10) + " mm (" + std::to_string(ModulosCode128) +
                                  " módulos de " + Numero(e.Modulo) + " mm con sus zonas quietas)");
    // Letters need about 1.2 times their size in height under the bars.
    const double altoDigitos = e.Digitos ? e.PuntosDigitos * 25.4 / 72 * 1.2 : 0;
    // With 8-point digits, 8 * 25.4 / 72 * 1.2 = 3.39 mm goes to the letters and the bars get the
    // rest of the height.
    if (e.Caja.height() - altoDigitos < AltoBarrasMinimoMm)
        lector.Falla("alto", "vale " + Numero(e.Caja.height()) + " mm y deja barras de menos de " +
                                 Numero(AltoBarrasMinimoMm) + " mm de alto");
}

// Reads one element in two steps: the type first, since it decides which keys are admitted, then
// that type's keys. `numero` counts from 1 and serves to name the element in messages.
ElementoInforme LeoElemento(const QJsonValue& valor, int numero, const FuenteOmision& fuente,
                            const QRectF& pagina) {
    const std::string lugar = "elemento " + std::to_string(numero);
    if (!valor.isObject()) throw FallaPlantilla{lugar + ": no es un objeto JSON"};
    const QJsonObject obj = valor.toObject();
    LectorObjeto lector(obj, lugar);
    lector.Conocida("tipo");
    lector.Conocida("nota");
    const QJsonValue tipoJson = obj.value("tipo");
    if (!tipoJson.isString()) lector.Falla("tipo", "falta o no es un texto (texto, linea, caja, code128 o imagen)");
    const QString tipo = tipoJson.toString();
    ElementoInforme e;
    e.Numero = numero;
    if (tipo == "texto") e.Tipo = ElementoInforme::Clase::Texto;
    else if (tipo == "linea") e.Tipo = ElementoInforme::Clase::Linea;
    else if (tipo == "caja") e.Tipo = ElementoInforme::Clase::Caja;
    else if (tipo == "code128") e.Tipo = ElementoInforme::Clase::Code128;
    else if (tipo == "imagen") e.Tipo = ElementoInforme::Clase::Imagen;
    else
        lector.Falla("tipo", "es de un tipo desconocido \"" + CitaQ(tipo) +
                                 "\" (texto, linea, caja, code128 o imagen)");
    // NombreElemento uses the number and the type, so both must be set by now.
    lector.Lugar(NombreElemento(e));

    switch (e.Tipo) {
        case ElementoInforme::Clase::Texto: {
            e.Caja = lector.Rectangulo(pagina);
            const auto texto = lector.Cadena("texto");
            if (!texto) lector.Falla("texto", "falta");
            e.Piezas = LeoPiezas(*texto, lector);
            e.Familia = LeoFamilia(lector, fuente.Familia);
            e.Puntos = LeoPuntos(lector, fuente.Puntos, e.Caja.height());
            e.Negrita = lector.Logico("negrita", false);
            e.Ajuste = lector.Logico("ajuste", false);
            // `e.Ajuste` has to be read by now, as it picks LeoVertical's default.
            e.Alineacion = LeoAlineacion(lector) | LeoVertical(lector, e.Ajuste);
            break;
        }
        case ElementoInforme::Clase::Linea: {
            const double x1 = lector.Numero("x1"), y1 = lector.Numero("y1");
            const double x2 = lector.Numero("x2"), y2 = lector.Numero("y2");
            lector.DentroDeLaPagina("x1", x1, "y1", y1, pagina);
            lector.DentroDeLaPagina("x2", x2, "y2", y2, pagina);
            e.Linea = QLineF(x1, y1, x2, y2);
            e.Grosor = LeoGrosor(lector, false);
            e.Cortada = LeoTrazo(lector);
            // The box of a line is what its two ends span: normalized for lines drawn right to
            // left or upwards, and of zero height for a horizontal one.
            e.Caja = QRectF(e.Linea.p1(), e.Linea.p2()).normalized();
            break;
        }
        case ElementoInforme::Clase::Caja:
            e.Caja = lector.Rectangulo(pagina);
            e.Grosor = LeoGrosor(lector, true);
            // Admitted by hand, because Numero runs only when the key is present. Otherwise `Gris`
            // is left untouched, which is not the same as 0 (black).
            lector.Conocida("gris");
            if (obj.contains("gris")) {
                e.Gris = lector.Numero("gris");
                if (*e.Gris < 0 || *e.Gris > 1)
                    lector.Falla("gris", "vale " + Numero(*e.Gris) + " y debe ir de 0 (negro) a 1 (blanco)");
            }
            break;
        case ElementoInforme::Clase::Code128:
            e.Caja = lector.Rectangulo(pagina);
            e.Campo = Texto(lector.Cadena("campo").value_or("c1"));
            LeoCode128(lector, e, fuente);
            break;
        case ElementoInforme::Clase::Imagen:
            e.Caja = lector.Rectangulo(pagina);
            e.Campo = Texto(lector.Cadena("campo").value_or("mancha"));
            // Smaller, the symbol's modules would shrink below what a scanner reads.
            if (e.Caja.width() + 1e-9 < LimitesPlantilla::AnchoPdf417MinimoMm)
                lector.Falla("ancho", "vale " + Numero(e.Caja.width()) + " mm y el símbolo PDF417 necesita al menos " +
                                          Numero(LimitesPlantilla::AnchoPdf417MinimoMm) + " mm (" +
                                          std::to_string(LimitesPlantilla::ModulosPdf417Ancho) + " módulos de " +
                                          Numero(LimitesPlantilla::ModuloPdf417MinimoMm) + " mm)");
            if (e.Caja.height() + 1e-9 < LimitesPlantilla::AltoPdf417MinimoMm)
                lector.Falla("alto", "vale " + Numero(e.Caja.height()) + " mm y el símbolo PDF417 necesita al menos " +
                                         Numero(LimitesPlantilla::AltoPdf417MinimoMm) + " mm (" +
                                         std::to_string(LimitesPlantilla::ModulosPdf417Alto) + " módulos de " +
                                         Numero(LimitesPlantilla::ModuloPdf417MinimoMm) + " mm)");
            break;
    }
    if (e.Tipo == ElementoInforme::Clase::Code128 || e.Tipo == ElementoInforme::Clase::Imagen) {
        // Replaces the name by the spelling of CamposCupon, whatever way MismoNombre lets the
        // template write it.
        auto conocido = NombreConocido(CamposCupon(), e.Campo);
        if (!conocido) lector.Falla("campo", "nombra el campo desconocido \"" + Cita(e.Campo) + "\"");
        e.Campo = *conocido;
    }
    // Last, once the type's branch has asked for all its keys; a key of another type, such as
    // "grosor" in a text, is refused here.
    lector.SinClavesDeMas();
    return e;
}

// The parser's fault in words, with its line and column.
std::string FallaJson(const QJsonParseError& error, const QByteArray& bytes) {
    const char* causa = "no se puede leer";
    switch (error.error) {
        case QJsonParseError::UnterminatedObject: causa = "falta cerrar un objeto con \"}\""; break;
        case QJsonParseError::MissingNameSeparator: causa = "falta \":\" después de un nombre"; break;
        case QJsonParseError::UnterminatedArray: causa = "falta cerrar una lista con \"]\""; break;
        case QJsonParseError::MissingValueSeparator: causa = "falta una coma entre dos valores"; break;
        case QJsonParseError::IllegalValue: causa = "hay un valor que no es válido"; break;
        case QJsonParseError::TerminationByNumber: causa = "el archivo termina en medio de un número"; break;
        case QJsonParseError::IllegalNumber: causa = "hay un número que no es válido"; break;
        case QJsonParseError::IllegalEscapeSequence: causa = "hay una secuencia de escape que no es válida"; break;
        case QJsonParseError::IllegalUTF8String: causa = "hay texto que no es UTF-8 válido"; break;
        case QJsonParseError::UnterminatedString: causa = "falta cerrar un texto con comillas"; break;
        case QJsonParseError::MissingObject: causa = "falta un objeto"; break;
        case QJsonParseError::DeepNesting: causa = "hay demasiados niveles anidados"; break;
        case QJsonParseError::DocumentTooLarge: causa = "el documento es demasiado grande"; break;
        case QJsonParseError::GarbageAtEnd: causa = "sobra texto después del final del documento"; break;
        default: break;
    }
    // The offset is held inside the buffer so that the counts below cannot run past it.
    const qsizetype hasta = std::clamp<qsizetype>(error.offset, 0, bytes.size());
    // Lines and columns count from 1, and columns count bytes. With one line break, at byte 1, and
    // an offset of 4, the line is 2; it starts at byte 2, so the column is 4 - 2 + 1 = 3.
    const qsizetype linea = std::count(bytes.begin(), bytes.begin() + hasta, '\n') + 1;
    const qsizetype inicio = hasta == 0 ? 0 : bytes.lastIndexOf('\n', hasta - 1) + 1;  // -1 would search from the end
    return "JSON mal formado en la línea " + std::to_string(linea) + ", columna " +
           std::to_string(hasta - inicio + 1) + " (" + causa + ")";
}

}  // namespace

const char* NombreClase(ElementoInforme::Clase clase) {
    switch (clase) {
        case ElementoInforme::Clase::Texto: return "texto";
        case ElementoInforme::Clase::Linea: return "linea";
        case ElementoInforme::Clase::Caja: return "caja";
        case ElementoInforme::Clase::Code128: return "code128";
        case ElementoInforme::Clase::Imagen: return "imagen";
    }
    return "?";
}

std::string NombreElemento(const ElementoInforme& e) {
    return "elemento " + std::to_string(e.Numero) + " (" + NombreClase(e.Tipo) + ")";
}

// Makes foreign text fit for a one-line message: control characters, line breaks among them,
// become "?" and long text ends in "…". It counts code points, not bytes or UTF-16 units, so no
// character is split.
std::string Cita(std::string_view utf8) {
    constexpr int maximo = LimitesPlantilla::CitaMaxima;
    // A code point has at most 4 bytes: this prefix holds more than the quote shows.
    const std::size_t prefijo = std::min<std::size_t>(utf8.size(), 4 * (maximo + 1));
    const QList<uint> letras = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(prefijo)).toUcs4();
    QString r;
    for (qsizetype i = 0; i < letras.size() && i < maximo; ++i) {
        const uint c = letras[i];
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        if (control) r += QChar('?');
        else r += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
    }
    if (letras.size() > maximo || prefijo < utf8.size()) r += QString::fromUtf8("…");
    return Texto(r);
}

std::optional<double> TamaniosTexto::Busco(const std::string& clave) const {
    std::lock_guard<std::mutex> guarda(cerrojo_);
    const auto it = puntos_.find(clave);
    if (it == puntos_.end()) return std::nullopt;
    return it->second;
}

void TamaniosTexto::Guardo(const std::string& clave, double puntos) {
    std::lock_guard<std::mutex> guarda(cerrojo_);
    // A full map takes no more keys: Busco keeps answering nullopt for them, and memory stays
    // bounded. emplace leaves the first value in place when the key is already there.
    if (puntos_.size() < Maximo) puntos_.emplace(clave, puntos);
}

// The elements are taken as given: neither LeoElemento's checks nor ExijoMargenHoja run on them,
// so the caller answers for them.
PlantillaInforme PlantillaInforme::ConElementos(std::vector<ElementoInforme> elementos) const {
    PlantillaInforme copia;
    copia.archivo_ = archivo_;
    copia.firma_ = firma_;
    copia.ancho_ = ancho_;
    copia.alto_ = alto_;
    copia.porHoja_ = porHoja_;
    copia.elementos_ = std::move(elementos);
    return copia;
}

// On a sheet of several coupons, what an element draws (its box, or its line, with half the
// stroke around) keeps LimitesPlantilla::MargenHojaMm from the sheet's sides, from its top on
// the first coupon and from its bottom on the last. A cut line along the coupon's top or bottom
// edge lies between coupons, or on the sheet's edge where it is not drawn.
void PlantillaInforme::ExijoMargenHoja(const ElementoInforme& e) const {
    const bool trazo = e.Tipo == ElementoInforme::Clase::Linea || e.Tipo == ElementoInforme::Clase::Caja;
    // Half the stroke falls outside the outline: a box at x = 5 with a stroke of 0.4 mm reaches
    // out to 4.8.
    const double medio = trazo ? e.Grosor / 2 : 0;
    // Normalized so that left and top are the smaller values whichever way the line was drawn; the
    // distances below count on it.
    QRectF r = e.Tipo == ElementoInforme::Clase::Linea ? QRectF(e.Linea.p1(), e.Linea.p2()).normalized() : e.Caja;
    r.adjust(-medio, -medio, medio, medio);
    // The exact comparison holds when the line's y is the same number the template gives as
    // "alto"; a cut line at 0.01 gets no exemption and must keep the margin.
    const bool corteEnElBorde = e.Tipo == ElementoInforme::Clase::Linea && e.Cortada && e.Linea.y1() == e.Linea.y2() &&
                                (e.Linea.y1() == 0 || e.Linea.y1() == alto_);
    const double margen = LimitesPlantilla::MargenHojaMm;
    // The sides count for a cut line on the edge too; just top and bottom are waived.
    double cerca = std::min(r.left(), ancho_ - r.right());
    if (!corteEnElBorde) cerca = std::min({cerca, r.top(), alto_ - r.bottom()});
    if (cerca + 1e-9 < margen)
        throw FallaPlantilla{"elemento " + std::to_string(e.Numero) + " (" + NombreClase(e.Tipo) + "): queda a " +
                             Numero(std::max(0.0, cerca)) + " mm del borde de la hoja, y en una hoja de " +
                             std::to_string(porHoja_) + " cupones todo va a " + Numero(margen) +
                             " mm o más del borde (las impresoras no imprimen ahí)"};
}

PlantillaInforme::PlantillaInforme(const std::filesystem::path& archivo) : archivo_(archivo) {
    const std::string nombre = archivo.string();
    std::error_code ec;
    // With an error_code the call does not throw, and it follows links, so a link to a common file
    // is accepted.
    const auto estado = std::filesystem::status(archivo, ec);
    if (!std::filesystem::exists(estado)) throw ErrorTpx("No se encuentra la plantilla " + nombre + ".");
    // A folder or a pipe under the template's name: never opened (a pipe would hang the program).
    if (!std::filesystem::is_regular_file(estado))
        throw ErrorTpx("La plantilla " + nombre + " no es un archivo común.");
    QFile f(QString::fromStdString(nombre));
    if (!f.open(QIODevice::ReadOnly))
        throw ErrorTpx("No se puede leer la plantilla " + nombre +
                       (f.error() == QFileDevice::PermissionsError ? " (no hay permiso de lectura)." : "."));
    // Both stats are taken on the open handle, so they speak of the file being read even if its
    // name is given to another one meanwhile.
    struct stat antes {}, despues {};
    if (::fstat(f.handle(), &antes) != 0) throw ErrorTpx("No se puede leer la plantilla " + nombre + ".");
    try {
        if (antes.st_size > LimitesPlantilla::BytesMaximos)
            throw FallaPlantilla{"ocupa " + std::to_string(antes.st_size) + " bytes y una plantilla no pasa de " +
                                 std::to_string(LimitesPlantilla::BytesMaximos) + " (1 MB)"};
        // One byte past the limit is asked for, so a file that grew after the first fstat cannot
        // fill memory and still shows a different size.
        const QByteArray bytes = f.read(LimitesPlantilla::BytesMaximos + 1);
        if (::fstat(f.handle(), &despues) != 0 || !(FirmaDe(antes) == FirmaDe(despues)) ||
            bytes.size() != antes.st_size)
            throw FallaPlantilla{"el archivo cambió mientras se leía; vuelva a intentarlo"};
        // Set once the two signatures agree, so signature and hash describe the same bytes that
        // are parsed below.
        firma_ = FirmaDe(despues);
        huella_ = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();

        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError) throw FallaPlantilla{FallaJson(error, bytes)};
        if (!doc.isObject()) throw FallaPlantilla{"el documento no es un objeto JSON"};
        const QJsonObject raiz = doc.object();
        LectorObjeto lectorRaiz(raiz, "raíz del documento");
        // The root's values are taken straight from `raiz`, so its keys are admitted by hand;
        // "nota" is accepted and ignored.
        for (const char* clave : {"pagina", "fuente", "elementos", "nota"}) lectorRaiz.Conocida(clave);
        lectorRaiz.SinClavesDeMas();

        if (!raiz.value("pagina").isObject())
            throw FallaPlantilla{"falta \"pagina\" con su \"ancho\" y su \"alto\" en milímetros"};
        const QJsonObject pagina = raiz.value("pagina").toObject();
        LectorObjeto lectorPagina(pagina, "página");
        using namespace LimitesPlantilla;
        ancho_ = lectorPagina.NumeroEntre("ancho", std::nullopt, PaginaMinimaMm, AnchoPaginaMaximoMm, "mm");
        alto_ = lectorPagina.NumeroEntre("alto", std::nullopt, PaginaMinimaMm, AltoPaginaMaximoMm, "mm");
        // Several coupons to a sheet stack down it; the sheet keeps the page's bounds.
        const double porHoja = lectorPagina.Numero("porHoja", 1);
        if (porHoja < 1 || porHoja != std::floor(porHoja))
            lectorPagina.Falla("porHoja", "vale " + Numero(porHoja) + " y debe ser un número entero de cupones, 1 o más");
        // Coupons of 99 mm with porHoja 3 need a sheet of 297 mm. This test also bounds porHoja
        // before the cast to int below.
        if (alto_ * porHoja > AltoPaginaMaximoMm + 1e-9)
            lectorPagina.Falla("porHoja", "pone " + Numero(porHoja) + " cupones de " + Numero(alto_) +
                                              " mm en una hoja de " + Numero(alto_ * porHoja) +
                                              " mm de alto, y una hoja no pasa de " + Numero(AltoPaginaMaximoMm) + " mm");
        porHoja_ = static_cast<int>(porHoja);
        lectorPagina.SinClavesDeMas();

        // Read before the elements, which take from it what they leave out; a template without
        // "fuente" keeps the values of FuenteOmision.
        FuenteOmision fuente;
        if (raiz.contains("fuente")) {
            if (!raiz.value("fuente").isObject()) throw FallaPlantilla{"\"fuente\" no es un objeto JSON"};
            const QJsonObject objFuente = raiz.value("fuente").toObject();
            LectorObjeto lectorFuente(objFuente, "fuente");
            fuente.Familia = LeoFamilia(lectorFuente, fuente.Familia);
            // There is no box to compare with yet, so just the range applies; each text later
            // checks the inherited size against its own box.
            fuente.Puntos = LeoPuntos(lectorFuente, fuente.Puntos, std::nullopt);
            lectorFuente.SinClavesDeMas();
        }

        if (!raiz.value("elementos").isArray()) throw FallaPlantilla{"falta la lista \"elementos\""};
        const QJsonArray lista = raiz.value("elementos").toArray();
        if (lista.size() > ElementosMaximos)
            throw FallaPlantilla{"la lista \"elementos\" tiene " + std::to_string(lista.size()) +
                                 " elementos y una plantilla no pasa de " + std::to_string(ElementosMaximos)};
        // The area of one coupon, not of the whole sheet: elements are placed from their own
        // coupon's corner.
        const QRectF hoja(0, 0, ancho_, alto_);
        int numero = 1;
        for (const auto& v : lista) elementos_.push_back(LeoElemento(v, numero++, fuente, hoja));
        // The margin is demanded just when coupons share a sheet; with one per page, elements may
        // reach the edge.
        if (porHoja_ > 1)
            for (const auto& e : elementos_) ExijoMargenHoja(e);
    } catch (const FallaPlantilla& falla) {
        throw ErrorTpx("La plantilla " + nombre + " no es válida: " + falla.Causa + ".");
    }
}

}  // namespace tpx
