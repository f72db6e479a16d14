/*
 * Decodes barcode font text into Code 128 symbol values and turns those into readable digits or
 * bar widths. ValoresCode128 does the checking: it returns an empty list when there is no barcode,
 * or start, digit pairs, check and stop in that order, and throws otherwise. DigitosCode128 and
 * AnchosCode128 rely on that order without checking it again.
 */
#include "report/Code128.h"

#include <QList>
#include <QString>
#include <array>

#include "common/Error.h"

namespace tpx {

namespace {

// Bar/space widths of the 107 Code 128 symbols; the stop has seven elements.
constexpr std::array<const char*, 107> Patrones = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};

// The barcode font's character for each value: 33..122, 161..170, 176..178, "}" and "~".
int ValorDeCaracter(char32_t c) {
    // The three ranges join without a gap: 33 to 122 give 0 to 89, 161 to 170 give 90 to 99, and
    // 176 to 178 give 100 to 102.
    if (c >= 33 && c <= 122) return static_cast<int>(c) - 33;
    if (c >= 161 && c <= 170) return static_cast<int>(c) - 71;
    if (c >= 176 && c <= 178) return static_cast<int>(c) - 76;
    if (c == 125) return Code128InicioC;
    if (c == 126) return Code128Parada;
    return -1;
}

std::string CodigoDe(char32_t c) { return std::to_string(static_cast<unsigned>(c)); }

}  // namespace

std::vector<int> ValoresCode128(const Valor& textoFuente) {
    if (textoFuente.EsNulo()) return {};
    std::vector<char32_t> caracteres;
    if (textoFuente.EsBytes()) {
        for (auto b : textoFuente.ABytes()) caracteres.push_back(b);  // single-byte font codes
    } else {
        // Text is decoded from UTF-8 first, because the font's characters from 161 up take two
        // bytes there.
        const std::string texto = textoFuente.ATexto();
        const QString q = QString::fromUtf8(texto.data(), static_cast<qsizetype>(texto.size()));
        for (char32_t c : q.toUcs4()) caracteres.push_back(c);
    }
    if (caracteres.empty()) return {};

    std::vector<int> valores;
    for (std::size_t i = 0; i < caracteres.size(); ++i) {
        const int v = ValorDeCaracter(caracteres[i]);
        if (v < 0)
            throw ErrorTpx("El código de barras del cupón tiene un carácter que la fuente Code 128 no "
                           "admite (código " + CodigoDe(caracteres[i]) + ", posición " +
                           std::to_string(i + 1) + ").");
        valores.push_back(v);
    }
    const std::size_t n = valores.size();
    // The minimum of three keeps the check value at n - 2 apart from the start symbol.
    if (n < 3 || valores.front() != Code128InicioC || valores.back() != Code128Parada)
        throw ErrorTpx("El código de barras del cupón debe empezar con \"}\" y terminar con \"~\".");
    // The start value seeds the sum and each pair is weighted by its position from 1. For pairs 12
    // and 34: 105 + 1*12 + 2*34 = 185, and 185 % 103 = 82 is the check value.
    long suma = Code128InicioC;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const bool esControl = i + 2 == n;
        // The check is a remainder of 103, so it may reach 102; a pair of digits stops at 99.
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
    // Skips start, check and stop. Adding to i, rather than subtracting from the unsigned size,
    // keeps an empty list from wrapping around. A value of 7 gives "07", so leading zeros survive.
    for (std::size_t i = 1; i + 2 < valores.size(); ++i) {
        digitos += static_cast<char>('0' + valores[i] / 10);
        digitos += static_cast<char>('0' + valores[i] % 10);
    }
    return digitos;
}

std::vector<int> AnchosCode128(const std::vector<int>& valores) {
    std::vector<int> anchos;
    // Six widths per symbol, an even number, make every symbol begin with a bar, so the caller can
    // simply alternate bar and space over the flat list; the stop's seventh width is the closing
    // bar.
    for (int v : valores)
        for (const char* p = Patrones.at(static_cast<std::size_t>(v)); *p; ++p) anchos.push_back(*p - '0');
    return anchos;
}

}  // namespace tpx
