// The batch summary as text: CSV quoting and amounts, without any data folder.
#include <gtest/gtest.h>

#include "common/Csv.h"
#include "common/Error.h"
#include "lote/Lote.h"

// Pins the exact text of the batch summary at two levels. CeldaCsv turns one text into one cell,
// and TextoResumen joins such cells into a header and one CRLF-ended row per FilaResumen. Both
// tests compare whole strings, so a changed separator, column order or line ending fails them.
TEST(ResumenCsv, CamposEntreComillasSoloCuandoHaceFalta) {
    struct Caso {
        const char* texto;
        const char* csv;
    };
    // A comma, semicolon, quote, line break or leading blank forces quotes, and inner quotes are
    // doubled, so a lone quote becomes four. The apostrophe goes inside the quotes when a formula
    // needs both. Invalid UTF-8 is escaped byte by byte: in C3 B1 E2 82 the first pair stays ñ and
    // the cut-off sequence becomes \xE2\x82. The literal "12\xFF" "4" is split because the hex
    // escape would otherwise swallow the 4.
    const Caso casos[] = {
        {"", ""},
        {"simple", "simple"},
        {"Cuota inexistente.", "Cuota inexistente."},
        {"a,b", "\"a,b\""},
        {"a;b", "\"a;b\""},
        {"dijo \"no\"", "\"dijo \"\"no\"\"\""},
        {"\"", "\"\"\"\""},
        {"dos\nlíneas", "\"dos\nlíneas\""},
        {"retorno\r", "\"retorno\r\""},
        {" blanco", "\" blanco\""},
        {"MUÑOZ JOSÉ", "MUÑOZ JOSÉ"},
        // A cell a spreadsheet would run as a formula is shown as text.
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+54", "'+54"},
        {"-5", "'-5"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tcmd", "'\tcmd"},
        {"a=b-c", "a=b-c"},
        // Bytes that are not UTF-8 are shown escaped: the file is always valid UTF-8.
        {"12\xFF" "4", "12\\xFF4"},
        {"\xC3", "\\xC3"},
        {"\xC3\xB1\xE2\x82", "ñ\\xE2\\x82"},
        {"\xC0\xAF", "\\xC0\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"€ ok", "€ ok"},
    };
    for (const auto& c : casos) EXPECT_EQ(tpx::CeldaCsv(c.texto), c.csv) << c.texto;
}

TEST(ResumenCsv, UnaFilaPorPlanConCabecera) {
    std::vector<tpx::FilaResumen> filas(3);
    for (auto& f : filas) f.Ley = 4798;
    filas[2].Ley = 4884;
    filas[0].Presentacion = 100101;
    filas[0].Cuotas = 12;
    filas[0].Total = tpx::Moneda::DesdeDiezmilesimos(1234567800);  // 123456.78
    filas[0].Archivo = "/tmp/salida, uno/100101.pdf";
    filas[0].Pedido = "ley 4798; vencen 2024-02-01 a 2024-02-29";
    // Cuotas, Total and Archivo keep their defaults here, and the row must show them as empty
    // cells, not as zeros.
    filas[1].Presentacion = 100102;
    filas[1].Observacion = "La modalidad de pago de presentación no es financiado.";
    filas[2].Presentacion = 100108;
    filas[2].Cuotas = 2;
    filas[2].Total = tpx::Moneda::DesdeDiezmilesimos(5000);  // 0.50
    filas[2].Archivo = "100108.pdf";
    filas[2].Observacion = "Cuota 3: El archivo \"x.dbf\" está dañado, registro 4";
    EXPECT_EQ(tpx::TextoResumen(filas),
              "ley,presentacion,cuotas,total,archivo,observacion,pedido\r\n"
              "4798,100101,12,123456.78,\"/tmp/salida, uno/100101.pdf\",,\"ley 4798; vencen 2024-02-01 a 2024-02-29\"\r\n"
              "4798,100102,,,,La modalidad de pago de presentación no es financiado.,\r\n"
              "4884,100108,2,0.50,100108.pdf,\"Cuota 3: El archivo \"\"x.dbf\"\" está dañado, registro 4\",\r\n");
    // With no rows the header is still written.
    EXPECT_EQ(tpx::TextoResumen({}), "ley,presentacion,cuotas,total,archivo,observacion,pedido\r\n");
    // A plan number or total that a spreadsheet would take for a formula stays text.
    tpx::FilaResumen negativa;
    negativa.Ley = 4798;
    negativa.Presentacion = -5;
    negativa.Cuotas = 1;
    // -31000 / 10000 is -3.10; the leading minus earns the apostrophe, while the plain 1 in Cuotas
    // gets none.
    negativa.Total = tpx::Moneda::DesdeDiezmilesimos(-31000);
    negativa.Observacion = "=1+1";
    EXPECT_EQ(tpx::TextoResumen({negativa}), "ley,presentacion,cuotas,total,archivo,observacion,pedido\r\n"
                                             "4798,'-5,1,'-3.10,,'=1+1,\r\n");
}

