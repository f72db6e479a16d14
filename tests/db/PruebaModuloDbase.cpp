// The "dbase" virtual-table module through the SQLite C API: the statements the coupon runs,
// attachments whose file is missing or damaged, and the equality indexes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstring>
#include <thread>

#include "db/ArmoDbf.h"
#include "db/ModuloDbase.h"
#include "soporte/Soporte.h"

namespace {

namespace fs = std::filesystem;

void GeneroConPython(const std::filesystem::path& carpeta, const char* que) {
    ASSERT_TRUE(prueba::GeneroConPython(carpeta, que, prueba::Fuentes())) << carpeta << " " << que;
}

std::string Literal(std::string_view s) {
    std::string r = "'";
    for (char c : s) {
        r.push_back(c);
        if (c == '\'') r.push_back('\'');
    }
    return r + "'";
}

class Base {
public:
    Base() {
        EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        tpx::RegistroModuloDbase(db_);
    }
    ~Base() { sqlite3_close(db_); }
    sqlite3* Db() { return db_; }

    // "" when it ran, else SQLite's message.
    std::string Ejecuto(const std::string& sql) {
        char* err = nullptr;
        int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
        std::string m = rc == SQLITE_OK ? "" : (err ? err : "error");
        sqlite3_free(err);
        return m;
    }
    void Vinculo(const std::string& tabla, const std::string& carpeta) {
        ASSERT_EQ(Ejecuto("CREATE VIRTUAL TABLE \"" + tabla + "\" USING dbase(" +
                          Literal("dBASE IV;DATABASE=" + carpeta) + ", " + Literal(tabla) + ")"),
                  "");
    }
    // Each cell as "type:value"; the error message as the only cell when the statement fails.
    std::vector<std::vector<std::string>> Filas(const std::string& sql) {
        std::vector<std::vector<std::string>> filas;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            return {{std::string("error:") + sqlite3_errmsg(db_)}};
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::vector<std::string> f;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                switch (sqlite3_column_type(st, i)) {
                case SQLITE_INTEGER: f.push_back("integer:" + std::to_string(sqlite3_column_int64(st, i))); break;
                case SQLITE_FLOAT: {
                    char b[64];
                    snprintf(b, sizeof b, "real:%.10g", sqlite3_column_double(st, i));
                    f.push_back(b);
                    break;
                }
                case SQLITE_TEXT: f.push_back(std::string("text:") + reinterpret_cast<const char*>(sqlite3_column_text(st, i))); break;
                default: f.push_back("null");
                }
            }
            filas.push_back(f);
        }
        if (rc != SQLITE_DONE) filas = {{std::string("error:") + sqlite3_errmsg(db_)}};
        sqlite3_finalize(st);
        return filas;
    }
    std::string Plan(const std::string& sql) {
        std::string plan;
        for (const auto& f : Filas("EXPLAIN QUERY PLAN " + sql)) plan += f.back() + "\n";
        return plan;
    }

private:
    sqlite3* db_ = nullptr;
};

using Filas = std::vector<std::vector<std::string>>;

class ModuloDbase : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder whose name needs quoting in the statement that attaches it.
        datos_ = tmp_.Ruta() / "Sis'tema, (4798); x" / "Datos";
        fs::create_directories(datos_);
        GeneroConPython(datos_, "tablas");
        for (const char* t : {"z729Pres", "z729Cuo", "z729Ruvi", "z729Loca", "z729Det", "z729Trib"})
            base_.Vinculo(t, datos_.string() + "/");
    }
    prueba::CarpetaTemporal tmp_;
    fs::path datos_;
    Base base_;
};

