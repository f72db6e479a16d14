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
#include <QSignalSpy>
#include <QMenu>
#include <QTimer>
#include <QContextMenuEvent>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "demo/Demo.h"
#include "forms/CajaMascara.h"
#include "forms/FrmIndLey.h"
#include "forms/FrmUbicacion.h"
#include "forms/SoporteVentanas.h"
#include "forms/Vantor.h"

using tpx::CajaMascara;
using tpx::FrmUbicacion;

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

// The picker opens at the folder in use, or its nearest folder that exists (it once opened at
// "/" every time); a path typed or pasted in it is the result, with a trailing separator only at
// the root.
TEST(FrmUbicacion, AbreEnLaCarpetaEnUsoYTomaLaEscrita) {
    prueba::CarpetaTemporal tmp;
    std::filesystem::create_directories(tmp.Ruta() / "Sistema" / "Ley4798");
    const QString sistema = QString::fromStdString((tmp.Ruta() / "Sistema").string());
    const QString ley = QString::fromStdString((tmp.Ruta() / "Sistema" / "Ley4798").string());
    struct { QString enUso, abre; } inicios[] = {
        {ley, ley},
        {ley + "/", ley},
        {sistema + "/Borrada/Ley4884", sistema},
        {"", QDir::homePath()},
        {"   ", QDir::homePath()},
    };
    for (const auto& i : inicios) EXPECT_EQ(FrmUbicacion::CarpetaInicial(i.enUso), i.abre) << i.enUso.toStdString();

    struct { QString escrita; std::string elegida; } escritas[] = {
        {ley, (tmp.Ruta() / "Sistema" / "Ley4798").string()},
        {sistema + "/", (tmp.Ruta() / "Sistema").string()},
        {"/", "/"},
    };
    for (const auto& x : escritas) {
        SCOPED_TRACE(x.escrita.toStdString());
        FrmUbicacion f(nullptr, sistema);
        f.show();
        f.activateWindow();  // as a window manager would
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        EXPECT_EQ(f.windowTitle(), QString("Ubicación del Sistema"));
        EXPECT_EQ(f.CarpetaAbierta(), sistema);
        auto* nombre = f.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(nombre);
        nombre->setFocus();
        nombre->selectAll();
        QGuiApplication::clipboard()->setText(x.escrita);
        QTest::keyClick(nombre, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(nombre, Qt::Key_Return);
        EXPECT_EQ(f.result(), QDialog::Accepted);
        EXPECT_EQ(f.CarpetaElegida(), x.elegida);
    }
}

TEST(FrmUbicacion, CancelarYEscapeNoTocanLaRuta) {
    for (bool escape : {true, false}) {
        FrmUbicacion f(nullptr, QDir::tempPath());
        f.show();
        f.activateWindow();  // as a window manager would
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        f.AbroCarpeta(QDir::rootPath());
        if (escape) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            QPushButton* cancelar = nullptr;
            for (auto* b : f.findChildren<QPushButton*>())
                if (b->text() == "Cancelar") cancelar = b;
            ASSERT_TRUE(cancelar);
            QTest::mouseClick(cancelar, Qt::LeftButton);
        }
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(f.result(), QDialog::Rejected);
        EXPECT_EQ(f.CarpetaElegida(), "");
    }
}

