#pragma once
// The coupon template: the page and the elements drawn on it, all in millimetres.
#include <QLineF>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/FirmaArchivo.h"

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
    int Numero = 0;              // its place in the template's list, from 1 (for messages)
    QRectF Caja;                 // texto, caja, code128, imagen
    QLineF Linea;                // linea
    double Grosor = 0.3;         // linea, caja: stroke width
    bool Cortada = false;        // linea: dashed, a cut line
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

// The bounds a template must keep so that every coupon it draws can be read and scanned.
// Each one is explained in docs/plantilla.md.
namespace LimitesPlantilla {
inline constexpr double PaginaMinimaMm = 50;
inline constexpr double AnchoPaginaMaximoMm = 297;  // A3 upright
inline constexpr double AltoPaginaMaximoMm = 420;
inline constexpr double GrosorMinimoMm = 0.05;      // thinner strokes vanish on paper
inline constexpr double GrosorMaximoMm = 2;
// A dashed (cut) line: dashes and gaps of these lengths, whatever its width.
inline constexpr double TrazoCortadoMm = 3;
inline constexpr double HuecoCortadoMm = 2;
// On a sheet of several coupons nothing is drawn closer to the paper's edge than this: office
// printers leave that strip blank. (A cut line on the sheet's edge is not drawn at all.)
inline constexpr double MargenHojaMm = 5;
inline constexpr double PuntosMinimos = 4;
inline constexpr double PuntosMaximos = 72;
// Code 128: narrower bars fail the bank's readers; the payment line (45 or 46 digits, code
// set C) is 288 modules of bars plus 10 of quiet zone on each side.
inline constexpr double ModuloCode128MinimoMm = 0.25;
inline constexpr double ModuloCode128MaximoMm = 1.0;
inline constexpr int ModulosCode128 = 308;
inline constexpr double AltoBarrasMinimoMm = 6.35;
// PDF417: the coupon's symbol has 6 data columns, 171 modules wide, and up to 22 rows of
// 3 modules; with its quiet zones of 2 modules, 175 x 70 modules. Its picture has 3 pixels a
// module and is drawn at whole dots a pixel, so at a 300 dpi printer a module is at least
// 3 dots, 0.254 mm (10 mils), the narrowest module ordinary scanners read reliably.
inline constexpr double ModuloPdf417MinimoMm = 0.254;
inline constexpr int ModulosPdf417Ancho = 175;
inline constexpr int ModulosPdf417Alto = 70;
inline constexpr double AnchoPdf417MinimoMm = ModulosPdf417Ancho * ModuloPdf417MinimoMm;  // 44.45
inline constexpr double AltoPdf417MinimoMm = ModulosPdf417Alto * ModuloPdf417MinimoMm;    // 17.78
// A real template has about a hundred elements in some 15 KB.
inline constexpr std::int64_t BytesMaximos = 1 << 20;
inline constexpr int ElementosMaximos = 1000;
// No message quotes more of the template's (or the data's) text than this.
inline constexpr int CitaMaxima = 60;
}  // namespace LimitesPlantilla

// The sizes at which the drawer found a template's texts to fit their boxes, each under the
// whole of what decides it (device, transform, font, box, alignment, text): a text that is the
// same on every page (a label, the law, the copy) is measured once per template, not once per
// page. Shared by the threads that draw with the template.
class TamaniosTexto {
public:
    std::optional<double> Busco(const std::string& clave) const;
    // Beyond Maximo entries nothing more is kept: the texts seen first, those of every page, stay.
    void Guardo(const std::string& clave, double puntos);
    static constexpr std::size_t Maximo = 4096;

private:
    mutable std::mutex cerrojo_;
    std::unordered_map<std::string, double> puntos_;
};

class PlantillaInforme {
public:
    // Loads and checks the template; a missing or faulty file fails with ErrorTpx naming the
    // file, the element (number and kind) and the key at fault, quoting at most
    // LimitesPlantilla::CitaMaxima characters of its text.
    explicit PlantillaInforme(const std::filesystem::path& archivo);

    // The coupon's page: every element lies inside it.
    double AnchoMm() const { return ancho_; }
    double AltoMm() const { return alto_; }
    // Coupons to a printed sheet, one under the other (1 unless the template says "porHoja");
    // the sheet is AnchoMm() wide and AltoHojaMm() tall.
    int PorHoja() const { return porHoja_; }
    double AltoHojaMm() const { return alto_ * porHoja_; }
    const std::vector<ElementoInforme>& Elementos() const { return elementos_; }
    const std::filesystem::path& Archivo() const { return archivo_; }
    // The signature of the file as it was read (fstat of the open file, the same before and
    // after reading it).
    const FirmaArchivo& Firma() const { return firma_; }
    // SHA-256 of the bytes read, in hex: what a verdict about this template is kept under.
    // Empty for a template made with ConElementos, which no file holds.
    const std::string& Huella() const { return huella_; }

    // The same page with only these elements (the template check draws elements alone).
    PlantillaInforme ConElementos(std::vector<ElementoInforme> elementos) const;

    // The drawer's measurements of this template's texts (copies of the template share them).
    TamaniosTexto& Tamanios() const { return *tamanios_; }

private:
    PlantillaInforme() = default;
    void ExijoMargenHoja(const ElementoInforme& e) const;
    std::filesystem::path archivo_;
    FirmaArchivo firma_;
    std::string huella_;
    double ancho_ = 210;
    double alto_ = 297;
    int porHoja_ = 1;
    std::vector<ElementoInforme> elementos_;
    std::shared_ptr<TamaniosTexto> tamanios_ = std::make_shared<TamaniosTexto>();
};

// "texto", "linea", "caja", "code128" or "imagen".
const char* NombreClase(ElementoInforme::Clase clase);

// "elemento 12 (texto)".
std::string NombreElemento(const ElementoInforme& e);

// A UTF-8 text for a message: at most LimitesPlantilla::CitaMaxima characters (then "…"),
// control characters shown as "?".
std::string Cita(std::string_view utf8);

// The formulas the coupon template may name, and the 26 columns of the coupon row.
const std::vector<std::string>& FormulasCupon();
const std::vector<std::string>& CamposCupon();

}  // namespace tpx
