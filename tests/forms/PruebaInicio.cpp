// Start-up of the desktop program and its main window, with real database files.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QLibraryInfo>
#include <QTest>
#include <QTranslator>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "corrida/Entorno.h"
#include "db/BaseDatos.h"
#include "db/BasesDanadas.h"
#include "demo/Demo.h"
#include "forms/FrmInicio.h"
#include "forms/FrmUbicacion.h"
#include "forms/Inicio.h"
#include "forms/SoporteVentanas.h"
#include "forms/Vantor.h"
#include "ley/PerfilLey.h"
#include "soporte/LeyesPrueba.h"

using prueba::Contestador;

namespace {

// The top-level windows on screen, message boxes left out.
QStringList VentanasVisibles() {
    QStringList nombres;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !qobject_cast<QMessageBox*>(w)) nombres << w->objectName();
    return nombres;
}

struct CasoApertura {
    const char* nombre;
    const char* mensaje;
};

class AperturaFallida : public ::testing::TestWithParam<CasoApertura> {};

}  // namespace

// The local database cannot be opened: one message (no icon, OK only, the program's title)
// and the program ends before any window shows.
TEST_P(AperturaFallida, MensajeYFinSinVentanas) {
    prueba::CarpetaTemporal tmp;
    const auto archivo = tmp.Ruta() / "Marbeq.db";
    const std::string caso = GetParam().nombre;
    if (caso == "Cifrada") {
        const std::string orden = "sqlcipher '" + archivo.string() + "' \"PRAGMA key='x'; CREATE TABLE t(a);\" >/dev/null";
        ASSERT_EQ(std::system(orden.c_str()), 0) << "sqlcipher is needed (scripts/instalar-dependencias.sh)";
    } else if (caso == "NoEsBase") {
        std::ofstream(archivo) << "Esto no es una base de datos.\n";
    }
    QApplication& app = *qApp;
    Contestador c;
    c.OtraVentana = [](QWidget* w) { ADD_FAILURE() << "ventana inesperada " << w->objectName().toStdString(); };
    tpx::EntornoPrograma programa;
    programa.CarpetaPrograma = archivo.parent_path();

    const int codigo = tpx::InicioPrograma(app, programa);

    EXPECT_EQ(codigo, 1);
    EXPECT_EQ(programa.CodigoSistema, "TPX");
    EXPECT_EQ(programa.BaseDatos, nullptr);
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_EQ(c.Mensajes[0].Texto, QString::fromUtf8(GetParam().mensaje));
    EXPECT_EQ(c.Mensajes[0].Icono, QMessageBox::NoIcon);
    EXPECT_EQ(c.Mensajes[0].Titulo, QString("TPX Cupones"));
    EXPECT_EQ(c.Mensajes[0].Botones, QMessageBox::Ok);
    EXPECT_TRUE(VentanasVisibles().isEmpty()) << VentanasVisibles().join(",").toStdString();
    if (caso == "Falta") {
        EXPECT_FALSE(std::filesystem::exists(archivo)) << "the program never creates it";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, AperturaFallida,
    ::testing::Values(CasoApertura{"Cifrada", "Error en la Clave de acceso al base de datos"},
                      CasoApertura{"Falta", "Se produjo el error 3024 al intentar abrir la Base de Datos"},
                      CasoApertura{"NoEsBase", "Se produjo el error 3343 al intentar abrir la Base de Datos"}),
    [](const auto& info) { return std::string(info.param.nombre); });

namespace {

// A message box as the operator sees it: its fixed text and the lines below it.
struct Caja {
    QString Texto, Detalle, Titulo;
    QMessageBox::Icon Icono = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Botones;
};

// Records and answers (OK) every message box while it lives.
class AtiendoCajas : public QObject {
public:
    AtiendoCajas() {
        connect(&reloj_, &QTimer::timeout, this, [this] {
            auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!caja || !caja->isVisible()) return;
            Cajas.push_back({caja->text(), caja->informativeText(), caja->windowTitle(), caja->icon(),
                             caja->standardButtons()});
            caja->button(QMessageBox::Ok)->click();
        });
        reloj_.start(10);
    }
    std::vector<Caja> Cajas;

private:
    QTimer reloj_;
};

class BaseDanadaAlArrancar : public ::testing::TestWithParam<prueba::CasoBaseDanada> {};

}  // namespace

