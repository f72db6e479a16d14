// The masked number box, Vantor's text selection and the folder picker.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "app/MdlMain.h"
#include "common/Vantor.h"
#include "forms/CajaMascara.h"
#include "forms/FrmUbicacion.h"
#include "forms/SoporteVentanas.h"

using tpx::CajaMascara;
using tpx::FrmUbicacion;
using tpx::MdlMain;

namespace {
QString Foco() { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString("<nada>"); }
}  // namespace

TEST(CajaMascara, SoloDigitosHastaElLargoDeLaMascara) {
    struct { int digitos; const char* tecleado; const char* texto; const char* muestra; } casos[] = {
        {6, "12a3", "123", "123___"},
        {6, "1234567", "123456", "123456"},
        {6, "", "", "______"},
        {6, "000123", "000123", "000123"},
        {3, "9x9-9 9", "999", "999"},
        {3, "05", "05", "05_"},
    };
    QWidget ventana;
    for (auto c : casos) {
        CajaMascara caja(c.digitos, &ventana);
        ventana.show();
        caja.setFocus();
        QTest::keyClicks(&caja, c.tecleado);
        EXPECT_EQ(caja.Texto(), QString(c.texto)) << c.tecleado;
        EXPECT_EQ(caja.displayText(), QString(c.muestra)) << c.tecleado;
        EXPECT_EQ(caja.Valor(), QString(c.texto).toLongLong()) << c.tecleado;
    }
}

TEST(CajaMascara, SeleccionoTextoYTecleoReemplazan) {
    QWidget ventana;
    CajaMascara caja(6, &ventana);
    ventana.show();
    ventana.activateWindow();  // as a window manager would
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ventana));
    caja.setFocus();
    QTest::keyClicks(&caja, "4567");
    caja.setCursorPosition(2);
    tpx::SeleccionoTexto(&caja);
    EXPECT_EQ(caja.selectionStart(), 0);
    EXPECT_EQ(caja.selectionLength(), 6);
    QTest::keyClicks(&caja, "8");
    EXPECT_EQ(caja.Texto(), QString("8"));
    caja.Vacio();
    EXPECT_EQ(caja.Texto(), QString());
    EXPECT_EQ(caja.displayText(), QString("______"));
    EXPECT_EQ(caja.Valor(), 0);
}

// The picker opens at the root every time; "Aceptar" leaves the open folder in `RutaActual`.
TEST(FrmUbicacion, AbreEnLaRaizYAceptarDejaLaCarpeta) {
    prueba::CarpetaTemporal tmp;
    std::filesystem::create_directories(tmp.Ruta() / "Sistema" / "Ley4798");
    MdlMain::RutaActual = "sin tocar";
    {
        FrmUbicacion f;
        f.show();
        f.activateWindow();  // as a window manager would
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        EXPECT_EQ(f.windowTitle(), QString("Ubicación del Sistema"));
        EXPECT_EQ(f.findChild<QGroupBox*>()->title(), QString("Carpeta"));
        EXPECT_EQ(f.size(), QSize(tpx::TwipsAPixeles(4200), tpx::TwipsAPixeles(3420)));
        auto* drv = f.findChild<QComboBox*>("drvUnidad");
        auto* dir = f.findChild<QListWidget*>("dirCarpeta");
        ASSERT_TRUE(drv && dir);
        EXPECT_EQ(drv->currentText(), QString("/"));
        EXPECT_EQ(f.CarpetaAbierta(), QString("/"));
        EXPECT_EQ(Foco(), QString("cmdAceptar"));
        QStringList orden{Foco()};
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            orden << Foco();
        }
        EXPECT_EQ(orden, (QStringList{"cmdAceptar", "cmdCancelar", "dirCarpeta", "drvUnidad", "cmdAceptar"}));

        // Double-clicking a subfolder opens it.
        f.AbroCarpeta(QString::fromStdString(tmp.Texto()));
        auto encontrados = dir->findItems("Sistema", Qt::MatchEndsWith);
        ASSERT_EQ(encontrados.size(), 1);
        const QRect r = dir->visualItemRect(encontrados[0]);
        QTest::mouseClick(dir->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(dir->viewport(), Qt::LeftButton, {}, r.center());
        const QString sistema = QString::fromStdString((tmp.Ruta() / "Sistema").string());
        EXPECT_TRUE(prueba::EsperoHasta([&] { return f.CarpetaAbierta() == sistema; })) << f.CarpetaAbierta().toStdString();
        // Enter on a folder of the list opens it too, and presses no button.
        dir->setFocus();
        dir->setCurrentItem(dir->findItems("Ley4798", Qt::MatchEndsWith).value(0));
        QTest::keyClick(dir, Qt::Key_Return);
        const QString ley = QString::fromStdString((tmp.Ruta() / "Sistema" / "Ley4798").string());
        EXPECT_TRUE(prueba::EsperoHasta([&] { return f.CarpetaAbierta() == ley; })) << f.CarpetaAbierta().toStdString();
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(MdlMain::RutaActual, "sin tocar");
        QTest::mouseClick(f.findChild<QPushButton*>("cmdAceptar"), Qt::LeftButton);
        EXPECT_EQ(f.result(), QDialog::Accepted);
        EXPECT_EQ(MdlMain::RutaActual, (tmp.Ruta() / "Sistema" / "Ley4798").string());
    }
    {
        FrmUbicacion f;  // a new picker starts at the root again
        EXPECT_EQ(f.CarpetaAbierta(), QString("/"));
        f.show();
        QTest::mouseClick(f.findChild<QPushButton*>("cmdAceptar"), Qt::LeftButton);
        EXPECT_EQ(MdlMain::RutaActual, "/");  // the separator stays only at the root
    }
}

