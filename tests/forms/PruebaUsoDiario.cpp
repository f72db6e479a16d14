// The windows as a clerk uses them all day with the keyboard: what the status line and the plan
// card say, the Alt letters and the tab order, the search, the texts of refusals and of file
// dialogs; over a real local database and the demo moratorium folders.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

#include "common/Formato.h"
#include "coupon/ValoresCupon.h"
#include "db/EscritorDbf.h"
#include "demo/Demo.h"
#include "forms/CajaMascara.h"
#include "forms/FrmHistorial.h"
#include "forms/FrmIndLey.h"
#include "forms/FrmInicio.h"
#include "forms/FrmTalonario.h"
#include "forms/FrmUbicacion.h"
#include "forms/SoporteVentanas.h"
#include "forms/Vantor.h"
#include "ley/FichaPlan.h"
#include "ley/PerfilLey.h"
#include "ley/TablasLey.h"
#include "soporte/LeyesPrueba.h"

using prueba::Contestador;
using prueba::EntornoVentanas;
using tpx::CajaMascara;
using tpx::FrmIndLey;
using tpx::PerfilLey;
namespace fs = std::filesystem;

namespace {

QString N(std::int64_t n) { return QString::number(n); }

struct Ventana {
    explicit Ventana(const PerfilLey& perfil) : Frm(perfil, prueba::ProgramaDePrueba()) {
        Frm.show();
        Frm.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Frm));
    }
    template <class T = QWidget>
    T* C(const char* nombre) {
        T* c = Frm.findChild<T*>(QLatin1String(nombre));
        if (!c) ADD_FAILURE() << "falta el control " << nombre;
        return c;
    }
    void Escribo(const char* caja, const QString& texto) {
        auto* c = C<CajaMascara>(caja);
        c->setFocus();
        c->selectAll();
        QTest::keyClicks(c, texto);
    }
    void Pido(std::int64_t presen, const QString& cuota, const char* boton) {
        Escribo("MskPresen", N(presen));
        C<CajaMascara>("MskCuota")->clear();
        if (!cuota.isEmpty()) Escribo("MskCuota", cuota);
        QTest::mouseClick(C<QPushButton>(boton), Qt::LeftButton);
    }
    QString Estado() { return C<QLabel>("LblEstado")->text(); }
    QStringList Columna(const char* lista, int columna) {
        QStringList r;
        auto* l = C<QTreeWidget>(lista);
        for (int i = 0; i < l->topLevelItemCount(); ++i) r << l->topLevelItem(i)->text(columna);
        return r;
    }
    FrmIndLey Frm;
};

// Whether the whole of a label's text, wrapped as the status line wraps it, is inside it.
bool CabeEntero(QLabel* l) {
    const QRect caja = l->contentsRect().adjusted(2, 1, -2, -1);
    const QRect usado = l->fontMetrics().boundingRect(caja, Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, l->text());
    return usado.height() <= caja.height() && usado.width() <= caja.width();
}

// The cases that hold for every law, run for each.
class UsoDiarioLey : public ::testing::TestWithParam<int> {
protected:
    int Ley() const { return GetParam(); }
    const PerfilLey& Perfil() const { return *PerfilLey::Buscar(GetParam()); }
};

}  // namespace

// After a print the status line says where both copies went, whole: a long file name (both
// copies go out together, in one file).
TEST_P(UsoDiarioLey, LaLineaDeEstadoMuestraElArchivoEntero) {
    EntornoVentanas e;
    e.FijoCamino(Ley(), e.CarpetaLey(Ley()));
    e.Programa.CarpetaImpresion = e.Ruta() / "impresos de la caja principal del primer piso";
    Contestador c;
    Ventana v(Perfil());
    v.Pido(tpx::Demo::PresFinanciada, "1", "CmdImprime");
    EXPECT_TRUE(c.Mensajes.empty());
    auto* estado = v.C<QLabel>("LblEstado");
    const QString primero = QString::fromStdString((e.Programa.CarpetaImpresion / "impresion-1.pdf").string());
    EXPECT_EQ(estado->text(), QStringLiteral("2 ejemplares guardados en %1").arg(primero));
    EXPECT_TRUE(CabeEntero(estado)) << estado->text().toStdString() << " en " << estado->width() << "x"
                                    << estado->height();
    EXPECT_EQ(estado->toolTip(), estado->text());
}

