#include "report/PlantillaInforme.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <set>

#include "common/Error.h"
#include "report/DatosInforme.h"

namespace tpx {

const std::vector<std::string>& FormulasCupon() {
    static const std::vector<std::string> nombres = {
        "Ley", "fCuit", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "fRes",
        "fPago", "fVencim", "fInt", "fAst", "fTotPagar", "fImpLet", "fDomicilio", "fMsg",
        "fCopia", "fNom", "fPres", "fCuota"};
    return nombres;
}

const std::vector<std::string>& CamposCupon() {
    static const std::vector<std::string> nombres = {
        "nPresen", "nCuit", "nCtaCte", "cApyNom", "cNomCalle", "nNroDom", "cPisoDom",
        "cDeptoDom", "cBarrioDom", "nCodLoc", "cNomLoc", "cNomProv", "nCodPost", "nCuota",
        "fVencim", "nInteres", "c1", "mancha", "c3", "c4", "c5", "c6", "c7", "c8",
        "nDeudTotal", "nImpCtaSin"};
    return nombres;
}

namespace {

// A fault found while reading the template; the loader adds the file's name.
struct FallaPlantilla {
    std::string Causa;
};

std::string Texto(const QString& q) { return q.toStdString(); }

std::optional<std::string> NombreConocido(const std::vector<std::string>& lista, std::string_view nombre) {
    for (const auto& n : lista)
        if (MismoNombre(n, nombre)) return n;
    return std::nullopt;
}

class LectorElemento {
public:
    LectorElemento(const QJsonObject& obj, int numero) : obj_(obj), numero_(numero) {}

    [[noreturn]] void Falla(const std::string& causa) const {
        throw FallaPlantilla{"el elemento " + std::to_string(numero_) + " " + causa};
    }

    double Numero(const char* clave, std::optional<double> omision = std::nullopt) {
        usadas_.insert(clave);
        const auto v = obj_.value(clave);
        if (v.isUndefined()) {
            if (omision) return *omision;
            Falla(std::string("no tiene \"") + clave + "\"");
        }
        if (!v.isDouble()) Falla(std::string("tiene \"") + clave + "\" que no es un número");
        return v.toDouble();
    }

    bool Logico(const char* clave, bool omision) {
        usadas_.insert(clave);
        const auto v = obj_.value(clave);
        if (v.isUndefined()) return omision;
        if (!v.isBool()) Falla(std::string("tiene \"") + clave + "\" que no es true ni false");
        return v.toBool();
    }

    std::optional<QString> Cadena(const char* clave) {
        usadas_.insert(clave);
        const auto v = obj_.value(clave);
        if (v.isUndefined()) return std::nullopt;
        if (!v.isString()) Falla(std::string("tiene \"") + clave + "\" que no es un texto");
        return v.toString();
    }

    QRectF Rectangulo() {
        const double x = Numero("x"), y = Numero("y"), ancho = Numero("ancho"), alto = Numero("alto");
        if (ancho <= 0 || alto <= 0) Falla("tiene un ancho o un alto que no es positivo");
        return QRectF(x, y, ancho, alto);
    }

    // Keys the kind does not know are typos: better an error than a silent default.
    void SinClavesDeMas() const {
        for (const auto& clave : obj_.keys())
            if (!usadas_.count(Texto(clave)) && clave != "tipo" && clave != "nota")
                Falla("tiene la clave desconocida \"" + Texto(clave) + "\"");
    }

