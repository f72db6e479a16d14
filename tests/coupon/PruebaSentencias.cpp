// The coupon's statements are sent to the engine exactly as the program has always written them.
#include <gtest/gtest.h>

#include "coupon/Cupon.h"
#include "ley/PerfilLey.h"

using namespace tpx;

// Compares the SQL text from the statement builders character by character, without opening a
// database. The law profile chooses the table prefix, z729 or z734, and the plan and installment
// numbers are written into the text as literals. Doubled blanks and mixed case are part of the
// expected text, so tidying a builder's spacing makes these tests fail.
TEST(Sentencias, CuponTalComoSeEscribe) {
    EXPECT_EQ(ArmoSqlCupon(PerfilLey::Ley4798(), 123, 5),
              "SELECT p.nPresen, p.nCuit, p.nCtaCte, p.cApyNom, p.cNomCalle, p.nNroDom, p.cPisoDom, "
              "p.cDeptoDom, p.cBarrioDom, p.nCodLoc, l.cNomLoc, l.cNomProv, "
              "l.nCodPost, c.nCuota, c.fVencim, p.nInteres, m.barra As c1, m.mancha, "
              "'' As c3, '' As c4, '' As c5, '' As c6, '' As c7, '' As c8, "
              " p.nDeudTotal, p.nImpCtaSin "
              "FROM (((z729PRES As p INNER JOIN z729CUO As c ON p.nPresen=c.nPresen )  "
              "INNER JOIN z729Loca As l ON p.nCodLoc=l.nCodLoc) "
              "LEFT JOIN Manchas As m ON m.nPresen=p.nPresen) "
              "WHERE p.nPresen=123 And       c.nCuota =5 ");
    // Only the table names are checked here.
    const std::string ley4884 = ArmoSqlCupon(PerfilLey::Ley4884(), 123, 5);
    EXPECT_NE(ley4884.find("FROM (((z734PRES As p INNER JOIN z734CUO As c"), std::string::npos);
    EXPECT_NE(ley4884.find("INNER JOIN z734Loca As l"), std::string::npos);
}

// The >= 0 condition filters rows before they are summed, so a row with a negative balance cannot
// reduce another of the same tax: balances of 100 and -40 give 100, not 60.
TEST(Sentencias, SaldosTalComoSeEscriben) {
    const PerfilLey& l = PerfilLey::Ley4798();
    EXPECT_EQ(SqlSaldosPorLinea(l, 123),
              "SELECT z729DET.NPRESEN, z729DET.CCODIMPUES, Sum([NIMPUESDEC]- ([nRetenDec]+[nPagCtaDec])) AS Saldo, "
              "z729TRIB.NLINEADISC  FROM z729DET INNER JOIN z729TRIB  ON z729DET.CCODIMPUES = z729TRIB.CCODTRIBU "
              "WHERE (((Z729TRIB.CTIPTRIBU)='1') AND  (([NIMPUESDEC]-([nRetenDec]+[nPagCtaDec]))>=0)) "
              "GROUP BY z729DET.NPRESEN, z729DET.CCODIMPUES, z729TRIB.NLINEADISC HAVING z729DET.NPRESEN = 123");
    // Law 4884 also takes perceptions off, and the term must appear in both the sum and the
    // filter. With it in the sum alone, a row of 100 with 120 of perceptions would pass the filter
    // and add -20.
    EXPECT_EQ(SqlSaldosPorLinea(PerfilLey::Ley4884(), 7),
              "SELECT z734DET.NPRESEN, z734DET.CCODIMPUES, Sum([NIMPUESDEC]- ([nRetenDec]+[nPagCtaDec]+[nPercepDec])) "
              "AS Saldo, z734TRIB.NLINEADISC  FROM z734DET INNER JOIN z734TRIB  ON z734DET.CCODIMPUES = "
              "z734TRIB.CCODTRIBU WHERE (((Z734TRIB.CTIPTRIBU)='1') AND  "
              "(([NIMPUESDEC]-([nRetenDec]+[nPagCtaDec]+[nPercepDec]))>=0)) "
              "GROUP BY z734DET.NPRESEN, z734DET.CCODIMPUES, z734TRIB.NLINEADISC HAVING z734DET.NPRESEN = 7");
    EXPECT_EQ(SqlTotalesDetalle(l, 123),
              "SELECT z729DET.NPRESEN, Sum(z729DET.NACTUALPAR) AS TotActual, Sum(z729DET.NINTRESPAR) AS TotIntRes "
              "From z729DET GROUP BY z729DET.NPRESEN HAVING z729DET.NPRESEN = 123");
    // The code also picks the alias, TotActual for ACT and TotIntRes for REC, the same names
    // SqlTotalesDetalle uses. Since the statement is grouped, a plan with no matching rows yields
    // no row at all, not a zero.
    EXPECT_EQ(SqlSumaCodigo(l, 123, "ACT"),
              "SELECT z729Det.NPRESEN, Sum(z729Det.NIMPUESDEC) AS TotActual From z729Det "
              "Where (((z729Det.CCODACTUAC) <> '')) GROUP BY z729Det.NPRESEN, z729Det.CCODIMPUES "
              "HAVING (((z729Det.NPRESEN)=123 ) AND ((z729Det.CCODIMPUES)='ACT'))");
    EXPECT_EQ(SqlSumaCodigo(l, 123, "REC"),
              "SELECT z729Det.NPRESEN, Sum(z729Det.NIMPUESDEC) AS TotIntRes From z729Det "
              "Where (((z729Det.CCODACTUAC) <> '')) GROUP BY z729Det.NPRESEN, z729Det.CCODIMPUES "
              "HAVING (((z729Det.NPRESEN)=123 ) AND ((z729Det.CCODIMPUES)='REC'))");
}
