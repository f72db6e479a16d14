/*
 * Builds the record of one plan from the law's tables, and holds the date, text and amount helpers
 * around it. LeoFichaPlan reads the holder and the plan's amounts with one query and the
 * installments with a second, both with column names taken from the law's profile. Each
 * installment's lateness is worked out in two counts, calendar days and 30-day months; the second
 * decides whether interest is forced, and ImporteDelCupon reads that flag. CifrasDeCuit and
 * Plegado serve BuscadorPlanes, which must fold the stored names and the typed text by the same
 * rules for them to meet.
 */
#include "ley/FichaPlan.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "common/Error.h"
#include "db/BaseDatos.h"
#include "db/ModuloDbase.h"
#include "ley/PerfilLey.h"
#include "ley/TablasLey.h"

namespace tpx {

namespace {

std::string Numero(std::int64_t n) { return std::to_string(n); }

// A blank field comes back as 0, so the caller cannot tell it from a stored 0.
std::int64_t Entero(const Resultado& r, std::string_view campo) {
    const Valor& v = r.Campo(campo);
    return v.EsNulo() ? 0 : v.AEntero(campo);
}

// An integer value is converted directly, without passing through a double. A blank gives a
// default Moneda.
Moneda Importe(const Resultado& r, std::string_view campo) {
    const Valor& v = r.Campo(campo);
    if (v.EsNulo()) return {};
    return v.EsEntero() ? Moneda::DesdeEntero(v.AEntero(campo)) : Moneda::DesdeDouble(v.ADouble(campo));
}

std::string Texto(const Resultado& r, std::string_view campo) {
    const Valor& v = r.Campo(campo);
    return v.EsTexto() ? v.ATexto() : std::string();
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
std::int64_t DiaCivil(Fecha f) {
    // The year is taken to begin in March, so January and February belong to the year before and
    // the leap day falls last, where it shifts no other month.
    const int y = f.Anio - (f.Mes <= 2 ? 1 : 0);
    // Integer division cuts toward zero; taking 399 off a negative year makes it round down, so
    // yoe stays within 0..399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year from 1 March. (153 * m + 2) / 5 gives the days before month m, with March as
    // 0: April is 155 / 5 = 31, January (m = 10) is 1532 / 5 = 306.
    const unsigned doy = (153 * static_cast<unsigned>(f.Mes + (f.Mes > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(f.Dia) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 brings 1970-01-01 to 0: era 4 gives 584388, doe is
    // 135080, and their sum is 719468.
    return static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The Latin-1 letters U+00C0..U+00FF without their accents, in capitals ('\0': not a letter).
constexpr std::array<char, 64> LatinoSinAcento{
    'A', 'A', 'A', 'A', 'A', 'A', 'A', 'C', 'E', 'E', 'E', 'E', 'I', 'I', 'I', 'I',
    'D', 'N', 'O', 'O', 'O', 'O', 'O', '\0', 'O', 'U', 'U', 'U', 'U', 'Y', '\0', 'S',
    'A', 'A', 'A', 'A', 'A', 'A', 'A', 'C', 'E', 'E', 'E', 'E', 'I', 'I', 'I', 'I',
    'D', 'N', 'O', 'O', 'O', 'O', 'O', '\0', 'O', 'U', 'U', 'U', 'U', 'Y', '\0', 'Y'};

}  // namespace

// One character outside digits and separators empties the whole result, and that is how Busco
// tells a name from a CUIT. Separators are accepted in any place and number, and a text of
// separators alone is empty too.
std::string CifrasDeCuit(std::string_view texto) {
    std::string cifras;
    for (char c : texto) {
        if (c >= '0' && c <= '9') cifras += c;
        else if (c != '-' && c != ' ' && c != '.') return {};
    }
    return cifras;
}

std::string Plegado(std::string_view texto) {
    std::string r;
    r.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size();) {
        const auto c = static_cast<unsigned char>(texto[i]);
        if (c < 0x80) {
            r += static_cast<char>(std::toupper(c));
            ++i;
            continue;
        }
        // The lead byte tells how many bytes the character takes. The length is then cut to what
        // is left, so a character broken off at the end of the text is not read past it.
        std::size_t largo = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        largo = std::min(largo, texto.size() - i);
        if (largo == 2) {
            // Joins the two bytes into the code point: "ñ" is C3 B1, giving 0xF1, and entry 0x31
            // of the table is 'N'.
            const unsigned punto = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(texto[i + 1]) & 0x3Fu);
            if (punto >= 0xC0 && punto <= 0xFF && LatinoSinAcento[punto - 0xC0] != '\0') {
                r += LatinoSinAcento[punto - 0xC0];
                i += 2;
                continue;
            }
        }
        r.append(texto.substr(i, largo));  // any other character stays as it is
        i += largo;
    }
    return r;
}

int DiasEntre(Fecha desde, Fecha hasta) { return static_cast<int>(DiaCivil(hasta) - DiaCivil(desde)); }

std::string TextoModalidadPago(std::int64_t codPago) {
    switch (codPago) {
        case 0: return "Sin dato";
        case 1: return "Contado";
        case 2: return "Financiado";
        default: return "Código " + Numero(codPago);
    }
}

// Only an 11-digit number is split, as 2, 8 and 1 digits; a number of another length is returned
// without dashes, and a negative one gives an empty text like 0.
std::string CuitConGuiones(std::int64_t cuit) {
    if (cuit <= 0) return {};
    std::string t = Numero(cuit);
    if (t.size() != 11) return t;
    return t.substr(0, 2) + "-" + t.substr(2, 8) + "-" + t.substr(10);
}

// Built from the plan's amounts, not from cuota.Importe. With 100 without interest and 15 of
// interest the total is 115 if asked for or forced, and 100 otherwise.
Moneda ImporteDelCupon(const FichaPlan& plan, const CuotaDelPlan& cuota, bool conInteres) {
    return plan.CuotaSinInteres + (conInteres || cuota.InteresForzoso ? plan.Interes : Moneda());
}

std::optional<FichaPlan> LeoFichaPlan(BaseDatos& base, const PerfilLey& perfil, std::int64_t presentacion, Fecha hoy) {
    const std::string& z = perfil.PrefijoTablas;
    VersionUnicaDbase version(base.Manejador(), ColumnasDelCupon(perfil));
    std::string lista;
    // Each name read from the result below must be in this list; ColumnaLeida gives a renamed
    // column back under the name written here.
    for (const char* columna : {"nPresen", "cApyNom", "nCuit", "cNomCalle", "nNroDom", "cPisoDom", "cDeptoDom",
                                "cBarrioDom", "nCodPago", "nImpCtaSin", "nInteres"})
        lista += perfil.ColumnaLeida(TablaLey::Pres, "p", columna) + ", ";
    lista += perfil.ColumnaLeida(TablaLey::Loca, "l", "cNomLoc");
    // The LEFT JOIN keeps a plan whose locality code has no match; its cNomLoc is then null and
    // the address simply ends sooner.
    Resultado p = base.AbrirResultado("SELECT " + lista + " FROM " + z + "Pres As p LEFT JOIN " + z + "Loca As l ON " +
                                      perfil.ColumnaEn(TablaLey::Loca, "l", "nCodLoc") + " = " +
                                      perfil.ColumnaEn(TablaLey::Pres, "p", "nCodLoc") + " WHERE " +
                                      perfil.ColumnaEn(TablaLey::Pres, "p", "nPresen") + " = " + Numero(presentacion));
    if (p.Fin()) return std::nullopt;
    FichaPlan f;
    f.Presentacion = presentacion;
    f.Nombre = Texto(p, "cApyNom");
    f.Cuit = Entero(p, "nCuit");
    f.CodPago = Entero(p, "nCodPago");
    f.CuotaSinInteres = Importe(p, "nImpCtaSin");
    f.Interes = Importe(p, "nInteres");
    std::string domicilio = Texto(p, "cNomCalle");
    if (const std::int64_t nro = Entero(p, "nNroDom"); nro > 0) domicilio += " " + Numero(nro);
    if (const std::string piso = Texto(p, "cPisoDom"); !piso.empty()) domicilio += ", piso " + piso;
    if (const std::string depto = Texto(p, "cDeptoDom"); !depto.empty()) domicilio += ", dto. " + depto;
    // The comma goes in only when something comes before, so an address with just a locality does
    // not begin with one.
    for (const char* campo : {"cBarrioDom", "cNomLoc"})
        if (const std::string t = Texto(p, campo); !t.empty()) domicilio += (domicilio.empty() ? "" : ", ") + t;
    f.Domicilio = domicilio;

    auto cuo = [&](std::string_view n) { return perfil.ColumnaLeida(TablaLey::Cuo, "", n); };
    // The order by nCuota is needed below: a repeated installment is recognized only by comparing
    // it with the last one kept, and the first row of a repeat wins.
    for (Resultado c = base.AbrirResultado("SELECT " + cuo("nCuota") + ", " + cuo("fVencim") + ", " + cuo("nImporte") +
                                           " FROM " + z + "Cuo WHERE " + perfil.Columna(TablaLey::Cuo, "nPresen") +
                                           " = " + Numero(presentacion) + " ORDER BY " +
                                           perfil.Columna(TablaLey::Cuo, "nCuota"));
         !c.Fin(); c.Siguiente()) {
        CuotaDelPlan cuota;
        cuota.Cuota = Entero(c, "nCuota");
        // A repeated installment row is one installment.
        if (!f.Cuotas.empty() && f.Cuotas.back().Cuota == cuota.Cuota) continue;
        if (const Valor& v = c.Campo("fVencim"); !v.EsNulo()) cuota.Vencimiento = v.AFecha("fVencim");
        cuota.Importe = Importe(c, "nImporte");
        // Without a due date both counts stay 0 and the interest is never forced.
        if (cuota.Vencimiento) {
            cuota.DiasAtraso = std::max(0, DiasEntre(*cuota.Vencimiento, hoy));
            // Kept in a variable of its own because the interest rule takes the count as it is,
            // while the field shown is raised to 0 when the installment is not yet due.
            const std::int64_t diasCupon = DiasVencidoCupon(*cuota.Vencimiento, hoy);
            cuota.DiasAtrasoCupon = std::max<std::int64_t>(0, diasCupon);
            cuota.InteresForzoso = CobraInteres(perfil, false, diasCupon);
        }
        f.Cuotas.push_back(cuota);
    }
    return f;
}

}  // namespace tpx