// A plan that is not financed says so on its card as soon as it is typed; "Imprimir" still
// refuses it with the fixed text, and the status line adds its payment mode.
TEST_P(UsoDiarioLey, PlanNoFinanciadoSeDiceEnLaFichaYSeRehusaIgual) {
    EntornoVentanas e;
    e.FijoCamino(Ley(), e.CarpetaLey(Ley()));
    Contestador c;
    Ventana v(Perfil());
    auto* titular = v.C<QLabel>("LblTitular");
    struct Caso { std::int64_t presen; const char* pago; };
    for (const Caso& caso : {Caso{tpx::Demo::PresNoFinanciada, "Contado"}, Caso{tpx::Demo::PresPagoNulo, "Sin dato"}}) {
        SCOPED_TRACE(caso.presen);
        c.Mensajes.clear();
        v.Escribo("MskPresen", N(caso.presen));
        EXPECT_TRUE(titular->text().contains("No es un plan financiado: sus cuotas no se imprimen."))
            << titular->text().toStdString();
        EXPECT_TRUE(c.Mensajes.empty());
        v.Pido(caso.presen, "1", "CmdImprime");
        ASSERT_EQ(c.Mensajes.size(), 1u);
        EXPECT_EQ(c.Mensajes[0].Texto, QString("La modalidad de pago de presentación no es financiado."));
        EXPECT_EQ(v.Estado(), QStringLiteral("La presentación %1 tiene modalidad de pago «%2»: solo los planes "
                                             "financiados tienen cupones de cuota.")
                                  .arg(caso.presen)
                                  .arg(caso.pago));
    }
    v.Escribo("MskPresen", N(tpx::Demo::PresFinanciada));
    EXPECT_FALSE(titular->text().contains("financiado:"));
}

// The refusals keep their fixed texts and title; what to do next is told in the status line.
TEST_P(UsoDiarioLey, RechazosConSuTextoYElDetalleAlLado) {
    EntornoVentanas e;
    e.FijoCamino(Ley(), e.CarpetaLey(Ley()));
    Contestador c;
    Ventana v(Perfil());
    struct Caso { std::int64_t presen; const char* cuota; const char* mensaje; QString detalle; };
    const int cuotas = tpx::CuotasDe(tpx::Demo::PresFinanciada);
    const Caso casos[] = {
        {tpx::Demo::PresFinanciada, "99", "Cuota inexistente.",
         QStringLiteral("La presentación %1 no tiene la cuota 99: tiene %2 cuotas, de la 1 a la %2.")
             .arg(tpx::Demo::PresFinanciada)
             .arg(cuotas)},
        {tpx::Demo::PresFinanciada, "", "Debe ingresar un Nro.de Cuota valido",
         QStringLiteral("Escriba el número de cuota (de 1 a 3 cifras).")},
        {999998, "1", "Presentación inexistente.",
         QStringLiteral("No hay ningún plan con el número 999998 en «%1».").arg(QString::fromStdString(e.CarpetaLey(Ley())))},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.mensaje);
        c.Mensajes.clear();
        v.Pido(caso.presen, caso.cuota, "CmdVistaPrevia");
        ASSERT_EQ(c.Mensajes.size(), 1u);
        EXPECT_EQ(c.Mensajes[0].Texto, QString(caso.mensaje));
        EXPECT_EQ(c.Mensajes[0].Titulo, QString("TPX"));
        EXPECT_EQ(v.Estado(), caso.detalle);
    }
}

