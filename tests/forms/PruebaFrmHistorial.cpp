// The register's window: the list and its filters, the CSV export, and "Reimprimir" through the
// request window's run, recorded as a reprint.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "db/BaseDatos.h"
#include "db/Historial.h"
#include "demo/Demo.h"
#include "forms/FrmHistorial.h"
#include "forms/FrmInicio.h"
#include "forms/SoporteVentanas.h"

using namespace tpx;
using prueba::Contestador;
using prueba::EntornoVentanas;
namespace fs = std::filesystem;

namespace {

CopiaEmitida Fila(std::int64_t momento, int ley, std::int64_t presentacion, std::int64_t cuota, const std::string& usuario) {
    CopiaEmitida c;
    c.Momento = momento;
    c.Usuario = usuario;
    c.Maquina = "caja1";
    c.Ley = ley;
    c.Presentacion = presentacion;
    c.Cuota = cuota;
    c.Copia = "P/T.P.X.";
    c.Impresora = "Caja_1";
    c.Trabajo = static_cast<int>(cuota);
    c.Total = Moneda::DesdeDiezmilesimos(117998300);
    c.Vencimiento = Fecha{2024, 5, 10};
    c.LineaPago = "404232815875872024030000117998320240510100101";
    return c;
}

// The register with rows of two days, two laws and two users.
struct VentanaHistorial {
    explicit VentanaHistorial(EntornoVentanas& e) {
        const std::int64_t ayer = ComienzoDelDia(Fecha{2026, 12, 15}) + 9 * 3600;
        const std::int64_t hoy = ComienzoDelDia(Fecha{2026, 12, 16}) + 10 * 3600 + 32 * 60;
        AnotoCopias(*e.Programa.BaseDatos, {Fila(ayer, 4884, 100101, 2, "beto"), Fila(ayer + 60, 4798, 100102, 1, "ana"),
                                            Fila(hoy, 4798, tpx::Demo::PresFinanciada, 1, "=cmd|' /C calc'!A0")});
        Frm = std::make_unique<FrmHistorial>(e.Programa);
        Frm->show();
    }
    template <typename T>
    T* C(const char* nombre) { return Frm->findChild<T*>(nombre); }
    QStringList Lista() {
        QStringList r;
        auto* t = C<QTableWidget>("TblHistorial");
        for (int i = 0; i < t->rowCount(); ++i)
            r << t->item(i, 3)->text() + "/" + t->item(i, 4)->text() + "/" + t->item(i, 5)->text() + " " + t->item(i, 1)->text();
        return r;
    }
    void Busco() { QTest::mouseClick(C<QPushButton>("CmdBuscar"), Qt::LeftButton); }
    std::unique_ptr<FrmHistorial> Frm;
};

}  // namespace

