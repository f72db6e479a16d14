// The dBASE reader against files of an independent writer (python3-dbf) and against
// byte-level files with the oddities and damage the moratorium system's files can show.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>


#include "common/Error.h"
#include "db/ArmoDbf.h"
#include "db/LectorDbf.h"
#include "soporte/Soporte.h"

namespace {

using prueba::ArmoDbf;
using prueba::CampoArmado;
using prueba::FilaDbf;
using tpx::Fecha;
using tpx::LectorDbf;
using tpx::Valor;

// ASSERT_TRUE expands to a plain return on failure, so a helper that uses it has to return void;
// the streamed folder and table set then show in the failure message.
void GeneroConPython(const std::filesystem::path& carpeta, const char* que) {
    ASSERT_TRUE(prueba::GeneroConPython(carpeta, que, prueba::Fuentes())) << carpeta << " " << que;
}

// Reads tables produced by another program, so an error shared by the project's own writer and
// reader can't hide here. Rows and fields are addressed from 0: filas[1][5] is the sixth field of
// the second row returned.
TEST(LectorDbf, LeeLosTiposDeUnArchivoDePythonDbf) {
    prueba::CarpetaTemporal tmp;
    GeneroConPython(tmp.Ruta(), "tablas");

    LectorDbf pres(tmp.Ruta() / "z729Pres.dbf");
    ASSERT_EQ(pres.Campos().size(), 6u);
    EXPECT_EQ(pres.Campos()[0].Nombre, "NPRESEN");
    // The name is given in mixed case on purpose: the lookup ignores case and returns the field's
    // position, 0 for the first.
    EXPECT_EQ(pres.IndiceCampo("nPresen"), 0);
    EXPECT_STREQ(pres.CodigoPagina(), "CP850");
    auto filas = pres.LeoTodo();
    ASSERT_EQ(filas.size(), 3u);
    EXPECT_EQ(filas[1][0], Valor(std::int64_t{123}));
    // 27222222223 doesn't fit in 32 bits, so this value also checks that whole numbers keep their
    // full 64-bit range.
    EXPECT_EQ(filas[1][1], Valor(std::int64_t{27222222223}));
    EXPECT_EQ(filas[1][2], Valor("Peña Ñandú María"));
    EXPECT_EQ(filas[1][5], Valor(Fecha{2023, 4, 15}));
    EXPECT_TRUE(filas[2][5].EsNulo());  // blank date

    LectorDbf cuo(tmp.Ruta() / "Z729CUO.DBF");
    auto cuotas = cuo.LeoTodo();
    ASSERT_EQ(cuotas.size(), 9u);
    EXPECT_EQ(cuotas[4][3], Valor(200.0 + 1.23));  // decimals give a double
    EXPECT_EQ(cuotas[4][2], Valor(Fecha{2024, 2, 10}));

    // The deleted record of the detail (999.00) is never returned.
    LectorDbf det(tmp.Ruta() / "z729Det.dbf");
    auto detalle = det.LeoTodo();
    // Registros() gives the header's count with deleted records included, 8, while LeoTodo()
    // returns only the 7 live ones.
    EXPECT_EQ(det.Registros(), 8u);
    ASSERT_EQ(detalle.size(), 7u);
    for (const auto& f : detalle) EXPECT_NE(f[2], Valor(999.0));
    EXPECT_TRUE(detalle[0][7].EsNulo());
}

// The pair holds the base name of the generated file and the code page name the reader must report
// for it.
class PaginaDeCodigos : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(PaginaDeCodigos, ConvierteElTextoAUtf8) {
    prueba::CarpetaTemporal tmp;
    GeneroConPython(tmp.Ruta(), "paginas");
    LectorDbf l(tmp.Ruta() / (std::string(GetParam().first) + ".dbf"));
    // The letters of the sample text have the same bytes in CP437 and CP850, so the converted text
    // alone could not tell those two pages apart; the reported name does.
    EXPECT_STREQ(l.CodigoPagina(), GetParam().second);
    auto filas = l.LeoTodo();
    ASSERT_EQ(filas.size(), 1u);
    EXPECT_EQ(filas[0][0], Valor("Ñandú Peña É ü ç"));
}

INSTANTIATE_TEST_SUITE_P(LectorDbf, PaginaDeCodigos,
                         ::testing::Values(std::pair{"cp437", "CP437"}, std::pair{"cp850", "CP850"},
                                           std::pair{"cp1252", "CP1252"}));

// One field, one record: how its bytes read.
struct CasoCampo {
    const char* Nombre;
    CampoArmado Campo;
    // Must fill the field's width exactly, 6 bytes for C6 for instance, since the record is built
    // from it without padding.
    std::string Bytes;
    Valor Esperado;
    // Code page mark handed to ArmoDbf for the header. The default 0x02 is CP850; the cases also
    // use 0x01 for CP437, 0x03 for CP1252 and 0x00 for a file that declares none, which is read as
    // CP850.
    std::uint8_t Controlador = 0x02;
};

class ValorDeCampo : public ::testing::TestWithParam<CasoCampo> {};

TEST_P(ValorDeCampo, SeLeeComoCorresponde) {
    const CasoCampo& c = GetParam();
    prueba::CarpetaTemporal tmp;
    auto ruta = tmp.Ruta() / "t.dbf";
    // The blank put before the bytes is the record's deletion mark: a blank means live. Without it
    // the first byte of the field would be taken as the mark and the rest would shift by one.
    prueba::GraboArchivo(ruta, ArmoDbf({c.Campo}, {" " + c.Bytes}, c.Controlador));
    LectorDbf l(ruta);
    auto filas = l.LeoTodo();
    ASSERT_EQ(filas.size(), 1u);
    EXPECT_EQ(filas[0][0], c.Esperado);
}

// Each holds name, type, width and, where given, decimals. The declared decimals, not the digits
// found, choose the result type: N5 yields an integer, while N82 yields a double even for "12.00".
const CampoArmado C6{"CTEXTO", 'C', 6}, N5{"NNUM", 'N', 5}, N82{"NIMP", 'N', 8, 2}, F103{"FNUM", 'F', 10, 3},
    D8{"FFECHA", 'D', 8}, L1{"LSI", 'L', 1}, M10{"MNOTA", 'M', 10};

// The letter a after a hex escape is written \x61, because in "\xA5a" the a would be swallowed as
// one more hex digit. The text with trailing zeros passes its length, 6, since a plain literal
// would stop at the first zero. An exponent is accepted here in a type F field; ArchivoDanado
// shows it refused in type N.
INSTANTIATE_TEST_SUITE_P(
    LectorDbf, ValorDeCampo,
    ::testing::Values(
        CasoCampo{"TextoConservaBlancosIniciales", C6, "  ab  ", Valor("  ab")},
        CasoCampo{"TextoEnBlancoEsNulo", C6, "      ", Valor()},
        CasoCampo{"TextoConCerosFinales", C6, std::string("ab\0\0\0\0", 6), Valor("ab")},
        CasoCampo{"SinControladorEsCp850", C6, "\xA5\x61\xA4u  ", Valor("Ñañu"), 0x00},
        CasoCampo{"Cp1252", C6, "\xD1\x61\xF1u  ", Valor("Ñañu"), 0x03},
        CasoCampo{"Cp437", C6, "\xA5\x61\xA4u  ", Valor("Ñañu"), 0x01},
        CasoCampo{"EnteroNegativo", N5, "  -12", Valor(std::int64_t{-12})},
        CasoCampo{"EnteroConSigno", N5, "  +7 ", Valor(std::int64_t{7})},
        CasoCampo{"NumeroEnBlancoEsNulo", N5, "     ", Valor()},
        CasoCampo{"ConDecimalesEsDoble", N82, "   12.50", Valor(12.5)},
        CasoCampo{"ConDecimalesEnteroSigueDoble", N82, "   12.00", Valor(12.0)},
        CasoCampo{"NegativoConDecimales", N82, "   -0.05", Valor(-0.05)},
        CasoCampo{"Flotante", F103, "     1.500", Valor(1.5)},
        CasoCampo{"FlotanteConExponente", F103, "   1.5E+02", Valor(150.0)},
        CasoCampo{"SinParteEntera", N82, "     .25", Valor(0.25)},
        CasoCampo{"Fecha", D8, "20240229", Valor(Fecha{2024, 2, 29})},
        CasoCampo{"FechaEnBlancoEsNula", D8, "        ", Valor()},
        CasoCampo{"FechaEnCerosEsNula", D8, "00000000", Valor()},
        CasoCampo{"LogicoT", L1, "T", Valor(std::int64_t{1})},
        CasoCampo{"LogicoY", L1, "y", Valor(std::int64_t{1})},
        CasoCampo{"LogicoF", L1, "f", Valor(std::int64_t{0})},
        CasoCampo{"LogicoN", L1, "N", Valor(std::int64_t{0})},
        CasoCampo{"LogicoIndefinido", L1, "?", Valor()},
        CasoCampo{"LogicoEnBlanco", L1, " ", Valor()},
        CasoCampo{"MemoSinDbtEsNulo", M10, "         1", Valor()}),
    [](const auto& info) { return std::string(info.param.Nombre); });

// Damaged files: the error names the file and what is wrong; nothing crashes.
struct CasoDanado {
    const char* Nombre;
    std::string Bytes;
    // Part of the expected message, enough to tell this damage from the others; the rest of the
    // wording is free to change.
    const char* Fragmento;
};

class ArchivoDanado : public ::testing::TestWithParam<CasoDanado> {};

const std::vector<CampoArmado> Campos{{"NPRESEN", 'N', 8}, {"CNOMBRE", 'C', 10}, {"FVENCIM", 'D', 8}};
// Builds a new 184-byte string on each call: 129 of header, two records of 27 and the end-of-file
// byte. Cases can therefore cut, insert or erase on the result without affecting one another.
std::string Bueno() {
    return ArmoDbf(Campos, {FilaDbf(Campos, {"1", "uno", "20240105"}), FilaDbf(Campos, {"2", "dos", "20240106"})});
}
// Overwrites without changing the length, so the offsets after pos still hold, provided the new
// bytes end within s. Bytes that include a zero must come as a std::string with explicit length,
// or the literal ends at the zero.
std::string Cambio(std::string s, std::size_t pos, std::string bytes) { return s.replace(pos, bytes.size(), bytes); }
// A 32-byte file header plus one 32-byte descriptor per field gives 128. The 3 must follow the
// number of entries in Campos.
const std::size_t FinCabecera = 32 + 32 * 3;  // where the terminator is
// Offset of the first record's deletion mark, 129; its first field starts one byte later.
const std::size_t Datos = FinCabecera + 1;
// Deletion mark plus the field widths, 27 bytes. Changing a width in Campos means changing it here
// and in the literal figures of the cases below.
const std::size_t Largo = 1 + 8 + 10 + 8;

// Opening and reading share the try block, so a case passes whichever of the two steps detects the
// damage. An exception of another type is not caught here and fails the test.
TEST_P(ArchivoDanado, FallaConMensajeClaro) {
    prueba::CarpetaTemporal tmp;
    auto ruta = tmp.Ruta() / "danado.dbf";
    prueba::GraboArchivo(ruta, GetParam().Bytes);
    try {
        LectorDbf l(ruta);
        l.LeoTodo();
        FAIL() << "no falló";
    } catch (const tpx::ErrorTpx& e) {
        std::string m = e.what();
        EXPECT_NE(m.find(ruta.string()), std::string::npos) << m;
        EXPECT_NE(m.find(GetParam().Fragmento), std::string::npos) << m;
    }
}

// Header offsets used: 4 is the record count, 8 the header length and 10 the record length, low
// byte first; within a descriptor, 11 is the type and 16 the width. So 32 + 64 + 16 is the width
// of FVENCIM, and Datos + Largo + 1 is NPRESEN in record 2. Some figures are derived: \x36 is 54,
// twice the 27-byte record; a first field of width 1 gives 1 + 1 + 10 + 8 = 20; \xA1 is 161, the
// right 129 plus one descriptor of 32.
INSTANTIATE_TEST_SUITE_P(
    LectorDbf, ArchivoDanado,
    ::testing::Values(
        CasoDanado{"DemasiadoCorto", Bueno().substr(0, 20), "demasiado corto"},
        CasoDanado{"NoEsDbase", Cambio(Bueno(), 0, "\x01"), "no es una tabla dBASE"},
        CasoDanado{"Dbase7", Cambio(Bueno(), 0, "\x04"), "dBASE 7"},
        CasoDanado{"SinTerminador", Cambio(Bueno(), FinCabecera, " "), "terminador"},
        CasoDanado{"CabeceraMasLargaQueElArchivo", Cambio(Bueno(), 8, "\xFF\x7F"), "cabecera declara un largo"},
        CasoDanado{"RegistroMasCortoQueLosCampos", Cambio(Bueno(), 10, std::string("\x0A\x00", 2)), "los campos ocupan"},
        CasoDanado{"FechaDeLargoInvalido", Cambio(Bueno(), 32 + 64 + 16, "\x06"), "largo inválido"},
        CasoDanado{"NumeroMalFormado", Cambio(Bueno(), Datos + Largo + 1, "   1x2  "),
                   "registro 2, campo NPRESEN: número mal formado \"1x2\""},
        CasoDanado{"FechaInvalida", Cambio(Bueno(), Datos + 1 + 8 + 10, "20241301"),
                   "registro 1, campo FVENCIM: fecha inválida"},
        // Cut short or still being written: never read as a smaller table.
        CasoDanado{"CortadoEnLaCabecera", Bueno().substr(0, Datos), "está incompleto: la cabecera declara 2 registros"},
        CasoDanado{"CortadoAMitad", Bueno().substr(0, Datos + Largo + 10), "fue cortado o se está escribiendo"},
        CasoDanado{"CuentaMayorQueElArchivo", Cambio(Bueno(), 4, "\x05"), "declara 5 registros"},
        // A byte added or lost among the records shifts every later field onto its neighbour.
        CasoDanado{"ByteDeMasEntreLosRegistros", Bueno().insert(Datos + 3, " "), "¿un byte de más entre los registros?"},
        CasoDanado{"ByteDeMenosEntreLosRegistros", Bueno().erase(Datos + 3, 1), "¿falta un byte entre los registros?"},
        // Header damage that would shift every field.
        CasoDanado{"LargoDeRegistroDoble", Cambio(Bueno(), 10, std::string("\x36\x00", 2)), "los campos ocupan 27"},
        CasoDanado{"PrimerCampoDeLargo1", Cambio(Bueno(), 32 + 16, "\x01"), "los campos ocupan 20"},
        CasoDanado{"CabeceraConUnByteDeMas", Cambio(Bueno(), 8, std::string("\x82\x00", 2)),
                   "la lista de campos termina en el byte 129"},
        CasoDanado{"CabeceraConUnDescriptorDeMas", Cambio(Bueno(), 8, std::string("\xA1\x00", 2)),
                   "la cabecera declara un largo de 161"},
        CasoDanado{"RegistrosEnCeros", Bueno().substr(0, Datos) + std::string(2 * Largo, '\0') + "\x1A",
                   "el registro 1 empieza con el byte 0x00"},
        // Numbers: blank, or sign, digits and one decimal point; never a prefix of the text.
        CasoDanado{"DosSignos", Cambio(Bueno(), Datos + 1, "     +-1"), "número mal formado \"+-1\""},
        CasoDanado{"DosPuntos", Cambio(Bueno(), Datos + 1, "   1.2.3"), "número mal formado \"1.2.3\""},
        CasoDanado{"ExponenteEnCampoN", Cambio(Bueno(), Datos + 1, "     1e5"), "número mal formado \"1e5\""},
        CasoDanado{"Desborde", Cambio(Bueno(), Datos + 1, "********"), "número mal formado \"********\""},
        CasoDanado{"SoloSigno", Cambio(Bueno(), Datos + 1, "       -"), "número mal formado \"-\""},
        CasoDanado{"BlancoEnMedio", Cambio(Bueno(), Datos + 1, "   12 34"), "número mal formado \"12 34\""},
        // A type the reader does not know is refused, not read as empty.
        CasoDanado{"TipoDesconocido", Cambio(Bueno(), 32 + 11, "I"), "campo NPRESEN de tipo I"}),
    [](const auto& info) { return std::string(info.param.Nombre); });

TEST(LectorDbf, CuentaDeRegistrosDeLaCabecera) {
    prueba::CarpetaTemporal tmp;
    auto ruta = tmp.Ruta() / "t.dbf";
    struct Caso {
        const char* Nombre;
        std::string Bytes;
        std::size_t Filas;
    };
    const std::string bueno = Bueno();
    // Raw bytes of one record, deletion mark included, ready to be appended after the others
    // without touching the header.
    const std::string tercera = FilaDbf(Campos, {"3", "tres", "20240107"});
    // Filas counts live rows, not records: the case with three records, two of them marked
    // deleted, expects 1. The case with a low count relies on the file having just been written;
    // RegistrosSinContarLargoTiempo covers the same bytes once they are old.
    const std::vector<Caso> casos{
        {"sin fin de archivo", bueno.substr(0, bueno.size() - 1), 2},
        // A record being appended before the header is updated is not read yet.
        {"cuenta menor", Cambio(bueno.substr(0, bueno.size() - 1), 4, "\x01") + tercera, 1},
        {"registros borrados", ArmoDbf(Campos, {FilaDbf(Campos, {"1"}, true), FilaDbf(Campos, {"2"}), FilaDbf(Campos, {"3"}, true)}), 1},
        {"sin registros", ArmoDbf(Campos, {}), 0},
    };
    for (const auto& c : casos) {
        prueba::GraboArchivo(ruta, c.Bytes);
        LectorDbf l(ruta);
        EXPECT_EQ(l.LeoTodo().size(), c.Filas) << c.Nombre;
    }
}

// Records past the header's count are an append under way only while the file is being
// written: long after, the count is wrong and the table is refused.
TEST(LectorDbf, RegistrosSinContarLargoTiempo) {
    prueba::CarpetaTemporal tmp;
    auto ruta = tmp.Ruta() / "t.dbf";
    const std::string tercera = FilaDbf(Campos, {"3", "tres", "20240107"});
    // The end-of-file byte is taken off before the third record is appended and put back after it,
    // so the records stay contiguous. The header says 1 while 3 are present, hence the "2
    // registros más" expected below.
    prueba::GraboArchivo(ruta, Cambio(Bueno().substr(0, Bueno().size() - 1), 4, "\x01") + tercera + "\x1A");
    EXPECT_EQ(LectorDbf(ruta).LeoTodo().size(), 1u);
    // The first entry is the access time and the second the modification time, both set a minute
    // back. This has to stay longer than the time the reader allows for an append under way.
    const struct timespec antes[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    // Only the times change, not the bytes, so the different outcome of the two opens comes from
    // the file's age alone.
    ASSERT_EQ(::utimensat(AT_FDCWD, ruta.c_str(), antes, 0), 0);
    try {
        // Construction alone must throw: the table is refused on opening, before a row is asked
        // for.
        LectorDbf l(ruta);
        FAIL() << "no falló";
    } catch (const tpx::ErrorTpx& e) {
        EXPECT_NE(std::string(e.what()).find("tiene 2 registros más de los 1 que declara su cabecera"), std::string::npos)
            << e.what();
    }
}

TEST(LectorDbf, ArchivoInexistente) {
    prueba::CarpetaTemporal tmp;
    auto ruta = tmp.Ruta() / "falta.dbf";
    try {
        LectorDbf l(ruta);
        FAIL();
    } catch (const tpx::ErrorTpx& e) {
        // The whole message is compared, so a missing file can't be reported with the text of some
        // other failure.
        EXPECT_EQ(std::string(e.what()), "No se encuentra el archivo " + ruta.string() + ".");
    }
}

// Something that is not a plain file under a table's name (a pipe nobody writes to) is
// refused at once instead of blocking the open.
TEST(LectorDbf, UnaTuberiaNoEsUnaTabla) {
    prueba::CarpetaTemporal tmp;
    auto ruta = tmp.Ruta() / "t.dbf";
    // Opening a pipe for reading normally waits until a writer appears. None does here, so a
    // reader that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(ruta.c_str(), 0600), 0);
    try {
        LectorDbf l(ruta);
        FAIL();
    } catch (const tpx::ErrorTpx& e) {
        EXPECT_EQ(std::string(e.what()), "El archivo " + ruta.string() + " no es un archivo común.");
    }
}

}  // namespace