// A file that is not this program's local database: the fixed message with error 3343, below it
// the file, the cause and how to create a local database; the file is left as it was and no
// window shows.
TEST_P(BaseDanadaAlArrancar, MensajeConElArchivoYComoCrearla) {
    prueba::CarpetaTemporal tmp;
    const auto archivo = tmp.Ruta() / "Marbeq.db";
    prueba::PreparoBaseDanada(GetParam(), archivo);
    const std::string antes = prueba::LeoArchivo(archivo);
    tpx::EntornoPrograma programa;
    programa.CarpetaPrograma = archivo.parent_path();
    AtiendoCajas cajas;

    const int codigo = tpx::InicioPrograma(*qApp, programa);

    EXPECT_EQ(codigo, 1);
    EXPECT_EQ(programa.BaseDatos, nullptr);
    ASSERT_EQ(cajas.Cajas.size(), 1u);
    const Caja& c = cajas.Cajas[0];
    EXPECT_EQ(c.Texto, QString("Se produjo el error 3343 al intentar abrir la Base de Datos"));
    EXPECT_EQ(c.Icono, QMessageBox::NoIcon);
    EXPECT_EQ(c.Titulo, QString("TPX Cupones"));
    EXPECT_EQ(c.Botones, QMessageBox::Ok);
    const QString detalle = c.Detalle;
    EXPECT_TRUE(detalle.contains(QString::fromStdString("El archivo " + archivo.string() + " no es una base local")))
        << detalle.toStdString();
    EXPECT_TRUE(detalle.contains(QString::fromUtf8(GetParam().motivo))) << detalle.toStdString();
    EXPECT_TRUE(detalle.contains(QString::fromStdString("tpx base crear --carpeta \"" + tmp.Texto() + "\"")))
        << detalle.toStdString();
    EXPECT_TRUE(VentanasVisibles().isEmpty());
    EXPECT_EQ(prueba::LeoArchivo(archivo), antes);
}

INSTANTIATE_TEST_SUITE_P(Casos, BaseDanadaAlArrancar, ::testing::ValuesIn(prueba::BasesDanadas()),
                         [](const auto& info) { return std::string(info.param.nombre); });

// Another program holds the local database in a write transaction (rollback journal, so even
// reading waits): start-up waits for it, and opens the main window once it is free.
TEST(InicioBloqueado, EsperaYAbreCuandoSeLibera) {
    prueba::CarpetaTemporal tmp;
    const auto archivo = tmp.Ruta() / "Marbeq.db";
    prueba::CreoSqlite(archivo, prueba::TablasPrograma);
    tpx::EntornoPrograma programa;
    programa.CarpetaPrograma = archivo.parent_path();
    std::atomic<bool> arrancando{false};
    prueba::Cerrojo cerrojo(archivo);
    cerrojo.SueltoCuando([&] { return arrancando.load(); });
    AtiendoCajas cajas;
    QStringList visibles;
    QTimer::singleShot(50, [&] {
        visibles = VentanasVisibles();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* principal = qobject_cast<tpx::FrmInicio*>(w)) principal->findChild<QAction*>("mnuSalir")->trigger();
    });
    arrancando = true;
    const int codigo = tpx::InicioPrograma(*qApp, programa);
    EXPECT_EQ(codigo, 0);
    EXPECT_TRUE(cajas.Cajas.empty());
    EXPECT_EQ(visibles, QStringList{"FrmInicio"});
    EXPECT_NE(programa.BaseDatos, nullptr);
    programa.BaseDatos.reset();
}

// Held past the wait: the fixed message of an engine failure (3049), below it that the local
// database is in use by another program; no window shows.
TEST(InicioBloqueado, EsperaYAvisaQueEstaEnUso) {
    prueba::CarpetaTemporal tmp;
    const auto archivo = tmp.Ruta() / "Marbeq.db";
    prueba::CreoSqlite(archivo, prueba::TablasPrograma);
    tpx::EntornoPrograma programa;
    programa.CarpetaPrograma = archivo.parent_path();
    prueba::Cerrojo cerrojo(archivo);
    AtiendoCajas cajas;
    const int codigo = tpx::InicioPrograma(*qApp, programa);
    EXPECT_EQ(codigo, 1);
    EXPECT_EQ(programa.BaseDatos, nullptr);
    ASSERT_EQ(cajas.Cajas.size(), 1u);
    EXPECT_EQ(cajas.Cajas[0].Texto, QString("Se produjo el error 3049 al intentar abrir la Base de Datos"));
    EXPECT_TRUE(cajas.Cajas[0].Detalle.startsWith(
        QString::fromStdString("La base local " + archivo.string() + " está en uso por otro programa")))
        << cajas.Cajas[0].Detalle.toStdString();
    EXPECT_TRUE(VentanasVisibles().isEmpty());
}

