// The dBASE writer and the demo data, checked through an independent reader (python dbfread).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Error.h"
#include "common/Nombres.h"
#include "db/EscritorDbf.h"
#include "demo/Demo.h"
#include "ley/PerfilLey.h"
#include "soporte/Soporte.h"

namespace fs = std::filesystem;
using tpx::CampoDbf;
using tpx::EscritorDbf;
using tpx::Fecha;
using tpx::Valor;

namespace {

// Runs the reader script on the files; one JSON object per file, keyed by path.
QJsonObject LeoConDbfread(const std::vector<fs::path>& archivos) {
    // Single quotes keep a path one argument for the shell that popen starts, even with spaces in
    // it.
    std::string orden = "/usr/bin/python3 " + (prueba::Fuentes() / "tests/demo/LeoDbf.py").string();
    for (const auto& a : archivos) orden += " '" + a.string() + "'";
    std::FILE* tubo = popen(orden.c_str(), "r");
    if (!tubo) throw std::runtime_error("no se pudo ejecutar python3");
    // The pipe is drained to its end before pclose, so a long output reaches the parser complete.
    QByteArray salida;
    char bufer[65536];
    std::size_t n;
    while ((n = std::fread(bufer, 1, sizeof bufer, tubo)) > 0) salida.append(bufer, static_cast<qsizetype>(n));
    // pclose gives the child's wait status, so a script that exits with an error or dies by a
    // signal ends in the exception below and not in a comparison with half an answer.
    int estado = pclose(tubo);
    if (estado != 0) throw std::runtime_error("dbfread falló leyendo " + orden);
    // Text that does not parse gives an empty object, not an exception; the callers' checks on
    // sizes and fields have to catch it.
    return QJsonDocument::fromJson(salida).object();
}

// The key is the path exactly as LeoConDbfread put it on the command line. An unknown path gives
// an empty object, so its "filas" read as an empty array.
QJsonObject Tabla(const QJsonObject& todo, const fs::path& archivo) {
    return todo.value(QString::fromStdString(archivo.string())).toObject();
}

// Rounds instead of truncating because decimal amounts are inexact in binary: 0.29 * 100 is
// 28.999999999999996, which a cast would turn into 28. A null or absent value counts as 0.
std::int64_t Centavos(const QJsonValue& v) { return std::llround(v.toDouble() * 100); }

// ---- The writer ----

struct CasoFila {
    const char* descripcion;
    std::vector<Valor> valores;  // TEXTO C(12), ENTERO N(6,0), IMPORTE N(12,2), FECHA D, LOGICO L
    QJsonArray esperado;         // as dbfread gives them back
};

// Two names are not in capitals here, while the test below expects TEXTO and ENTERO from the file:
// the writer has to convert them.
const std::vector<CampoDbf> CamposPrueba{
    {"texto", 'C', 12}, {"Entero", 'N', 6}, {"IMPORTE", 'N', 12, 2}, {"FECHA", 'D', 8}, {"LOGICO", 'L', 1}};

// 0.125 is exact in binary, a true tie, and goes to the even 0.12; 2.675 is stored slightly below
// that value and goes to 2.67. The euro sign has no place in CP850 and becomes "?". -99999 and
// -12345678.00 fill their 6 and 12 characters exactly. A null text comes back as "", the other
// nulls as JSON null, and a logical field takes 1 and 0 as well as "T" and "F".
const CasoFila CasosFila[] = {
    {"texto CP850 y valores comunes", {"MUÑOZ ÑANDÚ", 42, 1234.56, Fecha{2024, 2, 29}, 1},
     {"MUÑOZ ÑANDÚ", 42, 1234.56, "2024-02-29", true}},
    {"nulos", {Valor(), Valor(), Valor(), Valor(), Valor()}, {"", QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue()}},
    {"texto cortado al largo del campo", {"ABCDEFGHIJKLMNOP", -7, -0.5, Fecha{1999, 12, 31}, 0},
     {"ABCDEFGHIJKL", -7, -0.5, "1999-12-31", false}},
    {"redondeo a los decimales, empate al par", {" ESPACIO", 0, 0.125, Valor(), "F"}, {" ESPACIO", 0, 0.12, QJsonValue(), false}},
    {"binario apenas bajo la mitad", {"€ NO ESTÁ", 999999, 2.675, Valor(), "T"}, {"? NO ESTÁ", 999999, 2.67, QJsonValue(), true}},
    {"entero en campo con decimales y negativo ancho", {"X", -99999, std::int64_t{-12345678}, Valor(), Valor()},
     {"X", -99999, -12345678.0, QJsonValue(), QJsonValue()}},
};

TEST(EscritorDbf, DbfreadLeeLoQueSeEscribio) {
    prueba::CarpetaTemporal tmp;
    fs::path archivo = tmp.Ruta() / "prueba.dbf";
    {
        // The inner block ends the writer's life before dbfread opens the file; without it the
        // reader could find a table still unfinished.
        EscritorDbf e(archivo, CamposPrueba);
        bool primera = true;
        for (const auto& c : CasosFila) {
            e.Agregar(c.valores);
            // The deleted record goes second, between live ones, so the row comparison below also
            // shows that skipping it does not shift the rows after it.
            if (primera) e.Agregar({"BORRADA", 1, 1.0, Fecha{2020, 1, 1}, 1}, true);
            primera = false;
        }
        // Closed by the destructor.
    }
    QJsonObject t = Tabla(LeoConDbfread({archivo}), archivo);
    EXPECT_EQ(t.value("codificacion").toString(), "cp850");
    EXPECT_EQ(t.value("borrados").toInt(), 1);
    EXPECT_EQ(t.value("campos").toArray(),
              (QJsonArray{QJsonArray{"TEXTO", "C", 12, 0}, QJsonArray{"ENTERO", "N", 6, 0},
                          QJsonArray{"IMPORTE", "N", 12, 2}, QJsonArray{"FECHA", "D", 8, 0},
                          QJsonArray{"LOGICO", "L", 1, 0}}));
    QJsonArray filas = t.value("filas").toArray();
    // An assertion that stops the test, since the loop below pairs rows with cases by position.
    ASSERT_EQ(filas.size(), static_cast<qsizetype>(std::size(CasosFila)));
    // Same order as the values in `esperado`; index k ties the two together.
    const char* nombres[] = {"TEXTO", "ENTERO", "IMPORTE", "FECHA", "LOGICO"};
    for (std::size_t i = 0; i < std::size(CasosFila); ++i) {
        SCOPED_TRACE(CasosFila[i].descripcion);
        QJsonObject f = filas[static_cast<qsizetype>(i)].toObject();
        for (int k = 0; k < 5; ++k) EXPECT_EQ(f.value(nombres[k]), CasosFila[i].esperado[k]) << nombres[k];
    }

    // The header as dBASE lays it out: version, record count, 0x1A after the last record.
    std::string bytes = prueba::LeoArchivo(archivo);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x03);
    // The count starts at offset 4, low byte first, and includes the deleted record: 6 cases + 1 =
    // 7.
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]), std::size(CasosFila) + 1);
    // Offset 29 holds the language byte. No language was passed to the constructor, so this checks
    // its default, 0x02, the value the next test pairs with cp850.
    EXPECT_EQ(static_cast<unsigned char>(bytes[29]), 0x02);
    EXPECT_EQ(static_cast<unsigned char>(bytes.back()), 0x1A);
    // The literal is split after \xA5 because a hex escape takes in all the hex digits that follow
    // it, and the "A" of "AND" is one.
    EXPECT_NE(bytes.find("MU\xA5OZ \xA5" "AND\xE9"), std::string::npos);  // Ñ and Ú in CP850
}

