#include "codes/CodigoBarras128.h"

#include "common/Error.h"
#include "common/Formato.h"

namespace tpx {
namespace {

constexpr int CodigoInicioC = 125;  // "}" start character, code set C
constexpr int CodigoParada = 126;   // "~" stop character
constexpr int ValorInicioC = 105;
constexpr int ValorParada = 106;

// Appends the character with the given code (0 to 255) as UTF-8.
void AgregoCaracter(std::string& texto, int codigo) {
    if (codigo < 0x80) {
        texto += static_cast<char>(codigo);
    } else {
        texto += static_cast<char>(0xC0 | (codigo >> 6));
        texto += static_cast<char>(0x80 | (codigo & 0x3F));
    }
}

}  // namespace

std::uint8_t ValorCaracter128(std::int16_t valor) {
    if (valor <= 89) return 33;
    if (valor <= 99) return 71;
    return 76;
}

std::string CodigoBarras128(std::string_view texto) {
    std::string cifras(texto);
    if (cifras.size() % 2 != 0) cifras += '0';
    if (cifras.empty()) return {};
    for (char c : cifras)
        if (c < '0' || c > '9') return {};  // not a number (a minus sign, for instance)

    std::string resultado;
    AgregoCaracter(resultado, CodigoInicioC);
    std::int32_t suma = ValorInicioC;
    const std::size_t pares = cifras.size() / 2;
    for (std::size_t i = 1; i <= pares; ++i) {
        const int v = (cifras[2 * i - 2] - '0') * 10 + (cifras[2 * i - 1] - '0');
        suma += static_cast<std::int32_t>(i) * v;
        AgregoCaracter(resultado, v + ValorCaracter128(static_cast<std::int16_t>(v)));
    }
    const int control = suma % 103;
    AgregoCaracter(resultado, control + ValorCaracter128(static_cast<std::int16_t>(control)));
    AgregoCaracter(resultado, CodigoParada);
    return resultado;
}

std::vector<int> ValoresCode128(std::string_view textoFuente) {
    std::vector<int> valores;
    for (std::size_t i = 0; i < textoFuente.size();) {
        const auto b = static_cast<unsigned char>(textoFuente[i]);
        int codigo = -1;
        if (b < 0x80) {
            codigo = b;
            i += 1;
        } else if ((b == 0xC2 || b == 0xC3) && i + 1 < textoFuente.size() &&
                   (static_cast<unsigned char>(textoFuente[i + 1]) & 0xC0) == 0x80) {
            codigo = ((b & 0x1F) << 6) | (static_cast<unsigned char>(textoFuente[i + 1]) & 0x3F);
            i += 2;
        }
        int valor = -1;
        if (codigo == CodigoInicioC) valor = ValorInicioC;
        else if (codigo == CodigoParada) valor = ValorParada;
        else if (codigo >= 33 && codigo <= 122) valor = codigo - 33;
        else if (codigo >= 161 && codigo <= 170) valor = codigo - 71;
        else if (codigo >= 176 && codigo <= 178) valor = codigo - 76;
        if (valor < 0)
            throw ErrorTpx("El texto de la barra de pago tiene un carácter ajeno al Code 128 (posición " +
                           std::to_string(valores.size() + 1) + ").");
        valores.push_back(valor);
    }
    return valores;
}

std::string LineaPago(const std::string& cuitDigitos, Fecha vencimiento, std::int64_t cuota, Moneda totalPagar,
                      std::int64_t presentacion) {
    return "404" + cuitDigitos + Formato(static_cast<std::int64_t>(vencimiento.Anio), "0000") +
           Formato(cuota, "00") + Formato(totalPagar.CentavosEnteros(), "00000000000") +
           Formato(vencimiento, "yyyymmdd") + Formato(presentacion, "000000");
}

}  // namespace tpx
