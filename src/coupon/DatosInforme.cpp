/*
 * Parses the text assignments held in the report's formula slots into a map of names and values,
 * and looks up slot numbers and row columns by name. Slots are read in index order, and the first
 * bad one throws, so a caller gets either the complete map or none. Nothing is kept between calls.
 */
#include "coupon/DatosInforme.h"

#include <cctype>

#include "common/Error.h"
#include "common/Nombres.h"

namespace tpx {

namespace {

bool CaracterNombre(char c) {
    // The cast keeps a negative char, such as an accented byte, out of isalnum, where it would be
    // undefined behaviour.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// One slot text: Name, "=", blanks, 'literal' ('' inside is one quote), at most one blank.
std::pair<std::string, std::string> LeoRanura(int indice, const std::string& texto) {
    auto falla = [&](const std::string& causa) {
        return ErrorTpx("La ranura de fórmula " + std::to_string(indice) + " no es válida (" +
                        texto + "): " + causa + ".");
    };
    std::size_t i = 0;
    while (i < texto.size() && CaracterNombre(texto[i])) ++i;
    if (i == 0) throw falla("falta el nombre de la fórmula");
    std::string nombre = texto.substr(0, i);
    if (i >= texto.size() || texto[i] != '=') throw falla("falta el signo igual tras el nombre");
    ++i;
    while (i < texto.size() && texto[i] == ' ') ++i;
    if (i >= texto.size() || texto[i] != '\'') throw falla("el valor no empieza con comilla simple");
    ++i;
    std::string valor;
    bool cerrado = false;
    while (i < texto.size()) {
        if (texto[i] == '\'') {
            // Looks ahead before closing: 'a''b' yields a'b, '' yields an empty value, and '''
            // fails as unclosed because its last two quotes form a pair.
            if (i + 1 < texto.size() && texto[i + 1] == '\'') {
                valor += '\'';
                i += 2;
                continue;
            }
            ++i;
            cerrado = true;
            break;
        }
        valor += texto[i++];
    }
    if (!cerrado) throw falla("falta la comilla que cierra el valor");
    if (i < texto.size() && texto[i] == ' ') ++i;
    // A second trailing blank already counts as extra text.
    if (i != texto.size()) throw falla("hay texto después del valor");
    return {nombre, valor};
}

}  // namespace

int NumeroRanura(std::string_view formula) {
    for (const auto& r : TablaRanuras)
        if (r.Formula == formula) return r.Numero;
    throw ErrorTpx("El informe no tiene la fórmula " + std::string(formula) + ".");
}

bool MismoNombre(std::string_view a, std::string_view b) {
    return IgualSinCaso(a, b);
}

std::map<std::string, std::string> LeoRanuras(
    const std::array<std::optional<std::string>, CantidadRanuras>& ranuras) {
    std::map<std::string, std::string> formulas;
    for (int i = 0; i < CantidadRanuras; ++i) {
        if (!ranuras[i]) continue;
        auto [nombre, valor] = LeoRanura(i, *ranuras[i]);
        // The map's own keys are case-sensitive, so f1 and F1 would both fit; this scan rejects
        // them.
        for (const auto& [otro, _] : formulas)
            if (MismoNombre(otro, nombre))
                throw ErrorTpx("La ranura de fórmula " + std::to_string(i) + " repite la fórmula " +
                               nombre + ", ya escrita en otra ranura.");
        formulas.emplace(std::move(nombre), std::move(valor));
    }
    return formulas;
}

const Valor* BuscoCampo(const DatosInforme& datos, std::string_view nombre) {
    // Binding by reference makes the returned pointer address the row's own element, valid only
    // while Fila is neither changed nor destroyed.
    for (const auto& [campo, valor] : datos.Fila)
        if (MismoNombre(campo, nombre)) return &valor;
    return nullptr;
}

}  // namespace tpx
