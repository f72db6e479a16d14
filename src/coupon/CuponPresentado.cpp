/*
 * Turns the digits of a payment line or the text of a PDF417 block into candidate coupon readings,
 * then judges one of them against the register and today's files. Both readers slice fixed-width
 * fields and return each layout that passes the checks, because the text alone can fit two.
 * VerificoCuponPresentado scores those candidates, rebuilds today's coupon in memory for the
 * chosen law and compares it field by field. Its findings go into Renglones, the table shown, and
 * Cambios, the reasons; Estado and Veredicto derive only from Copias, HayCuponHoy and Cambios.
 */
#include "coupon/CuponPresentado.h"

#include <algorithm>

#include "codes/CodigoBarras128.h"
#include "common/CodigoPagina.h"
#include "common/Formato.h"
#include "common/Nombres.h"
#include "coupon/Cupon.h"
#include "coupon/ValoresCupon.h"
#include "db/BaseDatos.h"
#include "ley/PerfilLey.h"
#include "ley/TablasLey.h"

namespace tpx {
namespace {

// Widths are digits except AnchoNombre, which counts characters. With the 3-digit code and the
// shortest installment and plan, the line is 3+11+4+2+11+8+6 = 45 digits, and the block, with its
// 15 amounts, is 3+11+4+2+6+8+30+165 = 229 characters.
constexpr std::size_t AnchoCuit = 11, AnchoAnio = 4, AnchoImporte = 11, AnchoFecha = 8, AnchoNombre = 30;

// Empty text is refused, so a missing field can't pass for the number 0.
bool SonDigitos(std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes digits only and checks nothing: callers run SonDigitos first. The widest field passed here
// has 11 digits, far inside 64 bits.
std::int64_t Entero(std::string_view t) {
    std::int64_t n = 0;
    for (char c : t) n = n * 10 + (c - '0');
    return n;
}

// The result is a view into the caller's text, not a copy, so it is valid only while that text
// lives.
std::string_view SinBlancos(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\r' || t.front() == '\n'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
        t.remove_suffix(1);
    return t;
}

// "yyyymmdd" as a real date, or none.
std::optional<Fecha> FechaDe(std::string_view t) {
    // Length and digits come first, so the three slices below are in range and Entero gets only
    // digits.
    if (t.size() != AnchoFecha || !SonDigitos(t)) return std::nullopt;
    const Fecha f{static_cast<int>(Entero(t.substr(0, 4))), static_cast<int>(Entero(t.substr(4, 2))),
                  static_cast<int>(Entero(t.substr(6, 2)))};
    if (!f.Valida()) return std::nullopt;
    return f;
}

// Moneda counts ten-thousandths, hence the factor 100: 12345 cents become 1234500 ten-thousandths,
// an amount of 123.45.
std::string Pesos(std::int64_t centavos) { return Formato(Moneda::DesdeDiezmilesimos(centavos * 100), "########0.00"); }
std::string Pesos(Moneda m) { return Formato(m, "########0.00"); }
// An invalid date gives empty text, so a comparison row shows a blank instead of a made-up day.
std::string Dia(Fecha f) { return f.Valida() ? Formato(f, "dd/mm/yyyy") : std::string(); }

// The installment and plan widths a text of `resto` digits can hold (2 or 3, 6 or 7); a longer
// number never starts with 0, since its formats only fill to 2 and 6.
std::vector<std::pair<std::size_t, std::size_t>> Anchos(std::size_t resto) {
    // 8 digits give only (2,6) and 10 only (3,7), but 9 give both (2,7) and (3,6), in that order.
    // Other lengths give an empty list, and the caller's loop then does nothing.
    std::vector<std::pair<std::size_t, std::size_t>> r;
    for (std::size_t cuota = 2; cuota <= 3; ++cuota)
        for (std::size_t plan = 6; plan <= 7; ++plan)
            if (cuota + plan == resto) r.emplace_back(cuota, plan);
    return r;
}

// The first `n` characters of a UTF-8 text (bytes, as many as they take), or npos when shorter.
std::size_t BytesDeCaracteres(std::string_view t, std::size_t n) {
    // Steps from lead byte to lead byte, trusting the lead for the length, so the text must have
    // passed Utf8Valido. A name with one "Ñ" takes 31 bytes for its 30 characters.
    std::size_t i = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (i >= t.size()) return std::string_view::npos;
        const auto c = static_cast<unsigned char>(t[i]);
        i += c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    }
    // A last character whose bytes run past the end also counts as too short.
    return i <= t.size() ? i : std::string_view::npos;
}

// Decides whether a block is taken as UTF-8 or converted from CP1252, by checking each lead byte
// and the continuation bytes it announces.
bool Utf8Valido(std::string_view t) {
    for (std::size_t i = 0; i < t.size();) {
        const auto c = static_cast<unsigned char>(t[i]);
        std::size_t siguen = 0;
        if (c < 0x80) siguen = 0;
        else if (c >= 0xC2 && c <= 0xDF) siguen = 1;
        else if (c >= 0xE0 && c <= 0xEF) siguen = 2;
        else if (c >= 0xF0 && c <= 0xF4) siguen = 3;
        else return false;
        // A sequence cut off by the end of the text fails here, before the loop below would read
        // past it. A lone 0xC3 as last byte needs one more and is refused.
        if (i + siguen >= t.size() && siguen > 0) return false;
        for (std::size_t k = 1; k <= siguen; ++k)
            if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return false;
        i += siguen + 1;
    }
    return true;
}

// Counts the bytes that don't continue a character, which equals the number of characters in valid
// UTF-8.
std::size_t Caracteres(std::string_view t) {
    std::size_t n = 0;
    for (unsigned char c : t) n += (c & 0xC0) != 0x80;
    return n;
}

std::string Recorte(std::string_view t) { return TextoVisible(std::string(t), 60); }

}  // namespace

// Tries each candidate text with each layout of its length and keeps the readings that pass all
// checks. The fields run: code, CUIT, year, installment, total, due date, plan. Failures only note
// a reason; the exception comes at the end, when nothing fitted.
std::vector<CuponLeido> LeoLineaPago(std::string_view texto) {
    const std::string_view t = SinBlancos(texto);
    if (t.empty()) throw ErrorCuponIlegible("La línea de pago está vacía.");
    if (!SonDigitos(t))
        throw ErrorCuponIlegible("\"" + Recorte(t) + "\" no es la línea de pago de un cupón: lleva sólo dígitos.");
    // The digits as printed, and without the "0" that makes a 45-digit line even in the bar code.
    std::vector<std::string_view> textos{t};
    // Both forms stay, since the 0 may belong to the plan. If 46 digits end in 1234560 after the
    // date, the full text reads as plan 1234560 and the shortened one as plan 123456, and both
    // readings are returned.
    if (t.size() % 2 == 0 && t.back() == '0') textos.push_back(t.substr(0, t.size() - 1));
    std::vector<CuponLeido> lecturas;
    std::string motivo;
    for (const std::string_view d : textos) {
        if (d.size() < 45 || d.size() > 47) {
            // The length reason never replaces one already noted, so a more telling reason from
            // the full text survives the shortened one. The other reasons do overwrite, so the
            // message carries the last one found.
            if (motivo.empty())
                motivo = "tiene " + std::to_string(d.size()) + " dígitos y una línea de pago tiene 45 (46 desde la cuota 100)";
            continue;
        }
        if (d.substr(0, 3) != "404") {
            motivo = "no empieza con el código 404 de los cupones de la T.P.X.";
            continue;
        }
        // The fixed fields take 37 digits; the rest is shared between installment and plan. For 46
        // digits that leaves 9, so (2,7) and (3,6) are both tried.
        for (const auto& [anchoCuota, anchoPlan] : Anchos(d.size() - 3 - AnchoCuit - AnchoAnio - AnchoImporte - AnchoFecha)) {
            std::size_t p = 3;
            CuponLeido c;
            c.LineaPago = std::string(d);
            c.CuitDigitos = std::string(d.substr(p, AnchoCuit));
            p += AnchoCuit;
            const std::string_view anio = d.substr(p, AnchoAnio);
            p += AnchoAnio;
            const std::string_view cuota = d.substr(p, anchoCuota);
            p += anchoCuota;
            c.TotalCentavos = Entero(d.substr(p, AnchoImporte));
            p += AnchoImporte;
            const auto fecha = FechaDe(d.substr(p, AnchoFecha));
            p += AnchoFecha;
            const std::string_view plan = d.substr(p, anchoPlan);
            // A wrong installment width shifts the total and the date by one digit, so this check
            // and the year check below discard most wrong layouts.
            if (!fecha) {
                motivo = "su fecha de vencimiento (" + std::string(d.substr(p - AnchoFecha, AnchoFecha)) + ") no es una fecha";
                continue;
            }
            if (Entero(anio) != fecha->Anio) {
                motivo = "el año " + std::string(anio) + " no es el de su vencimiento " + Dia(*fecha);
                continue;
            }
            // A number wider than its minimum can't start with 0, so this layout is skipped
            // without a reason; if nothing else fits, the general text about fields that don't fit
            // is used.
            if ((anchoCuota > 2 && cuota.front() == '0') || (anchoPlan > 6 && plan.front() == '0')) continue;
            c.Vencimiento = *fecha;
            c.Cuota = Entero(cuota);
            c.Presentacion = Entero(plan);
            if (c.Cuota == 0 || c.Presentacion == 0) {
                motivo = c.Cuota == 0 ? "su cuota es 0" : "su presentación es 0";
                continue;
            }
            lecturas.push_back(std::move(c));
        }
    }
    if (lecturas.empty())
        throw ErrorCuponIlegible("La línea de pago " + Recorte(t) + " no es la de un cupón: " +
                                 (motivo.empty() ? std::string("sus campos no encajan") : motivo) + ".");
    return lecturas;
}

// Works like LeoLineaPago but with another field order: code, CUIT, year, installment, plan, due
// date, name and 15 amounts. Text is normalised to UTF-8 first, so that later lengths and
// comparisons work on one encoding.
std::vector<CuponLeido> LeoBloquePDF417(std::string_view texto) {
    std::string utf8(texto);
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r')) utf8.pop_back();
    // A CP1252 "Ñ" is the single byte 0xD1, which followed by a plain letter is not valid UTF-8,
    // so such a block is converted. Pure ASCII passes unchanged.
    if (!Utf8Valido(utf8)) {
        try {
            utf8 = AUtf8(utf8, "CP1252");
        } catch (const ErrorTpx&) {
            throw ErrorCuponIlegible("El bloque PDF417 tiene bytes que no son texto: no es el de un cupón.");
        }
    }
    // The length is measured in characters, as accented letters in the name take more than one
    // byte.
    const std::size_t largo = Caracteres(utf8);
    if (largo < 229 || largo > 231)
        throw ErrorCuponIlegible("El bloque PDF417 tiene " + std::to_string(largo) +
                                 " caracteres y el de un cupón tiene 229 (230 desde la cuota 100).");
    if (utf8.compare(0, 3, "404") != 0)
        throw ErrorCuponIlegible("El bloque PDF417 no empieza con el código 404 de los cupones de la T.P.X.");
    std::string motivo;
    std::vector<CuponLeido> lecturas;
    // 221 is everything but installment and plan: 3+11+4+8 digits, the 30-character name and 165
    // digits of amounts.
    for (const auto& [anchoCuota, anchoPlan] : Anchos(largo - 221)) {
        const std::string_view b = utf8;
        std::size_t p = 3;
        CuponLeido c;
        c.DeBloque = true;
        c.Bloque = utf8;
        // Everything before the name is single-byte digits, and so is everything after it.
        const std::size_t antesNombre = 3 + AnchoCuit + AnchoAnio + anchoCuota + anchoPlan + AnchoFecha;
        // Entero and the digit slices below rely on this check. It covers 34 bytes in the shortest
        // layout and 36 in the longest.
        if (!SonDigitos(b.substr(0, antesNombre))) {
            motivo = "lleva letras donde van los números del plan";
            continue;
        }
        c.CuitDigitos = std::string(b.substr(p, AnchoCuit));
        p += AnchoCuit;
        const std::int64_t anio = Entero(b.substr(p, AnchoAnio));
        p += AnchoAnio;
        const std::string_view cuota = b.substr(p, anchoCuota);
        p += anchoCuota;
        const std::string_view plan = b.substr(p, anchoPlan);
        p += anchoPlan;
        const auto fecha = FechaDe(b.substr(p, AnchoFecha));
        p += AnchoFecha;
        if (!fecha) {
            motivo = "su fecha de vencimiento (" + std::string(b.substr(p - AnchoFecha, AnchoFecha)) + ") no es una fecha";
            continue;
        }
        if (anio != fecha->Anio) {
            motivo = "el año no es el de su vencimiento " + Dia(*fecha);
            continue;
        }
        // Installment and plan are adjacent here, so the date sits in the same place for both
        // 9-digit layouts and can't tell them apart. "121234567" reads as installment 12 of plan
        // 1234567 and also as 121 of plan 234567, and both are kept; "100123456" gives only 100 of
        // 123456, because plan 0123456 starts with 0.
        if ((anchoCuota > 2 && cuota.front() == '0') || (anchoPlan > 6 && plan.front() == '0')) continue;
        // From here on positions are bytes, so the 30 characters must first be turned into a byte
        // count or the amounts would be cut at the wrong place.
        const std::size_t bytesNombre = BytesDeCaracteres(b.substr(p), AnchoNombre);
        if (bytesNombre == std::string_view::npos) continue;
        c.Nombre = std::string(b.substr(p, bytesNombre));
        p += bytesNombre;
        const std::string_view importes = b.substr(p);
        // Exactly 165 digits must remain, which also rules out anything left after the last
        // amount.
        if (importes.size() != 15 * AnchoImporte || !SonDigitos(importes)) {
            motivo = "lleva letras donde van los importes";
            continue;
        }
        // Amount positions: 0 to 10 are the breakdown lines, 11 the interest, 12 and 13 must be
        // zero and 14 is the total.
        for (std::size_t i = 0; i < 11; ++i) c.RubrosCentavos[i] = Entero(importes.substr(i * AnchoImporte, AnchoImporte));
        c.InteresCentavos = Entero(importes.substr(11 * AnchoImporte, AnchoImporte));
        if (importes.substr(12 * AnchoImporte, 2 * AnchoImporte) != std::string(2 * AnchoImporte, '0')) {
            motivo = "sus dos importes en cero no lo son";
            continue;
        }
        c.TotalCentavos = Entero(importes.substr(14 * AnchoImporte, AnchoImporte));
        c.Vencimiento = *fecha;
        c.Cuota = Entero(cuota);
        c.Presentacion = Entero(plan);
        if (c.Cuota == 0 || c.Presentacion == 0) {
            motivo = c.Cuota == 0 ? "su cuota es 0" : "su presentación es 0";
            continue;
        }
        // The payment line the same coupon carries: the register knows the copy by it.
        c.LineaPago = "404" + c.CuitDigitos + Formato(static_cast<std::int64_t>(fecha->Anio), "0000") +
                      Formato(c.Cuota, "00") + Formato(c.TotalCentavos, "00000000000") + Formato(*fecha, "yyyymmdd") +
                      Formato(c.Presentacion, "000000");
        lecturas.push_back(std::move(c));
    }
    if (lecturas.empty())
        throw ErrorCuponIlegible("El bloque PDF417 no es el de un cupón: " +
                                 (motivo.empty() ? std::string("sus campos no encajan") : motivo) + ".");
    return lecturas;
}

EstadoCupon VerificacionCupon::Estado() const {
    // The register is asked first: a coupon without copies is FueraDeRegistro even when today's
    // print would match it. A registered one for which no coupon can be built today is Cambiado,
    // since Vale also needs HayCuponHoy.
    if (!EnRegistro()) return EstadoCupon::FueraDeRegistro;
    return Vale() ? EstadoCupon::Vigente : EstadoCupon::Cambiado;
}

std::string VerificacionCupon::Veredicto() const {
    switch (Estado()) {
        case EstadoCupon::Vigente: return "El cupón figura en el registro y sigue valiendo.";
        case EstadoCupon::Cambiado: return "El cupón figura en el registro, pero cambió desde que se imprimió.";
        case EstadoCupon::FueraDeRegistro:
            return std::string("Este cupón no figura en el registro") +
                   (Vale() ? " (hoy se imprimiría igual)." : ".");
    }
    // Each enumerator returns above; this only gives the function a value on its last path.
    return {};
}

std::string DescripcionCopia(const CopiaEmitida& c) {
    return MomentoLocal(c.Momento) + ", " + c.Usuario + " en " + c.Maquina + ", " + NombreVia(c.Via) + ", " +
           LugarDeCopia(c);
}

namespace {

// The identification digits of the law's plan, as its coupon writes them; empty when the
// presentations file has no such plan.
std::vector<std::string> IdentificacionesDelPlan(BaseDatos& base, const PerfilLey& perfil, std::int64_t presentacion) {
    // The number is an integer, so joining it into the statement can't alter its form. Several
    // rows may come back, and each can add an identification.
    Resultado r = base.AbrirResultado("SELECT " + perfil.ColumnaLeida(TablaLey::Pres, "", "nCuit") + ", " +
                                      perfil.ColumnaLeida(TablaLey::Pres, "", "nCtaCte") + " FROM " +
                                      perfil.PrefijoTablas + "Pres WHERE " + perfil.Columna(TablaLey::Pres, "nPresen") +
                                      "=" + std::to_string(presentacion));
    std::vector<std::string> ids;
    for (; !r.Fin(); r.Siguiente()) {
        const Valor& cuit = r.Campo("nCuit");
        const Valor* id = &cuit;
        // A null or zero nCuit falls back to nCtaCte. The result is filled to 11 digits because
        // the caller compares it as text with CuitDigitos: 1234567 becomes "00001234567".
        if (cuit.EsNulo() || cuit.ADouble("nCuit") == 0) id = &r.Campo("nCtaCte");
        if (!id->EsNulo()) ids.push_back(Formato(*id, "00000000000"));
    }
    return ids;
}

// What the comparison needs of today's coupon.
struct Hoy {
    // When this is not Ninguno no coupon was built and the fields below hold only their defaults.
    Rechazo Motivo = Rechazo::Ninguno;
    std::string LineaPago, DatosPDF417;
    Moneda TotalPagar;
    Fecha Vencimiento;
    bool CondicionInteres = false;
    double Interes = 0;
};

// The coupon the run would build today, the request's checks first; nothing is stored.
Hoy CuponDeHoy(const PedidoVerificacion& pedido, const PerfilLey& perfil, const CuponLeido& c, bool conInteres) {
    Hoy h;
    // Checking first turns a plan or installment that is gone into a reason to report; the coupon
    // run itself would end in an exception.
    h.Motivo = VerificoCuota(pedido.Base, perfil, c.Presentacion, c.Cuota);
    if (h.Motivo != Rechazo::Ninguno) return h;
    SolicitudCupon s{.Base = pedido.Base,
                     .Perfil = perfil,
                     .Presentacion = c.Presentacion,
                     .Cuota = c.Cuota,
                     .CarpetaPrograma = pedido.CarpetaPrograma,
                     .ConInteres = conInteres,
                     .Hoy = pedido.Hoy};
    ValoresCupon v;
    v.SinSimbolo = true;  // the values are compared, the symbol is not drawn
    // One copy with the preview's label and a report callback that does nothing: only the values
    // left in `v` are wanted, and they are copied out before it goes away.
    ArmoCuponEnMemoria(s, v, {" "}, [](const DatosInforme&) {});
    h.LineaPago = v.LineaPago;
    h.DatosPDF417 = v.DatosPDF417;
    h.TotalPagar = v.TotalPagar;
    h.Vencimiento = v.Vencimiento;
    h.CondicionInteres = v.CondicionInteres;
    h.Interes = v.Interes;
    return h;
}

// Three reasons get wording that names the number and says it is no longer there, as it once was
// on paper; the others use the general message.
std::string TextoRechazo(Rechazo r, const CuponLeido& c) {
    switch (r) {
        case Rechazo::PresentacionInexistente:
            return "la presentación " + std::to_string(c.Presentacion) + " ya no figura en los archivos";
        case Rechazo::NoFinanciada: return "el plan " + std::to_string(c.Presentacion) + " ya no está financiado";
        case Rechazo::CuotaInexistente:
            return "la cuota " + std::to_string(c.Cuota) + " ya no figura en los archivos del plan";
        default: return MensajeRechazo(r);
    }
}

}  // namespace

// Runs in stages: pick a reading, pick the law, build today's coupon, then compare. It returns
// early when no law matches or no coupon can be built today, leaving HayCuponHoy false so that
// Vale can't be true.
VerificacionCupon VerificoCuponPresentado(const PedidoVerificacion& pedido, const std::vector<CuponLeido>& lecturas) {
    if (lecturas.empty()) throw ErrorCuponIlegible("No se leyó ningún cupón.");
    auto copiasDe = [&](const std::string& linea) {
        return pedido.CopiasDeLinea ? pedido.CopiasDeLinea(linea) : CopiasPorLineaPago(pedido.Base, linea);
    };
    // Each reading with its laws and copies; the one the register knows, else the one a law
    // knows, else the first.
    std::optional<VerificacionCupon> elegida;
    // Starts below the lowest score, so the first reading is taken even with 0 points and
    // `elegida` has a value after the loop.
    int puntos = -1;
    for (const CuponLeido& c : lecturas) {
        VerificacionCupon v;
        v.Leido = c;
        for (const PerfilLey* perfil : pedido.Leyes) {
            const auto ids = IdentificacionesDelPlan(pedido.Base, *perfil, c.Presentacion);
            if (std::find(ids.begin(), ids.end(), c.CuitDigitos) != ids.end()) {
                v.Leyes.push_back(perfil->NumeroLey);
                // Leyes collects all matching laws while Perfil keeps the first, so the order of
                // pedido.Leyes matters.
                if (!v.Perfil) v.Perfil = perfil;
            }
        }
        v.Copias = copiasDe(c.LineaPago);
        // The register weighs 2 and a matching law 1, so a registered reading without a law (2)
        // beats an unregistered one with a law (1). On a tie the earlier reading stays, because
        // only a higher score replaces it.
        const int p = (v.EnRegistro() ? 2 : 0) + (v.Perfil ? 1 : 0);
        if (p > puntos) {
            puntos = p;
            elegida = std::move(v);
        }
    }
    VerificacionCupon v = std::move(*elegida);
    // Refers into `v`, so `v.Leido` must not be moved or replaced below.
    const CuponLeido& c = v.Leido;
    // A copy on the register of another law than the first that matches: compare in its law.
    if (v.EnRegistro())
        for (const PerfilLey* perfil : pedido.Leyes)
            if (perfil->NumeroLey == v.Copias.front().Ley &&
                std::find(v.Leyes.begin(), v.Leyes.end(), perfil->NumeroLey) != v.Leyes.end())
                v.Perfil = perfil;

    // Adds a table row only. An unequal row doesn't change the verdict; each difference that
    // should count must also be added to Cambios.
    auto renglon = [&](std::string campo, std::string papel, std::string hoy) {
        const bool igual = papel == hoy;
        v.Renglones.push_back({std::move(campo), std::move(papel), std::move(hoy), igual});
    };

    // Without a law there is nothing to compare with, so today's column stays empty. RechazoHoy
    // remains Ninguno here, so callers can't take that value alone as proof that a coupon exists
    // today.
    if (!v.Perfil) {
        v.Cambios.push_back("la presentación " + std::to_string(c.Presentacion) + " con CUIT " + c.CuitDigitos +
                            " no figura en ninguna ley vinculada");
        renglon("Presentación", std::to_string(c.Presentacion), "");
        renglon("CUIT", c.CuitDigitos, "");
        renglon("Cuota", std::to_string(c.Cuota), "");
        renglon("Vencimiento", Dia(c.Vencimiento), "");
        renglon("Total", Pesos(c.TotalCentavos), "");
        return v;
    }

    const Hoy hoy = CuponDeHoy(pedido, *v.Perfil, c, pedido.ConInteres);
    // Whether the paper carries the interest: its block says so, or its copy on the register;
    // from a line alone, whether its total is today's without the interest.
    if (c.DeBloque) v.InteresEnPapel = c.InteresCentavos != 0;
    else if (v.EnRegistro()) v.InteresEnPapel = v.Copias.front().CondicionInteres;
    else
        v.InteresEnPapel = !(hoy.Motivo == Rechazo::Ninguno && hoy.CondicionInteres && hoy.Interes != 0 &&
                             c.TotalCentavos == (hoy.TotalPagar - Moneda::DesdeDouble(hoy.Interes)).CentavosEnteros());
    v.RechazoHoy = hoy.Motivo;
    // The plan and CUIT matched but VerificoCuota refused the installment; its reason becomes the
    // one change and today's values stay blank.
    if (hoy.Motivo != Rechazo::Ninguno) {
        v.Cambios.push_back(TextoRechazo(hoy.Motivo, c));
        renglon("Presentación", std::to_string(c.Presentacion), std::to_string(c.Presentacion));
        renglon("Cuota", std::to_string(c.Cuota), "");
        renglon("Vencimiento", Dia(c.Vencimiento), "");
        renglon("Total", Pesos(c.TotalCentavos), "");
        return v;
    }
    const Hoy& h = hoy;
    // Set only here, after a coupon was really built; from now on Vale depends on Cambios alone.
    v.HayCuponHoy = true;
    v.TotalHoy = h.TotalPagar;
    v.VencimientoHoy = h.Vencimiento;
    v.InteresHoy = h.CondicionInteres;
    v.LineaHoy = h.LineaPago;
    v.BloqueHoy = h.DatosPDF417;

    // The paper holds whole cents while Moneda is finer, so totals are compared in cents. The row
    // below is printed from these same cents, so table and verdict agree.
    const std::int64_t centavosHoy = h.TotalPagar.CentavosEnteros();
    // Law, plan, CUIT and installment were already matched to get this far, so these rows show the
    // same value on both sides.
    renglon("Ley", std::to_string(v.Perfil->NumeroLey), std::to_string(v.Perfil->NumeroLey));
    renglon("Presentación", std::to_string(c.Presentacion), std::to_string(c.Presentacion));
    renglon("CUIT", c.CuitDigitos, c.CuitDigitos);
    renglon("Cuota", std::to_string(c.Cuota), std::to_string(c.Cuota));
    renglon("Vencimiento", Dia(c.Vencimiento), Dia(h.Vencimiento));
    std::string interesPapel = v.InteresEnPapel ? "sí" : "no", interesHoy = h.CondicionInteres ? "sí" : "no";
    // A payment line has no interest field, so it can only say yes or no; a block carries the
    // amount, and both sides are then shown in pesos.
    if (c.DeBloque) {
        interesPapel = Pesos(c.InteresCentavos);
        interesHoy = Pesos(h.CondicionInteres ? Moneda::DesdeDouble(h.Interes) : Moneda());
    }
    renglon("Interés de financiación", interesPapel, interesHoy);
    renglon("Total", Pesos(c.TotalCentavos), Pesos(Moneda::DesdeDiezmilesimos(centavosHoy * 100)));

    // Covers only interest added since the print. The opposite case shows in the interest row and,
    // if the amount differs, in the total.
    if (h.CondicionInteres && !v.InteresEnPapel)
        v.Cambios.push_back("ahora se cobra el interés de financiación ($" + Pesos(Moneda::DesdeDouble(h.Interes)) + ")");
    if (centavosHoy != c.TotalCentavos)
        v.Cambios.push_back("el total cambió: $" + Pesos(c.TotalCentavos) + " en el cupón, $" +
                            Pesos(Moneda::DesdeDiezmilesimos(centavosHoy * 100)) + " hoy");
    if (h.Vencimiento != c.Vencimiento)
        v.Cambios.push_back("el vencimiento cambió: " + Dia(c.Vencimiento) + " en el cupón, " + Dia(h.Vencimiento) + " hoy");
    if (c.DeBloque) {
        // Today's block goes through the same reader as the paper's, so names and amounts have the
        // same form. It too may give two readings, hence the search for the one with the paper's
        // installment and plan.
        const auto hoyLeido = LeoBloquePDF417(h.DatosPDF417);
        // Points into `hoyLeido`, so it is usable only inside this block; it stays null when no
        // reading matches, and then the field rows are skipped.
        const CuponLeido* b = nullptr;
        for (const auto& l : hoyLeido)
            if (l.Cuota == c.Cuota && l.Presentacion == c.Presentacion) b = &l;
        if (b) {
            // The padding is dropped for display only; the change test below compares the full 30
            // characters.
            auto sinBlancos = [](std::string t) {
                while (!t.empty() && t.back() == ' ') t.pop_back();
                return t;
            };
            renglon("Nombre", sinBlancos(c.Nombre), sinBlancos(b->Nombre));
            if (b->Nombre != c.Nombre) v.Cambios.push_back("el nombre del titular cambió");
            bool rubros = false;
            for (std::size_t i = 0; i < 11; ++i) {
                // Lines that are zero on both sides are left out of the table; a line that became
                // zero, or stopped being zero, is still shown.
                if (c.RubrosCentavos[i] == 0 && b->RubrosCentavos[i] == 0) continue;
                renglon("Rubro " + std::to_string(i + 1), Pesos(c.RubrosCentavos[i]), Pesos(b->RubrosCentavos[i]));
                rubros = rubros || c.RubrosCentavos[i] != b->RubrosCentavos[i];
            }
            // Added once however many lines differ, as the table already shows which.
            if (rubros) v.Cambios.push_back("el reparto de la cuota entre los rubros cambió");
        }
        // A catch-all for differences not named above, such as interest and breakdown adding up to
        // the same total. It runs only when Cambios is empty, so a specific reason isn't followed
        // by a vague one.
        if (v.Cambios.empty() && h.DatosPDF417 != c.Bloque) v.Cambios.push_back("el bloque PDF417 de hoy es otro");
    }
    // The last net, for blocks and lines alike: a paper still valid must give today's exact
    // payment line. For a block this compares the line that LeoBloquePDF417 rebuilt from its
    // fields.
    if (v.Cambios.empty() && h.LineaPago != c.LineaPago) v.Cambios.push_back("la línea de pago de hoy es otra");
    return v;
}

}  // namespace tpx
