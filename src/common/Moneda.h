#pragma once
#include <compare>
#include <cstdint>
#include <string>

namespace tpx {

// Rounds the exact binary value of x to n decimals (0..8), halves to the even neighbour.
double RedondeoDoble(double x, int decimales);

// x scaled by 10^decimales and rounded to a whole number, halves to even, judged on the
// exact binary value of x. Fails with ErrorDesbordamiento outside the 64-bit range or for NaN.
std::int64_t EscaladoEntero(double x, int decimales);

// The currency amount: a signed 64-bit count of ten-thousandths. Arithmetic that leaves the
// range fails with ErrorDesbordamiento; it never wraps.
class Moneda {
public:
    static constexpr std::int64_t Escala = 10000;

    constexpr Moneda() = default;
    static constexpr Moneda DesdeDiezmilesimos(std::int64_t v) { Moneda m; m.valor_ = v; return m; }
    static Moneda DesdeDouble(double d);          // nearest ten-thousandth, ties to even
    static Moneda DesdeEntero(std::int64_t pesos); // checked

    constexpr std::int64_t Diezmilesimos() const { return valor_; }
    double ADouble() const;

    Moneda operator+(Moneda o) const;
    Moneda operator-(Moneda o) const;
    Moneda& operator+=(Moneda o) { return *this = *this + o; }
    Moneda& operator-=(Moneda o) { return *this = *this - o; }
    // Currency times currency, rounded back to four decimals (ties to even), checked.
    Moneda operator*(Moneda o) const;
    Moneda Por(std::int64_t factor) const;  // exact, checked

    // The amount times 100 in currency arithmetic, rounded to a whole number (ties to even):
    // the whole cents of the payment codes.
    std::int64_t CentavosEnteros() const;

    // Plain decimal text with four decimals ("-12.3400"), for messages and JSON.
    std::string Texto() const;

    constexpr auto operator<=>(const Moneda&) const = default;

private:
    std::int64_t valor_ = 0;
};

}  // namespace tpx
