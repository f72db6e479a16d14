/*
 * Turns fixed coupon cases into the slots and row the report draws, so tests can compare what they
 * read back from a PDF with what went in. ArmoDatos passes a case's codes through TextoFuente and
 * its data block, laid out by BloqueDatos, through ManchaPdf417 to get the row's barcode and
 * picture. A failed check on zint or on a program run by Ejecuto is recorded in the running test
 * without stopping the helper.
 */
#include "report/MuestrasCupon.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <zint.h>

#include <cstdio>

#include "soporte/Soporte.h"

namespace prueba {

// The barcode font text made from its character codes, as the coupon row carries it (UTF-8).
std::string TextoFuente(const std::vector<char32_t>& codigos) {
    return QString::fromUcs4(codigos.data(), static_cast<qsizetype>(codigos.size())).toUtf8().toStdString();
}

// The PDF417 picture of a data block, written by zint as a BMP file and read back.
tpx::Bytes ManchaPdf417(const std::string& bloque, const std::filesystem::path& carpeta) {
    zint_symbol* s = ZBarcode_Create();
    s->symbology = BARCODE_PDF417;
    s->option_1 = -1;
    // The block goes in as raw bytes: its name is Windows-1252, where Ñ is the single byte D1.
    s->input_mode = DATA_MODE;
    s->scale = 1.5f;
    s->output_options |= BARCODE_QUIET_ZONES;
    // Each call overwrites the folder's last picture, so the bytes are read back before returning;
    // calls running at once need separate folders.
    const auto archivo = (carpeta / "mancha.bmp").string();
    std::snprintf(s->outfile, sizeof s->outfile, "%s", archivo.c_str());
    const int r = ZBarcode_Encode_and_Print(s, reinterpret_cast<const unsigned char*>(bloque.data()),
                                            static_cast<int>(bloque.size()), 0);
    ZBarcode_Delete(s);
    EXPECT_LT(r, ZINT_ERROR) << "zint no pudo codificar el bloque";
    const std::string bytes = LeoArchivo(archivo);
    return tpx::Bytes(bytes.begin(), bytes.end());
}

// O'BRIEN becomes O''BRIEN.
std::string Comillas(const std::string& valor) {
    std::string s;
    for (char c : valor) s += c == '\'' ? std::string("''") : std::string(1, c);
    return s;
}

std::string BloqueDatos(const std::string& nombreCp1252, std::int64_t totalCentavos) {
    std::string b = "404" "20123456789" "2001" "03" "000123" "20010315";
    // After 34 digits come the name padded to 30 bytes, 14 amounts of 11 digits and the total: 229
    // bytes. A name over 30 bytes would wrap the unsigned subtraction into a huge count.
    b += nombreCp1252 + std::string(30 - nombreCp1252.size(), ' ');
    for (int i = 0; i < 14; ++i) b += i == 0 ? "00000010000" : "00000000000";
    char total[16];
    // Zeros fill the total to 11 digits: 12345 gives 00000012345.
    std::snprintf(total, sizeof total, "%011lld", static_cast<long long>(totalCentavos));
    return b + total;
}

const std::vector<CasoCupon>& Casos() {
    // Barra, Digitos and Bloque must change together. Pair 40 of Digitos is code 73 in Barra (40 +
    // 33), but pair 95 is 166 (95 + 71). The check counts too: for 9599 it is (105 + 1 x 95 + 2 x
    // 99) mod 103 = 89, code 122.
    static const std::vector<CasoCupon> casos = {
        // The worked payment line: 45 digits and the appended "0".
        {"LineaCompleta", "MUÑOZ O'BRIEN, ANA", "123.45",
         "pesos ciento veintitres con cuarenta y cinco centavos.", "P/T.P.X.",
         {125, 73, 75, 34, 56, 78, 100, 122, 53, 34, 36, 33, 33, 33, 45, 67, 85, 33, 43, 64, 83, 33, 45, 63, 65, 126},
         "4042012345678920010300000012345200103150001230",
         BloqueDatos("MU\xD1OZ O'BRIEN, ANA", 12345)},
        // Pairs 95 and 99 and a check of 89: the font's upper characters.
        {"ParesAltos", "D'ALESSANDRO PEÑA, JOSÉ", "9599.00", "pesos nueve mil quinientos noventa y nueve con cero centavos.",
         "P/Contribuyente", {125, 166, 170, 122, 126}, "9599",
         BloqueDatos("D'ALESSANDRO PE\xD1" "A, JOS\xC9", 959900)},
        // No row in the code store yet: no barcode and no picture, the rest prints.
        {"SinCodigos", "ÑANDÚ S.A.", "0.29", "cero con veintinueve centavos.", " ", {}, "", ""},
    };
    return casos;
}

tpx::DatosInforme ArmoDatos(const CasoCupon& c, const std::filesystem::path& carpeta) {
    tpx::DatosInforme d;
    d.Ranuras[0] = "fCuit='20-12345678-9' ";
    for (int i = 1; i <= 10; ++i) d.Ranuras[i] = "f" + std::to_string(i) + "='" + (i == 1 ? "100.00" : "0.00") + "' ";
    d.Ranuras[11] = "fPago=''";
    d.Ranuras[12] = "fVencim='15/03/2001' ";
    d.Ranuras[13] = "fRes='0.00' ";
    d.Ranuras[14] = "fTotPagar='" + c.Total + "' ";
    d.Ranuras[15] = "fImpLet='" + c.Letras + "' ";
    d.Ranuras[16] = "fDomicilio='AV. SARMIENTO 1234 - 2 B CENTRO - Localidad : 5 - SAN MIGUEL - "
                    "Provincia :TUCUMÁN C.P. 4000' ";
    d.Ranuras[18] = "fInt='12.50' ";
    d.Ranuras[19] = "fAst='*'";
    d.Ranuras[20] = "fMsg='* Si Ud. está al día con sus obligaciones tributarias, la cuota a pagar se le "
                    "reduce a $110.95. Concurra a la Casa Central de la T.P.X.-  Tresal 210 -, o Receptoría "
                    "más cercana a su domicilio para acceder al beneficio.'";
    d.Ranuras[21] = "fCopia='" + c.Copia + "'";
    // Only the name has its quotes doubled, and only here: the row carries it plain. The case's
    // other texts go into their slots as they are, so they must hold no quote.
    d.Ranuras[22] = "fNom='" + Comillas(c.ApyNom) + "'";
    d.Ranuras[23] = "fPres='123'";
    d.Ranuras[24] = "fCuota='3'";
    d.Ranuras[25] = "Ley= '4798/00'";
    // A case without codes or block still gets its C1 and MANCHA entries, with this value: the
    // booklet tests' ArmoCupon finds them by name and replaces them.
    const tpx::Valor nulo;
    d.Fila = {{"nPresen", 123}, {"nCuit", std::int64_t{20123456789}}, {"nCtaCte", nulo}, {"cApyNom", c.ApyNom},
              {"cNomCalle", "AV. SARMIENTO"}, {"nNroDom", 1234}, {"cPisoDom", "2"}, {"cDeptoDom", "B"},
              {"cBarrioDom", "CENTRO"}, {"nCodLoc", 5}, {"cNomLoc", "SAN MIGUEL"}, {"cNomProv", "TUCUMÁN"},
              {"nCodPost", 4000}, {"nCuota", 3}, {"fVencim", tpx::Fecha{2001, 3, 15}}, {"nInteres", 12.5},
              // The statement's own letter case: matched without regard to it.
              {"C1", c.Barra.empty() ? nulo : tpx::Valor(TextoFuente(c.Barra))},
              {"MANCHA", c.Bloque.empty() ? nulo : tpx::Valor(ManchaPdf417(c.Bloque, carpeta))},
              {"c3", ""}, {"c4", ""}, {"c5", ""}, {"c6", ""}, {"c7", ""}, {"c8", ""},
              {"nDeudTotal", 5000.0}, {"nImpCtaSin", 100.0}};
    return d;
}

std::string Ejecuto(const QString& programa, const QStringList& argumentos) {
    QProcess p;
    p.start(programa, argumentos);
    // False both when the program cannot start and when it runs past 60 seconds; the output
    // gathered so far is still returned.
    EXPECT_TRUE(p.waitForFinished(60000)) << programa.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << programa.toStdString() << ": " << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().toStdString();
}

QString Q(const std::filesystem::path& r) { return QString::fromStdString(r.string()); }
}  // namespace prueba
