/*
 * Builds made-up payment plans and writes them as the six dBASE tables of a law. PlanesDemo
 * prepares the whole demo in memory, mixing plans fixed by hand with drawn ones, while
 * GeneroMoratoriaGrande makes plans by formula and writes them one at a time. Both hand each plan
 * to Tablas::EscriboPlan, which derives debt, installment and interest from the detail rows, and
 * call Cerrar after the last one. Amounts stay in whole cents until they are written. Each run
 * draws from a single Azar, so adding, removing or moving a draw changes the data that follows it.
 */
#include "demo/Demo.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "common/ArchivoNuevo.h"
#include "common/CarpetaCompartida.h"
#include "common/Error.h"
#include "common/Valor.h"
#include "db/EscritorDbf.h"
#include "ley/PerfilLey.h"
#include "ley/TablasLey.h"

namespace tpx {
namespace {

// Files of the demo always carry this last-update date, so they come out byte for byte the same.
constexpr Fecha FechaArchivos{2024, 6, 1};
constexpr std::uint8_t IdiomaCp850 = 0x02;

// Small deterministic generator (splitmix64): the same numbers on every platform.
class Azar {
public:
    explicit Azar(std::uint64_t semilla) : s_(semilla) {}
    std::uint64_t Siguiente() {
        // The state moves by a fixed odd step and the lines below only mix a copy of it, so the
        // sequence depends on the seed and the number of draws so far.
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Whole number in [a, b].
    std::int64_t Entre(std::int64_t a, std::int64_t b) {
        // Both ends are included: Entre(1, 100) takes a remainder of 0 to 99 and adds 1. `b` must
        // not be below `a`; with b = a - 1 the divisor would be 0.
        return a + static_cast<std::int64_t>(Siguiente() % static_cast<std::uint64_t>(b - a + 1));
    }
    // A draw of 1 to 15 meets 15 per cent; 0 never holds and 100 always does. One number is used
    // up whatever the outcome.
    bool Probabilidad(int porCiento) { return Entre(1, 100) <= porCiento; }
    template <class T, std::size_t N>
    const T& Uno(const T (&lista)[N]) { return lista[Entre(0, N - 1)]; }

private:
    std::uint64_t s_;
};

struct Tributo {
    const char* Codigo;
    const char* Tipo;
    int Linea;
};

// Type '1' taxes have one breakdown line each (1..9); the others never take part in the split.
constexpr Tributo Tributos[] = {
    {"IIB", "1", 1}, {"SEL", "1", 2}, {"INM", "1", 3}, {"AUT", "1", 4}, {"AGU", "1", 5},
    {"TAS", "1", 6}, {"CON", "1", 7}, {"EMB", "1", 8}, {"FON", "1", 9},
    {"MUL", "2", 1}, {"HON", "2", 2}, {"GAS", "2", 3},
    {"ACT", "3", 10}, {"REC", "3", 11},
};
// Random picks index `Tributos` modulo this count, so the type '1' entries must stay first in the
// list and this number must follow their count.
constexpr int TributosTipo1 = 9;

// Null for a code not in the list; SaldosPorLinea then gives the row no line of its own but still
// counts its adjustment and interest.
const Tributo* TributoDe(const std::string& codigo) {
    for (const auto& t : Tributos)
        if (codigo == t.Codigo) return &t;
    return nullptr;
}

struct Localidad {
    std::int64_t Codigo;
    const char* Nombre;
    const char* Provincia;
    std::int64_t Postal;
};

constexpr Localidad Localidades[] = {
    {101, "SAN MIGUEL DE TUCUMÁN", "TUCUMÁN", 4000}, {102, "YERBA BUENA", "TUCUMÁN", 4107},
    {103, "TAFÍ VIEJO", "TUCUMÁN", 4103},           {104, "BANDA DEL RÍO SALÍ", "TUCUMÁN", 4109},
    {105, "CONCEPCIÓN", "TUCUMÁN", 4146},           {106, "AGUILARES", "TUCUMÁN", 4152},
    {107, "MONTEROS", "TUCUMÁN", 4142},             {201, "SALTA", "SALTA", 4400},
    {301, "LA BANDA", "SANTIAGO DEL ESTERO", 4300},
};

constexpr const char* Apellidos[] = {"GÓMEZ", "RODRÍGUEZ", "LÓPEZ", "PÉREZ", "SÁNCHEZ", "IBÁÑEZ", "NÚÑEZ",
                                     "ACUÑA", "ZÚÑIGA", "FERNÁNDEZ", "DÍAZ", "ÁLVAREZ", "CASTRO", "MOLINA"};
constexpr const char* Nombres[] = {"ANA", "RAÚL", "SOFÍA", "CARLOS ALBERTO", "LUCÍA", "MARTÍN", "INÉS",
                                   "HÉCTOR", "JOAQUÍN", "MÓNICA", "JULIÁN", "VERÓNICA"};
constexpr const char* Empresas[] = {"LA ESPAÑOLA S.R.L.", "CONSTRUCTORA DEL NORTE S.A.",
                                    "TRANSPORTE SALÍ S.A.", "AGROPECUARIA EL CEIBO S.A."};
constexpr const char* Calles[] = {"AV. MATE DE LUNA", "SAN MARTÍN", "24 DE SEPTIEMBRE", "CÓRDOBA", "LAPRIDA",
                                  "BELGRANO", "MUÑECAS", "CRISÓSTOMO ÁLVAREZ", "AV. AVELLANEDA"};
constexpr const char* Barrios[] = {"CENTRO", "BARRIO NORTE", "VILLA LUJÁN", "CIUDADELA", "", "BARRIO SUR"};
// Repeated entries weight the draw: three of the seven are empty, so about 43 per cent of the
// addresses get no floor. `Deptos` works the same way.
constexpr const char* Pisos[] = {"", "", "", "1", "2", "PB", "10"};
constexpr const char* Deptos[] = {"", "", "", "A", "B", "C", "4"};

// One detail row; amounts in cents.
struct FilaDetalle {
    std::string Codigo;
    std::int64_t Impuesto = 0, Retencion = 0, PagoCuenta = 0, Percepcion = 0;
    std::int64_t Actualizacion = 0, InteresResarcitorio = 0;
    // Decides whether the tax amount of an ACT or REC row counts; with an empty code
    // SaldosPorLinea leaves that amount out.
    std::string CodActuac;
    bool Borrada = false;
};

struct Plan {
    std::int64_t Presentacion = 0;
    // An empty optional is written as an empty Valor, which is a different case from a stored 0;
    // the demo has a plan of each kind for the tax number.
    std::optional<std::int64_t> CodPago = 2;
    std::optional<std::int64_t> Cuit;
    std::int64_t CtaCte = 0;
    std::string Nombre, Calle;
    std::int64_t NroDom = 0;
    std::string Piso, Depto, Barrio;
    std::int64_t CodLoc = 101;
    // Must be at least 1, because EscriboPlan divides the debt by it.
    int Cuotas = 6;
    Fecha PrimerVencimiento{2024, 1, 10};
    std::int64_t TasaInteresMilesimos = 25;  // financing interest per installment, per thousand
    std::vector<FilaDetalle> Detalle;
    bool Borrada = false;
};

// Balance per coupon line 1..11 (cents) as the program's split computes it from the detail
// and tax tables; the total debt is the sum of the positive ones.
std::array<std::int64_t, 12> SaldosPorLinea(const std::vector<FilaDetalle>& detalle, const PerfilLey& perfil) {
    // Twelve places let the index be the coupon line itself; place 0 stays at zero.
    std::array<std::int64_t, 12> s{};
    for (const auto& f : detalle) {
        if (f.Borrada) continue;
        // Adjustment and interest count for every row not deleted, whatever its tax type and even
        // when its own balance is negative.
        s[10] += f.Actualizacion;
        s[11] += f.InteresResarcitorio;
        const Tributo* t = TributoDe(f.Codigo);
        if (t && t->Tipo[0] == '1') {
            // Whether perceptions reduce the balance depends on the law. With a tax of 100000,
            // 20000 withheld, 10000 paid on account and 5000 of perceptions, the balance is 65000
            // where they are deducted and 70000 where they are not.
            std::int64_t propio = f.Impuesto - (f.Retencion + f.PagoCuenta + (perfil.RestoPercepciones ? f.Percepcion : 0));
            // A negative balance is dropped row by row; it does not reduce another row of the same
            // tax.
            if (propio >= 0) s[t->Linea] += propio;
        }
        if (!f.CodActuac.empty() && f.Codigo == "ACT") s[10] += f.Impuesto;
        if (!f.CodActuac.empty() && f.Codigo == "REC") s[11] += f.Impuesto;
    }
    return s;
}

// a / b rounded to a whole number, halves to the even neighbour (a >= 0, b > 0).
std::int64_t DivisionPar(std::int64_t a, std::int64_t b) {
    // 5 / 2 gives q = 2 and an exact half, and stays at 2 because 2 is even; 7 / 2 gives q = 3 and
    // goes up to 4.
    std::int64_t q = a / b, r = a % b;
    if (2 * r > b || (2 * r == b && (q % 2) != 0)) ++q;
    return q;
}

Fecha MasMeses(Fecha f, int meses) {
    // Counting months from year 0 carries the year over: November 2024 plus 3 is 24301, which is
    // 2025 with remainder 1, so February 2025. The day is copied unchanged, so it must exist in
    // every month reached; the plans here use day 10.
    int t = f.Anio * 12 + (f.Mes - 1) + meses;
    return {t / 12, t % 12 + 1, f.Dia};
}

// An 11-digit tax number with a valid check digit.
std::int64_t Cuit(Azar& azar) {
    static constexpr int Pesos[] = {5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
    static constexpr std::int64_t Prefijos[] = {20, 23, 27, 30};
    for (;;) {
        // A two-digit prefix followed by eight drawn digits makes the ten digits that the weights
        // apply to.
        std::int64_t base = azar.Uno(Prefijos) * 100000000 + azar.Entre(10000000, 45999999);
        std::int64_t resto = base;
        int suma = 0;
        // Goes from the last digit to the first, so the index into the weights runs downwards too.
        // A weighted sum of 148 leaves 5 when divided by 11, which gives check digit 6.
        for (int i = 9; i >= 0; --i, resto /= 10) suma += static_cast<int>(resto % 10) * Pesos[i];
        int dv = 11 - suma % 11;
        // A remainder of 1 would need the two-digit value 10, so another number is drawn; a
        // remainder of 0 gives 11, which is written as 0.
        if (dv == 10) continue;
        if (dv == 11) dv = 0;
        return base * 10 + dv;
    }
}

// The only step from whole cents to a decimal amount, so no sum or division above it gathers
// floating-point error.
Valor Pesos(std::int64_t centavos) { return Valor(static_cast<double>(centavos) / 100.0); }
Valor Opcional(const std::optional<std::int64_t>& v) { return v ? Valor(*v) : Valor(); }

// The six tables of one law, open for writing.
class Tablas {
public:
    Tablas(const std::filesystem::path& carpetaDatos, const PerfilLey& perfil)
        : perfil_(perfil), camposDet_(CamposDelPrograma(perfil, TablaLey::Det)) {
        // In a folder its group shares, every member reads and writes the demo's files.
        if (auto error = CreoCarpetas(carpetaDatos))
            throw ErrorTpx("No se puede crear la carpeta " + carpetaDatos.string() + ": " + MotivoSistema(error.value()) + ".");
        auto abro = [&](TablaLey tabla) {
            auto e = std::make_unique<EscritorDbf>(carpetaDatos / (perfil.PrefijoTablas + SufijoTabla(tabla) + ".dbf"),
                                                   CamposDeTabla(perfil, tabla), IdiomaCp850);
            e->FijoFechaActualizacion(FechaArchivos);
            return e;
        };
        pres_ = abro(TablaLey::Pres);
        cuo_ = abro(TablaLey::Cuo);
        ruvi_ = abro(TablaLey::Ruvi);
        loca_ = abro(TablaLey::Loca);
        det_ = abro(TablaLey::Det);
        trib_ = abro(TablaLey::Trib);
        // Localities and taxes do not depend on the plans, so they are written once here;
        // EscriboPlan adds rows to the other four tables only.
        for (const auto& l : Localidades) loca_->Agregar({l.Codigo, l.Nombre, l.Provincia, l.Postal});
        for (const auto& t : Tributos) trib_->Agregar({t.Codigo, t.Tipo, t.Linea});
    }

    // Writes the plan's presentation, installments, installment items and detail rows.
    // `todasLasCuotasEnRuvi` false writes the items of the first installment only.
    void EscriboPlan(const Plan& p, bool todasLasCuotasEnRuvi = true) {
        auto saldos = SaldosPorLinea(p.Detalle, perfil_);
        std::int64_t deuda = 0;
        for (int i = 1; i <= 11; ++i)
            if (saldos[i] > 0) deuda += saldos[i];
        // Checked before the first row is added, so a live plan without debt leaves nothing of
        // itself behind. A deleted plan may owe nothing, since its detail rows can be deleted as
        // well.
        if (deuda <= 0 && !p.Borrada)
            throw ErrorTpx("Plan de demostración " + std::to_string(p.Presentacion) + " sin deuda.");
        // A debt of 100000 cents in 6 installments gives 16667. At 25 per thousand the interest is
        // 416.675, rounded to 417, so each coupon charges 17084.
        std::int64_t cuotaSin = DivisionPar(deuda, p.Cuotas);
        // At least one cent, so a very small installment still carries interest.
        std::int64_t interes = std::max<std::int64_t>(1, DivisionPar(cuotaSin * p.TasaInteresMilesimos, 1000));

        pres_->Agregar({p.Presentacion, Opcional(p.CodPago), Opcional(p.Cuit), p.CtaCte, p.Nombre, p.Calle,
                        p.NroDom, p.Piso, p.Depto, p.Barrio, p.CodLoc, Pesos(interes), Pesos(deuda),
                        Pesos(cuotaSin), p.Cuotas},
                       p.Borrada);
        for (const auto& f : p.Detalle) {
            // The row follows the law's detail fields, whichever columns it has (by the names the
            // program reads; the file may spell them otherwise).
            fila_.clear();
            for (const auto& campo : camposDet_) fila_.push_back(ValorDetalle(p, f, campo.Nombre));
            det_->Agregar(fila_, f.Borrada);
        }
        // A deleted plan keeps its presentation and detail rows, but gets no installments and no
        // items.
        if (p.Borrada) return;
        for (int c = 1; c <= p.Cuotas; ++c) {
            // Every coupon charges the plan's installment and interest, the last one too: the
            // installments file says the same amount, so the plan card and the coupon agree.
            cuo_->Agregar({p.Presentacion, c, MasMeses(p.PrimerVencimiento, c - 1), Pesos(cuotaSin + interes)});
            // The items divide the installment without its interest, so their sum is `cuotaSin`
            // and not the amount of the installment row.
            if (c == 1 || todasLasCuotasEnRuvi) EscriboItems(p.Presentacion, c, cuotaSin, saldos, deuda);
        }
    }

    void Cerrar() {
        for (auto* e : {pres_.get(), cuo_.get(), ruvi_.get(), loca_.get(), det_.get(), trib_.get()}) e->Cerrar();
    }

private:
    // The installment amount split over the lines with a positive balance, in proportion.
    void EscriboItems(std::int64_t pres, int cuota, std::int64_t importe, const std::array<std::int64_t, 12>& saldos,
                      std::int64_t deuda) {
        // The last line with a balance must be known beforehand, because it takes whatever the
        // rounding down leaves over.
        int ultima = 0;
        for (int i = 1; i <= 11; ++i)
            if (saldos[i] > 0) ultima = i;
        std::int64_t dado = 0;
        for (int i = 1; i <= 11; ++i) {
            if (saldos[i] <= 0) continue;
            // An installment of 1000 over three equal balances gives 333, 333 and 334, so the
            // parts add up exactly. The product is formed in 128 bits so that it cannot overflow
            // before the division.
            std::int64_t parte = i == ultima ? importe - dado
                                             : static_cast<std::int64_t>(static_cast<__int128>(importe) * saldos[i] / deuda);
            dado += parte;
            ruvi_->Agregar({pres, cuota, i, Pesos(parte)});
        }
    }

    // One detail field's value for the row `f` of the plan `p`.
    static Valor ValorDetalle(const Plan& p, const FilaDetalle& f, const std::string& campo) {
        if (campo == "NPRESEN") return Valor(p.Presentacion);
        if (campo == "CCODIMPUES") return Valor(f.Codigo);
        if (campo == "NIMPUESDEC") return Pesos(f.Impuesto);
        if (campo == "NRETENDEC") return Pesos(f.Retencion);
        if (campo == "NPAGCTADEC") return Pesos(f.PagoCuenta);
        if (campo == "NPERCEPDEC") return Pesos(f.Percepcion);
        if (campo == "NACTUALPAR") return Pesos(f.Actualizacion);
        if (campo == "NINTRESPAR") return Pesos(f.InteresResarcitorio);
        if (campo == "CCODACTUAC") return Valor(f.CodActuac);
        // A law with a detail column not listed here stops the generation instead of getting a
        // column filled with a wrong value.
        throw ErrorTpx("El generador de demostración no sabe llenar el campo " + campo + " del detalle.");
    }

    // Held by reference, so the profile must outlive this object.
    const PerfilLey& perfil_;
    // Sets the order of the values in each detail row. They are added by position, so it has to
    // match the order of the columns the file was created with.
    std::vector<CampoDbf> camposDet_;
    std::unique_ptr<EscritorDbf> pres_, cuo_, ruvi_, loca_, det_, trib_;
    // Kept between rows so its storage is reused; EscriboPlan clears it before each one.
    std::vector<Valor> fila_;
};

// Amounts of one detail row of a tax, with a positive own balance unless `negativo`.
FilaDetalle FilaImpuesto(Azar& azar, const char* codigo, bool negativo, bool conIntRes = true) {
    FilaDetalle f;
    f.Codigo = codigo;
    f.Impuesto = azar.Entre(50000, 5000000);
    if (negativo) {
        // The two payments together exceed the tax by the second draw. With a tax of 200000 and
        // draws of 1000 and 500 they are 101000 and 99500, a balance of -500.
        f.Retencion = f.Impuesto / 2 + azar.Entre(100, 50000);
        f.PagoCuenta = f.Impuesto - f.Retencion + azar.Entre(100, 100000);
    } else {
        // Withholding, payment and perceptions take at most 25, 20 and 10 per cent, so at least 45
        // per cent of the tax is still owed, whether or not the law deducts perceptions.
        f.Retencion = f.Impuesto * azar.Entre(0, 25) / 100;
        f.PagoCuenta = f.Impuesto * azar.Entre(0, 20) / 100;
    }
    f.Percepcion = negativo ? azar.Entre(0, 5000) : f.Impuesto * azar.Entre(0, 10) / 100;
    f.Actualizacion = f.Impuesto * azar.Entre(5, 40) / 100;
    // Without interest no number is drawn either, so the flag also shifts the draws that come
    // after.
    f.InteresResarcitorio = conIntRes ? f.Impuesto * azar.Entre(3, 25) / 100 : 0;
    return f;
}

FilaDetalle FilaActuacion(Azar& azar, const char* codigo, const char* codActuac) {
    FilaDetalle f;
    f.Codigo = codigo;
    f.Impuesto = azar.Entre(10000, 800000);
    f.CodActuac = codActuac;
    return f;
}

void DatosPersonales(Azar& azar, Plan& p) {
    p.Cuit = Cuit(azar);
    // The product is taken before the sum: presentation 1234 gives 8638 and so account 10008638.
    p.CtaCte = 10000000 + p.Presentacion % 1000000 * 7;
    p.Nombre = azar.Probabilidad(15) ? std::string(azar.Uno(Empresas))
                                     : std::string(azar.Uno(Apellidos)) + " " + azar.Uno(Nombres);
    p.Calle = azar.Uno(Calles);
    p.NroDom = azar.Entre(1, 3500);
    p.Piso = azar.Uno(Pisos);
    p.Depto = azar.Uno(Deptos);
    p.Barrio = azar.Uno(Barrios);
    p.CodLoc = azar.Uno(Localidades).Codigo;
    // Spreads the first due dates over 24 months, from January 2024 to December 2025.
    p.PrimerVencimiento = MasMeses({2024, 1, 10}, static_cast<int>(azar.Entre(0, 23)));
    p.TasaInteresMilesimos = azar.Entre(15, 40);
}

// An ordinary mix of detail rows: type '1' taxes (one with a negative own balance now and
// then), sometimes a tax of another type, the adjustment and interest rows.
void DetalleVariado(Azar& azar, Plan& p) {
    int impuestos = static_cast<int>(azar.Entre(1, 5));
    int inicio = static_cast<int>(azar.Entre(0, TributosTipo1 - 1));
    for (int k = 0; k < impuestos; ++k) {
        // Takes neighbouring taxes and wraps round within type '1': a start of 7 with four taxes
        // gives EMB, FON, IIB and SEL. With five at most, none comes up twice in this loop.
        const char* codigo = Tributos[(inicio + k) % TributosTipo1].Codigo;
        p.Detalle.push_back(FilaImpuesto(azar, codigo, false));
        // The negative row follows a positive one of the same tax, so the plan still owes and a
        // reader that nets the two rows gets a different line balance.
        if (azar.Probabilidad(20)) p.Detalle.push_back(FilaImpuesto(azar, codigo, true));
    }
    if (azar.Probabilidad(40)) p.Detalle.push_back(FilaImpuesto(azar, azar.Probabilidad(50) ? "MUL" : "HON", false));
    if (azar.Probabilidad(60)) p.Detalle.push_back(FilaActuacion(azar, "ACT", "A01"));
    if (azar.Probabilidad(50)) p.Detalle.push_back(FilaActuacion(azar, "REC", "R01"));
    // An adjustment row without an action code: its tax amount must not count.
    if (azar.Probabilidad(15)) p.Detalle.push_back(FilaActuacion(azar, "ACT", ""));
}

int CuotasVariadas(std::int64_t pres) {
    static constexpr int Opciones[] = {6, 12, 18, 24, 36, 48, 60, 72, 96};
    // Depends on the number alone, so CuotasDe can repeat it without the generator. Number 10
    // gives 73 % 9 = 1, so 12 installments; any nine consecutive numbers cover all nine options.
    return Opciones[(pres * 7 + 3) % 9];
}

struct Conocida {
    std::int64_t Pres;
    int Cuotas;
};

// Shared by PlanesDemo and CuotasDe, so the counts written to the files and the ones reported
// agree.
constexpr Conocida Conocidas[] = {
    {Demo::PresFinanciada, 12},       {Demo::PresNoFinanciada, 6},       {Demo::PresCuitNulo, 6},
    {Demo::PresCuitCero, 24},         {Demo::PresApostrofe, 18},         {Demo::PresNombreEnie, 36},
    {Demo::PresNombreLargo, 6},       {Demo::PresLocalidadInexistente, 12}, {Demo::PresPagoNulo, 6},
    {Demo::PresSinTipo1, 10},         {Demo::PresSoloActualizacion, 24}, {Demo::PresCientoVeinteCuotas, 120},
};

std::vector<Plan> PlanesDemo(const PerfilLey& perfil) {
    // Each law's demo has its own fixed seed: its number.
    Azar azar(static_cast<std::uint64_t>(perfil.NumeroLey));
    std::vector<Plan> planes;
    // The reference points into the vector and the next call may move its elements, so each block
    // finishes with its plan before another is made.
    auto nuevo = [&](std::int64_t pres) -> Plan& {
        Plan& p = planes.emplace_back();
        p.Presentacion = pres;
        // An unknown number gives 0 here, which EscriboPlan cannot divide by, so such a plan has
        // to set its own count.
        p.Cuotas = CuotasDe(pres);
        // Drawn even for plans whose data is then replaced by hand, so changing one of those fixed
        // values does not disturb later draws.
        DatosPersonales(azar, p);
        return p;
    };

    // An older, deleted version of the financed plan, first in the file: a reader that sees
    // deleted records finds it before the live one.
    {
        Plan& p = nuevo(Demo::PresFinanciada);
        p.Borrada = true;
        p.CodPago = 1;
        p.Nombre = "REGISTRO BORRADO";
        p.Detalle.push_back(FilaImpuesto(azar, "IIB", false));
        p.Detalle.back().Borrada = true;
    }
    {
        Plan& p = nuevo(Demo::PresFinanciada);
        p.Nombre = "GÓMEZ RAÚL ALBERTO";
        p.Calle = "SAN MARTÍN";
        p.NroDom = 845;
        p.Piso = "2";
        p.Depto = "B";
        p.Barrio = "CENTRO";
        p.CodLoc = 101;
        p.PrimerVencimiento = {2024, 3, 10};
        // A braced list is evaluated from left to right, so the draws follow the written order;
        // moving a row changes the amounts of the others.
        p.Detalle = {FilaImpuesto(azar, "IIB", false), FilaImpuesto(azar, "IIB", true),
                     FilaImpuesto(azar, "SEL", false), FilaImpuesto(azar, "INM", false),
                     FilaImpuesto(azar, "MUL", false), FilaActuacion(azar, "ACT", "A01"),
                     FilaActuacion(azar, "REC", "R01"), FilaActuacion(azar, "ACT", "")};
        // Deleted rows with big amounts: seen by mistake, they would upset every line.
        FilaDetalle b1 = FilaImpuesto(azar, "IIB", false);
        b1.Impuesto *= 50;
        b1.Borrada = true;
        FilaDetalle b2 = FilaActuacion(azar, "ACT", "A02");
        b2.Impuesto *= 50;
        b2.Actualizacion = 99999999;
        b2.Borrada = true;
        p.Detalle.push_back(b1);
        p.Detalle.push_back(b2);
    }
    {
        Plan& p = nuevo(Demo::PresNoFinanciada);
        p.CodPago = 1;
        DetalleVariado(azar, p);
    }
    {
        Plan& p = nuevo(Demo::PresCuitNulo);
        p.Cuit.reset();
        p.CtaCte = 30512345;
        DetalleVariado(azar, p);
    }
    {
        Plan& p = nuevo(Demo::PresCuitCero);
        p.Cuit = 0;
        p.CtaCte = 30598765;
        DetalleVariado(azar, p);
    }
    {
        Plan& p = nuevo(Demo::PresApostrofe);
        p.Nombre = "O'BRIEN PATRICIO";
        p.Calle = "PJE. D'ALESSANDRO";
        DetalleVariado(azar, p);
    }
    {
        Plan& p = nuevo(Demo::PresNombreEnie);
        p.Nombre = "MUÑOZ JOSÉ MARÍA";
        p.Calle = "MUÑECAS";
        p.Barrio = "VILLA LUJÁN";
        DetalleVariado(azar, p);
    }
    {
        Plan& p = nuevo(Demo::PresNombreLargo);
        p.Nombre = "BUSTAMANTE ECHEVERRÍA MARÍA GUADALUPE";
        DetalleVariado(azar, p);
    }
    {
        Plan& p = nuevo(Demo::PresLocalidadInexistente);
        p.CodLoc = Demo::LocalidadInexistente;
        DetalleVariado(azar, p);
    }
    {
        Plan& p = nuevo(Demo::PresPagoNulo);
        p.CodPago.reset();
        DetalleVariado(azar, p);
    }
    {
        Plan& p = nuevo(Demo::PresSinTipo1);
        p.Detalle = {FilaImpuesto(azar, "MUL", false), FilaImpuesto(azar, "HON", false),
                     FilaActuacion(azar, "ACT", "A01"), FilaActuacion(azar, "REC", "R01")};
    }
    {
        Plan& p = nuevo(Demo::PresSoloActualizacion);
        p.Detalle = {FilaImpuesto(azar, "IIB", false, false), FilaImpuesto(azar, "AUT", false, false),
                     FilaImpuesto(azar, "AUT", true, false), FilaActuacion(azar, "ACT", "A01")};
    }
    {
        Plan& p = nuevo(Demo::PresCientoVeinteCuotas);
        // Replaces the drawn date, so the 120 installments run from January 2024 to December 2033.
        p.PrimerVencimiento = {2024, 1, 10};
        DetalleVariado(azar, p);
    }
    for (std::int64_t pres = Demo::PresCientoVeinteCuotas + 1; pres <= Demo::PresUltima; ++pres) {
        Plan& p = nuevo(pres);
        if (pres == Demo::PresCientoVeinteCuotas + 1) p.Nombre = "PEÑA ÁNGELES";
        // Numbers divisible by 7 get payment code 1 in place of the default 2, so both codes
        // appear among the ordinary plans.
        if (pres % 7 == 0) p.CodPago = 1;
        DetalleVariado(azar, p);
    }
    {
        Plan& p = nuevo(Demo::PresBorrada);
        p.Borrada = true;
        p.Cuotas = 6;  // stated in the deleted record only; it has no installment rows
        p.Nombre = "PLAN ANULADO";
        p.Detalle.push_back(FilaImpuesto(azar, "SEL", false));
        p.Detalle.back().Borrada = true;
    }
    return planes;
}

}  // namespace

void GeneroDemoLey(const std::filesystem::path& carpetaDatos, const PerfilLey& perfil) {
    Tablas t(carpetaDatos, perfil);
    for (const auto& p : PlanesDemo(perfil)) t.EscriboPlan(p);
    t.Cerrar();
}

int CuotasDe(std::int64_t presentacion) {
    // The listed plans come first, then the numbered range by formula; 0 means the number is not a
    // live plan of the demo.
    for (const auto& c : Conocidas)
        if (c.Pres == presentacion) return c.Cuotas;
    if (presentacion > Demo::PresCientoVeinteCuotas && presentacion <= Demo::PresUltima)
        return CuotasVariadas(presentacion);
    return 0;
}

void GeneroDemo(const std::filesystem::path& carpeta) {
    for (const PerfilLey* perfil : PerfilLey::Leyes())
        GeneroDemoLey(carpeta / ("Ley" + std::to_string(perfil->NumeroLey)) / "Datos", *perfil);
}

void GeneroMoratoriaGrande(const std::filesystem::path& carpetaDatos, const PerfilLey& perfil, int presentaciones,
                           int cuotasPorPlan, int filasDetallePorPlan, int cuotasPlanLargo) {
    // Zero presentations are allowed, and with no long plan either the files hold only localities
    // and taxes. At least one detail row is required, because the first row is what gives each
    // plan its debt.
    if (presentaciones < 0 || cuotasPorPlan < 1 || cuotasPorPlan > 999 || filasDetallePorPlan < 1 ||
        cuotasPlanLargo < 0 || cuotasPlanLargo > 999)
        throw ErrorTpx("Parámetros no válidos para generar la moratoria grande.");
    Tablas t(carpetaDatos, perfil);
    Azar azar(static_cast<std::uint64_t>(perfil.NumeroLey) * 10);
    // One plan serves every pass, which keeps memory flat however many are asked for. Payment
    // code, interest rate, floor and flat keep their defaults; the detail must be cleared each
    // time or rows would pile up.
    Plan p;
    // The long plan, when asked for, is one more at the end, numbered presentaciones + 1.
    const int ultima = presentaciones + (cuotasPlanLargo > 0 ? 1 : 0);
    for (int n = 1; n <= ultima; ++n) {
        p.Presentacion = n;
        p.Cuotas = n > presentaciones ? cuotasPlanLargo : cuotasPorPlan;
        // Simply consecutive numbers; no check digit is worked out here, unlike in Cuit.
        p.Cuit = 20000000000 + n;
        p.CtaCte = 10000000 + n;
        p.Nombre = n % 10 == 0 ? "MUÑOZ JOSÉ MARÍA" : "CONTRIBUYENTE " + std::to_string(n);
        p.Calle = Calles[n % std::size(Calles)];
        p.NroDom = n % 3000 + 1;
        p.Barrio = Barrios[n % std::size(Barrios)];
        p.CodLoc = Localidades[n % std::size(Localidades)].Codigo;
        p.PrimerVencimiento = MasMeses({2024, 1, 10}, n % 24);
        p.Detalle.clear();
        // The first row is always a type '1' tax with a positive balance, so every plan owes.
        for (int k = 0; k < filasDetallePorPlan; ++k) {
            // Rows repeat in cycles of twelve: nine type '1' taxes, then MUL, ACT and REC. Adding
            // `n` makes each plan start at a different tax from the one before.
            int r = k % 12;
            if (r == 10) p.Detalle.push_back(FilaActuacion(azar, "ACT", "A01"));
            else if (r == 11) p.Detalle.push_back(FilaActuacion(azar, "REC", "R01"));
            else if (r == 9) p.Detalle.push_back(FilaImpuesto(azar, "MUL", false));
            else p.Detalle.push_back(FilaImpuesto(azar, Tributos[(n + k) % TributosTipo1].Codigo, k > 0 && azar.Probabilidad(10)));
        }
        // Every installment is written but only the first one gets items, which keeps the items
        // table from growing with the number of installments.
        t.EscriboPlan(p, false);
    }
    t.Cerrar();
}

}  // namespace tpx