    int NumeroElemento() const { return numero_; }

private:
    const QJsonObject& obj_;
    int numero_;
    std::set<std::string> usadas_;
};

std::vector<PiezaTexto> LeoPiezas(const QString& texto, LectorElemento& lector) {
    std::vector<PiezaTexto> piezas;
    QString literal;
    auto cierroLiteral = [&] {
        if (!literal.isEmpty()) piezas.push_back({PiezaTexto::Clase::Literal, Texto(literal)});
        literal.clear();
    };
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar c = texto[i];
        if (c == '}') lector.Falla("tiene una \"}\" suelta en el texto");
        if (c != '{') {
            literal += c;
            continue;
        }
        const qsizetype fin = texto.indexOf('}', i);
        if (fin < 0) lector.Falla("tiene una \"{\" sin cerrar en el texto");
        const QString marca = texto.mid(i + 1, fin - i - 1);
        const std::string nombre = Texto(marca.mid(2));
        PiezaTexto pieza;
        if (marca.startsWith("f:")) {
            auto conocido = NombreConocido(FormulasCupon(), nombre);
            if (!conocido) lector.Falla("nombra la fórmula desconocida {" + Texto(marca) + "}");
            pieza = {PiezaTexto::Clase::Formula, *conocido};
        } else if (marca.startsWith("c:")) {
            auto conocido = NombreConocido(CamposCupon(), nombre);
            if (!conocido) lector.Falla("nombra el campo desconocido {" + Texto(marca) + "}");
            if (MismoNombre(*conocido, "mancha"))
                lector.Falla("pone en un texto el campo mancha, que es una imagen");
            pieza = {PiezaTexto::Clase::Campo, *conocido};
        } else {
            lector.Falla("tiene la marca desconocida {" + Texto(marca) + "} (se usan {f:FÓRMULA} y {c:CAMPO})");
        }
        cierroLiteral();
        piezas.push_back(std::move(pieza));
        i = fin;
    }
    cierroLiteral();
    return piezas;
}

int LeoAlineacion(LectorElemento& lector) {
    const auto a = lector.Cadena("alineacion").value_or("izquierda");
    if (a == "izquierda") return Qt::AlignLeft;
    if (a == "centro") return Qt::AlignHCenter;
    if (a == "derecha") return Qt::AlignRight;
    lector.Falla("tiene la alineación desconocida \"" + Texto(a) + "\" (izquierda, centro o derecha)");
}

// A wrapped text starts at the top of its box; a one-line text sits in its middle.
int LeoVertical(LectorElemento& lector, bool ajuste) {
    const auto v = lector.Cadena("vertical").value_or(ajuste ? "arriba" : "centro");
    if (v == "arriba") return Qt::AlignTop;
    if (v == "centro") return Qt::AlignVCenter;
    if (v == "abajo") return Qt::AlignBottom;
    lector.Falla("tiene la alineación vertical desconocida \"" + Texto(v) + "\" (arriba, centro o abajo)");
}

// Letters whose size alone is taller than their box can never show (and at such sizes the font
// engine measures and draws nothing).
void LetraQueCabe(LectorElemento& lector, double puntos, double altoMm) {
    if (puntos * 25.4 / 72 > altoMm)
        lector.Falla("tiene un tamaño de letra de " + std::to_string(std::lround(puntos)) +
                     " puntos que no cabe en el alto de su recuadro");
}

struct FuenteOmision {
    QString Familia = "DejaVu Sans";
    double Puntos = 9;
};

QString LeoFamilia(LectorElemento& lector, const QString& omision) {
    const QString familia = lector.Cadena("familia").value_or(omision);
    // A family the system lacks would be replaced without a word; say so instead.
    if (qGuiApp && !QFontDatabase::families().contains(familia, Qt::CaseInsensitive))
        lector.Falla("usa la fuente \"" + Texto(familia) + "\", que no está instalada");
    return familia;
}

ElementoInforme LeoElemento(const QJsonValue& valor, int numero, const FuenteOmision& fuente,
                            const QRectF& pagina) {
    if (!valor.isObject()) throw FallaPlantilla{"el elemento " + std::to_string(numero) + " no es un objeto"};
    const QJsonObject obj = valor.toObject();
    LectorElemento lector(obj, numero);
    const QString tipo = obj.value("tipo").toString();
    ElementoInforme e;
    if (tipo == "texto") {
        e.Tipo = ElementoInforme::Clase::Texto;
        e.Caja = lector.Rectangulo();
        const auto texto = lector.Cadena("texto");
        if (!texto) lector.Falla("no tiene \"texto\"");
        e.Piezas = LeoPiezas(*texto, lector);
        e.Familia = LeoFamilia(lector, fuente.Familia);
        e.Puntos = lector.Numero("puntos", fuente.Puntos);
        if (e.Puntos <= 0) lector.Falla("tiene un tamaño de letra que no es positivo");
        LetraQueCabe(lector, e.Puntos, e.Caja.height());
        e.Negrita = lector.Logico("negrita", false);
        e.Ajuste = lector.Logico("ajuste", false);
        e.Alineacion = LeoAlineacion(lector) | LeoVertical(lector, e.Ajuste);
    } else if (tipo == "linea") {
        e.Tipo = ElementoInforme::Clase::Linea;
        e.Linea = QLineF(lector.Numero("x1"), lector.Numero("y1"), lector.Numero("x2"), lector.Numero("y2"));
        e.Grosor = lector.Numero("grosor", 0.3);
        e.Caja = QRectF(e.Linea.p1(), e.Linea.p2()).normalized();
    } else if (tipo == "caja") {
        e.Tipo = ElementoInforme::Clase::Caja;
        e.Caja = lector.Rectangulo();
        e.Grosor = lector.Numero("grosor", 0.3);
        if (obj.contains("gris")) {
            e.Gris = lector.Numero("gris");
            if (*e.Gris < 0 || *e.Gris > 1) lector.Falla("tiene un \"gris\" fuera de 0 a 1");
        }
    } else if (tipo == "code128") {
        e.Tipo = ElementoInforme::Clase::Code128;
        e.Caja = lector.Rectangulo();
        e.Campo = Texto(lector.Cadena("campo").value_or("c1"));
        e.Modulo = lector.Numero("modulo", 0.33);
        // Narrower bars fail the bank's readers.
        if (e.Modulo < 0.25) lector.Falla("tiene un módulo menor que 0.25 mm");
        e.Digitos = lector.Logico("digitos", true);
        e.Familia = LeoFamilia(lector, fuente.Familia);
        e.PuntosDigitos = lector.Numero("puntos", 8);
        if (e.PuntosDigitos <= 0) lector.Falla("tiene un tamaño de letra que no es positivo");
        if (e.Digitos) LetraQueCabe(lector, e.PuntosDigitos, e.Caja.height() / 2);
    } else if (tipo == "imagen") {
        e.Tipo = ElementoInforme::Clase::Imagen;
        e.Caja = lector.Rectangulo();
        e.Campo = Texto(lector.Cadena("campo").value_or("mancha"));
    } else {
        lector.Falla("es de un tipo desconocido \"" + Texto(tipo) +
                     "\" (texto, linea, caja, code128 o imagen)");
    }
    if (e.Tipo == ElementoInforme::Clase::Code128 || e.Tipo == ElementoInforme::Clase::Imagen) {
        auto conocido = NombreConocido(CamposCupon(), e.Campo);
        if (!conocido) lector.Falla("nombra el campo desconocido \"" + e.Campo + "\"");
        e.Campo = *conocido;
    }
    lector.SinClavesDeMas();
    if (e.Grosor < 0) lector.Falla("tiene un grosor negativo");
    // A little slack for strokes drawn on the page's edge.
    const QRectF margen = pagina.adjusted(-0.01, -0.01, 0.01, 0.01);
    const bool dentro = e.Tipo == ElementoInforme::Clase::Linea
                            ? margen.contains(e.Linea.p1()) && margen.contains(e.Linea.p2())
                            : margen.contains(e.Caja);
    if (!dentro) lector.Falla("sale de la página");
    return e;
}

}  // namespace