TEST_F(ModuloDbase, LaFilaDelCuponUneLasTablasConSusTipos) {
    const std::string sql =
        "SELECT p.nPresen, p.cApyNom, c.nCuota, c.fVencim, c.nImporte, l.cNomLoc, p.fPresen "
        "FROM ((z729PRES As p INNER JOIN z729CUO As c ON p.nPresen=c.nPresen ) "
        "INNER JOIN z729Loca As l ON p.nCodLoc=l.nCodLoc) WHERE p.nPresen=123 And c.nCuota  =2";
    EXPECT_EQ(base_.Filas(sql), (Filas{{"integer:123", "text:Peña Ñandú María", "integer:2", "text:2024-02-10",
                                        "real:201.23", "text:Encarnación", "text:2023-04-15"}}));
    EXPECT_NE(base_.Plan(sql).find("igualdad NPRESEN"), std::string::npos) << base_.Plan(sql);
    // A real constant finds the integer key; a null field stays null.
    EXPECT_EQ(base_.Filas("SELECT nPresen, fPresen FROM z729Pres WHERE nPresen = 200.0"),
              (Filas{{"integer:200", "null"}}));
    EXPECT_EQ(base_.Filas("SELECT count(*) FROM z729Pres WHERE nPresen = 123.5"), (Filas{{"integer:0"}}));
    EXPECT_EQ(base_.Filas("SELECT nCodLoc FROM z729Loca WHERE cNomLoc = 'Asunción'"), (Filas{{"integer:1"}}));
    // Keys out of file order, and a column with decimals looked up by an integer and a real.
    EXPECT_EQ(base_.Filas("SELECT group_concat(nPresen) FROM z729Pres WHERE nCodLoc = 1"), (Filas{{"text:100,200"}}));
    EXPECT_EQ(base_.Filas("SELECT CCODIMPUES FROM z729Det WHERE NIMPUESDEC = 40"), (Filas{{"text:ACT"}}));
    EXPECT_EQ(base_.Filas("SELECT CCODIMPUES FROM z729Det WHERE NIMPUESDEC = 300.5"), (Filas{{"text:SEL"}}));
    EXPECT_EQ(base_.Filas("SELECT count(*) FROM z729Det WHERE CCODIMPUES = 'iib' COLLATE NOCASE"), (Filas{{"integer:2"}}));
    // A text compared with a number column is left to SQLite's own comparison (full scan).
    EXPECT_EQ(base_.Filas("SELECT count(*) FROM z729Pres WHERE nPresen = '123'"), (Filas{{"integer:1"}}));

    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(base_.Db(), "SELECT nPresen, cApyNom, fPresen FROM z729Pres", -1, &st, nullptr), SQLITE_OK);
    EXPECT_STREQ(sqlite3_column_decltype(st, 0), "NUMERIC");
    EXPECT_STREQ(sqlite3_column_decltype(st, 1), "TEXT");
    EXPECT_STREQ(sqlite3_column_decltype(st, 2), "DATE");
    sqlite3_finalize(st);
}

TEST_F(ModuloDbase, SaldosConSumaAgrupadaYHavingUsanElIndice) {
    const std::string saldos =
        "SELECT z729DET.NPRESEN, z729DET.CCODIMPUES, Sum([NIMPUESDEC]- ([nRetenDec]+[nPagCtaDec])) AS Saldo, "
        "z729TRIB.NLINEADISC  FROM z729DET INNER JOIN z729TRIB  ON z729DET.CCODIMPUES = z729TRIB.CCODTRIBU "
        "WHERE (((Z729TRIB.CTIPTRIBU)='1') AND  (([NIMPUESDEC]-([nRetenDec]+[nPagCtaDec]))>=0)) "
        "GROUP BY z729DET.NPRESEN, z729DET.CCODIMPUES, z729TRIB.NLINEADISC HAVING z729DET.NPRESEN = 123";
    EXPECT_EQ(base_.Filas(saldos), (Filas{{"integer:123", "text:IIB", "real:850", "integer:1"},
                                          {"integer:123", "text:SEL", "real:300", "integer:2"}}));
    EXPECT_NE(base_.Plan(saldos).find("igualdad NPRESEN"), std::string::npos) << base_.Plan(saldos);

    const std::string totales =
        "SELECT z729DET.NPRESEN, Sum(z729DET.NACTUALPAR) AS TotActual, Sum(z729DET.NINTRESPAR) AS TotIntRes "
        "From z729DET GROUP BY z729DET.NPRESEN HAVING z729DET.NPRESEN = 123";
    const auto antes = tpx::ContadoresModuloDbase();
    EXPECT_EQ(base_.Filas(totales), (Filas{{"integer:123", "real:25", "real:2.5"}}));
    const auto despues = tpx::ContadoresModuloDbase();
    EXPECT_EQ(despues.RecorridosCompletos, antes.RecorridosCompletos) << "HAVING no llegó al índice";

    const std::string actualizacion =
        "SELECT z729Det.NPRESEN, Sum(z729Det.NIMPUESDEC) AS TotActual From z729Det "
        "Where (((z729Det.CCODACTUAC) <> '')) GROUP BY z729Det.NPRESEN, z729Det.CCODIMPUES "
        "HAVING (((z729Det.NPRESEN)=123 ) AND ((z729Det.CCODIMPUES)='ACT'))";
    EXPECT_EQ(base_.Filas(actualizacion), (Filas{{"integer:123", "real:40"}}));
}

