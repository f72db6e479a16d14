// The request window's "Cupón presentado": a reader typing a printed coupon's line at scanner
// speed into whatever has the focus fills the window (plan, installment, comparison) and Alt+I
// prints today's coupon; a person's typing and a short burst reach their box as always; a picture
// of the coupon opened from the menu gives the same.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

#include "corrida/CorridaCupon.h"
#include "coupon/ValoresCupon.h"
#include "db/Historial.h"
#include "demo/Demo.h"
#include "forms/CajaMascara.h"
#include "forms/FrmIndLey.h"
#include "forms/PanelCuponPresentado.h"
#include "forms/SoporteVentanas.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"

using namespace tpx;
using prueba::EntornoVentanas;
namespace fs = std::filesystem;

namespace {

// A coupon printed to a PDF by the coupon run, both copies on the register: its payment line.
std::string ImprimoCupon(EntornoVentanas& e, const fs::path& pdf) {
    PedidoCupon pedido{.Perfil = PerfilLey::Ley4798(),
                       .Presentacion = Demo::PresFinanciada,
                       .Cuota = 1,
                       .ConInteres = true,
                       .Destino = Destino::Impresion,
                       .Salida = Entrega::ArchivoPdf,
                       .ArchivoPdf = pdf};
    std::string ruta;
    CargoCamino(e.Programa.Base(), pedido.Perfil, ruta);
    ValoresCupon v;
    CorridaCupon(e.Programa).Corro(pedido, v);
    return v.LineaPago;
}

std::size_t Impresos(const EntornoVentanas& e) {
    if (!fs::exists(e.Ruta() / "impresos")) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(e.Ruta() / "impresos"), fs::directory_iterator()));
}

struct Ventana {
    Ventana() : Frm(PerfilLey::Ley4798(), prueba::ProgramaDePrueba()) {
        Frm.show();
        Frm.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Frm));
    }
    template <typename T = QWidget>
    T* C(const char* n) { return Frm.findChild<T*>(n); }
    FrmIndLey Frm;
};

}  // namespace

TEST(CuponPresentadoVentana, LectorDesdeCualquierFocoLlenaLaVentanaYAltIImprimeElDeHoy) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    e.FijoCamino(4884, e.Carpeta4884());
    const std::string linea = ImprimoCupon(e, e.Ruta() / "papel.pdf");
    ASSERT_EQ(linea.size(), 45u);
    Ventana v;
    // The reader types into the plan box and into the search box alike: its line goes to the
    // presented coupon's box, and the box it typed into keeps what it held.
    for (const char* foco : {"TxtBuscar", "MskPresen"}) {
        SCOPED_TRACE(foco);
        QWidget* destino = v.C(foco);
        destino->setFocus();
        const QString antes = v.C<QLineEdit>(foco)->text();
        // The bar code's digits (the "0" that makes them even included) and Enter, no pause between keys.
        QTest::keyClicks(destino, QString::fromStdString(linea + "0"));
        QTest::keyClick(destino, Qt::Key_Return);
        EXPECT_EQ(v.C<QLineEdit>("TxtCuponPresentado")->text(), QString::fromStdString(linea + "0"));
        if (std::string(foco) == "TxtBuscar") {
            EXPECT_EQ(v.C<QLineEdit>(foco)->text(), antes);
        }
    }
    EXPECT_EQ(v.C<CajaMascara>("MskPresen")->Texto(), QString::number(Demo::PresFinanciada));
    EXPECT_EQ(v.C<CajaMascara>("MskCuota")->Texto(), QStringLiteral("1"));
    auto* cuotas = v.C<QTreeWidget>("LstCuotas");
    ASSERT_NE(cuotas->currentItem(), nullptr);
    EXPECT_EQ(cuotas->currentItem()->text(0), QStringLiteral("1"));
    EXPECT_FALSE(v.C<QLabel>("LblTitular")->text().isEmpty());
    auto* comparacion = v.C<QTreeWidget>("LstComparacion");
    ASSERT_GT(comparacion->topLevelItemCount(), 5);
    for (int i = 0; i < comparacion->topLevelItemCount(); ++i)
        EXPECT_EQ(comparacion->topLevelItem(i)->text(1), comparacion->topLevelItem(i)->text(2))
            << comparacion->topLevelItem(i)->text(0).toStdString();
    EXPECT_TRUE(v.C<QLabel>("LblVeredicto")->text().contains(QStringLiteral("sigue valiendo")))
        << v.C<QLabel>("LblVeredicto")->text().toStdString();

    // Alt+I: the installment went out before, the window asks, "Sí" prints today's coupon.
    QString preguntada;
    QTimer respondo;
    QObject::connect(&respondo, &QTimer::timeout, [&] {
        if (auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            preguntada = caja->text();
            caja->button(QMessageBox::Yes)->click();
        }
    });
    respondo.start(10);
    const std::size_t antes = Impresos(e);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_I, Qt::AltModifier);
    EXPECT_TRUE(prueba::EsperoHasta([&] { return Impresos(e) == antes + 1; }));  // both copies, one file
    EXPECT_TRUE(preguntada.contains(QStringLiteral("ya se imprimió"))) << preguntada.toStdString();
    EXPECT_EQ(CopiasPorLineaPago(*e.Programa.BaseDatos, linea).size(), 4u);
}

