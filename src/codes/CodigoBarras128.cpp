#include "codes/CodigoBarras128.h"

#include <array>

#include "common/Error.h"
#include "common/Formato.h"

namespace tpx {
namespace {

constexpr int CodigoInicioC = 125;  // "}" start character, code set C
constexpr int CodigoParada = 126;   // "~" stop character

// The font's character code of a data or check value (0 to 102).
constexpr int CaracterDe(int valor) { return valor + ValorCaracter128(static_cast<std::int16_t>(valor)); }

// The inverse of the font: the symbol value of each character code, -1 for a code that is no
// character of the font (start A and B have none).
constexpr std::array<std::int8_t, 256> ValorDeCodigo = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    for (int v = 0; v <= 102; ++v) t[static_cast<std::size_t>(CaracterDe(v))] = static_cast<std::int8_t>(v);
    t[CodigoInicioC] = Code128InicioC;
    t[CodigoParada] = Code128Parada;
    return t;
}();

int ValorDeCaracter(char32_t c) { return c < ValorDeCodigo.size() ? ValorDeCodigo[c] : -1; }

// Appends the character with the given code (0 to 255) as UTF-8.
void AgregoCaracter(std::string& texto, int codigo) {
    if (codigo < 0x80) {
        texto += static_cast<char>(codigo);
    } else {
        texto += static_cast<char>(0xC0 | (codigo >> 6));
        texto += static_cast<char>(0x80 | (codigo & 0x3F));
    }
}

// Code points of a UTF-8 text; each invalid or cut sequence reads as U+FFFD, which no font
// character is, so the text is refused naming it.
std::vector<char32_t> CaracteresUtf8(std::string_view texto) {
    constexpr char32_t Reemplazo = 0xFFFD;
    std::vector<char32_t> r;
    for (std::size_t i = 0; i < texto.size();) {
        const auto b = static_cast<unsigned char>(texto[i]);
        int siguen = 0;
        char32_t c = 0, minimo = 0;
        if (b < 0x80) {
            r.push_back(b);
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            siguen = 1, c = b & 0x1F, minimo = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            siguen = 2, c = b & 0x0F, minimo = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            siguen = 3, c = b & 0x07, minimo = 0x10000;
        } else {
            r.push_back(Reemplazo);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        for (; j < texto.size() && j <= i + static_cast<std::size_t>(siguen); ++j) {
            const auto cont = static_cast<unsigned char>(texto[j]);
            if ((cont & 0xC0) != 0x80) break;
            c = (c << 6) | (cont & 0x3F);
        }
        const bool completo = j == i + 1 + static_cast<std::size_t>(siguen);
        const bool valido = completo && c >= minimo && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        r.push_back(valido ? c : Reemplazo);
        i = j;
    }
    return r;
}

}  // namespace

std::string CodigoBarras128(std::string_view texto) {
    std::string cifras(texto);
    if (cifras.size() % 2 != 0) cifras += '0';
    if (cifras.empty()) return {};
    for (char c : cifras)
        if (c < '0' || c > '9') return {};  // not a number (a minus sign, for instance)

    std::string resultado;
    AgregoCaracter(resultado, CodigoInicioC);
    std::int32_t suma = Code128InicioC;
    const std::size_t pares = cifras.size() / 2;
    for (std::size_t i = 1; i <= pares; ++i) {
        const int v = (cifras[2 * i - 2] - '0') * 10 + (cifras[2 * i - 1] - '0');
        suma += static_cast<std::int32_t>(i) * v;
        AgregoCaracter(resultado, CaracterDe(v));
    }
    const int control = suma % 103;
    AgregoCaracter(resultado, CaracterDe(control));
    AgregoCaracter(resultado, CodigoParada);
    return resultado;
}

std::vector<int> ValoresCode128(const Valor& textoFuente) {
    if (textoFuente.EsNulo()) return {};
    std::vector<char32_t> caracteres;
    if (textoFuente.EsBytes()) {
        for (auto b : textoFuente.ABytes()) caracteres.push_back(b);  // single-byte font codes
    } else {
        caracteres = CaracteresUtf8(textoFuente.ATexto());
        // A byte order mark in front marks the encoding, it is no character of the text.
        if (!caracteres.empty() && caracteres.front() == 0xFEFF) caracteres.erase(caracteres.begin());
    }
    if (caracteres.empty()) return {};

    std::vector<int> valores;
    for (std::size_t i = 0; i < caracteres.size(); ++i) {
        const int v = ValorDeCaracter(caracteres[i]);
        if (v < 0)
            throw ErrorTpx("El código de barras del cupón tiene un carácter que la fuente Code 128 no "
                           "admite (código " + std::to_string(static_cast<unsigned>(caracteres[i])) +
                           ", posición " + std::to_string(i + 1) + ").");
        valores.push_back(v);
    }
    const std::size_t n = valores.size();
    if (n < 3 || valores.front() != Code128InicioC || valores.back() != Code128Parada)
        throw ErrorTpx("El código de barras del cupón debe empezar con \"}\" y terminar con \"~\".");
    long suma = Code128InicioC;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const bool esControl = i + 2 == n;
        if (valores[i] > (esControl ? 102 : 99))
            throw ErrorTpx("El código de barras del cupón tiene un carácter fuera del juego C en la "
                           "posición " + std::to_string(i + 1) + ".");
        if (!esControl) suma += static_cast<long>(i) * valores[i];
    }
    if (valores[n - 2] != suma % 103)
        throw ErrorTpx("El dígito de control del código de barras del cupón no corresponde a sus "
                       "dígitos.");
    return valores;
}

std::string DigitosCode128(const std::vector<int>& valores) {
    std::string digitos;
    for (std::size_t i = 1; i + 2 < valores.size(); ++i) {
        digitos += static_cast<char>('0' + valores[i] / 10);
        digitos += static_cast<char>('0' + valores[i] % 10);
    }
    return digitos;
}

std::string LineaPago(const std::string& cuitDigitos, Fecha vencimiento, std::int64_t cuota, Moneda totalPagar,
                      std::int64_t presentacion) {
    return "404" + cuitDigitos + Formato(static_cast<std::int64_t>(vencimiento.Anio), "0000") +
           Formato(cuota, "00") + Formato(totalPagar.CentavosEnteros(), "00000000000") +
           Formato(vencimiento, "yyyymmdd") + Formato(presentacion, "000000");
}

}  // namespace tpx