TEST(FrmUbicacion, CancelarYEscapeNoTocanLaRuta) {
    for (bool escape : {true, false}) {
        MdlMain::RutaActual = "/opt/Ley4798/Datos/";
        FrmUbicacion f;
        f.show();
        f.activateWindow();  // as a window manager would
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        f.AbroCarpeta(QDir::tempPath());
        if (escape) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else QTest::mouseClick(f.findChild<QPushButton*>("cmdCancelar"), Qt::LeftButton);
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(f.result(), QDialog::Rejected);
        EXPECT_EQ(MdlMain::RutaActual, "/opt/Ley4798/Datos/");
    }
}

TEST(FrmUbicacion, CambioDeUnidadAbreSuRaiz) {
    FrmUbicacion f;
    auto* drv = f.findChild<QComboBox*>("drvUnidad");
    ASSERT_GE(drv->count(), 1);
    EXPECT_NE(drv->findText("/"), -1);
    f.AbroCarpeta(QDir::tempPath());
    const int otra = drv->count() > 1 ? (drv->currentIndex() == 0 ? 1 : 0) : 0;
    drv->setCurrentIndex(otra);
    if (otra == drv->findText("/")) drv->currentIndexChanged(otra);
    EXPECT_EQ(QDir(f.CarpetaAbierta()), QDir(drv->itemText(otra)));
}
// The masked number box against what the operator can do to it: paste, type over, erase.
// Only the digits 0 to 9 get in: other numerals would show a number the checks read otherwise.
TEST(CajaMascara, PegadoBorradoYReemplazo) {
    struct Caso { const char* nombre; int digitos; const char* previo; std::function<void(CajaMascara&)> accion;
                  const char* texto; std::int64_t valor; };
    auto pego = [](const char* s) {
        return [s](CajaMascara& c) { QGuiApplication::clipboard()->setText(QString::fromUtf8(s)); c.paste(); };
    };
    auto tecleo = [](const char* s) { return [s](CajaMascara& c) { QTest::keyClicks(&c, QString::fromUtf8(s)); }; };
    const Caso casos[] = {
        {"PegoConLetra", 6, "", pego("12a3"), "123", 123},
        {"PegoNegativo", 6, "", pego("-5"), "5", 5},
        {"PegoDeMas", 3, "", pego("98765"), "987", 987},
        {"PegoCerosALaIzquierda", 6, "", pego("000123"), "000123", 123},
        {"PegoTodoCeros", 6, "", pego("000000"), "000000", 0},
        {"PegoDigitosNoAscii", 6, "", pego("1\xC2\xB2" "3"), "13", 13},
        {"PegoDigitosArabes", 6, "", pego("\xD9\xA1\xD9\xA2"), "", 0},
        {"PegoSobreSeleccion", 6, "4567", [](CajaMascara& c) { c.selectAll(); QGuiApplication::clipboard()->setText("89"); c.paste(); }, "89", 89},
        {"TecleoSobreSeleccion", 6, "4567", [](CajaMascara& c) { c.setSelection(0, 6); QTest::keyClicks(&c, "1"); }, "1", 1},
        {"Retroceso", 6, "4567", [](CajaMascara& c) { c.setCursorPosition(4); QTest::keyClick(&c, Qt::Key_Backspace); }, "456", 456},
        {"Suprimo", 6, "4567", [](CajaMascara& c) { c.setCursorPosition(0); QTest::keyClick(&c, Qt::Key_Delete); }, "567", 567},
        {"TecleoSignos", 3, "", tecleo("+-1.2,3 e"), "123", 123},
        {"TecleoSuperindice", 6, "", tecleo("4\xC2\xB2" "5"), "45", 45},
    };
    QWidget ventana;
    ventana.show();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        CajaMascara caja(c.digitos, &ventana);
        caja.show();
        caja.setFocus();
        QTest::keyClicks(&caja, c.previo);
        c.accion(caja);
        EXPECT_EQ(caja.Texto(), QString::fromUtf8(c.texto)) << caja.displayText().toStdString();
        EXPECT_EQ(caja.Valor(), c.valor);
        for (QChar ch : caja.displayText()) EXPECT_TRUE((ch >= '0' && ch <= '9') || ch == '_') << caja.displayText().toStdString();
    }
}