// The card shows what each coupon charges (the last installment's too) and the days late as
// the interest rule counts them, with months of 30 days; its count of installments reads well.
TEST_P(UsoDiarioLey, LaFichaDiceLoQueCobraElCupon) {
    EntornoVentanas e;
    e.FijoCamino(Ley(), e.CarpetaLey(Ley()));
    Contestador c;
    Ventana v(Perfil());
    v.Escribo("MskPresen", N(tpx::Demo::PresFinanciada));
    const int n = tpx::CuotasDe(tpx::Demo::PresFinanciada);
    EXPECT_TRUE(v.C<QLabel>("LblTitular")->text().contains(QStringLiteral("— %1 cuotas").arg(n)));
    auto* lista = v.C<QTreeWidget>("LstCuotas");
    ASSERT_EQ(lista->topLevelItemCount(), n);
    EXPECT_EQ(lista->headerItem()->text(2), QString("A pagar"));
    EXPECT_EQ(lista->headerItem()->text(3), QString("Atraso (mes 30)"));
    const auto ficha = tpx::LeoFichaPlan(*e.Programa.BaseDatos, Perfil(), tpx::Demo::PresFinanciada,
                                         tpx::Fecha::Hoy());
    ASSERT_TRUE(ficha);
    for (int i = 0; i < n; ++i) {
        const tpx::CuotaDelPlan& q = ficha->Cuotas.at(static_cast<std::size_t>(i));
        const std::int64_t dias = tpx::DiasVencidoCupon(*q.Vencimiento, tpx::Fecha::Hoy());
        EXPECT_EQ(lista->topLevelItem(i)->text(3), dias > 0 ? N(dias) : QString()) << i;
    }
    for (const int cuota : {1, n}) {
        SCOPED_TRACE(cuota);
        v.Pido(tpx::Demo::PresFinanciada, N(cuota), "CmdVistaPrevia");
        ASSERT_TRUE(c.Mensajes.empty());
        EXPECT_EQ(lista->topLevelItem(cuota - 1)->text(2),
                  QString::fromStdString(tpx::Formato(v.Frm.Valores().TotalImpreso, "0.00")));
    }
}

// "Nuevo" starts a new request: the previous search and its matches go.
TEST_P(UsoDiarioLey, NuevoBorraLaBusquedaAnterior) {
    EntornoVentanas e;
    e.FijoCamino(Ley(), e.CarpetaLey(Ley()));
    Contestador c;
    Ventana v(Perfil());
    auto* buscar = v.C<QLineEdit>("TxtBuscar");
    buscar->setFocus();
    QTest::keyClicks(buscar, "gomez");
    ASSERT_TRUE(prueba::EsperoHasta([&] { return !v.Columna("LstPlanes", 0).isEmpty(); }));
    QTest::mouseClick(v.C<QPushButton>("CmdNew"), Qt::LeftButton);
    EXPECT_EQ(buscar->text(), QString());
    EXPECT_TRUE(v.Columna("LstPlanes", 0).isEmpty());
    EXPECT_EQ(v.Frm.focusWidget(), v.C("MskPresen"));
}