TEST_F(ModuloDbase, RecorridoCompletoYVariosCursores) {
    EXPECT_EQ(base_.Filas("SELECT count(*), sum(NIMPUESDEC) FROM z729Det"), (Filas{{"integer:7", "real:1937.75"}}));
    // Self-join on a text column: two cursors on the same file at once.
    EXPECT_EQ(base_.Filas("SELECT count(*) FROM z729Det a, z729Det b WHERE a.CCODIMPUES = b.CCODIMPUES"),
              (Filas{{"integer:11"}}));
    EXPECT_EQ(base_.Filas("SELECT count(*) FROM z729Det a JOIN z729Det b ON a.NPRESEN = b.NPRESEN + 0"),
              (Filas{{"integer:27"}}));
}

TEST_F(ModuloDbase, ElIndiceSeReusaYSeRehaceCuandoCambiaElArchivo) {
    const std::string sql = "SELECT count(*), sum(NIMPUESDEC) FROM z729Det WHERE NPRESEN = 123";
    const auto c0 = tpx::ContadoresModuloDbase();
    EXPECT_EQ(base_.Filas(sql), (Filas{{"integer:5", "real:1357.75"}}));
    EXPECT_EQ(base_.Filas(sql), (Filas{{"integer:5", "real:1357.75"}}));
    const auto c1 = tpx::ContadoresModuloDbase();
    EXPECT_EQ(c1.IndicesConstruidos - c0.IndicesConstruidos, 1u);
    EXPECT_EQ(c1.RecorridosCompletos, c0.RecorridosCompletos);

    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    GeneroConPython(datos_, "cambio");
    EXPECT_EQ(base_.Filas(sql), (Filas{{"integer:6", "real:1358.75"}}));
    EXPECT_EQ(base_.Filas("SELECT CCODIMPUES FROM z729Det WHERE NPRESEN = 300"), (Filas{{"text:IIB"}}));
    EXPECT_EQ(tpx::ContadoresModuloDbase().IndicesConstruidos - c1.IndicesConstruidos, 1u);

    // Damaged while attached: the statement fails with the reader's message.
    prueba::GraboArchivo(datos_ / "z729Det.dbf", std::string(40, '\x03'));
    auto r = base_.Filas(sql);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NE(r[0][0].find("error:El archivo " + (datos_ / "z729Det.dbf").string() + " está dañado"), std::string::npos)
        << r[0][0];
}

