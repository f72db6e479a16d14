// The request window checks the template before its first preview or print, and refuses one
// whose codes would not scan.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

#include "db/BaseDatos.h"
#include "demo/Demo.h"
#include "forms/CajaMascara.h"
#include "forms/FrmIndLey.h"
#include "forms/SoporteVentanas.h"

using namespace tpx;
using prueba::Contestador;
using prueba::EntornoVentanas;

namespace {

// The delivered template with one more element drawn last (element 86).
void EscriboPlantillaCon(const std::filesystem::path& archivo, const char* elemento) {
    QJsonObject raiz = QJsonDocument::fromJson(QByteArray::fromStdString(
                                                   prueba::LeoArchivo(prueba::Fuentes() / "plantillas" / "SI404Tpx.json")))
                           .object();
    // The array taken out here is a copy, so appending to it leaves raiz unchanged until it is
    // stored back under "elementos".
    QJsonArray elementos = raiz.value("elementos").toArray();
    // Appending at the end keeps the numbers of the existing elements, so the barcode is still
    // element 79 in the expected message.
    elementos.append(QJsonDocument::fromJson(elemento).object());
    raiz["elementos"] = elementos;
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before a window reads it.
    std::ofstream(archivo, std::ios::trunc) << QJsonDocument(raiz).toJson().toStdString();
}

// Counts the entries in "impresos". If the folder can't be opened, ec is set and the loop doesn't
// run, so a folder that doesn't exist counts as 0 instead of throwing.
int Impresos(const EntornoVentanas& e) {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(e.Ruta() / "impresos", ec); !ec && it != std::filesystem::directory_iterator();
         ++it)
        ++n;
    return n;
}

// Fills in the request as an operator would, with focus and key presses, then clicks the given
// button. Both boxes are emptied first because the same window serves several requests and earlier
// digits would otherwise still be there.
void Pido(FrmIndLey& frm, std::int64_t presen, int cuota, const char* boton) {
    for (const char* caja : {"MskPresen", "MskCuota"}) frm.findChild<CajaMascara*>(caja)->clear();
    frm.findChild<CajaMascara*>("MskPresen")->setFocus();
    QTest::keyClicks(frm.findChild<QWidget*>("MskPresen"), QString::number(presen));
    frm.findChild<CajaMascara*>("MskCuota")->setFocus();
    QTest::keyClicks(frm.findChild<QWidget*>("MskCuota"), QString::number(cuota));
    QTest::mouseClick(frm.findChild<QPushButton*>(boton), Qt::LeftButton);
}

}  // namespace

TEST(PlantillaVentana, NoMuestraNiImprimeConCodigosQueNoSeLeen) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    const auto plantilla = e.Ruta() / "SI404Tpx.json";
    // A line across the payment barcode's bars.
    EscriboPlantillaCon(plantilla, R"({"tipo": "linea", "x1": 19, "y1": 212, "x2": 191, "y2": 212, "grosor": 0.5})");
    Contestador c;
    FrmIndLey frm(*PerfilLey::Buscar(4798), e.Programa);
    QSignalSpy informes(&frm, &FrmIndLey::informeEjecutado);
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frm));

    // Both buttons are tried on one window, so the second round also shows that a refusal is
    // repeated and not taken as a check already done.
    for (const char* boton : {"CmdVistaPrevia", "CmdImprime"}) {
        c.Mensajes.clear();
        Pido(frm, Demo::PresFinanciada, 1, boton);
        // An ASSERT, because the lines below index the first message.
        ASSERT_EQ(c.Mensajes.size(), 1u) << boton;
        const std::string texto = c.Mensajes[0].Texto.toStdString();
        EXPECT_NE(texto.find("La plantilla " + plantilla.string() + " no sirve para imprimir: Ley 4798, elemento 79 "
                             "(code128): el código de pago no se leería: se dibuja encima: elemento 86 (linea)."),
                  std::string::npos)
            << texto;
        EXPECT_EQ(c.Mensajes[0].Icono, QMessageBox::Critical);
        // The spy is never reset, so this 0 covers the rounds so far.
        EXPECT_EQ(informes.count(), 0);
        EXPECT_EQ(Impresos(e), 0);
        // A refused request must leave no row in Manchas either.
        EXPECT_TRUE(prueba::ProgramaDePrueba().BaseDatos->AbrirResultado("SELECT * FROM Manchas").Vacio());
        EXPECT_TRUE(frm.findChild<QWidget*>("CmdImprime")->isEnabled());  // it can be tried again
    }

    // The template mended (a new version of the file): checked again, and the print goes out.
    std::filesystem::copy_file(prueba::Fuentes() / "plantillas" / "SI404Tpx.json", plantilla,
                               std::filesystem::copy_options::overwrite_existing);
    // Drops the refusal left by the last round, which would fail the check for no messages.
    c.Mensajes.clear();
    Pido(frm, Demo::PresFinanciada, 1, "CmdImprime");
    // The streamed text is evaluated only on failure, so Mensajes[0] isn't touched when the list
    // is empty.
    EXPECT_TRUE(c.Mensajes.empty()) << c.Mensajes[0].Texto.toStdString();
    // The count was still 0 after the two refusals, so both signals come from this one click.
    EXPECT_EQ(informes.count(), 2);
    EXPECT_EQ(Impresos(e), 1);  // both copies in one print job
}