// The masked number box against what the operator can do to it: paste, type over, erase.
// Only the digits 0 to 9 get in: other numerals would show a number the checks read otherwise.
TEST(CajaMascara, PegadoBorradoYReemplazo) {
    struct Caso { const char* nombre; int digitos; const char* previo; std::function<void(CajaMascara&)> accion;
                  const char* texto; std::int64_t valor; };
    auto pego = [](const char* s) {
        return [s](CajaMascara& c) {
            QGuiApplication::clipboard()->setText(QString::fromUtf8(s));
            QTest::keyClick(&c, Qt::Key_V, Qt::ControlModifier);
        };
    };
    auto tecleo = [](const char* s) { return [s](CajaMascara& c) { QTest::keyClicks(&c, QString::fromUtf8(s)); }; };
    const Caso casos[] = {
        {"PegoConLetra", 6, "", pego("12a3"), "", 0},
        {"PegoNegativo", 6, "", pego("-5"), "", 0},
        {"PegoCerosALaIzquierda", 6, "", pego("000123"), "000123", 123},
        {"PegoTodoCeros", 6, "", pego("000000"), "000000", 0},
        {"PegoDigitosNoAscii", 6, "", pego("1\xC2\xB2" "3"), "", 0},
        {"PegoDigitosArabes", 6, "", pego("\xD9\xA1\xD9\xA2"), "", 0},
        {"PegoSobreSeleccion", 6, "4567", [](CajaMascara& c) { c.selectAll(); QGuiApplication::clipboard()->setText("89"); c.Pego(); }, "89", 89},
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

// The box never changes a number: what would not fit is refused whole (text kept, a beep and
// `inputRejected`), the digits always sit together from the left, the cursor never stands among
// the prompt characters.
TEST(CajaMascara, LoQueNoCabeSeRehusaEntero) {
    struct Caso { const char* nombre; int digitos; const char* previo; std::function<void(CajaMascara&)> accion;
                  const char* texto; bool rehusado; int cursor; };
    auto pego = [](const char* s) {
        return [s](CajaMascara& c) {
            QGuiApplication::clipboard()->setText(QString::fromUtf8(s));
            QTest::keyClick(&c, Qt::Key_V, Qt::ControlModifier);
        };
    };
    auto en = [](int cursor, const char* s) {
        return [=](CajaMascara& c) { c.setCursorPosition(cursor); QTest::keyClicks(&c, s); };
    };
    auto sobre = [](int desde, int largo, std::function<void(CajaMascara&)> f) {
        return [=](CajaMascara& c) { c.setSelection(desde, largo); f(c); };
    };
    const Caso casos[] = {
        // The plan number pasted with two digits too many once kept "100105", another plan.
        {"PegoPlanLargoSobreTodo", 6, "100101", sobre(0, 6, pego("10010599")), "100101", true, -1},
        {"PegoPlanLargoEnCajaVacia", 6, "", pego("10010599"), "", true, 0},
        {"PegoDeMas", 3, "", pego("98765"), "", true, 0},
        {"PegoAlFinalSinLugar", 6, "1234", pego("567"), "1234", true, 4},
        {"PegoConEspacios", 6, "", pego(" 100 101\n"), "100101", false, 6},
        {"PegoConEspaciosDeMas", 6, "", pego("1 0 0 1 0 1 9"), "", true, 0},
        {"PegoSinCifras", 6, "12", pego("abc"), "12", true, 2},
        {"PegoEnMedio", 6, "1256", sobre(2, 0, pego("34")), "123456", false, 4},
        {"SeptimaCifraTecleada", 6, "123456", en(6, "7"), "123456", true, 6},
        {"TecleoEnMedioEmpuja", 6, "1236", en(3, "45"), "123456", false, 5},
        {"TecleoEnMedioSinLugar", 6, "123456", en(2, "9"), "123456", true, 2},
        {"TecleoLetra", 6, "12", en(2, "x"), "12", true, 2},
        {"SobrescriboDosConUna", 6, "123456", sobre(2, 2, [](CajaMascara& c) { QTest::keyClicks(&c, "9"); }), "12956", false, 3},
        {"SobrescriboUnaConDosSinLugar", 6, "123456", sobre(2, 1, pego("98")), "123456", true, -1},
        {"SobrescriboTodoPegando", 6, "123456", sobre(0, 6, pego("654321")), "654321", false, 6},
        {"SuprimoCierraElHueco", 6, "4567", [](CajaMascara& c) { c.setCursorPosition(0); QTest::keyClick(&c, Qt::Key_Delete); }, "567", false, 0},
        {"RetrocesoEnMedio", 6, "4567", [](CajaMascara& c) { c.setCursorPosition(2); QTest::keyClick(&c, Qt::Key_Backspace); }, "467", false, 1},
        {"RetrocesoSobreSeleccion", 6, "123456", sobre(1, 3, [](CajaMascara& c) { QTest::keyClick(&c, Qt::Key_Backspace); }), "156", false, 1},
        {"CortoEnMedio", 6, "123456", sobre(1, 2, [](CajaMascara& c) { QTest::keyClick(&c, Qt::Key_X, Qt::ControlModifier);
             EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("23")); }), "1456", false, 1},
        {"CursorMasAllaDeLasCifras", 6, "12", en(5, "3"), "123", false, 3},
        {"DeshagoElPegado", 6, "12", [](CajaMascara& c) {
             QGuiApplication::clipboard()->setText("34");
             QTest::keyClick(&c, Qt::Key_V, Qt::ControlModifier);
             QTest::keyClick(&c, Qt::Key_Z, Qt::ControlModifier); }, "12", false, -1},
    };
    QWidget ventana;
    ventana.show();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        CajaMascara caja(c.digitos, &ventana);
        caja.show();
        caja.setFocus();
        QTest::keyClicks(&caja, c.previo);
        QSignalSpy rehusos(&caja, &QLineEdit::inputRejected);
        c.accion(caja);
        EXPECT_EQ(caja.Texto(), QString::fromUtf8(c.texto));
        EXPECT_EQ(caja.displayText(), QString::fromUtf8(c.texto).leftJustified(c.digitos, '_'));
        EXPECT_EQ(rehusos.size() > 0, c.rehusado);
        if (c.cursor >= 0) {
            EXPECT_EQ(caja.cursorPosition(), c.cursor);
        }
    }
}