// A language byte to write in the header and the name of the code page that dbfread must deduce
// from it.
struct CasoIdioma {
    std::uint8_t idioma;
    const char* codificacion;
};

// Ñ and É exist in the three code pages, but cp1252 places them at other bytes than the two DOS
// pages do. A writer that set the language byte and still encoded in CP850 would fail the cp1252
// case.
TEST(EscritorDbf, ElByteDeIdiomaFijaLaPaginaDeCodigos) {
    const CasoIdioma casos[] = {{0x01, "cp437"}, {0x02, "cp850"}, {0x03, "cp1252"}};
    prueba::CarpetaTemporal tmp;
    std::vector<fs::path> archivos;
    for (const auto& c : casos) {
        archivos.push_back(tmp.Ruta() / ("idioma" + std::to_string(c.idioma) + ".dbf"));
        EscritorDbf e(archivos.back(), {{"NOMBRE", 'C', 20}}, c.idioma);
        e.Agregar({"MUÑOZ JOSÉ"});
        e.Cerrar();
    }
    // One run of the script reads the three tables; `casos` and `archivos` stay in step by index.
    QJsonObject todo = LeoConDbfread(archivos);
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        QJsonObject t = Tabla(todo, archivos[i]);
        EXPECT_EQ(t.value("codificacion").toString(), casos[i].codificacion);
        EXPECT_EQ(t.value("filas").toArray()[0].toObject().value("NOMBRE").toString(), "MUÑOZ JOSÉ")
            << casos[i].codificacion;
    }
}

