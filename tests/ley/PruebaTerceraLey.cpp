// A law is described in one place: a third law made here of nothing but a profile (its own
// number, prefix and folder, columns its files spell otherwise, its own interest threshold)
// gets its demo files from the real writer, is linked into a real local database, and its
// coupons, checks, plan card, search and batch plans come out of the same code as the two
// laws of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "common/Error.h"
#include "common/Nombres.h"
#include "coupon/Cupon.h"
#include "db/BaseDatos.h"
#include "demo/Demo.h"
#include "ley/FichaPlan.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"
#include "ley/TablasLey.h"
#include "lote/Lote.h"
#include "soporte/Soporte.h"

using namespace tpx;

namespace {

// Not in PerfilLey::Leyes(): everything below reaches the law through this value only.
const PerfilLey& Ley4999() {
    static const PerfilLey p{
        .NumeroLey = 4999,
        .EtiquetaLey = "4999/05",
        .PrefijoTablas = "z801",
        .CarpetaPorDefecto = "/opt/Ley4999",
        .ColumnasRenombradas = {{TablaLey::Det, "NIMPUESDEC", "NIMPDECLAR"},
                                {TablaLey::Det, "NPERCEPDEC", "NPERCIBIDO"},
                                {TablaLey::Cuo, "fVencim", "VTOCUOTA"},
                                {TablaLey::Pres, "NCUIT", "CUITCONTR"}},
        .RestoPercepciones = true,
        .DiasInteresForzoso = 30,
        .TipoSaldos = TipoImporte::Moneda,
        .TipoRubros = TipoImporte::Moneda,
        .EtiquetaCuota = "Cuota: ",
        .AltoVentana = 3015,
        .MarcoNumeros = {720, 900, 4320, 1110},
        .MarcoBotones = {360, 2280, 5040, 630},
        .ImagenPDF417 = {180, 2100, 2685, 345}};
    return p;
}

class TerceraLey : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        carpeta_ = new prueba::CarpetaTemporal;
        GeneroDemoLey(Sistema() / "Datos", Ley4999());
        BaseDatos::Crear(carpeta_->Ruta() / "Marbeq.db");
        base_ = BaseDatos::Abrir(carpeta_->Ruta() / "Marbeq.db").release();
        std::string ruta, texto = Sistema().string();
        CargoCamino(*base_, Ley4999(), ruta);
        vinculada_ = VinculoCarpeta(*base_, Ley4999(), texto, ruta);
    }
    static void TearDownTestSuite() {
        delete base_;
        delete carpeta_;
    }
    void SetUp() override { ASSERT_TRUE(vinculada_) << "no se vinculó la carpeta " << Sistema(); }

    static std::filesystem::path Sistema() { return carpeta_->Ruta() / "Ley4999"; }

    // A value read straight from the linked file, by the file's own column name.
    static Valor DelArchivo(const std::string& sql, std::string_view columna) {
        Resultado r = base_->AbrirResultado(sql);
        if (r.Fin()) throw std::runtime_error("sin filas: " + sql);
        return r.Campo(columna);
    }

    static Moneda Importe(const Valor& v) { return Moneda::DesdeDouble(v.ADouble("importe")); }

    // The preview's run of one installment of the well-known financed plan.
    static std::unique_ptr<ValoresCupon> Cupon(bool conInteres, Fecha hoy, std::int64_t cuota = 1) {
        SolicitudCupon s{.Base = *base_,
                         .Perfil = Ley4999(),
                         .Presentacion = Demo::PresFinanciada,
                         .Cuota = cuota,
                         .CarpetaPrograma = carpeta_->Ruta(),
                         .ConInteres = conInteres,
                         .Hoy = hoy};
        auto v = std::make_unique<ValoresCupon>();
        Consulta(s, *v, "P", [](const DatosInforme&) {});
        return v;
    }

    static inline prueba::CarpetaTemporal* carpeta_ = nullptr;
    static inline BaseDatos* base_ = nullptr;
    static inline bool vinculada_ = false;
};