namespace {
QPoint Medio(QWidget* w) { return QPoint(w->width() / 2, w->height() / 2); }
}  // namespace

// A click that gives the box the focus leaves its whole text selected, as Tab does, so typing
// replaces the number; a click in a box that already has the focus places the cursor, never
// among the prompt characters.
TEST(CajaMascara, ClicQueDaElFocoSeleccionaTodo) {
    QWidget ventana;
    CajaMascara presen(6, &ventana), cuota(3, &ventana);
    cuota.move(0, 40);
    ventana.show();
    ventana.activateWindow();  // as a window manager would
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ventana));
    presen.setFocus();
    QTest::keyClicks(&presen, "100105");
    cuota.setFocus();
    for (int x : {2, presen.width() / 2, presen.width() - 3}) {
        cuota.setFocus();
        QTest::mouseClick(&presen, Qt::LeftButton, {}, QPoint(x, presen.height() / 2));
        ASSERT_TRUE(presen.hasFocus());
        EXPECT_EQ(presen.selectionStart(), 0) << x;
        EXPECT_EQ(presen.selectionLength(), 6) << x;
    }
    QTest::keyClicks(&presen, "100101");
    EXPECT_EQ(presen.Texto(), QString("100101"));
    // Already focused: the click only places the cursor.
    QTest::mouseClick(&presen, Qt::LeftButton, {}, QPoint(2, presen.height() / 2));
    EXPECT_FALSE(presen.hasSelectedText());
    EXPECT_EQ(presen.cursorPosition(), 0);
    // The cuota box, empty: a click in its middle once left the cursor among the "_".
    cuota.setFocus();
    cuota.deselect();
    QTest::mouseClick(&cuota, Qt::LeftButton, {}, QPoint(cuota.width() - 3, cuota.height() / 2));
    EXPECT_EQ(cuota.cursorPosition(), 0);
    QTest::keyClicks(&cuota, "12");
    EXPECT_EQ(cuota.displayText(), QString("12_"));
}

// After "&Nuevo" the plan box has the focus with its prompt characters selected; the clerk
// clicks in its middle and types the plan: it must be that plan, not "____10".
TEST(CajaMascara, ClicYTecleoTrasNuevo) {
    prueba::EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    prueba::Contestador contestador;
    tpx::FrmIndLey f(tpx::PerfilLey::Ley4798(), e.Programa);
    f.show();
    f.activateWindow();  // as a window manager would
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    auto* presen = f.findChild<CajaMascara*>("MskPresen");
    auto* cuota = f.findChild<CajaMascara*>("MskCuota");
    ASSERT_TRUE(presen && cuota);
    const QString plan = QString::number(tpx::Demo::PresFinanciada);
    QSignalSpy consultas(&f, &tpx::FrmIndLey::consultaSolicitada);
    for (int x : {presen->width() / 2, presen->width() * 2 / 3, presen->width() - 3}) {
        SCOPED_TRACE(x);
        f.activateWindow();  // given back by a window manager when the preview closes
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        QTest::mouseClick(f.findChild<QPushButton*>("CmdNew"), Qt::LeftButton);
        ASSERT_TRUE(presen->hasFocus());
        QTest::mouseClick(presen, Qt::LeftButton, {}, QPoint(x, presen->height() / 2));
        QTest::keyClicks(presen, plan);
        EXPECT_EQ(presen->Texto(), plan);
        QTest::mouseClick(cuota, Qt::LeftButton, {}, Medio(cuota));
        QTest::keyClicks(cuota, "1");
        EXPECT_EQ(cuota->Texto(), QString("1"));
        QTest::mouseClick(f.findChild<QPushButton*>("CmdVistaPrevia"), Qt::LeftButton);
    }
    EXPECT_EQ(consultas.size(), 3);  // each request passed the checks
    for (const auto& m : contestador.Mensajes) EXPECT_FALSE(m.Texto.contains("inexistente")) << m.Texto.toStdString();
}

// The context menu's paste goes through the same refusal as Ctrl+V.
TEST(CajaMascara, PegarDelMenuContextual) {
    QWidget ventana;
    CajaMascara caja(6, &ventana);
    ventana.show();
    caja.setFocus();
    auto pegoDelMenu = [&](const char* pegado) {
        QGuiApplication::clipboard()->setText(pegado);
        bool pegue = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions())
                if (a->objectName() == "edit-paste" && a->isEnabled()) {
                    a->trigger();
                    pegue = true;
                }
            menu->close();
        });
        QContextMenuEvent clic(QContextMenuEvent::Mouse, Medio(&caja), caja.mapToGlobal(Medio(&caja)));
        QApplication::sendEvent(&caja, &clic);
        EXPECT_TRUE(pegue) << pegado;
    };
    QSignalSpy rehusos(&caja, &QLineEdit::inputRejected);
    pegoDelMenu("100102");
    EXPECT_EQ(caja.Texto(), QString("100102"));
    EXPECT_EQ(rehusos.size(), 0);
    caja.setCursorPosition(3);
    pegoDelMenu("5");
    EXPECT_EQ(caja.Texto(), QString("100102"));
    EXPECT_EQ(rehusos.size(), 1);
}