// The search index is read when the window opens, and a keystroke answers from it: a file that
// changed since is read again in the background, and the matches follow it when it is in.
// Words of the name in any order.
TEST_P(UsoDiarioLey, BuscarRespondeDeLaMemoriaYSigueAlArchivo) {
    EntornoVentanas e;
    e.FijoCamino(Ley(), e.CarpetaLey(Ley()));
    const PerfilLey& perfil = Perfil();
    Contestador c;
    Ventana v(perfil);
    ASSERT_TRUE(prueba::EsperoHasta([&] { return v.Frm.BusquedaPreparada(); }));

    // Another presentations file takes the place of the one read: one plan, another name.
    const fs::path archivo = fs::path(e.CarpetaLey(Ley())) / "Datos" / perfil.ArchivoPresentaciones();
    {
        const auto campos = tpx::CamposDeTabla(perfil, tpx::TablaLey::Pres);
        tpx::EscritorDbf nuevo(archivo.string() + ".nuevo", campos);
        std::vector<tpx::Valor> fila(campos.size());
        fila[0] = tpx::Valor(std::int64_t{7});
        fila[2] = tpx::Valor(std::int64_t{27111111112});
        fila[4] = tpx::Valor("PEREZ ANA");
        nuevo.Agregar(fila);
        nuevo.Cerrar();
        fs::rename(archivo.string() + ".nuevo", archivo);
    }
    auto* buscar = v.C<QLineEdit>("TxtBuscar");
    buscar->setFocus();
    QTest::keyClicks(buscar, "raul gomez");
    // Answered at once from the index read at opening, not from the file.
    EXPECT_EQ(v.Columna("LstPlanes", 0), QStringList{N(tpx::Demo::PresFinanciada)});
    EXPECT_EQ(v.Columna("LstPlanes", 2), QStringList{QString("GÓMEZ RAÚL ALBERTO")});
    // Then the new file is in, and the same search runs again on it.
    EXPECT_TRUE(prueba::EsperoHasta([&] { return v.Frm.BusquedaPreparada() && v.Columna("LstPlanes", 0).isEmpty(); }));
    EXPECT_EQ(v.Estado(), QString("Ningún plan coincide con «raul gomez»."));
    buscar->selectAll();
    QTest::keyClicks(buscar, "ana perez");
    EXPECT_EQ(v.Columna("LstPlanes", 0), QStringList{"7"});
    EXPECT_TRUE(c.Mensajes.empty());
}

// The folder box shows the folder in use whole, and its tooltip holds it.
TEST_P(UsoDiarioLey, LaCarpetaSeVeEntera) {
    EntornoVentanas e;
    e.FijoCamino(Ley(), e.CarpetaLey(Ley()));
    Contestador c;
    Ventana v(Perfil());
    auto* camino = v.C<QLineEdit>("TxtCamino");
    ASSERT_EQ(camino->text().toStdString(), e.CarpetaLey(Ley()));
    EXPECT_EQ(camino->toolTip(), camino->text());
    EXPECT_LE(camino->fontMetrics().horizontalAdvance(camino->text()), camino->width() - tpx::TwipsAPixeles(120))
        << camino->text().toStdString();
}