// The files are the law's: its prefix, its folder, and the renamed columns under the file's
// names only; the program's names are not in them.
TEST_F(TerceraLey, LosArchivosLlevanLosNombresDeLaLey) {
    EXPECT_TRUE(std::filesystem::exists(Sistema() / "Datos" / "z801Pres.dbf"));
    struct Caso {
        const char* Tabla;
        const char* DelArchivo;
        const char* DelPrograma;
    };
    for (const Caso& c : {Caso{"z801Det", "NIMPDECLAR", "NIMPUESDEC"}, Caso{"z801Det", "NPERCIBIDO", "NPERCEPDEC"},
                          Caso{"z801Cuo", "VTOCUOTA", "FVENCIM"}, Caso{"z801Pres", "CUITCONTR", "NCUIT"}}) {
        EXPECT_TRUE(CampoDeTabla(base_->Manejador(), c.Tabla, c.DelArchivo)) << c.Tabla << "." << c.DelArchivo;
        EXPECT_FALSE(CampoDeTabla(base_->Manejador(), c.Tabla, c.DelPrograma)) << c.Tabla << "." << c.DelPrograma;
    }
    // The checks of the structure pass: the renamed date keeps its type check under the file's name.
    EXPECT_NO_THROW(VerificoEstructura(*base_, Ley4999()));
    for (const auto& [tabla, columnas] : ColumnasLeidas(Ley4999())) {
        const auto campos = CamposDelPrograma(Ley4999(), tabla);
        for (std::string_view columna : columnas)
            EXPECT_TRUE(std::any_of(campos.begin(), campos.end(),
                                    [&](const CampoDbf& c) { return IgualSinCaso(c.Nombre, columna); }))
                << SufijoTabla(tabla) << "." << columna;
    }
}

// A renamed column is checked under the file's name, for the type of the program's name: the
// due date spelled VTOCUOTA written as text is refused, naming that column.
TEST(TerceraLeySinDatos, TipoDeUnaColumnaRenombrada) {
    prueba::CarpetaTemporal tmp;
    const auto datos = tmp.Ruta() / "Ley4999" / "Datos";
    std::filesystem::create_directories(datos);
    for (TablaLey t : {TablaLey::Pres, TablaLey::Cuo, TablaLey::Ruvi, TablaLey::Loca, TablaLey::Det, TablaLey::Trib}) {
        auto campos = CamposDeTabla(Ley4999(), t);
        for (auto& c : campos)
            if (c.Nombre == "VTOCUOTA") c = CampoDbf{c.Nombre, 'C', 8, 0};
        EscritorDbf(datos / (Ley4999().Tabla(t) + ".dbf"), campos).Cerrar();
    }
    BaseDatos::Crear(tmp.Ruta() / "Marbeq.db");
    auto base = BaseDatos::Abrir(tmp.Ruta() / "Marbeq.db");
    std::string ruta, texto = (tmp.Ruta() / "Ley4999").string();
    CargoCamino(*base, Ley4999(), ruta);
    ASSERT_TRUE(VinculoCarpeta(*base, Ley4999(), texto, ruta));
    try {
        VerificoEstructura(*base, Ley4999());
        ADD_FAILURE() << "no se rehusó";
    } catch (const ErrorTpx& e) {
        EXPECT_EQ(std::string(e.what()), "El archivo " + (datos / "z801Cuo.dbf").string() +
                                             " tiene el campo VTOCUOTA de tipo C, y este programa lo lee como fecha (tipo D).");
    }
}