// Refusals must come as ErrorTpx, both for a row that does not suit the fields and for a table
// that cannot be created.
TEST(EscritorDbf, RechazaLoQueNoPuedeGuardar) {
    prueba::CarpetaTemporal tmp;
    EscritorDbf e(tmp.Ruta() / "x.dbf", CamposPrueba);
    const std::vector<Valor> malas[] = {
        {"A", 1000000, 0, Valor(), Valor()},         // 7 digits in N(6,0)
        {"A", 1, 1e10, Valor(), Valor()},            // 13 characters in N(12,2)
        {"A", 1, 0, "no es fecha", Valor()},
        {"A", "texto", 0, Valor(), Valor()},
        {"A", 1, 0, Valor()},                         // one value short
    };
    for (const auto& fila : malas) EXPECT_THROW(e.Agregar(fila), tpx::ErrorTpx);
    // A refused row must not be counted: after five failed calls the writer still reports no
    // records.
    EXPECT_EQ(e.Registros(), 0u);
    // The name has 14 characters, and a dBASE field name holds at most 10.
    EXPECT_THROW(EscritorDbf(tmp.Ruta() / "y.dbf", {{"NOMBREMUYLARGO", 'C', 5}}), tpx::ErrorTpx);
    // In N(5,4) the point and the four decimals take the five characters, leaving none for a digit
    // before the point.
    EXPECT_THROW(EscritorDbf(tmp.Ruta() / "z.dbf", {{"A", 'N', 5, 4}}), tpx::ErrorTpx);
    // The folder "no" does not exist, and the writer must report that instead of creating it.
    EXPECT_THROW(EscritorDbf(tmp.Ruta() / "no" / "existe.dbf", {{"A", 'C', 5}}), tpx::ErrorTpx);
}

// ---- The demo data ----