// A range on a column whose index the statements already have is read from it: the same rows in
// the file's order as the scan gives them, without the scan. The file's keys are out of order,
// with deleted records and blank fields among them.
TEST(ModuloDbaseTramo, ComoElRecorridoYSinEl) {
    prueba::CarpetaTemporal tmp;
    const std::vector<prueba::CampoArmado> campos{
        {"NPRESEN", 'N', 8}, {"CCOD", 'C', 4}, {"FVENC", 'D', 8}, {"NIMP", 'N', 8, 2}};
    std::vector<std::string> filas;
    for (int i = 0; i < 400; ++i) {
        const int plan = (i * 37) % 100;
        const std::string cod = std::string(1, static_cast<char>('A' + i % 26)) + (i % 3 ? "X" : "x");
        char fecha[16], imp[16];
        std::snprintf(fecha, sizeof fecha, "2024%02d%02d", 1 + i % 12, 1 + i % 28);
        std::snprintf(imp, sizeof imp, "%d.%02d", i % 50, (i * 7) % 100);
        filas.push_back(prueba::FilaDbf(campos, {i % 41 == 5 ? "" : std::to_string(plan), cod, i % 53 == 7 ? "" : fecha, imp},
                                        i % 29 == 3));
    }
    prueba::GraboArchivo(tmp.Ruta() / "z999Tramo.dbf", prueba::ArmoDbf(campos, filas));
    Base base;
    base.Vinculo("z999Tramo", tmp.Ruta().string() + "/");

    // Without an index of its own the range is scanned, and none is built for it.
    const auto c0 = tpx::ContadoresModuloDbase();
    EXPECT_EQ(base.Filas("SELECT count(*) FROM z999Tramo WHERE NPRESEN BETWEEN 10 AND 12"), (Filas{{"integer:11"}}));
    const auto c1 = tpx::ContadoresModuloDbase();
    EXPECT_EQ(c1.IndicesConstruidos, c0.IndicesConstruidos);
    EXPECT_EQ(c1.RecorridosCompletos, c0.RecorridosCompletos + 1);

    // The lookups that build the indexes, as the coupon's statements would.
    for (const char* eq : {"NPRESEN = 10", "CCOD = 'Ax'", "FVENC = '2024-01-01'", "NIMP = 1.07"})
        base.Filas(std::string("SELECT count(*) FROM z999Tramo WHERE ") + eq);

    struct Caso {
        const char* donde;
        bool porIndice;
    };
    const Caso casos[] = {
        {"NPRESEN >= 10 AND NPRESEN <= 12", true},
        {"NPRESEN > 10 AND NPRESEN < 12", true},
        {"NPRESEN BETWEEN 12 AND 10", true},           // upside down: nothing
        {"NPRESEN >= 10.5 AND NPRESEN <= 11.5", true},  // real bounds between the keys
        {"NPRESEN <= 3", true},
        {"NPRESEN >= 97", true},
        {"NPRESEN > 99", true},                         // beyond the last key
        {"NPRESEN >= 50 AND NPRESEN < 50", true},
        {"NPRESEN >= NULL", true},                      // never true
        {"NPRESEN >= 10 AND NPRESEN <= 12 AND CCOD >= 'M'", true},
        {"NIMP >= 1.07 AND NIMP <= 1.5", true},
        {"CCOD >= 'B' AND CCOD < 'C'", true},           // 'BX' and 'Bx', byte order
        {"CCOD > 'Zx'", true},
        // A date column has numeric affinity: SQLite compares '20240301' with it as the number
        // 20240301, which sorts before every text; its index, by text, cannot answer that.
        {"FVENC BETWEEN '2024-03-01' AND '2024-03-04'", false},
        {"FVENC >= '20240301'", false},
        {"NIMP >= '1.07' AND NIMP <= '1.5'", false},  // texts against numbers: SQLite's comparison
        {"NPRESEN >= 0", false},                        // most of the file: scanned
        {"NPRESEN >= '10' AND NPRESEN <= '12'", false}, // a text against numbers: SQLite's comparison
        {"CCOD >= 'b' COLLATE NOCASE AND CCOD < 'c' COLLATE NOCASE", false},
        {"CCOD >= 5", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.donde);
        const std::string sql = std::string("SELECT rowid FROM z999Tramo WHERE ") + c.donde;
        // The same condition over the whole file copied first: SQLite alone evaluates it. The
        // records, in order, are compared (the copy would turn a real 0.0 into an integer).
        const auto esperadas = base.Filas(
            "WITH t AS MATERIALIZED (SELECT rowid AS fila, NPRESEN, CCOD, FVENC, NIMP FROM z999Tramo) "
            "SELECT fila FROM t WHERE " + std::string(c.donde));
        const auto antes = tpx::ContadoresModuloDbase();
        const auto obtenidas = base.Filas(sql);
        const auto despues = tpx::ContadoresModuloDbase();
        EXPECT_EQ(obtenidas, esperadas);
        EXPECT_EQ(despues.IndicesConstruidos, antes.IndicesConstruidos);
        EXPECT_EQ(despues.RecorridosCompletos - antes.RecorridosCompletos, c.porIndice ? 0u : 1u);
        if (c.porIndice) {
            EXPECT_NE(base.Plan(sql).find("tramo"), std::string::npos) << base.Plan(sql);
        }
    }
    // Not an empty table's luck: the ranges above find rows.
    EXPECT_EQ(base.Filas("SELECT count(*) FROM z999Tramo WHERE NPRESEN >= 10 AND NPRESEN <= 12"), (Filas{{"integer:11"}}));
}

