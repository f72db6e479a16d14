/*
 * Turns numbers, currency, dates and texts into text by a pattern. The numeric overloads scale the
 * value to a whole number with as many decimals as the pattern has, and FormatoEscalado then lays
 * out its digits, so rounding is finished before layout starts. The Valor overload picks the route
 * by the type held, and text that reads as a number joins the numeric route. UTF-8 counting and
 * UTC timestamps are handled here as well.
 */
#include "common/Formato.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/Error.h"

namespace tpx {
namespace {

// Counts the placeholders after the first point; other characters there do not count. Callers
// scale by this number and FormatoEscalado splits the digits by it, so both must use the same
// pattern.
int DecimalesDe(std::string_view patron) {
    auto punto = patron.find('.');
    if (punto == std::string_view::npos) return 0;
    int n = 0;
    for (char c : patron.substr(punto + 1))
        if (c == '0' || c == '#') ++n;
    return n;
}

// Lays out |escalado| (the value times 10^decimales, already rounded) over the pattern.
std::string FormatoEscalado(bool negativo, unsigned long long escalado, std::string_view patron) {
    int decimales = DecimalesDe(patron);
    std::string cifras = std::to_string(escalado);
    // Pads so that at least one integer digit remains: 5 with "0.00" becomes "005", split into "0"
    // and "05".
    if (static_cast<int>(cifras.size()) <= decimales) cifras.insert(0, decimales + 1 - cifras.size(), '0');
    std::string enteros = cifras.substr(0, cifras.size() - decimales);
    std::string fraccion = cifras.substr(cifras.size() - decimales);
    if (enteros == "0") enteros.clear();  // a lone zero is shown only by a "0" placeholder

    auto punto = patron.find('.');
    std::string_view parteEntera = patron.substr(0, punto);
    std::string_view parteDecimal = punto == std::string_view::npos ? std::string_view{} : patron.substr(punto + 1);

    // Integer part, right to left.
    std::string salida;
    int restantes = static_cast<int>(enteros.size());
    // The leftmost placeholder takes all the digits still left, so large numbers are not cut.
    // 1234567 with "#,##0.00" places 5, 4, 3, the comma and then "12", giving "12,345.67".
    size_t primerMarcador = parteEntera.find_first_of("0#");
    for (size_t i = parteEntera.size(); i-- > 0;) {
        char c = parteEntera[i];
        if (c == '0' || c == '#') {
            if (i == primerMarcador && restantes > 0) {
                salida.insert(0, enteros.substr(0, restantes));  // digits beyond the pattern
                restantes = 0;
            } else if (restantes > 0) {
                salida.insert(salida.begin(), enteros[--restantes]);
            } else if (c == '0') {
                salida.insert(salida.begin(), '0');
            }
        } else {
            salida.insert(salida.begin(), c);
        }
    }
    // A pattern such as ".00" has no integer placeholder, so the integer digits go in front whole:
    // 12.5 gives "12.50".
    if (primerMarcador == std::string_view::npos && restantes > 0) salida.insert(0, enteros);

    if (punto != std::string_view::npos) {
        salida += '.';
        int k = 0;
        for (char c : parteDecimal) {
            // `fraccion` holds exactly one digit per decimal placeholder, which keeps k within it.
            if (c == '0' || c == '#') salida += fraccion[k++];
            else salida += c;
        }
    }
    // The sign goes before any literal text: -5 with "$0.00" gives "-$5.00".
    if (negativo && escalado != 0) salida.insert(0, "-");
    return salida;
}

// Negates in unsigned arithmetic because the lowest 64-bit value has no positive signed
// counterpart.
unsigned long long Absoluto(std::int64_t v) {
    return v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
}

// The result fits for n up to 18; zero or a negative n gives 1.
long long Potencia10(int n) {
    long long p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// One field is enough, and only lower case counts.
bool EsPatronFecha(std::string_view p) {
    return p.find("dd") != std::string_view::npos || p.find("mm") != std::string_view::npos ||
           p.find("yyyy") != std::string_view::npos;
}

}  // namespace

// Counts the bytes that are not continuation bytes (10xxxxxx), so "ñ" (C3 B1) counts once.
std::size_t LargoUtf8(std::string_view t) {
    std::size_t n = 0;
    for (unsigned char c : t)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Stops at the start of character n + 1, so the last character kept has all its bytes: the first 2
// of "añb" take 3 bytes.
std::string PrimerosUtf8(std::string_view t, std::size_t n) {
    std::size_t i = 0, vistos = 0;
    while (i < t.size()) {
        if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) {
            if (vistos == n) break;
            ++vistos;
        }
        ++i;
    }
    return std::string(t.substr(0, i));
}

std::string Formato(double valor, std::string_view patron) {
    // EscaladoEntero takes 0 to 8 decimals, so the pattern may have at most eight decimal
    // placeholders.
    std::int64_t escalado = EscaladoEntero(valor, DecimalesDe(patron));
    return FormatoEscalado(escalado < 0, Absoluto(escalado), patron);
}

std::string Formato(std::int64_t valor, std::string_view patron) {
    // The product is formed in 128 bits so that the range can be checked before narrowing.
    __int128 escalado = static_cast<__int128>(valor) * Potencia10(DecimalesDe(patron));
    if (escalado > INT64_MAX || escalado < INT64_MIN) throw ErrorDesbordamiento("Desbordamiento al dar formato a un número.");
    return FormatoEscalado(escalado < 0, Absoluto(static_cast<std::int64_t>(escalado)), patron);
}

std::string Formato(int valor, std::string_view patron) { return Formato(static_cast<std::int64_t>(valor), patron); }

std::string Formato(Moneda valor, std::string_view patron) {
    int decimales = DecimalesDe(patron);
    std::int64_t v = valor.Diezmilesimos();
    std::int64_t escalado;
    if (decimales >= 4) {
        // Scaling up is exact, and Por fails if the result leaves the range.
        escalado = Moneda::DesdeDiezmilesimos(v).Por(Potencia10(decimales - 4)).Diezmilesimos();
    } else {
        long long divisor = Potencia10(4 - decimales);
        long long q = v / divisor, r = v % divisor;
        // Moves the quotient down to the floor so the remainder is never negative and one tie test
        // serves both signs. To two decimals, 12350 ten-thousandths gives 123 remainder 50, a tie
        // on an odd quotient, so 124 ("1.24"); 12250 stays at 122 ("1.22").
        if (r < 0) { q -= 1; r += divisor; }
        if (2 * r > divisor || (2 * r == divisor && (q % 2 != 0))) q += 1;
        escalado = q;
    }
    return FormatoEscalado(escalado < 0, Absoluto(escalado), patron);
}

std::string Formato(Fecha f, std::string_view patron) {
    std::string salida;
    char buf[8];
    for (size_t i = 0; i < patron.size();) {
        // substr shortens itself near the end, so a partial field such as a last "yy" matches
        // nothing and is copied as it stands.
        if (patron.substr(i, 4) == "yyyy") {
            std::snprintf(buf, sizeof buf, "%04d", f.Anio);
            salida += buf;
            i += 4;
        } else if (patron.substr(i, 2) == "dd") {
            std::snprintf(buf, sizeof buf, "%02d", f.Dia);
            salida += buf;
            i += 2;
        } else if (patron.substr(i, 2) == "mm") {
            std::snprintf(buf, sizeof buf, "%02d", f.Mes);
            salida += buf;
            i += 2;
        } else {
            salida += patron[i++];
        }
    }
    return salida;
}

std::string FormatoTexto(std::string_view texto, std::string_view patron) {
    if (!patron.empty() && patron[0] == '!') {
        std::size_t ancho = 0;
        for (char c : patron.substr(1))
            if (c == '@') ++ancho;
        std::string s = PrimerosUtf8(texto, ancho);
        // The cut above leaves at most `ancho` characters, so this difference cannot go below
        // zero. It counts characters, not bytes: "ñu" with "!@@@@" gets two blanks.
        s.append(ancho - LargoUtf8(s), ' ');
        return s;
    }
    // A number held as text takes a numeric pattern like the number itself.
    std::string t(texto);
    char* fin = nullptr;
    double d = std::strtod(t.c_str(), &fin);
    // The text counts as a number only if strtod reads it to the end; "12a" comes back unchanged.
    if (!t.empty() && fin && *fin == '\0') return Formato(d, patron);
    return t;
}

std::string Formato(const Valor& valor, std::string_view patron) {
    const auto& v = valor.Variante_();
    if (valor.EsNulo()) return {};
    if (auto* e = std::get_if<std::int64_t>(&v)) return Formato(*e, patron);
    if (auto* d = std::get_if<double>(&v)) return Formato(*d, patron);
    if (auto* f = std::get_if<Fecha>(&v)) {
        if (EsPatronFecha(patron)) return Formato(*f, patron);
        // Under a pattern without date fields, a date is formatted as its year number.
        return Formato(static_cast<std::int64_t>(f->Anio), patron);
    }
    if (auto* t = std::get_if<std::string>(&v)) return FormatoTexto(*t, patron);
    return {};
}

std::string IsoUtc(std::int64_t momento) {
    const std::time_t t = static_cast<std::time_t>(momento);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char texto[32];
    std::strftime(texto, sizeof texto, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return texto;
}

std::int64_t DesdeIsoUtc(const std::string& texto) {
    std::tm utc{};
    if (std::sscanf(texto.c_str(), "%d-%d-%dT%d:%d:%d", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour,
                    &utc.tm_min, &utc.tm_sec) != 6)
        return 0;
    // tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11. timegm then
    // reads the fields as UTC, whatever the local time zone.
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return static_cast<std::int64_t>(timegm(&utc));
}

}  // namespace tpx