// Line balances 1..11 of each plan, worked out from the detail and tax tables as read by
// dbfread: a type '1' row counts when its own balance is >= 0; lines 10 and 11 take the
// adjustment and interest of every row plus the 'ACT'/'REC' rows with an action code.
std::map<std::int64_t, std::array<std::int64_t, 12>> SaldosDesdeTablas(const QJsonObject& det, const QJsonObject& trib) {
    // Tax code -> its type and the line it adds to, looked up once per detail row below.
    std::map<std::string, std::pair<std::string, int>> tributos;
    for (const auto& v : trib.value("filas").toArray()) {
        QJsonObject t = v.toObject();
        tributos[t.value("CCODTRIBU").toString().toStdString()] = {t.value("CTIPTRIBU").toString().toStdString(),
                                                                    t.value("NLINEADISC").toInt()};
    }
    // Twelve places so that line i sits at index i; place 0 is left out of the sums. A plan's
    // first access creates its array filled with zeros.
    std::map<std::int64_t, std::array<std::int64_t, 12>> saldos;
    for (const auto& v : det.value("filas").toArray()) {
        QJsonObject f = v.toObject();
        auto& s = saldos[f.value("NPRESEN").toInteger()];
        std::string codigo = f.value("CCODIMPUES").toString().toStdString();
        std::int64_t impuesto = Centavos(f.value("NIMPUESDEC"));
        // In cents: a tax of 100.00 with 30.00 withheld and 20.00 paid on account leaves 5000.
        std::int64_t propio = impuesto - Centavos(f.value("NRETENDEC")) - Centavos(f.value("NPAGCTADEC")) -
                              Centavos(f.value("NPERCEPDEC"));  // absent for law 4798: 0
        s[10] += Centavos(f.value("NACTUALPAR"));
        s[11] += Centavos(f.value("NINTRESPAR"));
        auto t = tributos.find(codigo);
        // The sign is tested row by row, before adding: rows of 50.00 and -10.00 on one line give
        // 50.00, not 40.00. A code missing from the tax table adds nothing here.
        if (t != tributos.end() && t->second.first == "1" && propio >= 0) s[t->second.second] += propio;
        // These rows add the whole tax amount, not `propio`, and without a test on its sign.
        bool conActuacion = !f.value("CCODACTUAC").toString().isEmpty();
        if (conActuacion && codigo == "ACT") s[10] += impuesto;
        if (conActuacion && codigo == "REC") s[11] += impuesto;
    }
    return saldos;
}

// Each law of the program, its demo folder and files named from its profile.
struct Ley {
    // Borrowed from PerfilLey::Leyes(), not owned.
    const tpx::PerfilLey* perfil;
    std::string carpeta;  // "Ley4798"
};
// A law added to PerfilLey::Leyes() enters the DemoGenerada tests without a change here.
std::vector<Ley> Leyes() {
    std::vector<Ley> r;
    for (const tpx::PerfilLey* p : tpx::PerfilLey::Leyes()) r.push_back({p, "Ley" + std::to_string(p->NumeroLey)});
    return r;
}
// These must be spelled as SufijoTabla gives them: they form the file names, and TablaDeSufijo
// looks them up.
const char* Sufijos[] = {"Pres", "Cuo", "Ruvi", "Loca", "Det", "Trib"};

// The reverse of SufijoTabla, found by trying the tables one after another. An unknown suffix
// throws, so a typing slip cannot pass for an empty table.
tpx::TablaLey TablaDeSufijo(const char* sufijo) {
    for (const auto t : {tpx::TablaLey::Pres, tpx::TablaLey::Cuo, tpx::TablaLey::Ruvi, tpx::TablaLey::Loca,
                         tpx::TablaLey::Det, tpx::TablaLey::Trib})
        if (std::string(tpx::SufijoTabla(t)) == sufijo) return t;
    throw std::invalid_argument(std::string("sin tabla ") + sufijo);
}