TEST(ModuloDbaseVinculo, ArchivoFaltanteODanadoNoImpideBorrarLaTabla) {
    prueba::CarpetaTemporal tmp;
    Base base;
    const std::string carpeta = (tmp.Ruta() / "NoExiste" / "Datos").string();
    base.Vinculo("z729Pres", carpeta + "/");
    const std::string motivo =
        "No se encuentra el archivo " + carpeta + "/z729Pres.dbf de la tabla z729Pres.";
    EXPECT_EQ(tpx::ErrorVinculo(base.Db(), "Z729PRES"), motivo);
    EXPECT_EQ(tpx::ErrorVinculo(base.Db(), "otra"), "");
    EXPECT_EQ(base.Filas("SELECT * FROM z729Pres"), (Filas{{"error:" + motivo}}));
    EXPECT_EQ(base.Filas("SELECT nPresen FROM z729Pres"), (Filas{{"error:no such column: nPresen"}}));
    EXPECT_EQ(base.Ejecuto("DROP TABLE z729Pres"), "");
    EXPECT_EQ(tpx::ErrorVinculo(base.Db(), "z729Pres"), "");

    // Damaged file, folder given without its final separator.
    const std::vector<prueba::CampoArmado> campos{{"NPRESEN", 'N', 8}};
    std::string roto = prueba::ArmoDbf(campos, {});
    roto[32 + 32] = ' ';  // no field terminator
    prueba::GraboArchivo(tmp.Ruta() / "z729Cuo.dbf", roto);
    base.Vinculo("z729Cuo", tmp.Texto());
    const std::string m = tpx::ErrorVinculo(base.Db(), "z729cuo");
    EXPECT_NE(m.find(tmp.Texto() + "/z729Cuo.dbf"), std::string::npos) << m;
    EXPECT_NE(m.find("terminador"), std::string::npos) << m;
    EXPECT_EQ(base.Ejecuto("DROP TABLE z729Cuo"), "");
    EXPECT_TRUE(fs::exists(tmp.Ruta() / "z729Cuo.dbf"));
}

// Two-field tables written byte by byte, for the tests of a file that changes under the module.
const std::vector<prueba::CampoArmado> CamposCambio{{"NCLAVE", 'N', 4}, {"CTEXTO", 'C', 6}};
std::string TablaCambio(const std::vector<prueba::CampoArmado>& campos, const std::vector<std::pair<const char*, const char*>>& filas) {
    std::vector<std::string> r;
    for (const auto& [clave, texto] : filas) r.push_back(prueba::FilaDbf(campos, {clave, texto}));
    return prueba::ArmoDbf(campos, r);
}

// An inner cursor filtered again after the file changed reads the new file, never bytes
// kept from the old one (which, with a longer record, lie outside what was read).
TEST(ModuloDbaseCambio, UnCursorFiltradoOtraVezLeeElArchivoNuevo) {
    const std::vector<prueba::CampoArmado> largos{{"NCLAVE", 'N', 4}, {"CTEXTO", 'C', 200}};
    for (const auto* nuevos : {&CamposCambio, &largos}) {
        prueba::CarpetaTemporal tmp;
        Base base;
        prueba::GraboArchivo(tmp.Ruta() / "a.dbf", TablaCambio(CamposCambio, {{"1", "x"}, {"2", "y"}}));
        prueba::GraboArchivo(tmp.Ruta() / "b.dbf", TablaCambio(CamposCambio, {{"1", "viejo"}, {"2", "viejo"}}));
        base.Vinculo("a", tmp.Texto() + "/");
        base.Vinculo("b", tmp.Texto() + "/");
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(base.Db(), "SELECT a.NCLAVE, b.CTEXTO FROM a CROSS JOIN b", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        prueba::GraboArchivo(tmp.Ruta() / "b.dbf", TablaCambio(*nuevos, {{"1", "nuevo"}, {"2", "nuevo"}}));
        std::vector<std::string> segunda;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            if (sqlite3_column_int(st, 0) == 2) segunda.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(base.Db());
        EXPECT_EQ(segunda, (std::vector<std::string>{"nuevo", "nuevo"})) << "registro de " << (*nuevos)[1].Largo;
        sqlite3_finalize(st);
    }
}

// Size and modification time alone do not tell a changed file: one put in its place with the
// same size and time (a copy that keeps the time, a restore), or rewritten in place with the
// time set back, is read afresh, and its index rebuilt.
TEST(ModuloDbaseCambio, ArchivoReemplazadoConIgualTamanioYHora) {
    for (bool renombrado : {true, false}) {
        prueba::CarpetaTemporal tmp;
        Base base;
        const fs::path b = tmp.Ruta() / "b.dbf";
        prueba::GraboArchivo(b, TablaCambio(CamposCambio, {{"1", "viejo"}, {"2", "otro"}}));
        base.Vinculo("b", tmp.Texto() + "/");
        EXPECT_EQ(base.Filas("SELECT CTEXTO FROM b WHERE NCLAVE = 1"), (Filas{{"text:viejo"}}));
        struct stat antes {};
        ASSERT_EQ(::stat(b.c_str(), &antes), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string nuevo = TablaCambio(CamposCambio, {{"5", "nuevo"}, {"2", "otro"}});
        const fs::path destino = renombrado ? tmp.Ruta() / "b.tmp" : b;
        if (renombrado) {
            prueba::GraboArchivo(destino, nuevo);
        } else {
            std::FILE* f = std::fopen(b.c_str(), "r+b");  // same inode
            ASSERT_NE(f, nullptr);
            std::fwrite(nuevo.data(), 1, nuevo.size(), f);
            std::fclose(f);
        }
        const struct timespec horas[2] = {antes.st_atim, antes.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, destino.c_str(), horas, 0), 0);
        if (renombrado) fs::rename(destino, b);
        EXPECT_EQ(base.Filas("SELECT CTEXTO FROM b WHERE NCLAVE = 5"), (Filas{{"text:nuevo"}})) << renombrado;
        EXPECT_EQ(base.Filas("SELECT count(*) FROM b WHERE CTEXTO = 'viejo'"), (Filas{{"integer:0"}})) << renombrado;
    }
}

}  // namespace