// The coupon's total is the plan's installment without interest plus the plan's interest, as
// the files hold them; the due date comes from the renamed column, read under the program's name.
TEST_F(TerceraLey, CuponConSuTotalYSuVencimiento) {
    const std::string plan = std::to_string(Demo::PresFinanciada);
    const Fecha vto = DelArchivo("SELECT VTOCUOTA FROM z801Cuo WHERE NPRESEN = " + plan + " AND NCUOTA = 1", "VTOCUOTA")
                          .AFecha("VTOCUOTA");
    const Moneda sinInteres = Importe(DelArchivo("SELECT NIMPCTASIN FROM z801Pres WHERE NPRESEN = " + plan, "NIMPCTASIN"));
    const Moneda interes = Importe(DelArchivo("SELECT NINTERES FROM z801Pres WHERE NPRESEN = " + plan, "NINTERES"));
    ASSERT_GT(interes, Moneda());

    const auto cupon = Cupon(true, vto);
    const ValoresCupon& v = *cupon;
    EXPECT_EQ(v.Vencimiento, vto);
    ASSERT_TRUE(v.RsCupon && !v.RsCupon->Fin());
    EXPECT_EQ(v.RsCupon->Campo("fVencim").AFecha("fVencim"), vto);
    EXPECT_EQ(v.RsCupon->Campo("nCuit").AEntero("nCuit"),
              DelArchivo("SELECT CUITCONTR FROM z801Pres WHERE NPRESEN = " + plan, "CUITCONTR").AEntero("CUITCONTR"));
    EXPECT_TRUE(v.CondicionInteres);
    EXPECT_EQ(v.TotalPagar, sinInteres + interes);
    EXPECT_EQ(v.TotalImpreso, sinInteres + interes);
    EXPECT_EQ(v.Ranuras[NumeroRanura("Ley")], "Ley= '4999/05'");
    // The items split the installment over the tax lines, which come from the renamed amounts.
    Moneda rubros;
    int lineas = 0;
    for (int i = 1; i <= 11; ++i) {
        const Moneda m = std::get<Moneda>(v.ImporteRubros[i]);
        rubros += m;
        if (i <= 9 && m > Moneda()) ++lineas;
    }
    EXPECT_EQ(rubros, sinInteres);
    EXPECT_GE(lineas, 2);
}

// The balance of each tax line is the declared amount (the renamed NIMPDECLAR) less
// withholdings, payments and perceptions (the renamed NPERCIBIDO): summed here from the file's
// own columns, row by row, and compared with the coupon's statement.
TEST_F(TerceraLey, SaldosDesdeLasColumnasRenombradas) {
    const std::string plan = std::to_string(Demo::PresFinanciada);
    std::map<std::string, Moneda> esperado;
    for (Resultado r = base_->AbrirResultado(
             "SELECT d.CCODIMPUES, d.NIMPDECLAR, d.NRETENDEC, d.NPAGCTADEC, d.NPERCIBIDO FROM z801Det AS d "
             "JOIN z801Trib AS t ON t.CCODTRIBU = d.CCODIMPUES WHERE t.CTIPTRIBU = '1' AND d.NPRESEN = " + plan);
         !r.Fin(); r.Siguiente()) {
        const Moneda propio = Importe(r.Campo("NIMPDECLAR")) -
                              (Importe(r.Campo("NRETENDEC")) + Importe(r.Campo("NPAGCTADEC")) + Importe(r.Campo("NPERCIBIDO")));
        if (propio >= Moneda()) esperado[r.Campo("CCODIMPUES").ATexto()] += propio;
    }
    ASSERT_GE(esperado.size(), 2u);
    std::map<std::string, Moneda> leido;
    for (Resultado r = base_->AbrirResultado(SqlSaldosPorLinea(Ley4999(), Demo::PresFinanciada)); !r.Fin(); r.Siguiente())
        leido[r.Campo("CCODIMPUES").ATexto()] = Importe(r.Campo("Saldo"));
    EXPECT_EQ(leido, esperado);
}