// The table as dbfread read it, its columns under the names the program reads them by (the law's
// file may spell some otherwise), so the checks below hold for every law.
QJsonObject ConNombresDelPrograma(QJsonObject tabla, const tpx::PerfilLey& perfil, tpx::TablaLey t) {
    std::map<QString, QString> nombres;  // the file's name -> the program's, both in capitals
    for (const auto& r : perfil.ColumnasRenombradas)
        if (r.Tabla == t)
            nombres[QString::fromStdString(tpx::Mayusculas(r.Archivo))] = QString::fromStdString(tpx::Mayusculas(r.Codigo));
    // Nothing renamed in this table: it goes back as it came.
    if (nombres.empty()) return tabla;
    QJsonArray filas;
    for (const auto& v : tabla.value("filas").toArray()) {
        QJsonObject fila;
        const QJsonObject original = v.toObject();
        for (auto i = original.begin(); i != original.end(); ++i) {
            // Looked up in capitals because the map's keys are in capitals; a column that was not
            // renamed keeps the spelling of the file.
            const auto n = nombres.find(i.key().toUpper());
            fila.insert(n == nombres.end() ? i.key() : n->second, i.value());
        }
        filas.append(fila);
    }
    // The field list needs the same renaming as the rows, since a test below searches it for
    // NPERCEPDEC.
    QJsonArray campos;
    for (const auto& v : tabla.value("campos").toArray()) {
        QJsonArray c = v.toArray();
        if (const auto n = nombres.find(c[0].toString().toUpper()); n != nombres.end()) c[0] = n->second;
        campos.append(c);
    }
    // `tabla` is a copy, so the result read for the whole suite keeps the file's own names.
    tabla.insert("filas", filas);
    tabla.insert("campos", campos);
    return tabla;
}

// Generates the demo once for the suite and reads its tables in a single run of the script; the
// tests then query that result through T and Presentaciones. The shared state is static because
// SetUpTestSuite runs before the first test object exists. The tests must leave it unchanged, or
// their results would depend on their order.
class DemoGenerada : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp_ = new prueba::CarpetaTemporal;
        // A failed set-up must fail every test: gtest would only mark them skipped.
        try {
            tpx::GeneroDemo(tmp_->Ruta());
            std::vector<fs::path> archivos;
            for (const auto& l : Leyes())
                for (const char* s : Sufijos) archivos.push_back(Archivo(l, s));
            leido_ = new QJsonObject(LeoConDbfread(archivos));
        } catch (const std::exception& e) {
            // Only the message is kept. `leido_` may still be null at this point, which is why
            // SetUp looks at `falla_` before a test can reach T.
            falla_ = e.what();
        }
    }
    // A fatal failure in SetUp keeps the test body from running, so a failed generation never
    // leads to a null `leido_` being read.
    void SetUp() override { ASSERT_TRUE(falla_.empty()) << falla_; }
    // After a failed set-up `leido_` is null, and deleting a null pointer does nothing.
    static void TearDownTestSuite() {
        delete leido_;
        delete tmp_;
    }
    // For law 4798 this is Ley4798/Datos/ plus the profile's prefix and the suffix. The same path
    // serves as the key into `leido_`, so the reading and the look-ups must both build it here.
    static fs::path Archivo(const Ley& l, const char* sufijo) {
        return tmp_->Ruta() / l.carpeta / "Datos" / (l.perfil->PrefijoTablas + sufijo + ".dbf");
    }
    // Builds a new object at each call, with the columns under the program's names.
    static QJsonObject T(const Ley& l, const char* sufijo) {
        return ConNombresDelPrograma(Tabla(*leido_, Archivo(l, sufijo)), *l.perfil, TablaDeSufijo(sufijo));
    }
    // Plans by number. A repeated NPRESEN would overwrite the earlier row without notice, so the
    // number of rows has to be compared apart.
    static std::map<std::int64_t, QJsonObject> Presentaciones(const Ley& l) {
        std::map<std::int64_t, QJsonObject> r;
        for (const auto& v : T(l, "Pres").value("filas").toArray())
            r[v.toObject().value("NPRESEN").toInteger()] = v.toObject();
        return r;
    }
    static prueba::CarpetaTemporal* tmp_;
    static QJsonObject* leido_;
    static std::string falla_;
};
prueba::CarpetaTemporal* DemoGenerada::tmp_ = nullptr;
QJsonObject* DemoGenerada::leido_ = nullptr;
std::string DemoGenerada::falla_;