// A paste is taken only when it is one number: its digits are never picked out of other text
// ("Cuota 1/12" once became installment 112). Blanks around it and thousands separators in
// their places are allowed; whatever is refused leaves the box as it was and says why.
TEST(CajaMascara, PegoSoloUnNumeroEntero) {
    struct Caso { const char* pegado; const char* texto; const char* motivo; };
    const char* noEsNumero = "no es un número";
    const char* noEntra = "no entra";
    const Caso casos[] = {
        {"100.101", "100101", nullptr},
        {" 100.101 ", "100101", nullptr},
        {"100 101", "100101", nullptr},
        {"100\xC2\xA0" "101", "100101", nullptr},
        {"\t42\n", "42", nullptr},
        {"1.234", "1234", nullptr},
        {"007", "007", nullptr},
        {"Cuota 1/12", "", noEsNumero},
        {"1/12", "", noEsNumero},
        {"12,5", "", noEsNumero},
        {"-100", "", noEsNumero},
        {"+100", "", noEsNumero},
        {"3a", "", noEsNumero},
        {"10.10", "", noEsNumero},
        {"1.0001", "", noEsNumero},
        {"1000.101", "", noEsNumero},
        {"100.101,00", "", noEsNumero},
        {"1 234.567", "", noEsNumero},
        {"100..101", "", noEsNumero},
        {".100", "", noEsNumero},
        {"100.", "", noEsNumero},
        {"1\xC2\xB2" "3", "", noEsNumero},
        {"", "", noEsNumero},
        {"1.000.000", "", noEntra},
    };
    QWidget ventana;
    ventana.show();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.pegado);
        CajaMascara caja(6, &ventana);
        caja.show();
        caja.setFocus();
        QSignalSpy rehusos(&caja, &QLineEdit::inputRejected);
        QSignalSpy motivos(&caja, &CajaMascara::rehusado);
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.pegado));
        QTest::keyClick(&caja, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(caja.Texto(), QString::fromUtf8(c.texto));
        EXPECT_EQ(caja.displayText(), QString::fromUtf8(c.texto).leftJustified(6, '_'));
        ASSERT_EQ(motivos.size(), c.motivo ? 1 : 0);
        EXPECT_EQ(rehusos.size(), motivos.size());
        if (c.motivo) {
            const QString motivo = motivos[0][0].toString();
            EXPECT_TRUE(motivo.contains(QString::fromUtf8(c.motivo))) << motivo.toStdString();
            if (*c.pegado) {
                EXPECT_TRUE(motivo.contains(QString::fromUtf8(c.pegado).simplified())) << motivo.toStdString();
            }
        }
    }
}

// On a full box the cursor is the insertion bar: a masked line edit drew a block over a digit, as
// if typing would overwrite it, while a key only beeped.
TEST(CajaMascara, ElCursorMuestraInsercion) {
    const int parpadeo = QGuiApplication::styleHints()->cursorFlashTime();
    QGuiApplication::styleHints()->setCursorFlashTime(0);  // the cursor always drawn
    struct Restauro {
        int ms;
        ~Restauro() { QGuiApplication::styleHints()->setCursorFlashTime(ms); }
    } restauro{parpadeo};
    QWidget ventana;
    CajaMascara caja(6, &ventana);
    caja.resize(200, 30);
    ventana.show();
    ventana.activateWindow();  // as a window manager would
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ventana));
    caja.setFocus();
    QTest::keyClicks(&caja, "888888");
    ASSERT_EQ(caja.Texto(), QString("888888"));
    auto imagen = [&](int cursor) {
        caja.deselect();
        caja.setCursorPosition(cursor);
        return caja.grab().toImage();
    };
    const QImage a = imagen(2), b = imagen(3);
    ASSERT_EQ(a.size(), b.size());
    int columnas = 0;  // the columns where the two pictures differ: where the cursor was and is
    for (int x = 0; x < a.width(); ++x)
        for (int y = 0; y < a.height(); ++y)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++columnas;
                break;
            }
    EXPECT_GT(columnas, 0);
    EXPECT_LE(columnas, 6) << "a block cursor covers a whole digit";
}
