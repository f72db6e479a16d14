/*
 * Turns a field value into the C++ type a caller asks for, and checks, reads and writes calendar
 * dates. Each conversion looks at the alternative the variant holds and, when none fits, ends in
 * FallaConversion, which throws. AFecha also accepts text, by way of DesdeIso, which hands out a
 * date only after Valida agrees. ATexto has a form for every alternative, so it needs no field
 * name.
 */
#include "common/Valor.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "common/Error.h"
#include "common/Moneda.h"

namespace tpx {
namespace {

[[noreturn]] void FallaConversion(std::string_view campo, const char* tipo) {
    std::string nombre = campo.empty() ? std::string("el valor") : "el campo " + std::string(campo);
    throw ErrorTpx("No se puede leer " + nombre + " como " + tipo + ".");
}

std::string TextoDoble(double d) {
    // The bound keeps the cast well inside int64 and sends infinities to snprintf; NaN fails the
    // equality and goes there too. So 1500.0 gives "1500", and 0.1 + 0.2 gives "0.3" at 15
    // significant digits.
    if (d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<std::int64_t>(d));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    return buf;
}

}  // namespace

Fecha Fecha::Hoy() {
    std::time_t ahora = std::time(nullptr);
    std::tm local{};
    localtime_r(&ahora, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::optional<Fecha> Fecha::DesdeIso(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    auto num = [&](size_t a, size_t n) {
        int v = 0;
        for (size_t i = a; i < a + n; ++i) {
            // A non-digit makes the whole part -1, which Valida then refuses: "2024-0x-10" gets
            // Mes -1.
            if (t[i] < '0' || t[i] > '9') return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    Fecha f{num(0, 4), num(5, 2), num(8, 2)};
    if (!f.Valida()) return std::nullopt;
    return f;
}

bool Fecha::Valida() const {
    // Negative numbers must be stopped here, before the casts to unsigned; ok() then settles month
    // lengths and leap years, so 2023-02-29 fails and 2024-02-29 passes.
    if (Anio < 1 || Mes < 1 || Mes > 12 || Dia < 1) return false;
    auto ymd = std::chrono::year(Anio) / std::chrono::month(static_cast<unsigned>(Mes)) /
               std::chrono::day(static_cast<unsigned>(Dia));
    return ymd.ok();
}

std::string Fecha::Iso() const {
    // Every date of a file scan goes through here: the usual range is written digit by digit.
    if (Anio >= 0 && Anio <= 9999 && Mes >= 0 && Mes <= 99 && Dia >= 0 && Dia <= 99) {
        const char t[10] = {static_cast<char>('0' + Anio / 1000), static_cast<char>('0' + Anio / 100 % 10),
                            static_cast<char>('0' + Anio / 10 % 10), static_cast<char>('0' + Anio % 10), '-',
                            static_cast<char>('0' + Mes / 10), static_cast<char>('0' + Mes % 10), '-',
                            static_cast<char>('0' + Dia / 10), static_cast<char>('0' + Dia % 10)};
        // The array has no closing NUL, so its length must be passed.
        return std::string(t, sizeof t);
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", Anio, Mes, Dia);
    return buf;
}

double Valor::ADouble(std::string_view campo) const {
    if (auto* e = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*e);
    if (auto* d = std::get_if<double>(&v_)) return *d;
    FallaConversion(campo, "número");
}

std::int64_t Valor::AEntero(std::string_view campo) const {
    if (auto* e = std::get_if<std::int64_t>(&v_)) return *e;
    if (auto* d = std::get_if<double>(&v_)) return EscaladoEntero(*d, 0);
    FallaConversion(campo, "número");
}

Fecha Valor::AFecha(std::string_view campo) const {
    if (auto* f = std::get_if<Fecha>(&v_)) return *f;
    // Text that is no valid date falls through to the same error as a null or a number.
    if (auto* t = std::get_if<std::string>(&v_))
        if (auto f = Fecha::DesdeIso(*t)) return *f;
    FallaConversion(campo, "fecha");
}

// The reference points into this Valor, so it must not be used after the Valor is destroyed or
// assigned to.
const Bytes& Valor::ABytes(std::string_view campo) const {
    if (auto* b = std::get_if<Bytes>(&v_)) return *b;
    FallaConversion(campo, "datos binarios");
}

std::string Valor::ATexto() const {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) return {};
            else if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(x);
            else if constexpr (std::is_same_v<T, double>) return TextoDoble(x);
            else if constexpr (std::is_same_v<T, std::string>) return x;
            else if constexpr (std::is_same_v<T, Fecha>) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", x.Dia, x.Mes, x.Anio);
                return buf;
            } else return std::string(x.begin(), x.end());
        },
        v_);
}

}  // namespace tpx