// A readable database: the main window shows, and "&Salir" ends the program without a question.
TEST(Inicio, AbreLaBaseMuestraLaVentanaYSalirTermina) {
    prueba::CarpetaTemporal tmp;
    tpx::BaseDatos::Crear(tmp.Ruta() / "Marbeq.db");
    tpx::EntornoPrograma programa;
    programa.CarpetaPrograma = tmp.Ruta();
    Contestador c;
    QStringList visibles;
    QTimer::singleShot(50, [&] {
        visibles = VentanasVisibles();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* principal = qobject_cast<tpx::FrmInicio*>(w))
                principal->findChild<QAction*>("mnuSalir")->trigger();
    });
    const int codigo = tpx::InicioPrograma(*qApp, programa);
    EXPECT_EQ(codigo, 0);
    EXPECT_EQ(visibles, QStringList{"FrmInicio"});
    EXPECT_TRUE(c.Mensajes.empty());
    ASSERT_NE(programa.BaseDatos, nullptr);
    EXPECT_EQ(programa.BaseDatos->Archivo(), tmp.Ruta() / "Marbeq.db");
    programa.BaseDatos.reset();
}

TEST(FrmInicio, AspectoYMenu) {
    tpx::EntornoPrograma programa;
    tpx::FrmInicio f(programa);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    EXPECT_EQ(f.windowTitle(), QString("Impresión Formularios 3006"));
    EXPECT_EQ(f.centralWidget()->size(), QSize(tpx::TwipsAPixeles(6735), tpx::TwipsAPixeles(4335)));
    EXPECT_EQ(f.centralWidget()->palette().color(QPalette::Window), QColor(192, 192, 255));
    const QImage imagen = f.centralWidget()->grab().toImage();
    EXPECT_EQ(imagen.pixelColor(3, 3), QColor(192, 192, 255));
    EXPECT_NE(imagen.pixelColor(imagen.width() / 2, imagen.height() / 2), QColor(192, 192, 255));  // the picture
    EXPECT_EQ(tpx::FrmInicio::Emblema().size(), QSize(86, 74));

    const QList<QAction*> menus = f.menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);  // the booklets' menu and the register's follow
    EXPECT_EQ(menus[0]->text(), QString("&Impresiones"));
    EXPECT_EQ(menus[1]->text(), QString("&Talonarios"));
    EXPECT_EQ(menus[2]->text(), QString("&Historial"));
    EXPECT_EQ(menus[0]->menu()->objectName(), QString("mnuImp"));
    // One item per law, in the program's order, each "Ley N" with its Alt letter; then "Salir".
    QStringList nombres, esperados;
    QMap<QString, QString> textos;
    for (QAction* a : menus[0]->menu()->actions()) {
        nombres << a->objectName();
        textos[a->objectName()] = a->text();
    }
    for (const int ley : prueba::NumerosDeLeyes()) {
        const QString nombre = QStringLiteral("mnu%1").arg(ley);
        esperados << nombre;
        EXPECT_EQ(QString(textos.value(nombre)).remove('&'), QStringLiteral("Ley %1").arg(ley));
        EXPECT_EQ(textos.value(nombre).count('&'), 1) << nombre.toStdString();
    }
    esperados << "mnuSalir";
    EXPECT_EQ(nombres, esperados);
    EXPECT_EQ(textos.value("mnu4798"), QString("Ley &4798"));
    EXPECT_EQ(textos.value("mnu4884"), QString("Ley 4&884"));
    EXPECT_EQ(textos.value("mnuSalir"), QString("&Salir"));
}