TEST(FrmHistorial, ListaFiltraYExportaSinFormulas) {
    EntornoVentanas e;
    Contestador c;
    VentanaHistorial v(e);
    const QString calc = QStringLiteral("=cmd|' /C calc'!A0");
    EXPECT_EQ(v.Lista(), (QStringList{"4798/" + QString::number(tpx::Demo::PresFinanciada) + "/1 " + calc,
                                      "4798/100102/1 ana", "4884/100101/2 beto"}));
    EXPECT_EQ(v.C<QTableWidget>("TblHistorial")->item(0, 0)->text(), QString("16/12/2026 10:32"));
    EXPECT_EQ(v.C<QTableWidget>("TblHistorial")->item(0, 8)->text(), QString("Caja_1, trabajo 1"));
    EXPECT_EQ(v.C<QTableWidget>("TblHistorial")->item(0, 9)->text(), QString("11799.83"));

    v.C<QComboBox>("CboLey")->setCurrentIndex(v.C<QComboBox>("CboLey")->findData(4798));
    v.Busco();
    EXPECT_EQ(v.Lista().size(), 2);
    QTest::keyClicks(v.C<QLineEdit>("TxtPresen"), "100102");
    v.Busco();
    EXPECT_EQ(v.Lista(), QStringList{"4798/100102/1 ana"});
    v.C<QLineEdit>("TxtPresen")->clear();
    v.C<QComboBox>("CboLey")->setCurrentIndex(0);
    v.C<QCheckBox>("ChkDesde")->setChecked(true);
    v.C<QDateEdit>("FecDesde")->setDate(QDate(2026, 12, 15));
    v.C<QCheckBox>("ChkHasta")->setChecked(true);
    v.C<QDateEdit>("FecHasta")->setDate(QDate(2026, 12, 15));
    v.Busco();
    EXPECT_EQ(v.Lista(), (QStringList{"4798/100102/1 ana", "4884/100101/2 beto"}));
    QTest::keyClicks(v.C<QLineEdit>("TxtUsuario"), "beto");
    v.Busco();
    EXPECT_EQ(v.Lista(), QStringList{"4884/100101/2 beto"});
    EXPECT_TRUE(c.Mensajes.empty());

    // Dates the wrong way round are told, naming both.
    v.C<QDateEdit>("FecDesde")->setDate(QDate(2026, 12, 16));
    v.Busco();
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_EQ(c.Mensajes[0].Texto, QString("La fecha Hasta (15/12/2026) es anterior a la fecha Desde (16/12/2026)."));

    // Every row that passes the filter; no cell a spreadsheet would run.
    v.C<QCheckBox>("ChkDesde")->setChecked(false);
    v.C<QCheckBox>("ChkHasta")->setChecked(false);
    v.C<QLineEdit>("TxtUsuario")->clear();
    const auto csv = e.Ruta() / "historial.csv";
    ASSERT_TRUE(v.Frm->ExportoCsv(csv));
    const std::string texto = prueba::LeoArchivo(csv);
    EXPECT_EQ(texto.substr(0, texto.find("\r\n")),
              "fecha,usuario,maquina,ley,presentacion,cuota,ejemplar,via,impresora,trabajo,archivo,total,vencimiento,"
              "con_interes,linea_pago");
    EXPECT_NE(texto.find("\r\n16/12/2026 10:32,'=cmd|' /C calc'!A0,caja1,4798,"), std::string::npos) << texto;
    for (const char* formula : {"\r\n=", ",=", ",+", ",-", ",@", "\r\n+", "\r\n-", "\r\n@"})
        EXPECT_EQ(texto.find(formula), std::string::npos) << formula;
}

// The window's CSV export never writes over one of the program's inputs (the local database,
// its journal, a linked table, the template): it says so, naming the file, and the file keeps
// every byte.
TEST(FrmHistorial, ExportarNuncaEscribeSobreUnaEntrada) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    Contestador c;
    VentanaHistorial v(e);
    const auto base = e.Programa.ArchivoBaseDatos();
    const std::filesystem::path tabla = std::filesystem::path(e.Carpeta4798()) / "Datos" / "z729Cuo.dbf";
    for (const auto& destino : {base, std::filesystem::path(base.string() + "-wal"), tabla,
                                e.Programa.ArchivoPlantilla()}) {
        SCOPED_TRACE(destino.string());
        const bool existia = std::filesystem::exists(destino);
        const std::string antes = existia ? prueba::LeoArchivo(destino) : std::string();
        c.Mensajes.clear();
        EXPECT_FALSE(v.Frm->ExportoCsv(destino));
        ASSERT_EQ(c.Mensajes.size(), 1u);
        EXPECT_TRUE(c.Mensajes[0].Texto.contains("uno de los archivos que lee el programa")) << c.Mensajes[0].Texto.toStdString();
        EXPECT_TRUE(c.Mensajes[0].Texto.contains(QString::fromStdString(destino.string())));
        if (existia) {
            EXPECT_TRUE(prueba::LeoArchivo(destino) == antes) << "el archivo cambió";
        }
    }
}

