/*
 * Builds the payment coupon of one plan installment: it reads the row joining plan, installment
 * and locality, splits the amount over the tax lines and fills the report's slots, payment line
 * and codes. Consulta and ArmoCuponEnMemoria share ConsultaCopias and differ in whether
 * GuardoMancha stores the codes in Manchas or only on the row. ValoresCupon carries the state, so
 * order matters: AbroCupon, CalculoSaldos, the interest, then CargoFormulasCR for each copy,
 * ending in GuardoMancha. DatosDelInforme then gives slots and row to the caller's report
 * function. A file that changes before the first copy goes out restarts the sequence, within a
 * limit.
 */
#include "coupon/Cupon.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "codes/CodigoBarras128.h"
#include "codes/DatosPDF417.h"
#include "codes/ImporteEnLetras.h"
#include "common/Error.h"
#include "common/Formato.h"
#include "common/Nombres.h"
#include "coupon/FilaCupon.h"
#include "db/BaseDatos.h"
#include "db/ModuloDbase.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"
#include "ley/TablasLey.h"

namespace tpx {
namespace {

std::string Numero(std::int64_t n) { return Formato(n, "###########0"); }

// A value placed between single quotes: a quote inside it is written twice.
std::string Literal(std::string_view valor) {
    // An apostrophe in a name would otherwise end the formula's literal early: D'Angelo becomes
    // D''Angelo. The surrounding quotes are added by Comillas.
    std::string r;
    for (char c : valor) {
        if (c == '\'') r += '\'';
        r += c;
    }
    return r;
}

// Turns a missing row into an error that names the field wanted. It passes on the reference Campo
// gives, so a caller must be done with it before GuardoMancha replaces RsCupon.
const Valor& CampoCupon(const ValoresCupon& v, std::string_view nombre) {
    if (!v.RsCupon || v.RsCupon->Fin()) throw ErrorTpx("No hay registro del cupón para leer " + std::string(nombre) + ".");
    return v.RsCupon->Campo(nombre);
}

// For amounts the split cannot do without: an empty field stops the coupon here, whereas the
// detail sums and nInteres count an empty value as 0.
double DobleCupon(const ValoresCupon& v, std::string_view nombre) {
    const Valor& x = CampoCupon(v, nombre);
    if (x.EsNulo()) throw ErrorTpx("El campo " + std::string(nombre) + " de la presentación está vacío.");
    return x.ADouble(nombre);
}

std::string Importe(const ImporteRubro& r) {
    return std::holds_alternative<double>(r) ? Formato(std::get<double>(r), "########0.00")
                                             : Formato(std::get<Moneda>(r), "########0.00");
}

// A file read by the coupon changed while it was read: the coupon is built again.
struct ArchivoCambiando : ErrorTpx {
    using ErrorTpx::ErrorTpx;
};


}  // namespace

// Resolves each entry of ColumnasFilaCupon to the law's own column name and gives it back under
// the name the rest of the code reads, so Campo lookups do not depend on the law. The order of the
// list is that of ColumnasFilaCupon.
std::string ArmoSqlCupon(const PerfilLey& perfil, std::int64_t presentacion, std::int64_t cuota) {
    const std::string& z = perfil.PrefijoTablas;
    auto pres = [&](std::string_view c) { return perfil.ColumnaEn(TablaLey::Pres, "p", c); };
    auto cuo = [&](std::string_view c) { return perfil.ColumnaEn(TablaLey::Cuo, "c", c); };
    auto loca = [&](std::string_view c) { return perfil.ColumnaEn(TablaLey::Loca, "l", c); };
    std::string lista;
    for (std::size_t i = 0; i < ColumnasFilaCupon.size(); ++i) {
        const ColumnaFila& columna = ColumnasFilaCupon[i];
        if (i > 0) lista += ", ";
        // The list has always carried one more space after the blank columns: kept, so the
        // statement's text stays as it was.
        if (i > 0 && ColumnasFilaCupon[i - 1].Origen == OrigenFila::Literal && columna.Origen != OrigenFila::Literal)
            lista += " ";
        std::string expresion;
        switch (columna.Origen) {
            case OrigenFila::Presentacion: expresion = pres(columna.Columna); break;
            case OrigenFila::Cuota: expresion = cuo(columna.Columna); break;
            case OrigenFila::Localidad: expresion = loca(columna.Columna); break;
            case OrigenFila::Manchas: expresion = "m." + std::string(columna.Columna); break;
            case OrigenFila::Literal: expresion = std::string(columna.Columna); break;
        }
        // Drops the table prefix to see whether the column already has the wanted name: p.nPresen
        // read as nPresen needs no alias, any other spelling gets one. Without a dot, find gives
        // npos, and npos + 1 wraps to 0, so the whole text is compared.
        const std::string_view sinOrigen = std::string_view(expresion).substr(expresion.find('.') + 1);
        lista += expresion;
        if (columna.Origen == OrigenFila::Literal || sinOrigen != columna.Nombre) lista += " As " + std::string(columna.Nombre);
    }
    // The inner joins drop the row when the installment or the locality is missing, which
    // FallaSinRegistro later explains. Manchas is a left join because the coupon is first read
    // before its row there has been written; an inner join would find nothing.
    return "SELECT " + lista + " "
           "FROM (((" + z + "PRES As p INNER JOIN " + z + "CUO As c ON " + pres("nPresen") + "=" + cuo("nPresen") + " )  "
           "INNER JOIN " + z + "Loca As l ON " + pres("nCodLoc") + "=" + loca("nCodLoc") + ") "
           "LEFT JOIN Manchas As m ON m.nPresen=" + pres("nPresen") + ") "
           "WHERE " + pres("nPresen") + "=" + Numero(presentacion) + " And " +
           "      " + cuo("nCuota") + " =" + Numero(cuota) + " ";
}

// The statement is kept in SqlCupon because GuardoMancha runs the same text again once the codes
// are stored.
void AbroCupon(const SolicitudCupon& s, ValoresCupon& v) {
    v.SqlCupon = ArmoSqlCupon(s.Perfil, s.Presentacion, s.Cuota);
    v.RsCupon = s.Base.AbrirResultado(v.SqlCupon, TipoResultado::Snapshot);
}

// Finds out why the joined statement gave no row by asking for its parts in turn: first the plan,
// then the installment. It ends in a throw on every path, and callers rely on that by going on to
// use the row.
void FallaSinRegistro(const SolicitudCupon& s) {
    const PerfilLey& ley = s.Perfil;
    const std::string& z = ley.PrefijoTablas;
    const std::string p = Numero(s.Presentacion);
    Resultado pres = s.Base.AbrirResultado("SELECT " + ley.ColumnaLeida(TablaLey::Pres, "", "nCodLoc") + " FROM " + z +
                                           "Pres WHERE " + ley.Columna(TablaLey::Pres, "nPresen") + "=" + p);
    if (pres.Fin()) throw ErrorTpx("Presentación inexistente.");
    Resultado cuo = s.Base.AbrirResultado("SELECT " + ley.ColumnaLeida(TablaLey::Cuo, "", "nCuota") + " FROM " + z +
                                          "Cuo WHERE " + ley.Columna(TablaLey::Cuo, "nPresen") + " = " + p + " And " +
                                          ley.Columna(TablaLey::Cuo, "nCuota") + " = " + Numero(s.Cuota));
    if (cuo.Fin()) throw ErrorTpx("Cuota inexistente.");
    // Plan and installment both exist at this point, so the inner join with Loca is what removed
    // the row.
    const Valor& loc = pres.Campo("nCodLoc");
    throw ErrorTpx("No se puede armar el cupón de la presentación " + p + ": la localidad " +
                   (loc.EsNulo() ? std::string("(vacía)") : loc.ATexto()) + " no figura en la tabla " + z + "Loca.");
}

namespace {

// The coupon statement gives one row per plan, installment and locality: another row means a
// key that appears more than once in its file, and either record could be the true one. The
// coupon is refused, naming the file and the records.
[[noreturn]] void FallaClaveRepetida(const SolicitudCupon& s, const ValoresCupon& v) {
    const PerfilLey& ley = s.Perfil;
    const std::string& z = ley.PrefijoTablas;
    const std::string p = Numero(s.Presentacion), c = Numero(s.Cuota);
    struct Clave {
        std::string Tabla, Campo, Donde, Que;
    };
    // Each entry holds the table, its key column, the condition that picks the coupon's records
    // and the words for the message. The installment's condition needs both plan and number, since
    // the number alone repeats from plan to plan.
    std::vector<Clave> claves{
        {z + "Pres", ley.Columna(TablaLey::Pres, "NPRESEN"), ley.Columna(TablaLey::Pres, "nPresen") + "=" + p,
         "La presentación " + p},
        {z + "Cuo", ley.Columna(TablaLey::Cuo, "NPRESEN"),
         ley.Columna(TablaLey::Cuo, "nPresen") + " = " + p + " And " + ley.Columna(TablaLey::Cuo, "nCuota") + " = " + c,
         "La cuota " + c + " de la presentación " + p},
    };
    const Valor& loc = v.RsCupon->Campo("nCodLoc");
    if (!loc.EsNulo()) {
        const std::string l = Numero(static_cast<std::int64_t>(loc.ADouble("nCodLoc")));
        claves.push_back({z + "Loca", ley.Columna(TablaLey::Loca, "NCODLOC"), ley.Columna(TablaLey::Loca, "nCodLoc") + "=" + l,
                          "La localidad " + l});
    }
    // The checks run in the order plan, installment, locality, so the first repeated key is the
    // one reported. The general error after them covers a row multiplied by something not in the
    // list, such as two Manchas rows for the same plan.
    for (const Clave& clave : claves) ExijoClaveUnica(s.Base, clave.Tabla, clave.Campo, clave.Donde, clave.Que);
    throw ErrorTpx("El cupón de la cuota " + c + " de la presentación " + p +
                   " tiene más de una fila: no se arma el cupón.");
}

}  // namespace

// Gives one row per tax of the plan with its balance and the breakdown line it belongs to, limited
// to CTIPTRIBU '1'. CalculoSaldos reads the result by the names CCODIMPUES, NLINEADISC and Saldo.
std::string SqlSaldosPorLinea(const PerfilLey& perfil, std::int64_t presentacion) {
    const std::string& z = perfil.PrefijoTablas;
    const std::string det = z + "DET", trib = z + "TRIB";
    auto enDet = [&](std::string_view c) { return perfil.ColumnaEn(TablaLey::Det, det, c); };
    auto enTrib = [&](std::string_view c) { return perfil.ColumnaEn(TablaLey::Trib, trib, c); };
    auto corchetes = [&](std::string_view c) { return "[" + perfil.Columna(TablaLey::Det, c) + "]"; };
    // A law with perceptions takes them off a tax line's balance too.
    const std::string percepcion = perfil.RestoPercepciones ? "+" + corchetes("nPercepDec") : "";
    const std::string saldo = corchetes("NIMPUESDEC") + "-" + " (" + corchetes("nRetenDec") + "+" +
                              corchetes("nPagCtaDec") + percepcion + ")";
    // The same arithmetic as saldo, applied to each detail record before the sum: 100-(30+20)
    // counts as 50, while 100-(80+30) is left out instead of taking 10 off the others. A change to
    // one expression has to be made in the other, or filter and sum would disagree.
    const std::string propio =
        corchetes("NIMPUESDEC") + "-(" + corchetes("nRetenDec") + "+" + corchetes("nPagCtaDec") + percepcion + ")";
    return "SELECT " + perfil.ColumnaLeida(TablaLey::Det, det, "NPRESEN") + ", " +
           perfil.ColumnaLeida(TablaLey::Det, det, "CCODIMPUES") + ", Sum(" + saldo + ") AS Saldo," + " " +
           perfil.ColumnaLeida(TablaLey::Trib, trib, "NLINEADISC") + " " + " FROM " + det + " INNER JOIN " + trib + " " +
           " ON " + enDet("CCODIMPUES") + " = " + enTrib("CCODTRIBU") + " WHERE (((" +
           perfil.ColumnaEn(TablaLey::Trib, Mayusculas(trib), "CTIPTRIBU") + ")='1') AND " + " ((" + propio + ")>=0))" +
           " GROUP BY " + enDet("NPRESEN") + ", " + enDet("CCODIMPUES") + "," + " " + enTrib("NLINEADISC") +
           " HAVING " + enDet("NPRESEN") + " = " + std::to_string(presentacion);
}

// Sums NACTUALPAR and NINTRESPAR over all the plan's detail records. Grouping by plan means a plan
// without detail gives no row at all, not a row of zeros, so the reader must test Fin first.
std::string SqlTotalesDetalle(const PerfilLey& perfil, std::int64_t presentacion) {
    const std::string det = perfil.PrefijoTablas + "DET";
    auto enDet = [&](std::string_view c) { return perfil.ColumnaEn(TablaLey::Det, det, c); };
    return "SELECT " + perfil.ColumnaLeida(TablaLey::Det, det, "NPRESEN") + ", Sum(" + enDet("NACTUALPAR") +
           ") AS TotActual," + " Sum(" + enDet("NINTRESPAR") + ") AS TotIntRes" + " From " + det + " GROUP BY " +
           enDet("NPRESEN") + " HAVING " + enDet("NPRESEN") + " = " + std::to_string(presentacion);
}

std::string SqlSumaCodigo(const PerfilLey& perfil, std::int64_t presentacion, const std::string& codigo) {
    const std::string zd = perfil.PrefijoTablas + "Det";
    auto enDet = [&](std::string_view c) { return perfil.ColumnaEn(TablaLey::Det, zd, c); };
    // CalculoSaldos reads the sum by this alias, so the two must agree: ACT gives TotActual and
    // any other code gives TotIntRes.
    const char* alias = codigo == "ACT" ? "TotActual" : "TotIntRes";
    return "SELECT " + perfil.ColumnaLeida(TablaLey::Det, zd, "NPRESEN") + ", Sum(" + enDet("NIMPUESDEC") + ") AS " +
           alias + " From " + zd + " Where (((" + enDet("CCODACTUAC") + ") <> ''))" + " GROUP BY " + enDet("NPRESEN") +
           ", " + enDet("CCODIMPUES") + " HAVING (((" + enDet("NPRESEN") + ")=" + std::to_string(presentacion) +
           " ) AND ((" + enDet("CCODIMPUES") + ")='" + codigo + "'))";
}

void CalculoSaldos(const SolicitudCupon& s, ValoresCupon& v) {
    const std::string& z = s.Perfil.PrefijoTablas;
    const std::string p = std::to_string(s.Presentacion);

    // Each law keeps the balances and the items in its own type (currency or double): the
    // cents of the split follow the law's system.
    const bool saldosDobles = s.Perfil.TipoSaldos == TipoImporte::Doble;
    const bool rubrosMoneda = s.Perfil.TipoRubros == TipoImporte::Moneda;
    std::array<std::variant<Moneda, double>, 12> saldo;
    for (int i = 0; i < 12; ++i) {
        saldo[i] = saldosDobles ? std::variant<Moneda, double>(0.0) : std::variant<Moneda, double>(Moneda());
        v.ImporteRubros[i] = rubrosMoneda ? ImporteRubro(Moneda()) : ImporteRubro(0.0);
    }
    auto fijo = [&](int linea, double valor) {
        if (saldosDobles) saldo[linea] = valor;
        else saldo[linea] = Moneda::DesdeDouble(valor);
    };
    auto sumo = [&](int linea, double valor) {
        if (saldosDobles) saldo[linea] = std::get<double>(saldo[linea]) + valor;
        else saldo[linea] = std::get<Moneda>(saldo[linea]) + Moneda::DesdeDouble(valor);
    };
    auto comoDoble = [&](int linea) {
        return saldosDobles ? std::get<double>(saldo[linea]) : std::get<Moneda>(saldo[linea]).ADouble();
    };
    auto leoNumero = [](const Resultado& r, std::string_view campo) {
        const Valor& x = r.Campo(campo);
        return x.EsNulo() ? 0.0 : x.ADouble(campo);
    };

    {
        Resultado r = s.Base.AbrirResultado(SqlSaldosPorLinea(s.Perfil, s.Presentacion));
        for (; !r.Fin(); r.Siguiente()) {
            const Valor& linea = r.Campo("NLINEADISC");
            // An empty line number becomes -1, so it fails the same range check as a wrong one,
            // before it can be used as an index.
            std::int64_t l = linea.EsNulo() ? -1 : linea.AEntero("NLINEADISC");
            if (l < 0 || l > 11)
                throw ErrorTpx("El impuesto " + r.Campo("CCODIMPUES").ATexto() + " de la tabla " + z +
                               "Trib tiene una línea de desglose no válida (" + (linea.EsNulo() ? "vacía" : linea.ATexto()) + ").");
            fijo(static_cast<int>(l), leoNumero(r, "Saldo"));
        }
    }
    {
        Resultado r = s.Base.AbrirResultado(SqlTotalesDetalle(s.Perfil, s.Presentacion));
        if (!r.Fin()) {
            fijo(10, leoNumero(r, "TotActual"));
            fijo(11, leoNumero(r, "TotIntRes"));
        }
    }
    {
        Resultado r = s.Base.AbrirResultado(SqlSumaCodigo(s.Perfil, s.Presentacion, "ACT"));
        if (!r.Fin()) sumo(10, leoNumero(r, "TotActual"));
    }
    {
        Resultado r = s.Base.AbrirResultado(SqlSumaCodigo(s.Perfil, s.Presentacion, "REC"));
        if (!r.Fin()) sumo(11, leoNumero(r, "TotIntRes"));
    }

    // The remainder goes to the last line with a positive balance, so the lines always add up
    // to the installment amount.
    int ultimaLinea = 0;
    for (int i = 1; i <= 11; ++i)
        if (comoDoble(i) > 0) ultimaLinea = i;
    // Leaves every item at zero. It comes before nDeudTotal is read, so a plan without positive
    // balances does not fail on a zero debt.
    if (ultimaLinea == 0) return;

    const double impCtaSin = DobleCupon(v, "nImpCtaSin");
    const double deudTotal = DobleCupon(v, "nDeudTotal");
    if (deudTotal == 0)
        throw ErrorTpx("La presentación " + p + " tiene deuda total cero y saldos positivos: no se puede repartir la cuota.");

    double sumaRubros = 0;
    for (int i = 1; i <= 11; ++i) {
        if (!(comoDoble(i) > 0)) continue;
        // With three balances of 100, a debt of 300 and an installment of 100, each share is
        // 33.3333 percent, or 33.33. The three add up to 99.99, so the last line receives the
        // missing 0.01 and becomes 33.34.
        double porcentaje = RedondeoDoble(comoDoble(i) / deudTotal * 100, 4);
        double importe = RedondeoDoble((impCtaSin * porcentaje) / 100, 2);
        if (rubrosMoneda) {
            Moneda m = Moneda::DesdeDouble(importe);
            sumaRubros = (Moneda::DesdeDouble(sumaRubros) + m).ADouble();
            // sumaRubros already includes this line, so the difference is just what is still
            // missing. If the balances do not add up to nDeudTotal, the last line takes that whole
            // difference too, not only the rounding cents.
            if (i == ultimaLinea) m = Moneda::DesdeDouble(m.ADouble() + (impCtaSin - sumaRubros));
            v.ImporteRubros[i] = m;
        } else {
            sumaRubros += importe;
            // Here the sum stays in binary and the adjusted amount is not rounded again, so a tiny
            // binary residue may remain until the amount is formatted or converted.
            if (i == ultimaLinea) importe += (impCtaSin - sumaRubros);
            v.ImporteRubros[i] = importe;
        }
    }
}

// Passes its dates on in reverse: called with today and the due date, it asks DiasVencidoCupon for
// the due date and today. A count outside 32 bits raises an error instead of wrapping.
std::int32_t CalculoDiferencia(Fecha dFecha1, Fecha dFecha2) {
    const std::int64_t dias = DiasVencidoCupon(dFecha2, dFecha1);
    if (dias > std::numeric_limits<std::int32_t>::max() || dias < std::numeric_limits<std::int32_t>::min())
        throw ErrorDesbordamiento("Desbordamiento al contar los días de vencimiento.");
    return static_cast<std::int32_t>(dias);
}

namespace {

using Ranuras = std::array<std::optional<std::string>, CantidadRanuras>;

// A slot's text is its formula's name, "=" and a quoted literal; the slot comes from the table.
void Fijo(Ranuras& r, std::string_view formula, std::string texto) { r[NumeroRanura(formula)] = std::move(texto); }

std::string Comillas(std::string_view valor) { return "'" + Literal(valor) + "'"; }

std::string Dinero(double importe) { return Formato(importe, "########0.00"); }

void RanuraIdentificacion(Ranuras& r, const std::string& cuitTexto) {
    Fijo(r, "fCuit", "fCuit=" + Comillas(cuitTexto) + " ");
}

// Items 1 to 10 go to slots f1 to f10 and item 11 to fRes, so CalculoSaldos must have run before.
// Item 0 has no slot.
void RanurasRubros(Ranuras& r, const ValoresCupon& v) {
    for (int i = 1; i <= 10; ++i) {
        const std::string f = "f" + std::to_string(i);
        Fijo(r, f, f + "=" + Comillas(Importe(v.ImporteRubros[i])) + " ");
    }
    Fijo(r, "fRes", "fRes=" + Comillas(Importe(v.ImporteRubros[11])) + " ");
}

void RanurasVencimiento(Ranuras& r, Fecha fVencim) {
    Fijo(r, "fPago", "fPago=''");
    Fijo(r, "fVencim", "fVencim=" + Comillas(Formato(fVencim, "dd/mm/yyyy")) + " ");
}

// Both slots are set in either case, so a ValoresCupon used again keeps no mark from an earlier
// coupon. The asterisk points to the note that RanuraMensaje opens with the same sign.
void RanurasInteres(Ranuras& r, bool condicionInteres, double interes) {
    Fijo(r, "fInt", "fInt=" + Comillas(Dinero(condicionInteres ? interes : 0.0)) + " ");
    Fijo(r, "fAst", condicionInteres ? "fAst='*'" : "fAst=' '");
}

// The printed total keeps the rounding of the coupon's two-decimal text: the binary value of
// the amount, halves to even.
Moneda TotalEnCentavos(Moneda totalPagar) {
    // The amount is scaled to whole cents, loaded as ten-thousandths and multiplied back up: 12.34
    // gives 1234, which is read as 0.1234 and times 100 is 12.34 again.
    return Moneda::DesdeDiezmilesimos(EscaladoEntero(totalPagar.ADouble(), 2)).Por(Moneda::Escala / 100);
}

// Only the printed figure uses the total rounded to cents. The amount in words is made from the
// unrounded total, the same one LineaPago receives.
void RanurasTotal(Ranuras& r, Moneda totalPagar, Moneda totalImpreso) {
    Fijo(r, "fTotPagar", "fTotPagar=" + Comillas(Formato(totalImpreso, "########0.00")) + " ");
    Fijo(r, "fImpLet", "fImpLet=" + Comillas(ImporteEnLetras(totalPagar)) + " ");
}

// The separators are written whether or not a part has text, so an empty floor or apartment leaves
// its spaces in the line.
void RanuraDomicilio(Ranuras& r, const ValoresCupon& v) {
    auto texto = [&](std::string_view campo) { return CampoCupon(v, campo).ATexto(); };
    const std::string domicilio = texto("cNomCalle") + " " + Formato(CampoCupon(v, "nNroDom"), "####0") + " - " +
                                  texto("cPisoDom") + " " + texto("cDeptoDom") + " " + texto("cBarrioDom") +
                                  " - Localidad : " + Formato(CampoCupon(v, "nCodLoc"), "#####0") + " - " +
                                  texto("cnomloc") + " - Provincia :" + texto("cNomProv") + " C.P. " +
                                  Formato(CampoCupon(v, "nCodPost"), "######0");
    Fijo(r, "fDomicilio", "fDomicilio=" + Comillas(domicilio) + " ");
}

// The note quotes the total without interest: for 105.00 that includes 5.00 of interest it offers
// 100.00. Without interest the slot is set to a blank, which also clears an earlier note.
void RanuraMensaje(Ranuras& r, bool condicionInteres, double totalSinInteres) {
    if (condicionInteres)
        Fijo(r, "fMsg",
             std::string("fMsg='* Si Ud. está al día con sus obligaciones tributarias, la cuota a pagar se le reduce ") +
                 "a $" + Dinero(totalSinInteres) + ". Concurra a la Casa Central de la T.P.X.- " +
                 " Tresal 210 -, o Receptoría más cercana a su domicilio para acceder al beneficio.'");
    else
        Fijo(r, "fMsg", "fMsg=' '");
}

// fCopia is the slot that tells the copies of one coupon apart. The other three are read from the
// row again for each copy.
void RanurasCopia(Ranuras& r, const ValoresCupon& v) {
    Fijo(r, "fCopia", "fCopia=" + Comillas(v.LeyendaCopia));
    Fijo(r, "fNom", "fNom=" + Comillas(CampoCupon(v, "cApyNom").ATexto()));
    Fijo(r, "fPres", "fPres='" + CampoCupon(v, "nPresen").ATexto() + "'");
    Fijo(r, "fCuota", "fCuota='" + CampoCupon(v, "nCuota").ATexto() + "'");
}

}  // namespace

// Runs once per copy and expects ImporteRubros, Interes and LeyendaCopia to be set. The row must
// be open; if it is missing, the cause is looked up and reported.
void CargoFormulasCR(const SolicitudCupon& s, ValoresCupon& v) {
    if (!v.RsCupon || v.RsCupon->Fin()) FallaSinRegistro(s);
    auto& r = v.Ranuras;
    const std::string presentacionTexto = Numero(s.Presentacion);

    // The identification is nCuit, or nCtaCte when nCuit is empty or 0.
    const Valor& cuit = CampoCupon(v, "nCuit");
    const Valor* identificacion = &cuit;
    if (cuit.EsNulo() || cuit.ADouble("nCuit") == 0) identificacion = &CampoCupon(v, "nCtaCte");
    if (identificacion->EsNulo())
        throw ErrorTpx("La presentación " + presentacionTexto + " no tiene CUIT ni cuenta corriente.");
    // The same number in two forms, printed and for the codes: 1234567 gives 00-00123456-7 here
    // and 00001234567 below, so a short account number still fills all eleven digits.
    const std::string cuitTexto = Formato(*identificacion, "00-00000000-0");
    const std::string cuitDigitos = Formato(*identificacion, "00000000000");

    const Valor& vencimiento = CampoCupon(v, "fVencim");
    if (vencimiento.EsNulo())
        throw ErrorTpx("La cuota " + Numero(s.Cuota) + " de la presentación " + presentacionTexto +
                       " no tiene fecha de vencimiento.");
    const Fecha fVencim = vencimiento.AFecha("fVencim");

    // The items' total, added in the type the law keeps them in.
    Moneda totalPagar;
    if (s.Perfil.TipoRubros == TipoImporte::Moneda) {
        for (int i = 1; i <= 11; ++i) totalPagar += std::get<Moneda>(v.ImporteRubros[i]);
    } else {
        double suma = 0;
        for (int i = 1; i <= 11; ++i) suma += std::get<double>(v.ImporteRubros[i]);
        totalPagar = Moneda::DesdeDouble(suma);
    }

    // Days past due, narrowed to 16 bits: past the law's threshold they charge the interest even unchecked.
    std::int32_t diferencia = CalculoDiferencia(s.Hoy, fVencim);
    // The check has to come before the cast: 40000 days would wrap to -25536 and a long overdue
    // installment would look as if it were not yet due.
    if (diferencia < -32768 || diferencia > 32767)
        throw ErrorDesbordamiento("Desbordamiento: el vencimiento " + Formato(fVencim, "dd/mm/yyyy") +
                                  " está demasiado lejos de la fecha de hoy.");
    const std::int16_t diasVencido = static_cast<std::int16_t>(diferencia);
    const bool condicionInteres = CobraInteres(s.Perfil, s.ConInteres, diasVencido);
    const double interesAplicado = condicionInteres ? v.Interes : 0;
    if (condicionInteres) totalPagar += Moneda::DesdeDouble(v.Interes);

    Fijo(r, "Ley", s.Perfil.FormulaLey());
    RanuraIdentificacion(r, cuitTexto);
    RanurasRubros(r, v);
    RanurasVencimiento(r, fVencim);
    RanurasInteres(r, condicionInteres, v.Interes);
    const double totalPagarDoble = totalPagar.ADouble();
    const Moneda totalImpreso = TotalEnCentavos(totalPagar);
    RanurasTotal(r, totalPagar, totalImpreso);
    RanuraDomicilio(r, v);
    // The subtraction is right only when the interest was added to the total. When it was not,
    // RanuraMensaje ignores this argument.
    RanuraMensaje(r, condicionInteres, totalPagarDoble - v.Interes);

    // The payment line and the PDF417 block.
    const std::int64_t cuota = CampoCupon(v, "ncuota").AEntero("nCuota");
    const std::int64_t presentacion = CampoCupon(v, "NPRESEN").AEntero("nPresen");
    v.LineaPago = LineaPago(cuitDigitos, fVencim, cuota, totalPagar, presentacion);
    v.TotalPagar = totalPagar;
    v.TotalImpreso = totalImpreso;
    v.CondicionInteres = condicionInteres;
    v.Vencimiento = fVencim;
    v.TextoBarra = CodigoBarras128(v.LineaPago);
    EntradaPDF417 bloque;
    bloque.CuitDigitos = cuitDigitos;
    bloque.Vencimiento = fVencim;
    bloque.Cuota = cuota;
    bloque.Presentacion = presentacion;
    bloque.ApyNom = CampoCupon(v, "cApyNom");
    // Skips the unused item 0, so item 1 lands in Rubros[0] and item 11 in Rubros[10].
    std::copy(v.ImporteRubros.begin() + 1, v.ImporteRubros.end(), bloque.Rubros.begin());
    bloque.InteresAplicado = interesAplicado;
    bloque.TotalPagarDoble = totalPagarDoble;
    v.DatosPDF417 = ComponerDatosPDF417(bloque);

    RanurasCopia(r, v);
    // Must stay last: it needs TextoBarra and DatosPDF417 complete, and it alters the row or opens
    // it again.
    GuardoMancha(s, v);
}

namespace {

// The coupon's codes kept in memory only: the row gets the bar text and the picture the
// stored table would give it, and nothing is written. Both copies of an installment carry the
// same block, so it is encoded and drawn once.
void GuardoManchaEnMemoria(const SolicitudCupon& s, ValoresCupon& v) {
    Valor mancha;
    if (v.SinSimbolo) {
        // no picture: these values are compared, never shown
    } else if (v.Simbolo.HayCodificado() && v.Simbolo.DatosCodificados() == v.DatosPDF417 && !v.ImagenMancha.empty()) {
        // Reuse requires that the symbol last encoded this very data and that a picture was drawn
        // from it, as happens with the second copy of an installment.
        mancha = Valor(v.ImagenMancha);
    } else if (v.Simbolo.CodificoPDF417(v.DatosPDF417)) {
        v.ImagenMancha = v.Simbolo.DibujoImagenPDF417();
        mancha = Valor(v.ImagenMancha);
    } else if (s.AvisoFallaCodificacion) {
        s.AvisoFallaCodificacion();
    }
    if (!v.RsCupon || v.RsCupon->Fin()) FallaSinRegistro(s);
    // These are the names under which the report finds the codes, so DatosDelInforme works the
    // same whether they were stored or only set here.
    v.RsCupon->FijarEnMemoria("c1", Valor(v.TextoBarra));
    v.RsCupon->FijarEnMemoria("mancha", std::move(mancha));
}

}  // namespace

void GuardoMancha(const SolicitudCupon& s, ValoresCupon& v) {
    if (v.CodigosEnMemoria) {
        GuardoManchaEnMemoria(s, v);
        return;
    }
    // After an encoding failure the row carries no picture: never the symbol of an earlier coupon.
    Valor mancha;
    if (v.Simbolo.CodificoPDF417(v.DatosPDF417)) {
        v.ImagenMancha = v.Simbolo.GeneroImagenPDF417(s.CarpetaPrograma / "mancha.bmp");
        mancha = Valor(v.ImagenMancha);
    } else if (s.AvisoFallaCodificacion) {
        // A failed encoding does not stop the coupon: the caller is told, if it gave a callback,
        // and the row is stored with the bar text and an empty picture.
        s.AvisoFallaCodificacion();
    }

    // Emptying, adding and reading back happen in one transaction: the table is never left
    // empty, and another program printing at the same time cannot slip its row in between.
    Transaccion t(s.Base);
    // The whole table is emptied, not just this plan's records, so the left join can match only
    // the row added below.
    s.Base.Ejecutar("DELETE * FROM Manchas");
    Resultado manchas = s.Base.AbrirResultado("select * from manchas", TipoResultado::Dynaset);
    manchas.Agregar();
    // Read from the row opened earlier, so it has to come before RsCupon is replaced. This is the
    // key the coupon statement joins Manchas on.
    manchas.Fijar("NPRESEN", CampoCupon(v, "NPRESEN"));
    manchas.Fijar("barra", Valor(v.TextoBarra));
    manchas.Fijar("mancha", mancha);
    manchas.Guardar();
    // The same statement now finds the new Manchas row, and the coupon row comes back with its
    // codes. The transaction is confirmed only after this reading has succeeded.
    v.RsCupon = s.Base.AbrirResultado(v.SqlCupon, TipoResultado::Snapshot);
    t.Confirmar();
}

// Meant to be called after CargoFormulasCR, when the row already carries the codes. Without a
// current row, Fila stays empty and only the slots are passed.
DatosInforme DatosDelInforme(const ValoresCupon& v) {
    DatosInforme d;
    d.Ranuras = v.Ranuras;
    if (v.RsCupon && !v.RsCupon->Fin())
        for (const auto& columna : v.RsCupon->Columnas()) d.Fila.emplace_back(columna, v.RsCupon->Campo(columna));
    return d;
}

namespace {

void ConsultaCopias(const SolicitudCupon& s, ValoresCupon& v, const std::vector<std::string>& leyendas,
                    const std::function<void(const DatosInforme&)>& ejecutoInforme) {
    // Every statement of the coupon reads each file at one version. A file rewritten while
    // the coupon was read may have given it parts of two versions: it is read again, before
    // any copy has gone out, a few times at most.
    constexpr int Intentos = 3;
    // The loop needs no limit of its own: it goes round again only while intento is below
    // Intentos, and the third attempt either returns or throws.
    for (int intento = 1;; ++intento) {
        // Made anew on each attempt, so a retry reads the files as they are now and not at the
        // version that was given up.
        VersionUnicaDbase version(s.Base.Manejador(), ColumnasDelCupon(s.Perfil));
        bool enInforme = false;
        int copias = 0;
        // Before the first copy a changed file throws ArchivoCambiando, which starts another
        // attempt. Once a copy has gone out, or on the last attempt, it is a final error, since a
        // retry could print the same copy twice or mix two versions.
        auto verifico = [&] {
            const std::string cambiado = version.ArchivoCambiado();
            if (cambiado.empty()) return;
            if (copias == 0 && intento < Intentos) throw ArchivoCambiando(cambiado);
            throw ErrorTpx("El archivo " + cambiado +
                           " está cambiando mientras se arma el cupón; intente de nuevo en unos momentos.");
        };
        try {
            VerificoEstructura(s.Base, s.Perfil);
            AbroCupon(s, v);
            if (v.RsCupon->Fin()) FallaSinRegistro(s);
            // Checked before any amount is worked out, because with two candidate records the
            // split would silently use the first.
            if (v.RsCupon->Filas() > 1) FallaClaveRepetida(s, v);
            CalculoSaldos(s, v);
            const Valor& interes = v.RsCupon->Campo("nInteres");
            v.Interes = interes.EsNulo() ? 0.0 : interes.ADouble("nInteres");

            auto copia = [&](const std::string& leyenda) {
                v.LeyendaCopia = leyenda;
                CargoFormulasCR(s, v);
                // Placed between the last reading of the data and the report, so a coupon mixed
                // from two versions is caught before it leaves.
                verifico();
                // While this is set, a failure comes from the caller's report function. It is
                // passed on without a retry, because part of the output may already be out.
                enInforme = true;
                ejecutoInforme(DatosDelInforme(v));
                enInforme = false;
                ++copias;
            };
            for (const std::string& leyenda : leyendas) copia(leyenda);
            return;
        } catch (const ArchivoCambiando&) {
            continue;
        } catch (const std::exception&) {
            // A failure while reading a file that changed meanwhile says nothing of the new version.
            if (enInforme || copias > 0 || intento >= Intentos || version.ArchivoCambiado().empty()) throw;
        }
    }
}

}  // namespace

void Consulta(const SolicitudCupon& s, ValoresCupon& v, const std::string& pDestino,
              const std::function<void(const DatosInforme&)>& ejecutoInforme) {
    std::vector<std::string> leyendas;
    if (pDestino == "I") leyendas = {"P/T.P.X.", "P/Contribuyente"};
    else if (pDestino == "P") leyendas = {" "};
    // Set on each call, since the same ValoresCupon may have been used before by
    // ArmoCuponEnMemoria.
    v.CodigosEnMemoria = false;
    ConsultaCopias(s, v, leyendas, ejecutoInforme);
}

// Follows the same steps and checks as Consulta, but leaves the Manchas table alone and lets the
// caller choose the legends, one copy for each in the order given.
void ArmoCuponEnMemoria(const SolicitudCupon& s, ValoresCupon& v, const std::vector<std::string>& leyendas,
                        const std::function<void(const DatosInforme&)>& ejecutoInforme) {
    v.CodigosEnMemoria = true;
    ConsultaCopias(s, v, leyendas, ejecutoInforme);
}

}  // namespace tpx