TEST_F(DemoGenerada, TablasRegistrosYBorrados) {
    namespace D = tpx::Demo;
    for (const auto& l : Leyes()) {
        SCOPED_TRACE(l.carpeta);
        for (const char* s : Sufijos) {
            ASSERT_TRUE(fs::exists(Archivo(l, s))) << Archivo(l, s);
            EXPECT_EQ(T(l, s).value("codificacion").toString(), "cp850");
        }
        auto pres = Presentaciones(l);
        // The map merges repeated numbers, so fewer entries than rows means that a plan was
        // written twice.
        EXPECT_EQ(T(l, "Pres").value("filas").toArray().size(), static_cast<qsizetype>(pres.size())) << "duplicadas";
        EXPECT_EQ(pres.size(), static_cast<std::size_t>(D::PresUltima - D::PresFinanciada + 1));
        EXPECT_EQ(T(l, "Pres").value("borrados").toInt(), 2);
        EXPECT_GE(T(l, "Det").value("borrados").toInt(), 2);
        // The reader counts deleted records under "borrados" and leaves them out of "filas", so
        // this plan must not appear.
        EXPECT_FALSE(pres.count(D::PresBorrada));
        EXPECT_EQ(pres.at(D::PresFinanciada).value("NCODPAGO").toInt(), 2);
        EXPECT_EQ(pres.at(D::PresNoFinanciada).value("NCODPAGO").toInt(), 1);
        // Null and zero are different cases: a blank field must arrive as null and not as the
        // number 0.
        EXPECT_TRUE(pres.at(D::PresPagoNulo).value("NCODPAGO").isNull());
        EXPECT_TRUE(pres.at(D::PresCuitNulo).value("NCUIT").isNull());
        // The default of -1 makes a null CUIT fail here; with the usual default of 0 it would pass
        // for the zero this plan must hold.
        EXPECT_EQ(pres.at(D::PresCuitCero).value("NCUIT").toInteger(-1), 0);
        // Both plans without a usable CUIT must still carry an account number.
        EXPECT_GT(pres.at(D::PresCuitNulo).value("NCTACTE").toInteger(), 0);
        EXPECT_GT(pres.at(D::PresCuitCero).value("NCTACTE").toInteger(), 0);
        EXPECT_EQ(pres.at(D::PresNombreEnie).value("CAPYNOM").toString(), "MUÑOZ JOSÉ MARÍA");
        EXPECT_EQ(pres.at(D::PresApostrofe).value("CAPYNOM").toString(), "O'BRIEN PATRICIO");
        EXPECT_EQ(pres.at(D::PresApostrofe).value("CNOMCALLE").toString(), "PJE. D'ALESSANDRO");
        EXPECT_GT(pres.at(D::PresNombreLargo).value("CAPYNOM").toString().size(), 30);
        EXPECT_EQ(pres.at(D::PresFinanciada + 12).value("CAPYNOM").toString(), "PEÑA ÁNGELES");

        std::set<std::int64_t> localidades;
        for (const auto& v : T(l, "Loca").value("filas").toArray())
            localidades.insert(v.toObject().value("NCODLOC").toInteger());
        // The locality codes form a set, so count gives 0 or 1: one plan alone points to a
        // locality that is not in the table.
        for (const auto& [n, p] : pres)
            EXPECT_EQ(localidades.count(p.value("NCODLOC").toInteger()), n == D::PresLocalidadInexistente ? 0u : 1u) << n;

        // The column must exist exactly for the laws whose profile subtracts it. Where it is
        // missing, SaldosDesdeTablas reads it as 0.
        bool conPercepcion = false;
        for (const auto& c : T(l, "Det").value("campos").toArray()) conPercepcion |= c.toArray()[0] == "NPERCEPDEC";
        EXPECT_EQ(conPercepcion, l.perfil->RestoPercepciones);
    }
}