namespace {

// Something other than a table file under a table's name is told for what it is.
TEST(ModuloDbaseVinculo, LoQueHayEnLugarDelArchivo) {
    struct Caso {
        const char* Nombre;
        std::function<void(const fs::path&)> Preparo;
        std::string Que;
    };
    const std::vector<Caso> casos{
        {"carpeta", [](const fs::path& p) { fs::create_directory(p); }, "hay una carpeta"},
        {"tuberia", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "hay una tubería (FIFO)"},
        {"enlace roto", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "nada.dbf", p); },
         "hay un enlace simbólico a un archivo que no existe"},
        {"bucle", [](const fs::path& p) {
             fs::create_symlink(p.parent_path() / "otro.dbf", p);
             fs::create_symlink(p, p.parent_path() / "otro.dbf");
         }, "hay un enlace simbólico que forma un bucle"},
        {"dispositivo", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
         "hay un enlace simbólico a un dispositivo"},
    };
    for (const auto& c : casos) {
        prueba::CarpetaTemporal tmp;
        Base base;
        const fs::path lugar = tmp.Ruta() / "z729Det.dbf";
        c.Preparo(lugar);
        base.Vinculo("z729Det", tmp.Texto() + "/");
        const std::string esperado =
            "En lugar del archivo " + lugar.string() + " de la tabla z729Det " + c.Que + ", no una tabla dBASE.";
        EXPECT_EQ(tpx::ErrorVinculo(base.Db(), "z729Det"), esperado) << c.Nombre;
        EXPECT_EQ(base.Filas("SELECT * FROM z729Det"), (Filas{{"error:" + esperado}})) << c.Nombre;
    }
}

// A field of a type the reader does not know fails only the statements that read it, naming it.
TEST(ModuloDbaseVinculo, CampoDeTipoDesconocido) {
    prueba::CarpetaTemporal tmp;
    Base base;
    const std::vector<prueba::CampoArmado> campos{{"NCLAVE", 'N', 4}, {"NRARO", 'I', 4}};
    prueba::GraboArchivo(tmp.Ruta() / "t.dbf", prueba::ArmoDbf(campos, {prueba::FilaDbf(campos, {"1", "abcd"})}));
    base.Vinculo("t", tmp.Texto() + "/");
    EXPECT_EQ(base.Filas("SELECT NCLAVE FROM t"), (Filas{{"integer:1"}}));
    EXPECT_EQ(base.Filas("SELECT NRARO FROM t"),
              (Filas{{"error:El archivo " + tmp.Texto() + "/t.dbf tiene el campo NRARO de tipo I, que este programa no sabe leer."}}));
}