// Each law item opens its own window modally, created afresh (its load step runs every time)
// and discarded when closed.
TEST(FrmInicio, CadaLeyAbreSuVentanaModalYNueva) {
    prueba::EntornoVentanas e;
    const std::vector<int> leyes = prueba::NumerosDeLeyes();
    ASSERT_FALSE(leyes.empty());
    for (const int ley : leyes) e.FijoCamino(ley, e.CarpetaLey(ley));
    tpx::FrmInicio f(e.Programa);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    Contestador c(&f);
    struct Vista { QString nombre, titulo, carpeta; bool modal; QPointer<QWidget> ventana; };
    std::vector<Vista> vistas;
    c.OtraVentana = [&](QWidget* w) {
        vistas.push_back({w->objectName(), w->windowTitle(), w->findChild<QLineEdit*>("TxtCamino")->text(),
                          QApplication::activeModalWidget() == w && w->isModal() && w->parentWidget() == &f, w});
        QTest::mouseClick(w->findChild<QPushButton*>("CmdSalir"), Qt::LeftButton);
    };
    auto item = [&](int ley) { return f.findChild<QAction*>(QStringLiteral("mnu%1").arg(ley)); };
    const int primera = leyes.front();
    ASSERT_TRUE(item(primera));
    item(primera)->trigger();
    // The stored folder changes: the next opening reads it again.
    const auto otra = e.Ruta() / "otra";
    tpx::GeneroDemo(otra);
    e.Programa.BaseDatos->Ejecutar("UPDATE Camino SET cCamino = ? WHERE Ley = ?",
                                   {tpx::Valor((otra / ("Ley" + std::to_string(primera))).string()), tpx::Valor(primera)});
    for (const int ley : leyes) {
        ASSERT_TRUE(item(ley)) << ley;
        item(ley)->trigger();
    }

    ASSERT_EQ(vistas.size(), leyes.size() + 1);
    EXPECT_EQ(vistas[0].nombre, QStringLiteral("FrmInd%1").arg(primera));
    EXPECT_EQ(vistas[0].carpeta.toStdString(), e.CarpetaLey(primera));
    EXPECT_EQ(vistas[1].carpeta.toStdString(), (otra / ("Ley" + std::to_string(primera))).string());
    for (std::size_t i = 1; i < leyes.size(); ++i) {
        const Vista& v = vistas[i + 1];
        EXPECT_EQ(v.nombre, QStringLiteral("FrmInd%1").arg(leyes[i]));
        EXPECT_EQ(v.titulo.toStdString(), tpx::PerfilLey::Buscar(leyes[i])->Titulo());
        EXPECT_EQ(v.carpeta.toStdString(), e.CarpetaLey(leyes[i]));
    }
    for (const auto& v : vistas) {
        EXPECT_TRUE(v.modal) << v.nombre.toStdString();
        EXPECT_TRUE(v.ventana.isNull()) << "discarded when closed";
    }
    // The title as the law's system writes it.
    EXPECT_EQ(tpx::PerfilLey::Ley4884().Titulo(), "Impresión Cuota Moratoria  4884/01");
    EXPECT_TRUE(c.Mensajes.empty());
    EXPECT_TRUE(f.isVisible());
}

// Pictures of the windows for the documentation, taken only when TPX_CAPTURAS names a folder
// (run under a real display server, e.g. `xvfb-run -a` with QT_QPA_PLATFORM=xcb).
TEST(Capturas, Ventanas) {
    const QString carpeta = qEnvironmentVariable("TPX_CAPTURAS");
    if (carpeta.isEmpty()) GTEST_SKIP() << "TPX_CAPTURAS not set";
    prueba::EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    e.FijoCamino(4884, "/opt/Ley4884");
    tpx::FrmInicio f(e.Programa);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    QTest::qWait(200);
    EXPECT_TRUE(f.grab().save(carpeta + "/ventana-inicio.png"));
    Contestador c(&f);
    c.OtraVentana = [&](QWidget* w) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        auto* presen = w->findChild<QLineEdit*>("MskPresen");
        presen->setFocus();
        QTest::keyClicks(presen, "100101");
        QTest::keyClicks(w->findChild<QLineEdit*>("MskCuota"), "3");
        QTest::qWait(200);
        EXPECT_TRUE(w->grab().save(carpeta + "/ventana-" + w->objectName().mid(6) + ".png"));
        if (w->objectName() == "FrmInd4798") {
            // The preview of that coupon, taken once it has drawn its page.
            QTimer::singleShot(1500, [&] {
                QWidget* vista = QApplication::activeModalWidget();
                ASSERT_NE(vista, w);
                vista->resize(820, 1000);
                QTest::qWait(800);
                EXPECT_TRUE(vista->grab().save(carpeta + "/vista-previa.png"));
                qobject_cast<QDialog*>(vista)->reject();
            });
            QTest::mouseClick(w->findChild<QPushButton*>("CmdVistaPrevia"), Qt::LeftButton);
        }
        QTest::mouseClick(w->findChild<QPushButton*>("CmdSalir"), Qt::LeftButton);
    };
    f.findChild<QAction*>("mnu4798")->trigger();
    f.findChild<QAction*>("mnu4884")->trigger();
    // The picker as the program shows it: Qt's texts in Spanish, opened at the folder in use.
    QTranslator traductor;
    if (traductor.load(QStringLiteral("qtbase_es"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&traductor);
    tpx::FrmUbicacion u(&f, QString::fromStdString(e.Carpeta4798()));
    u.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&u));
    QTest::qWait(200);
    EXPECT_TRUE(u.grab().save(carpeta + "/ventana-ubicacion.png"));
}
