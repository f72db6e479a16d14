#include "codes/ImporteEnLetras.h"

#include "common/Error.h"
#include "common/Formato.h"

namespace tpx {
namespace {

// Word tables indexed by the digit 1 to 9 (index 0 unused).
constexpr const char* PalabrasCentenas[10] = {"",           "ciento",      "doscientos", "trescientos",
                                             "cuatrocientos", "quinientos", "seiscientos", "setecientos",
                                             "ochocientos", "novecientos"};
constexpr const char* PalabrasDecenas[10] = {"",        "diez",    "veinte",  "treinta", "cuarenta",
                                            "cincuenta", "sesenta", "setenta", "ochenta", "noventa"};
constexpr const char* PalabrasUnidades[10] = {"",      "un",   "dos",   "tres",  "cuatro",
                                             "cinco", "seis", "siete", "ocho",  "nueve"};
constexpr const char* PalabrasDiezMas[10] = {"",        "once",      "doce",       "trece",     "catorce",
                                            "quince",  "dieciseis", "diecisiete", "dieciocho", "diecinueve"};

int Cifra(char c) { return c - '0'; }

}  // namespace

std::string Centenas(int c, int d, int u) {
    if (c == 0) return {};
    if (c == 1 && d == 0 && u == 0) return "cien ";
    return std::string(PalabrasCentenas[c]) + " ";
}

std::string Decenas(int d, int u) {
    if (d == 0) return {};
    if (d == 1) return u == 0 ? "diez " : "";
    if (d == 2) return u == 0 ? "veinte " : "veinti";  // "veinti" joins the unit word: veintidos
    return std::string(PalabrasDecenas[d]) + (u != 0 ? " y " : " ");
}

std::string Unidades(int d, int u) {
    if (u == 0) return {};
    if (d == 1) return std::string(PalabrasDiezMas[u]) + " ";
    return std::string(PalabrasUnidades[u]) + " ";
}

std::string Sufijo(const GruposImporte& grupos, int indice) {
    switch (indice) {
    case 2:
        return grupos[2] != "000" ? "mil " : "";
    case 3:
        // A non-zero thousands-of-millions group also takes "millones": dos mil millones.
        if (grupos[3] != "000" || grupos[4] != "000")
            return (grupos[3] == "001" && grupos[4] == "000") ? "millon " : "millones ";
        return {};
    case 4:
        return grupos[4] != "000" ? "mil " : "";
    default:
        return {};
    }
}

std::string ImporteEnLetras(Moneda importe) {
    const std::string trabajo = Formato(importe, "000000000000.00");
    // Twelve integer digits and no sign: anything else would put a foreign character in a group.
    if (trabajo.size() != 15 || trabajo[0] == '-')
        throw ErrorTpx("Importe fuera del rango que se puede escribir en letras: " + importe.Texto());
    GruposImporte grupos;
    for (int k = 1; k <= 4; ++k) grupos[5 - k] = trabajo.substr(3 * k - 3, 3);
    const std::string centavos = trabajo.substr(trabajo.size() - 2);

    // The integer part is judged on the working text, already rounded to cents, so that an
    // amount such as 0.9999 reads as one peso rather than as zero pesos and zero cents.
    const bool enteroCero = grupos[1] == "000" && grupos[2] == "000" && grupos[3] == "000" && grupos[4] == "000";

    std::string resultado = "pesos ";
    if (!enteroCero) {
        for (int indice = 4; indice >= 1; --indice) {
            const std::string& g = grupos[indice];
            const int c = Cifra(g[0]), d = Cifra(g[1]), u = Cifra(g[2]);
            resultado += Centenas(c, d, u);
            resultado += Decenas(d, u);
            resultado += Unidades(d, u);
            resultado += Sufijo(grupos, indice);
        }
    } else {
        resultado = "cero ";
    }
    resultado += "con ";
    if (centavos != "00") {
        const int d = Cifra(centavos[0]), u = Cifra(centavos[1]);
        resultado += Decenas(d, u);
        resultado += Unidades(d, u);
    } else {
        resultado += "cero ";
    }
    resultado += "centavo";
    if (centavos != "01") resultado += "s";
    resultado += ".";
    return resultado;
}

}  // namespace tpx