// SQLite's "no such column" becomes the file that lacks the field, by table name or alias.
TEST_F(ModuloDbase, CampoFaltanteNombraSuArchivo) {
    struct Caso {
        std::string Sql;
        std::string Esperado;  // empty: the message is left as it is
    };
    const std::string d = datos_.string() + "/";
    const std::vector<Caso> casos{
        {"SELECT z729TRIB.NFALTA FROM z729Det INNER JOIN z729Trib ON z729Det.CCODIMPUES = z729Trib.CCODTRIBU",
         "El archivo " + d + "z729Trib.dbf no tiene el campo NFALTA."},
        {"SELECT p.nFalta FROM z729Pres As p INNER JOIN z729Cuo As c ON p.nPresen = c.nPresen",
         "El archivo " + d + "z729Pres.dbf no tiene el campo nFalta."},
        {"SELECT nFalta FROM z729Loca", "El archivo " + d + "z729Loca.dbf no tiene el campo nFalta."},
        // Both tables lack it: both files are named.
        {"SELECT nFalta FROM z729Loca, z729Pres",
         "Ninguno de los archivos " + d + "z729Loca.dbf ni " + d + "z729Pres.dbf tiene el campo nFalta."},
    };
    for (const auto& c : casos) {
        const auto filas = base_.Filas(c.Sql);
        ASSERT_EQ(filas.size(), 1u) << c.Sql;
        EXPECT_EQ(tpx::ErrorColumna(base_.Db(), c.Sql, filas[0][0].substr(std::string("error:").size())), c.Esperado)
            << c.Sql;
    }
}