TEST_F(DemoGenerada, CuotasNumeradasConVencimientosMensuales) {
    for (const auto& l : Leyes()) {
        SCOPED_TRACE(l.carpeta);
        auto pres = Presentaciones(l);
        // Rows keep the order of the file within a plan, so the check on NCUOTA below also
        // requires them to be written in order of installment.
        std::map<std::int64_t, std::vector<QJsonObject>> cuotas;
        for (const auto& v : T(l, "Cuo").value("filas").toArray())
            cuotas[v.toObject().value("NPRESEN").toInteger()].push_back(v.toObject());
        // Together with pres.at(n) below, equal sizes mean that no plan lacks installments and no
        // installment lacks its plan.
        EXPECT_EQ(cuotas.size(), pres.size());
        for (const auto& [n, lista] : cuotas) {
            ASSERT_EQ(static_cast<int>(lista.size()), tpx::CuotasDe(n)) << n;
            EXPECT_EQ(pres.at(n).value("NCANTCUO").toInt(), tpx::CuotasDe(n)) << n;
            auto primera = Fecha::DesdeIso(lista[0].value("FVENCIM").toString().toStdString());
            ASSERT_TRUE(primera) << n;
            for (std::size_t i = 0; i < lista.size(); ++i) {
                EXPECT_EQ(lista[i].value("NCUOTA").toInt(), static_cast<int>(i) + 1);
                auto f = Fecha::DesdeIso(lista[i].value("FVENCIM").toString().toStdString());
                // Whole months between the two dates, across a change of year too: from 2024-11 to
                // 2025-02 is 12 + 2 - 11 = 3. The day of the month is not compared.
                int meses = (f->Anio - primera->Anio) * 12 + f->Mes - primera->Mes;
                EXPECT_EQ(meses, static_cast<int>(i)) << n;
            }
        }
        EXPECT_EQ(tpx::CuotasDe(tpx::Demo::PresCientoVeinteCuotas), 120);
    }
}

// The split of every coupon adds up to 100% only when nDeudTotal is the sum of the positive
// line balances; nImpCtaSin is the debt over the installments, in cents.
void CompruebaDeudas(const std::map<std::int64_t, QJsonObject>& pres, const QJsonObject& det, const QJsonObject& trib) {
    // Not const, because the look-up by plan below uses operator[]: a plan without detail rows
    // gets zeros and then fails the check that its debt is above 0.
    auto saldos = SaldosDesdeTablas(det, trib);
    for (const auto& [n, p] : pres) {
        std::int64_t deuda = 0;
        for (int i = 1; i <= 11; ++i) deuda += std::max<std::int64_t>(0, saldos[n][i]);
        EXPECT_GT(deuda, 0) << n;
        EXPECT_EQ(Centavos(p.value("NDEUDTOTAL")), deuda) << n;
        double cuota = static_cast<double>(deuda) / p.value("NCANTCUO").toInt();
        // Half a cent is the most that rounding to the nearest cent can move the amount. For
        // 100.00 in 3 installments the quotient is 3333.33 cents: 33.33 passes, 33.34 is 0.67 away
        // and fails.
        EXPECT_LE(std::fabs(Centavos(p.value("NIMPCTASIN")) - cuota), 0.5) << n;
        EXPECT_GT(Centavos(p.value("NINTERES")), 0) << n;
    }
}

// Every coupon charges the plan's nImpCtaSin plus nInteres; the installments file says the
// same amount for each installment, the last one too, or the plan card and the coupon disagree.
TEST_F(DemoGenerada, ImporteDeCadaCuotaEsElDelCupon) {
    for (const auto& l : Leyes()) {
        SCOPED_TRACE(l.carpeta);
        auto pres = Presentaciones(l);
        for (const auto& v : T(l, "Cuo").value("filas").toArray()) {
            const QJsonObject c = v.toObject();
            // at() throws for an installment whose plan is not in the table, and the test fails
            // there.
            const QJsonObject& p = pres.at(c.value("NPRESEN").toInteger());
            // Compared as whole cents, since sums of decimal amounts held as doubles may differ in
            // their last bits.
            EXPECT_EQ(Centavos(c.value("NIMPORTE")), Centavos(p.value("NIMPCTASIN")) + Centavos(p.value("NINTERES")))
                << c.value("NPRESEN").toInteger() << " cuota " << c.value("NCUOTA").toInt();
        }
    }
}