// "Vincular" says what it did in the status line; a refused folder keeps the fixed message and
// the status line names the files it lacks.
TEST_P(UsoDiarioLey, VincularDiceQueHizoYQueFalta) {
    EntornoVentanas e;
    e.FijoCamino(Ley(), e.CarpetaLey(Ley()));
    const PerfilLey& perfil = Perfil();
    const fs::path incompleta = e.Ruta() / "incompleta";
    fs::create_directories(incompleta / "Datos");
    for (const std::string& tabla : perfil.Tablas())
        if (tabla != perfil.Tabla(tpx::TablaLey::Pres) && tabla != perfil.Tabla(tpx::TablaLey::Det))
            fs::copy_file(fs::path(e.CarpetaLey(Ley())) / "Datos" / (tabla + ".dbf"), incompleta / "Datos" / (tabla + ".dbf"));
    Contestador c;
    Ventana v(perfil);
    auto* camino = v.C<QLineEdit>("TxtCamino");
    camino->setFocus();
    camino->selectAll();
    QTest::keyClicks(camino, QString::fromStdString(incompleta.string()));
    QTest::keyClick(camino, Qt::Key_C, Qt::AltModifier);  // "Vin&cular"
    ASSERT_TRUE(prueba::EsperoHasta([&] { return c.Mensajes.size() == 1; }));
    EXPECT_TRUE(c.Mensajes[0].Texto.startsWith(
        "La Ruta Especificada NO ES CORRECTA, Ingrese y haga click en el Botón VINCULAR\n\n"));
    const QString datos = QString::fromStdString(tpx::CarpetaDatos(incompleta.string()));
    EXPECT_EQ(v.Estado(), QStringLiteral("En %1 faltan %2.dbf y %3.dbf.")
                              .arg(datos, QString::fromStdString(perfil.Tabla(tpx::TablaLey::Pres)),
                                   QString::fromStdString(perfil.Tabla(tpx::TablaLey::Det))));

    v.Frm.activateWindow();  // given back by a window manager when the message box closes
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v.Frm));
    camino->setFocus();
    camino->selectAll();
    QTest::keyClicks(camino, QString::fromStdString(e.CarpetaLey(Ley())));
    QTest::keyClick(camino, Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(prueba::EsperoHasta([&] { return !v.C("CmdVincular")->isEnabled(); }));
    EXPECT_EQ(v.Estado(), QStringLiteral("Carpeta vinculada: los cupones de la Ley %1 salen de «%2».")
                              .arg(Ley())
                              .arg(QString::fromStdString(e.CarpetaLey(Ley()))));
    EXPECT_EQ(c.Mensajes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Leyes, UsoDiarioLey, ::testing::ValuesIn(prueba::NumerosDeLeyes()), prueba::NombreLey);

// Alt letters where the keyboard had none: "...", the law menus' items, the booklet window's
// fields; and Tab lands on the booklet's checked choice of coupons per sheet.
TEST(UsoDiario, AtajosYTabulacion) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    e.FijoCamino(4884, e.Carpeta4884());
    {
        Ventana v(*PerfilLey::Buscar(4798));
        Contestador c(&v.Frm);
        bool abierto = false;
        c.OtraVentana = [&](QWidget* w) {
            abierto = qobject_cast<tpx::FrmUbicacion*>(w) != nullptr;
            qobject_cast<QDialog*>(w)->reject();
        };
        EXPECT_EQ(v.C<QPushButton>("cmdUbicacion")->text(), QString("..."));
        QTest::keyClick(v.C("MskPresen"), Qt::Key_U, Qt::AltModifier);
        EXPECT_TRUE(prueba::EsperoHasta([&] { return abierto; }));
    }
    {
        tpx::FrmInicio f(e.Programa);
        for (const char* menu : {"mnuImp", "mnuTalonarios"}) {
            QStringList atajos;
            for (QAction* a : f.findChild<QMenu*>(menu)->actions()) {
                const QString t = a->text();
                EXPECT_EQ(t.count('&'), 1) << t.toStdString();
                atajos << t.mid(t.indexOf('&') + 1, 1).toUpper();
            }
            EXPECT_EQ(atajos.size(), static_cast<qsizetype>(QSet<QString>(atajos.begin(), atajos.end()).size()))
                << atajos.join(",").toStdString();
        }
        EXPECT_EQ(f.findChild<QAction*>("mnu4798")->text(), QString("Ley &4798"));
        EXPECT_EQ(f.findChild<QAction*>("mnu4884")->text(), QString("Ley 4&884"));
    }
    Contestador c;
    tpx::FrmTalonario t(*PerfilLey::Buscar(4798), e.Programa);
    t.show();
    t.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&t));
    struct Atajo { Qt::Key tecla; const char* control; };
    for (const Atajo& a : {Atajo{Qt::Key_D, "MskDesde"}, Atajo{Qt::Key_A, "MskHasta"}, Atajo{Qt::Key_E, "CboCopias"},
                           Atajo{Qt::Key_H, "OptHoja3"}, Atajo{Qt::Key_P, "MskPresen"}}) {
        QTest::keyClick(t.focusWidget(), a.tecla, Qt::AltModifier);
        EXPECT_EQ(t.focusWidget() ? t.focusWidget()->objectName() : QString(), QString(a.control)) << a.control;
    }
    auto* desde = t.findChild<QLabel*>("LblDesde");
    EXPECT_EQ(desde->buddy(), t.findChild<QWidget*>("MskDesde"));
    // Tab from the copies box lands on the checked choice, "3"; the arrows choose "1", and Tab
    // then lands there.
    t.findChild<QComboBox*>("CboCopias")->setFocus();
    QTest::keyClick(t.focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(t.focusWidget()->objectName(), QString("OptHoja3"));
    QTest::keyClick(t.focusWidget(), Qt::Key_Left);
    EXPECT_TRUE(t.findChild<QRadioButton*>("OptHoja1")->isChecked());
    t.findChild<QComboBox*>("CboCopias")->setFocus();
    QTest::keyClick(t.focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(t.focusWidget()->objectName(), QString("OptHoja1"));
    QTest::keyClick(t.focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(t.focusWidget()->objectName(), QString("ChkInt"));
    QTest::keyClick(t.focusWidget(), Qt::Key_H, Qt::AltModifier);
    EXPECT_EQ(t.focusWidget()->objectName(), QString("OptHoja1"));
    EXPECT_TRUE(c.Mensajes.empty());
}

// One installment is "1 cuota", one sheet "1 hoja".
TEST(UsoDiario, UnaCuotaEnSingular) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    fs::copy_file(prueba::Fuentes() / "plantillas" / "SI404Tpx-talon.json", e.Ruta() / "SI404Tpx-talon.json");
    Contestador c;
    tpx::FrmTalonario t(*PerfilLey::Buscar(4798), e.Programa);
    t.show();
    for (const auto& [caja, texto] : {std::pair{"MskPresen", N(tpx::Demo::PresFinanciada)}, std::pair{"MskDesde", N(3)},
                                       std::pair{"MskHasta", N(3)}}) {
        auto* c = t.findChild<CajaMascara*>(caja);
        c->setFocus();
        QTest::keyClicks(c, texto);
    }
    QTest::mouseClick(t.findChild<QPushButton*>("CmdImprime"), Qt::LeftButton);
    ASSERT_TRUE(prueba::EsperoHasta([&] { return !c.Mensajes.empty(); }));
    EXPECT_TRUE(c.Mensajes[0].Texto.startsWith("Talonario impreso: 1 cuota en 1 hoja.\n")) << c.Mensajes[0].Texto.toStdString();
}

// The file dialogs speak the program's Spanish whatever the machine's language, and both open in
// the user's documents folder.
TEST(UsoDiario, DialogosDeArchivoEnCastellanoYEnDocumentos) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    fs::copy_file(prueba::Fuentes() / "plantillas" / "SI404Tpx-talon.json", e.Ruta() / "SI404Tpx-talon.json");
    const QString documentos = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_FALSE(documentos.isEmpty());
    QDir().mkpath(documentos);
    const QLocale antes;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));  // the machine's
    tpx::IdiomaDelPrograma();  // as the program does at start-up
    EXPECT_EQ(QLocale().language(), QLocale::Spanish);
    struct Visto { QString carpeta, columna; bool propio = false; };
    auto miro = [](Visto& visto) {
        return [&visto](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d) return;
            visto.carpeta = d->directory().absolutePath();
            visto.propio = d->testOption(QFileDialog::DontUseNativeDialog);
            if (auto* vista = d->findChild<QTreeView*>()) visto.columna = vista->model()->headerData(0, Qt::Horizontal).toString();
            d->reject();
        };
    };
    Visto pdf, csv;
    {
        Contestador c;
        c.OtraVentana = miro(pdf);
        tpx::FrmTalonario t(*PerfilLey::Buscar(4798), e.Programa);
        t.show();
        auto* presen = t.findChild<CajaMascara*>("MskPresen");
        presen->setFocus();
        QTest::keyClicks(presen, N(tpx::Demo::PresFinanciada));
        QTest::mouseClick(t.findChild<QPushButton*>("CmdGuardar"), Qt::LeftButton);
    }
    {
        Contestador c;
        c.OtraVentana = miro(csv);
        tpx::FrmHistorial h(e.Programa);
        h.show();
        QTest::mouseClick(h.findChild<QPushButton*>("CmdExportar"), Qt::LeftButton);
    }
    QLocale::setDefault(antes);
    for (const Visto* v : {&pdf, &csv}) {
        EXPECT_EQ(v->carpeta, QDir(documentos).absolutePath());
        EXPECT_TRUE(v->propio);
        EXPECT_EQ(v->columna, QString("Nombre"));
    }
}