PlantillaInforme::PlantillaInforme(const std::filesystem::path& archivo) : archivo_(archivo) {
    const std::string nombre = archivo.string();
    QFile f(QString::fromStdString(nombre));
    if (!f.exists()) throw ErrorTpx("No se encuentra la plantilla " + nombre + ".");
    if (!f.open(QIODevice::ReadOnly))
        throw ErrorTpx("No se puede leer la plantilla " + nombre + ": " + Texto(f.errorString()) + ".");
    try {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
        if (error.error != QJsonParseError::NoError)
            throw FallaPlantilla{"JSON mal formado en la posición " + std::to_string(error.offset) + " (" +
                                 Texto(error.errorString()) + ")"};
        if (!doc.isObject()) throw FallaPlantilla{"el documento no es un objeto JSON"};
        const QJsonObject raiz = doc.object();
        for (const auto& clave : raiz.keys())
            if (clave != "pagina" && clave != "fuente" && clave != "elementos" && clave != "nota")
                throw FallaPlantilla{"la clave \"" + Texto(clave) + "\" es desconocida"};

        const QJsonObject pagina = raiz.value("pagina").toObject();
        if (!pagina.value("ancho").isDouble() || !pagina.value("alto").isDouble())
            throw FallaPlantilla{"falta \"pagina\" con su \"ancho\" y su \"alto\" en milímetros"};
        ancho_ = pagina.value("ancho").toDouble();
        alto_ = pagina.value("alto").toDouble();
        if (ancho_ <= 0 || alto_ <= 0) throw FallaPlantilla{"la página no tiene medidas positivas"};

        FuenteOmision fuente;
        const QJsonObject f2 = raiz.value("fuente").toObject();
        if (f2.contains("familia")) fuente.Familia = f2.value("familia").toString();
        if (f2.contains("puntos")) fuente.Puntos = f2.value("puntos").toDouble();

        if (!raiz.value("elementos").isArray()) throw FallaPlantilla{"falta la lista \"elementos\""};
        const QJsonArray lista = raiz.value("elementos").toArray();
        const QRectF hoja(0, 0, ancho_, alto_);
        int numero = 1;
        for (const auto& v : lista) elementos_.push_back(LeoElemento(v, numero++, fuente, hoja));
    } catch (const FallaPlantilla& falla) {
        throw ErrorTpx("La plantilla " + nombre + " no es válida: " + falla.Causa + ".");
    }
}

}  // namespace tpx