// The law's own threshold: past 30 days (30-day months) the interest is charged even when the
// request leaves it out; at 30 it is not, unless asked. The two laws of the program wait 60.
TEST_F(TerceraLey, InteresForzosoPasadosTreintaDias) {
    const std::string plan = std::to_string(Demo::PresFinanciada);
    const Fecha vto = DelArchivo("SELECT VTOCUOTA FROM z801Cuo WHERE NPRESEN = " + plan + " AND NCUOTA = 1", "VTOCUOTA")
                          .AFecha("VTOCUOTA");
    ASSERT_LE(vto.Mes, 11);
    ASSERT_LE(vto.Dia, 29);
    const Moneda interes = Importe(DelArchivo("SELECT NINTERES FROM z801Pres WHERE NPRESEN = " + plan, "NINTERES"));
    const Fecha treinta{vto.Anio, vto.Mes + 1, vto.Dia}, treintaYUno{vto.Anio, vto.Mes + 1, vto.Dia + 1};
    struct Caso {
        const char* Nombre;
        bool Pedido;
        Fecha Hoy;
        bool ConInteres;
    };
    const Caso casos[] = {
        {"30 días, sin pedirlo", false, treinta, false},
        {"31 días, sin pedirlo", false, treintaYUno, true},
        {"30 días, pedido", true, treinta, true},
        {"el día del vencimiento, sin pedirlo", false, vto, false},
    };
    Moneda sinInteres;
    for (const Caso& c : casos) {
        EXPECT_EQ(Cupon(c.Pedido, c.Hoy)->CondicionInteres, c.ConInteres) << c.Nombre;
        // The plan card (the booklet window's notice) tells the same for an unasked coupon.
        if (!c.Pedido) {
            EXPECT_EQ(LeoFichaPlan(*base_, Ley4999(), Demo::PresFinanciada, c.Hoy)->Cuotas.at(0).InteresForzoso,
                      c.ConInteres)
                << c.Nombre;
        }
        if (!c.ConInteres) sinInteres = Cupon(c.Pedido, c.Hoy)->TotalPagar;
    }
    for (const Caso& c : casos) {
        if (c.ConInteres) {
            EXPECT_EQ(Cupon(c.Pedido, c.Hoy)->TotalPagar, sinInteres + interes) << c.Nombre;
        }
    }
    EXPECT_FALSE(CobraInteres(PerfilLey::Ley4884(), false, 31));
    EXPECT_TRUE(CobraInteres(Ley4999(), false, 31));
}

// The request's checks, the plan card, the search and the batch's plans read the renamed
// columns too.
TEST_F(TerceraLey, ChequeosFichaBusquedaYLote) {
    EXPECT_EQ(VerificoCuota(*base_, Ley4999(), Demo::PresFinanciada, 1), Rechazo::Ninguno);
    EXPECT_EQ(VerificoCuota(*base_, Ley4999(), Demo::PresFinanciada, 13), Rechazo::CuotaInexistente);
    EXPECT_EQ(VerificoCuota(*base_, Ley4999(), Demo::PresNoFinanciada, 1), Rechazo::NoFinanciada);
    EXPECT_THROW(Cupon(true, {2024, 1, 1}, 13), ErrorTpx);

    const auto ficha = LeoFichaPlan(*base_, Ley4999(), Demo::PresFinanciada, {2024, 1, 1});
    ASSERT_TRUE(ficha);
    ASSERT_EQ(ficha->Cuotas.size(), 12u);
    EXPECT_EQ(ficha->Cuotas[0].Vencimiento, Cupon(true, {2024, 1, 1})->Vencimiento);
    EXPECT_GT(ficha->Cuit, 0);

    BuscadorPlanes buscador;
    buscador.Actualizo(Sistema() / "Datos" / Ley4999().ArchivoPresentaciones(), Ley4999());
    const auto hallados = buscador.Busco(CuitConGuiones(ficha->Cuit), 10);
    ASSERT_FALSE(hallados.empty());
    EXPECT_EQ(hallados[0].Presentacion, Demo::PresFinanciada);

    EXPECT_EQ(CuotasDelPlan(*base_, Ley4999(), Demo::PresFinanciada, 2, 4), (std::vector<std::int64_t>{2, 3, 4}));
    const Fecha vto = *ficha->Cuotas[2].Vencimiento;
    const auto planes = PlanesConVencimiento(*base_, Ley4999(), vto, vto, Demo::PresFinanciada, Demo::PresFinanciada);
    ASSERT_EQ(planes.size(), 1u);
    EXPECT_EQ(planes[0].Cuotas, (std::vector<std::int64_t>{3}));
}

}  // namespace