TEST_F(DemoGenerada, DeudaTotalEsLaSumaDeLosSaldosDeLinea) {
    namespace D = tpx::Demo;
    for (const auto& l : Leyes()) {
        SCOPED_TRACE(l.carpeta);
        CompruebaDeudas(Presentaciones(l), T(l, "Det"), T(l, "Trib"));
        // The balances are worked out again here to look at single lines of particular plans,
        // which the totals alone would not tell apart.
        auto saldos = SaldosDesdeTablas(T(l, "Det"), T(l, "Trib"));
        for (int i = 1; i <= 9; ++i) EXPECT_EQ(saldos[D::PresSinTipo1][i], 0) << i;
        EXPECT_GT(saldos[D::PresSinTipo1][10], 0);
        EXPECT_GT(saldos[D::PresSoloActualizacion][10], 0);
        EXPECT_EQ(saldos[D::PresSoloActualizacion][11], 0);
        for (int i : {1, 2, 3, 10, 11}) EXPECT_GT(saldos[D::PresFinanciada][i], 0) << i;
    }
}

// A second generation in another folder must match the suite's files byte for byte. That catches
// values drawn at random or left uninitialised, even in header bytes that dbfread does not report.
TEST_F(DemoGenerada, SiempreLosMismosBytes) {
    prueba::CarpetaTemporal otra;
    tpx::GeneroDemo(otra.Ruta());
    for (const auto& l : Leyes())
        for (const char* s : Sufijos) {
            // The relative path carries the law's folder and the file name over to the second
            // folder.
            fs::path relativo = fs::relative(Archivo(l, s), tmp_->Ruta());
            EXPECT_EQ(prueba::LeoArchivo(otra.Ruta() / relativo), prueba::LeoArchivo(Archivo(l, s))) << relativo;
        }
}

TEST(MoratoriaGrande, CuentasYDeudasCoherentes) {
    prueba::CarpetaTemporal tmp;
    for (const tpx::PerfilLey* perfil : tpx::PerfilLey::Leyes()) {
        SCOPED_TRACE(perfil->NumeroLey);
        // One folder per law keeps the tables of one from mixing with those of another.
        fs::path datos = tmp.Ruta() / std::to_string(perfil->NumeroLey);
        const std::string& prefijo = perfil->PrefijoTablas;
        // 40 plans of 3 installments and 14 detail rows: the checks below expect 40 * 3 = 120 and
        // 40 * 14 = 560 rows.
        tpx::GeneroMoratoriaGrande(datos, *perfil, 40, 3, 14);
        auto archivo = [&](const char* s) { return datos / (prefijo + s + ".dbf"); };
        QJsonObject todo = LeoConDbfread({archivo("Pres"), archivo("Cuo"), archivo("Det"), archivo("Trib")});
        std::map<std::int64_t, QJsonObject> pres;
        for (const auto& v : Tabla(todo, archivo("Pres")).value("filas").toArray())
            pres[v.toObject().value("NPRESEN").toInteger()] = v.toObject();
        EXPECT_EQ(pres.size(), 40u);
        EXPECT_EQ(Tabla(todo, archivo("Cuo")).value("filas").toArray().size(), 120);
        EXPECT_EQ(Tabla(todo, archivo("Det")).value("filas").toArray().size(), 40 * 14);
        // The generated volume must keep the same rules on debt and installment as the demo plans.
        CompruebaDeudas(pres, Tabla(todo, archivo("Det")), Tabla(todo, archivo("Trib")));
    }
}

}  // namespace