// "Reimprimir": the question first, then the request window's run; the copies are on record as a
// reprint and the list shows them.
TEST(FrmHistorial, ReimprimirPasaPorLaCorridaYQuedaAnotado) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    VentanaHistorial v(e);
    v.C<QTableWidget>("TblHistorial")->selectRow(0);
    QString pregunta;
    QTimer respondo;
    QObject::connect(&respondo, &QTimer::timeout, [&] {
        auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!caja) return;
        if (caja->button(QMessageBox::Yes)) {
            pregunta = caja->text();
            caja->button(QMessageBox::Yes)->click();
        } else {
            ADD_FAILURE() << caja->text().toStdString();
            caja->reject();
        }
    });
    respondo.start(10);
    QTest::mouseClick(v.C<QPushButton>("CmdReimprimir"), Qt::LeftButton);
    respondo.stop();
    // Printing goes to a folder of PDF files here: the question names it.
    EXPECT_EQ(pregunta, QStringLiteral("¿Reimprimir la cuota 1 de la presentación %1 (Ley 4798) como PDF en la carpeta %2?")
                            .arg(tpx::Demo::PresFinanciada)
                            .arg(QString::fromStdString((e.Ruta() / "impresos").string())));
    std::vector<CopiaEmitida> filas;
    RecorroHistorial(*e.Programa.BaseDatos, {}, [&](const CopiaEmitida& c) { filas.push_back(c); });
    ASSERT_EQ(filas.size(), 5u);
    EXPECT_EQ(filas[0].Via, ViaCopia::Reimpresion);
    EXPECT_EQ(filas[0].Copia, "P/Contribuyente");
    EXPECT_EQ(filas[1].Via, ViaCopia::Reimpresion);
    EXPECT_EQ(filas[1].Copia, "P/T.P.X.");
    EXPECT_EQ(filas[1].Archivo, e.Ruta() / "impresos" / "impresion-1.pdf");
    EXPECT_EQ(filas[0].Cuota, 1);
    EXPECT_EQ(filas[0].LineaPago.size(), 45u);
    EXPECT_EQ(v.Lista().size(), 5);
    EXPECT_EQ(v.C<QTableWidget>("TblHistorial")->item(0, 7)->text(), QString("reimpresión"));
    EXPECT_TRUE(v.C<QLabel>("LblEstado")->text().startsWith("2 ejemplares guardados en ")) << v.C<QLabel>("LblEstado")->text().toStdString();
}

// "Reimprimir" of a plan whose law's folder is there but cannot be read: the fixed message for a
// wrong folder, and the folder named as unreadable after it (once only the fixed message), and
// nothing on record.
TEST(FrmHistorial, ReimprimirConLaCarpetaIlegibleLaNombra) {
    const bool root = ::geteuid() == 0;
    if (root && !prueba::HayNadie()) GTEST_SKIP() << "no hay usuario nobody para probar sin ser root";
    EntornoVentanas e;
    const fs::path datos = fs::path(e.Carpeta4798()) / "Datos";
    for (const fs::path& p : {e.Ruta(), e.Demo(), fs::path(e.Carpeta4798())}) ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(datos.c_str(), root ? 0700 : 0), 0);
    e.FijoCamino(4798, e.Carpeta4798());
    VentanaHistorial v(e);
    v.C<QTableWidget>("TblHistorial")->selectRow(0);
    QStringList mensajes;
    QTimer respondo;
    QObject::connect(&respondo, &QTimer::timeout, [&] {
        auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!caja || !caja->isVisible()) return;
        if (caja->button(QMessageBox::Yes)) {
            caja->button(QMessageBox::Yes)->click();
            return;
        }
        mensajes << caja->text();
        caja->button(QMessageBox::Ok) ? caja->button(QMessageBox::Ok)->click() : caja->reject();
    });
    respondo.start(10);
    {
        prueba::ComoNadie comoNadie;
        ASSERT_TRUE(comoNadie.Listo());
        QTest::mouseClick(v.C<QPushButton>("CmdReimprimir"), Qt::LeftButton);
    }
    respondo.stop();
    ::chmod(datos.c_str(), 0755);
    ASSERT_EQ(mensajes.size(), 1);
    EXPECT_TRUE(mensajes[0].startsWith("La Ruta Especificada NO ES CORRECTA, Ingrese y haga click en el Botón VINCULAR\n\n"
                                       "La carpeta " + QString::fromStdString(datos.string())))
        << mensajes[0].toStdString();
    EXPECT_TRUE(mensajes[0].contains(" está, pero el usuario ")) << mensajes[0].toStdString();
    std::vector<CopiaEmitida> filas;
    RecorroHistorial(*e.Programa.BaseDatos, {}, [&](const CopiaEmitida& c) { filas.push_back(c); });
    EXPECT_EQ(filas.size(), 3u);
}

// The main window's third menu opens the register's window modally.
TEST(FrmHistorial, ElMenuHistorialLaAbreModal) {
    EntornoVentanas e;
    tpx::FrmInicio f(e.Programa);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    const QList<QAction*> menus = f.menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[2]->text(), QString("&Historial"));
    QStringList items;
    for (QAction* a : menus[2]->menu()->actions()) items << a->objectName() + "=" + a->text();
    EXPECT_EQ(items, QStringList{"mnuHistorialCupones=Historial de &cupones"});
    Contestador c(&f);
    QString abierta;
    c.OtraVentana = [&](QWidget* w) {
        abierta = w->objectName() + "=" + w->windowTitle();
        qobject_cast<QDialog*>(w)->reject();
    };
    menus[2]->menu()->actions()[0]->trigger();
    EXPECT_EQ(abierta, QString("FrmHistorial=Historial de cupones"));
}

