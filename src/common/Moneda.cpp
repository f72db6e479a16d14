/*
 * Does currency arithmetic on whole ten-thousandths, with ties rounded to even. Sums and products
 * are formed in 128 bits and pass one range check before they are stored in 64. Doubles come in
 * through EscaladoEntero, which rounds on their exact binary value by using the product together
 * with its rounding error.
 */
#include "common/Moneda.h"

#include <cmath>
#include <limits>

#include "common/Error.h"

namespace tpx {
namespace {

// Exact powers indexed by the number of decimals; the index is not checked, so callers must keep
// it within 0 to 8.
constexpr double Potencias[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

// Rounds p + e (p the rounded product, e its exact error) to a whole number, ties to even.
double RedondeoParExacto(double p, double e) {
    double piso = std::floor(p);
    double mitad = (p - piso) - 0.5;  // exact while |p| < 2^52
    // The error decides only when p looks like an exact tie. 2.675 is stored slightly below its
    // decimal value, yet times 100 gives p = 267.5; e is negative, so the result is 267, not 268.
    int signo = mitad > 0 ? 1 : mitad < 0 ? -1 : (e > 0 ? 1 : e < 0 ? -1 : 0);
    if (signo > 0) return piso + 1;
    if (signo < 0) {
        // p + e may lie just below piso when p is whole and e negative: it still rounds to piso.
        return piso;
    }
    return std::fmod(piso, 2.0) == 0 ? piso : piso + 1;
}

std::int64_t ADiezmilesimosComprobado(__int128 v) {
    if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min())
        throw ErrorDesbordamiento("Desbordamiento: el importe excede el rango de la moneda.");
    return static_cast<std::int64_t>(v);
}

// a / b rounded to the nearest whole number, ties to even (b > 0).
__int128 DivisionPar(__int128 a, __int128 b) {
    __int128 q = a / b, r = a % b;
    // Division truncates toward zero; this moves it to the floor. -25 / 10 goes from -2 remainder
    // -5 to -3 remainder 5, a tie on an odd quotient, so -2.
    if (r < 0) { q -= 1; r += b; }
    __int128 doble = 2 * r;
    if (doble > b || (doble == b && (q % 2 != 0))) q += 1;
    return q;
}

}  // namespace

std::int64_t EscaladoEntero(double x, int decimales) {
    if (!std::isfinite(x)) throw ErrorDesbordamiento("Desbordamiento: valor numérico no válido.");
    double f = Potencias[decimales];
    double p = x * f;
    // fma rounds once, so it recovers what the product lost.
    double e = std::fma(x, f, -p);
    double r = RedondeoParExacto(p, e);
    // The upper bound is 2^63 itself and is excluded, since converting it to 64 bits would be
    // undefined. The negated form also rejects NaN.
    if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
        throw ErrorDesbordamiento("Desbordamiento: el importe excede el rango de la moneda.");
    return static_cast<std::int64_t>(r);
}

double RedondeoDoble(double x, int decimales) {
    if (!std::isfinite(x)) return x;
    double f = Potencias[decimales];
    double p = x * f;
    if (std::fabs(p) >= 4.5e15) return x;  // already whole at this scale
    double e = std::fma(x, f, -p);
    return RedondeoParExacto(p, e) / f;
}

Moneda Moneda::DesdeDouble(double d) { return DesdeDiezmilesimos(EscaladoEntero(d, 4)); }

Moneda Moneda::DesdeEntero(std::int64_t pesos) {
    return DesdeDiezmilesimos(ADiezmilesimosComprobado(static_cast<__int128>(pesos) * Escala));
}

// Counts beyond 2^53 may not fit a double exactly and come out as the nearest one.
double Moneda::ADouble() const { return static_cast<double>(valor_) / Escala; }

Moneda Moneda::operator+(Moneda o) const {
    return DesdeDiezmilesimos(ADiezmilesimosComprobado(static_cast<__int128>(valor_) + o.valor_));
}

Moneda Moneda::operator-(Moneda o) const {
    return DesdeDiezmilesimos(ADiezmilesimosComprobado(static_cast<__int128>(valor_) - o.valor_));
}

Moneda Moneda::operator*(Moneda o) const {
    __int128 producto = static_cast<__int128>(valor_) * o.valor_;
    // The product carries the scale twice: 1.5 times 2.5 is 375000000, divided back to 37500.
    return DesdeDiezmilesimos(ADiezmilesimosComprobado(DivisionPar(producto, Escala)));
}

Moneda Moneda::Por(std::int64_t factor) const {
    return DesdeDiezmilesimos(ADiezmilesimosComprobado(static_cast<__int128>(valor_) * factor));
}

std::int64_t Moneda::CentavosEnteros() const {
    // 12.345 is 123450, which gives 1234.5 cents and rounds to 1234.
    return static_cast<std::int64_t>(DivisionPar(static_cast<__int128>(valor_) * 100, Escala));
}

std::string Moneda::Texto() const {
    std::int64_t v = valor_;
    bool negativo = v < 0;
    unsigned long long a = negativo ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    std::string dec = std::to_string(a % Escala);
    // Keeps the leading zeros of the decimals: a remainder of 5 prints as "0005".
    dec.insert(0, 4 - dec.size(), '0');
    return (negativo ? "-" : "") + std::to_string(a / Escala) + "." + dec;
}

}  // namespace tpx
