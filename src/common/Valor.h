#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tpx {

// A calendar date (no time of day).
struct Fecha {
    int Anio = 0;
    int Mes = 0;
    int Dia = 0;

    static Fecha Hoy();
    static std::optional<Fecha> DesdeIso(std::string_view texto);  // "yyyy-mm-dd"
    std::string Iso() const;                                        // "yyyy-mm-dd"
    bool Valida() const;
    auto operator<=>(const Fecha&) const = default;
};

using Bytes = std::vector<std::uint8_t>;

// One field value as the engine gives it: empty (null), a whole number, a double,
// a text (UTF-8), a date or binary data.
class Valor {
public:
    using Variante = std::variant<std::monostate, std::int64_t, double, std::string, Fecha, Bytes>;

    Valor() = default;
    Valor(std::int64_t v) : v_(v) {}
    Valor(int v) : v_(static_cast<std::int64_t>(v)) {}
    Valor(double v) : v_(v) {}
    Valor(std::string v) : v_(std::move(v)) {}
    Valor(const char* v) : v_(std::string(v)) {}
    Valor(Fecha v) : v_(v) {}
    Valor(Bytes v) : v_(std::move(v)) {}

    bool EsNulo() const { return std::holds_alternative<std::monostate>(v_); }
    bool EsEntero() const { return std::holds_alternative<std::int64_t>(v_); }
    bool EsDoble() const { return std::holds_alternative<double>(v_); }
    bool EsNumero() const { return EsEntero() || EsDoble(); }
    bool EsTexto() const { return std::holds_alternative<std::string>(v_); }
    bool EsFecha() const { return std::holds_alternative<Fecha>(v_); }
    bool EsBytes() const { return std::holds_alternative<Bytes>(v_); }

    // Conversions; each fails with ErrorTpx naming `campo` when the value cannot convert
    // (a null included, except where a default is given).
    double ADouble(std::string_view campo = {}) const;
    std::int64_t AEntero(std::string_view campo = {}) const;  // a double is rounded, ties to even
    Fecha AFecha(std::string_view campo = {}) const;
    // A text as it is joined into another text: a null contributes nothing; numbers in plain digits.
    std::string ATexto() const;
    const Bytes& ABytes(std::string_view campo = {}) const;

    const Variante& Variante_() const { return v_; }
    bool operator==(const Valor&) const = default;

private:
    Variante v_;
};

}  // namespace tpx