// A person's keys, and a short fast burst with its Enter, reach their box as always.
TEST(CuponPresentadoVentana, TecleoYRafagaCortaLleganASuCaja) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    Ventana v;
    auto* buscar = v.C<QLineEdit>("TxtBuscar");
    buscar->setFocus();
    QTest::keyClicks(buscar, "20123456789012345", Qt::NoModifier, 0);  // 17 digits at scanner speed
    QTest::keyClick(buscar, Qt::Key_Return);
    EXPECT_EQ(buscar->text(), QStringLiteral("20123456789012345"));
    EXPECT_TRUE(v.C<QLineEdit>("TxtCuponPresentado")->text().isEmpty());
    // A fast burst that stops without Enter: the held digits go on to the box after the pause.
    buscar->clear();
    QTest::keyClicks(buscar, "201234567890123", Qt::NoModifier, 0);
    EXPECT_TRUE(prueba::EsperoHasta([&] { return buscar->text() == QStringLiteral("201234567890123"); }))
        << buscar->text().toStdString();
    // A person's typing, keys apart, is never held.
    auto* presen = v.C<CajaMascara>("MskPresen");
    presen->setFocus();
    QTest::keyClicks(presen, QString::number(Demo::PresFinanciada), Qt::NoModifier, PanelCuponPresentado::IntervaloLectorMs * 2);
    EXPECT_EQ(presen->Texto(), QString::number(Demo::PresFinanciada));
}

// A line with a digit changed: not on the register, and told so; the window keeps its request.
TEST(CuponPresentadoVentana, LineaAlteradaNoFiguraEnElRegistro) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    std::string linea = ImprimoCupon(e, e.Ruta() / "papel.pdf");
    linea[28] = linea[28] == '1' ? '2' : '1';
    Ventana v;
    auto* caja = v.C<QLineEdit>("TxtCuponPresentado");
    QTest::keyClick(v.C("MskPresen"), Qt::Key_P, Qt::AltModifier);  // Alt+P: the presented coupon's box
    EXPECT_EQ(QApplication::focusWidget(), caja);
    QTest::keyClicks(caja, QString::fromStdString(linea), Qt::NoModifier, 0);
    QTest::keyClick(caja, Qt::Key_Return);
    EXPECT_TRUE(v.C<QLabel>("LblVeredicto")->text().contains(QStringLiteral("no figura en el registro")))
        << v.C<QLabel>("LblVeredicto")->text().toStdString();
    EXPECT_TRUE(v.C<QLabel>("LblVeredicto")->text().contains(QStringLiteral("el total cambió")));
}