// Under one version every statement reads the file first opened; a file rewritten in place
// meanwhile, or one that could not be read and changed since, is named.
TEST(ModuloDbaseVersion, UnaVersionPorCupon) {
    prueba::CarpetaTemporal tmp;
    Base base;
    const fs::path b = tmp.Ruta() / "b.dbf";
    const std::string viejo = TablaCambio(CamposCambio, {{"1", "viejo"}});
    const std::string nuevo = TablaCambio(CamposCambio, {{"1", "nuevo"}, {"2", "nuevo"}});
    prueba::GraboArchivo(b, viejo);
    base.Vinculo("b", tmp.Texto() + "/");
    const std::string sql = "SELECT CTEXTO FROM b WHERE NCLAVE = 1";
    {
        // Replaced by another file (as a move does): the version keeps reading the old one.
        tpx::VersionUnicaDbase version(base.Db());
        EXPECT_EQ(base.Filas(sql), (Filas{{"text:viejo"}}));
        prueba::GraboArchivo(tmp.Ruta() / "b.tmp", nuevo);
        fs::rename(tmp.Ruta() / "b.tmp", b);
        EXPECT_EQ(base.Filas(sql), (Filas{{"text:viejo"}}));
        EXPECT_EQ(base.Filas("SELECT count(*) FROM b"), (Filas{{"integer:1"}}));
        EXPECT_EQ(version.ArchivoCambiado(), "");
    }
    EXPECT_EQ(base.Filas(sql), (Filas{{"text:nuevo"}}));
    {
        // Rewritten in place: named.
        tpx::VersionUnicaDbase version(base.Db());
        EXPECT_EQ(base.Filas(sql), (Filas{{"text:nuevo"}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        prueba::GraboArchivo(b, viejo);
        EXPECT_EQ(version.ArchivoCambiado(), b.string());
    }
    {
        // Cut while being written, then complete: the failure is named as a change.
        prueba::GraboArchivo(b, nuevo.substr(0, nuevo.size() - 12));
        tpx::VersionUnicaDbase version(base.Db());
        const auto filas = base.Filas(sql);
        ASSERT_EQ(filas.size(), 1u);
        EXPECT_NE(filas[0][0].find("fue cortado o se está escribiendo"), std::string::npos) << filas[0][0];
        EXPECT_EQ(version.ArchivoCambiado(), "");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        prueba::GraboArchivo(b, nuevo);
        EXPECT_EQ(version.ArchivoCambiado(), b.string());
    }
    EXPECT_EQ(base.Filas(sql), (Filas{{"text:nuevo"}}));
}

}  // namespace

namespace {

// The indexes a version anticipates are built once, before the statements ask for them; a
// damaged file among them is reported by the statement that reads it, with its own reason.
TEST(ModuloDbaseVersion, IndicesAnticipados) {
    prueba::CarpetaTemporal tmp;
    Base base;
    prueba::GraboArchivo(tmp.Ruta() / "a.dbf", TablaCambio(CamposCambio, {{"1", "a1"}, {"2", "a2"}}));
    prueba::GraboArchivo(tmp.Ruta() / "b.dbf", TablaCambio(CamposCambio, {{"1", "b1"}}));
    base.Vinculo("a", tmp.Texto() + "/");
    base.Vinculo("b", tmp.Texto() + "/");
    const std::vector<tpx::ColumnaAnticipada> columnas{{"A", "nclave"}, {"b", "NCLAVE"}, {"b", "NADA"}, {"otra", "X"}};
    {
        tpx::VersionUnicaDbase version(base.Db(), columnas);
    }
    const auto antes = tpx::ContadoresModuloDbase();
    EXPECT_EQ(base.Filas("SELECT CTEXTO FROM a WHERE NCLAVE = 2"), (Filas{{"text:a2"}}));
    EXPECT_EQ(base.Filas("SELECT CTEXTO FROM b WHERE NCLAVE = 1"), (Filas{{"text:b1"}}));
    EXPECT_EQ(tpx::ContadoresModuloDbase().IndicesConstruidos, antes.IndicesConstruidos) << "ya estaban hechos";

    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    prueba::GraboArchivo(tmp.Ruta() / "a.dbf", TablaCambio(CamposCambio, {{"1", "a1"}, {"2", "nuevo"}}));
    std::string cortado = TablaCambio(CamposCambio, {{"1", "b1"}, {"3", "b3"}});
    prueba::GraboArchivo(tmp.Ruta() / "b.dbf", cortado.substr(0, cortado.size() - 5));
    {
        tpx::VersionUnicaDbase version(base.Db(), columnas);
        EXPECT_EQ(base.Filas("SELECT CTEXTO FROM a WHERE NCLAVE = 2"), (Filas{{"text:nuevo"}}));
        const auto filas = base.Filas("SELECT CTEXTO FROM b WHERE NCLAVE = 1");
        ASSERT_EQ(filas.size(), 1u);
        EXPECT_NE(filas[0][0].find(tmp.Texto() + "/b.dbf está incompleto"), std::string::npos) << filas[0][0];
    }
    EXPECT_EQ(tpx::ContadoresModuloDbase().IndicesConstruidos, antes.IndicesConstruidos + 1);
}

}  // namespace

namespace {

// A connection that has not named its attached tables yet (a program just started) still
// anticipates their indexes and knows their fields.
TEST(ModuloDbaseVersion, TablasAunNoConectadas) {
    prueba::CarpetaTemporal tmp;
    prueba::GraboArchivo(tmp.Ruta() / "a.dbf", TablaCambio(CamposCambio, {{"1", "a1"}, {"2", "a2"}}));
    const std::string archivo = (tmp.Ruta() / "local.db").string();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(archivo.c_str(), &db), SQLITE_OK);
        tpx::RegistroModuloDbase(db);
        const std::string sql = "CREATE VIRTUAL TABLE a USING dbase(" + Literal("dBASE IV;DATABASE=" + tmp.Texto() + "/") + ", 'a')";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(archivo.c_str(), &db), SQLITE_OK);
    tpx::RegistroModuloDbase(db);
    const auto antes = tpx::ContadoresModuloDbase();
    {
        tpx::VersionUnicaDbase version(db, {{"a", "NCLAVE"}});
    }
    EXPECT_EQ(tpx::ContadoresModuloDbase().IndicesConstruidos, antes.IndicesConstruidos + 1);
    const auto campo = tpx::CampoDeTabla(db, "A", "ctexto");
    ASSERT_TRUE(campo.has_value());
    EXPECT_EQ(campo->Tipo, 'C');
    EXPECT_EQ(campo->Archivo, tmp.Texto() + "/a.dbf");
    EXPECT_FALSE(tpx::CampoDeTabla(db, "a", "NADA").has_value());
    EXPECT_FALSE(tpx::CampoDeTabla(db, "otra", "NCLAVE").has_value());
    sqlite3_close(db);
}

}  // namespace
