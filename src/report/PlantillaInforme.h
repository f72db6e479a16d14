#pragma once
// The coupon template: the page and the elements drawn on it, all in millimetres.
#include <QLineF>
#include <QRectF>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tpx {

// A piece of a text element: literal text, a report formula ({f:NAME}) or a data field ({c:FIELD}).
struct PiezaTexto {
    enum class Clase { Literal, Formula, Campo };
    Clase Tipo = Clase::Literal;
    std::string Texto;  // the literal, or the formula's or field's name as the report knows it
};

struct ElementoInforme {
    enum class Clase { Texto, Linea, Caja, Code128, Imagen };
    Clase Tipo = Clase::Texto;
    QRectF Caja;                 // texto, caja, code128, imagen
    QLineF Linea;                // linea
    double Grosor = 0.3;         // linea, caja: stroke width
    std::optional<double> Gris;  // caja: fill grey level, 0 black to 1 white
    // texto
    std::vector<PiezaTexto> Piezas;
    QString Familia;
    double Puntos = 9;
    bool Negrita = false;
    int Alineacion = 0;  // Qt::Alignment flags, across and down
    bool Ajuste = false;  // word wrap within the box
    // code128 and imagen: the data field they draw
    std::string Campo;
    double Modulo = 0.33;        // code128: module width in mm
    bool Digitos = true;         // code128: the payment line digits beneath
    double PuntosDigitos = 8;
};

class PlantillaInforme {
public:
    // Loads and checks the template; a missing or faulty file fails with ErrorTpx naming it.
    explicit PlantillaInforme(const std::filesystem::path& archivo);

    double AnchoMm() const { return ancho_; }
    double AltoMm() const { return alto_; }
    const std::vector<ElementoInforme>& Elementos() const { return elementos_; }
    const std::filesystem::path& Archivo() const { return archivo_; }

private:
    std::filesystem::path archivo_;
    double ancho_ = 210;
    double alto_ = 297;
    std::vector<ElementoInforme> elementos_;
};

// The formulas the coupon template may name, and the 26 columns of the coupon row.
const std::vector<std::string>& FormulasCupon();
const std::vector<std::string>& CamposCupon();

}  // namespace tpx