// The register window with the keyboard: Tab leaves the table (and the row "Reimprimir" acts on
// stays put), each filter's label has its Alt letter, Enter in a filter runs the search, the user
// filter takes part of the name in any case, and a long status text leaves the width alone.
TEST(FrmHistorial, ConElTeclado) {
    EntornoVentanas e;
    Contestador c;
    VentanaHistorial v(e);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v.Frm.get()));
    auto* tabla = v.C<QTableWidget>("TblHistorial");
    tabla->setFocus();
    tabla->selectRow(1);
    QTest::keyClick(tabla, Qt::Key_Tab);
    EXPECT_EQ(tabla->currentRow(), 1);
    EXPECT_FALSE(tabla->hasFocus()) << "Tab se quedó en la tabla";

    // Alt and the label's letter: the keyboard reaches every filter.
    const struct {
        Qt::Key Letra;
        const char* Control;
    } letras[] = {{Qt::Key_L, "CboLey"}, {Qt::Key_P, "TxtPresen"}, {Qt::Key_U, "TxtUsuario"}, {Qt::Key_M, "TxtMaquina"},
                  {Qt::Key_D, "ChkDesde"}, {Qt::Key_H, "ChkHasta"}};
    for (const auto& l : letras) {
        SCOPED_TRACE(l.Control);
        tabla->setFocus();
        QTest::keyClick(v.Frm.get(), l.Letra, Qt::AltModifier);
        QWidget* foco = QApplication::focusWidget();
        ASSERT_NE(foco, nullptr);
        EXPECT_EQ(foco->objectName(), QString(l.Control));
    }
    v.C<QCheckBox>("ChkDesde")->setChecked(false);
    v.C<QCheckBox>("ChkHasta")->setChecked(false);

    // Enter in the user filter runs the search; "BET" finds beto.
    auto* usuario = v.C<QLineEdit>("TxtUsuario");
    usuario->setFocus();
    QTest::keyClicks(usuario, "BET");
    QTest::keyClick(usuario, Qt::Key_Return);
    EXPECT_EQ(v.Lista(), QStringList{"4884/100101/2 beto"});
    usuario->clear();
    auto* maquina = v.C<QLineEdit>("TxtMaquina");
    maquina->setFocus();
    QTest::keyClicks(maquina, "otra");
    QTest::keyClick(maquina, Qt::Key_Enter);
    EXPECT_TRUE(v.Lista().isEmpty());
    maquina->clear();
    QTest::keyClick(maquina, Qt::Key_Return);
    EXPECT_EQ(v.Lista().size(), 3);
    EXPECT_TRUE(c.Mensajes.empty());

    // An export to a long path: the window's width stays.
    const int ancho = v.Frm->width();
    const auto largo = e.Ruta() / std::string(200, 'x') / "historial.csv";
    std::filesystem::create_directories(largo.parent_path());
    ASSERT_TRUE(v.Frm->ExportoCsv(largo));
    QApplication::processEvents();
    EXPECT_EQ(v.Frm->width(), ancho);
    EXPECT_TRUE(v.C<QLabel>("LblEstado")->toolTip().contains(QString::fromStdString(largo.string())));
}

// With the office's server away, the window lists this PC's rows and says so above the list, with
// how many wait to be sent.
TEST(FrmHistorial, ServidorAusenteSeDiceSobreLaLista) {
    EntornoVentanas e;
    Contestador c;
    e.Programa.BaseDatos->Ejecutar(
        "INSERT INTO RegistroServidor (nId, cConexion) VALUES (1, 'host=/no/existe dbname=tpx')");
    e.Programa.BaseDatos->Enlace().reset();  // as a program started after the administrator's command
    VentanaHistorial v(e);
    EXPECT_EQ(v.Lista().size(), 3);
    const QString registro = v.C<QLabel>("LblRegistro")->text();
    EXPECT_TRUE(registro.contains(QStringLiteral("se muestran sólo los ejemplares de esta PC"))) << registro.toStdString();
    EXPECT_TRUE(registro.contains(QStringLiteral("host=/no/existe dbname=tpx"))) << registro.toStdString();
    EXPECT_TRUE(registro.contains(QStringLiteral("3 ejemplares de esta PC esperan para ir al servidor"))) << registro.toStdString();
    EXPECT_TRUE(c.Mensajes.empty());
}
