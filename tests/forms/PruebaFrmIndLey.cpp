// The request window of both laws, driven as the operator would, over a real local database
// and the demo moratorium folders.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QSignalSpy>
#include <QHeaderView>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <gtest/gtest.h>

#include "db/BaseDatos.h"
#include "db/Historial.h"
#include "demo/Demo.h"
#include "forms/CajaMascara.h"
#include "forms/FrmIndLey.h"
#include "forms/PanelCuponPresentado.h"
#include "forms/FrmUbicacion.h"
#include "forms/SoporteVentanas.h"
#include "forms/Vantor.h"
#include "soporte/LeyesPrueba.h"

using prueba::Contestador;
using prueba::EntornoVentanas;
using tpx::CajaMascara;
using tpx::FrmIndLey;
using tpx::PerfilLey;

namespace {

const char* const RutaIncorrecta = "La Ruta Especificada NO ES CORRECTA, Ingrese y haga click en el Botón VINCULAR";

template <class T>
T* Hijo(QWidget* ventana, const char* nombre) {
    T* c = ventana->findChild<T*>(QLatin1String(nombre));
    if (!c) ADD_FAILURE() << "falta el control " << nombre;
    return c;
}

// The control holding the window's focus. After a message box the offscreen platform does not
// give the activation back to the window, as a window manager would; the window's focus child
// is what the operator finds focused then.
QWidget* FocoDe(QWidget* ventana) { return ventana->focusWidget(); }
// The plan panel's controls, after the folder controls in the tab order.
QStringList OrdenPanel() { return {"TxtBuscar", "LstPlanes", "LstCuotas"}; }

QString Foco(QWidget* ventana) { return FocoDe(ventana) ? FocoDe(ventana)->objectName() : QString("<nada>"); }

bool TodoSeleccionado(QLineEdit* caja) {
    return caja->selectionStart() == 0 && caja->selectionLength() == caja->displayText().size();
}

// One request window on its own, shown (so its load step ran) and active.
struct Ventana {
    explicit Ventana(const PerfilLey& perfil) : Frm(perfil, prueba::ProgramaDePrueba()) {
        Frm.show();
        Frm.activateWindow();  // as a window manager would
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Frm));
    }
    template <class T = QWidget>
    T* C(const char* nombre) { return Hijo<T>(&Frm, nombre); }
    CajaMascara* Presen() { return C<CajaMascara>("MskPresen"); }
    CajaMascara* Cuota() { return C<CajaMascara>("MskCuota"); }
    QPushButton* Boton(const char* nombre) { return C<QPushButton>(nombre); }
    void Escribo(CajaMascara* caja, const QString& texto) {
        caja->setFocus();
        QTest::keyClicks(caja, texto);
    }
    void Pido(const QString& presen, const QString& cuota, const char* boton = "CmdImprime") {
        C<CajaMascara>("MskPresen")->clear();
        C<CajaMascara>("MskCuota")->clear();
        if (!presen.isEmpty()) Escribo(Presen(), presen);
        if (!cuota.isEmpty()) Escribo(Cuota(), cuota);
        QTest::mouseClick(Boton(boton), Qt::LeftButton);
    }
    FrmIndLey Frm;
};

class VentanaLey : public ::testing::TestWithParam<int> {
protected:
    const PerfilLey& Perfil() const { return *PerfilLey::Buscar(GetParam()); }
    std::string CarpetaLey() const { return E.CarpetaLey(GetParam()); }
    EntornoVentanas E;
};

}  // namespace

// Names, captions, places and states at load; both laws.
TEST_P(VentanaLey, AspectoAlAbrir) {
    E.FijoCamino(GetParam(), CarpetaLey());
    Contestador c;
    Ventana v(Perfil());
    EXPECT_TRUE(c.Mensajes.empty());
    const bool l4884 = GetParam() == 4884;
    EXPECT_EQ(v.Frm.objectName(), QString("FrmInd%1").arg(GetParam()));
    EXPECT_EQ(v.Frm.windowTitle(), l4884 ? QString("Impresión Cuota Moratoria  4884/01")
                                         : QString("Impresión Cuota Moratoria  4798/00"));
    EXPECT_EQ(v.C<QLabel>("Label2")->text(), QString("Ubicación Sistema Ley%1:").arg(GetParam()));
    EXPECT_EQ(v.C<QLabel>("Label1_0")->text(), QString("Presentación Nº: "));
    EXPECT_EQ(v.C<QLabel>("Label1_1")->text(), l4884 ? QString("Cuota Nº : ") : QString("Cuota Nº: "));
    EXPECT_EQ(v.Frm.size(), QSize(tpx::TwipsAPixeles(6000), tpx::TwipsAPixeles((l4884 ? 3015 : 2880) + FrmIndLey::AltoPanelPlan +
                                                                                tpx::PanelCuponPresentado::Alto +
                                                                                FrmIndLey::AltoEstado)));
    EXPECT_EQ(v.Frm.minimumSize(), v.Frm.maximumSize());
    EXPECT_FALSE(v.Frm.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(v.Frm.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(v.Boton("CmdVistaPrevia")->geometry(), QRect(tpx::TwipsAPixeles(75), tpx::TwipsAPixeles(180),
                                                           tpx::TwipsAPixeles(1245), tpx::TwipsAPixeles(375)));

    struct { const char* nombre; const char* texto; } botones[] = {
        {"CmdVistaPrevia", "&Vista Previa"}, {"CmdImprime", "&Imprimir"}, {"CmdNew", "&Nuevo"},
        {"CmdSalir", "&Salir"}, {"CmdVincular", "Vin&cular"}, {"cmdUbicacion", "..."}};
    for (auto b : botones) {
        QPushButton* boton = v.Boton(b.nombre);
        EXPECT_EQ(boton->text(), QString(b.texto)) << b.nombre;
        // Enter moves to the next control: no button may answer it.
        EXPECT_FALSE(boton->isDefault() || boton->autoDefault()) << b.nombre;
    }
    EXPECT_EQ(v.Boton("cmdUbicacion")->toolTip(),
              QString("Indique la carpeta donde se encuentra el Sistema de Moratorias"));
    auto* camino = v.C<QLineEdit>("TxtCamino");
    EXPECT_EQ(camino->maxLength(), 70);
    EXPECT_TRUE(camino->font().bold());
    EXPECT_EQ(camino->palette().color(QPalette::Text), QColor(0, 0, 255));
    EXPECT_EQ(v.C<QLabel>("Label2")->palette().color(QPalette::WindowText), QColor(0, 0, 192));
    EXPECT_TRUE(v.Presen()->font().bold());
    EXPECT_DOUBLE_EQ(v.Presen()->font().pointSizeF(), 9.75);
    EXPECT_EQ(v.Presen()->displayText(), QString("______"));
    EXPECT_EQ(v.Cuota()->displayText(), QString("___"));
    for (const char* nombre : {"ChkInt", "ChkRes"}) {
        auto* chk = v.C<QCheckBox>(nombre);
        EXPECT_FALSE(chk->isVisible() || chk->isEnabled()) << nombre;
        EXPECT_TRUE(chk->isChecked()) << nombre;
    }
    EXPECT_EQ(v.C<QCheckBox>("ChkInt")->text(), QString("Con Int. de Financiación"));
    EXPECT_EQ(v.C<QCheckBox>("ChkRes")->text(), QString("Con Int. Resarcitorio"));
    EXPECT_FALSE(v.C<QLabel>("picPDF")->isVisible());
    EXPECT_EQ(Foco(&v.Frm), QString("MskPresen"));
}

// The law 4884 window is 135 twips taller, with its frames placed lower.
TEST(VentanaLeyes, Ley4884MasAlta) {
    EntornoVentanas e(false);
    Contestador c;
    FrmIndLey a(PerfilLey::Ley4798(), e.Programa), b(PerfilLey::Ley4884(), e.Programa);
    EXPECT_EQ(b.height() - a.height(), tpx::TwipsAPixeles(3015) - tpx::TwipsAPixeles(2880));
    EXPECT_EQ(Hijo<QWidget>(&b, "FraBotones")->y(), tpx::TwipsAPixeles(2280));
    EXPECT_EQ(Hijo<QWidget>(&a, "FraBotones")->y(), tpx::TwipsAPixeles(2160));
}

// Tab walks the whole order; "Vincular" only takes part while it is enabled. Enter walks the
// number boxes as Tab does, up to the first button.
TEST_P(VentanaLey, OrdenDeTabulacion) {
    for (bool carpetaCorrecta : {true, false}) {
        EntornoVentanas e;
        e.FijoCamino(GetParam(), carpetaCorrecta ? (e.Demo() / ("Ley" + std::to_string(GetParam()))).string()
                                                 : e.Ruta().string());
        Contestador c;
        Ventana v(Perfil());
        ASSERT_EQ(c.Mensajes.size(), carpetaCorrecta ? 0u : 1u);
        QStringList esperado{"MskPresen", "MskCuota", "CmdVistaPrevia", "CmdImprime", "CmdNew", "CmdSalir"};
        if (!carpetaCorrecta) esperado << "CmdVincular";
        esperado << "TxtCamino" << "cmdUbicacion" << OrdenPanel() << "TxtCuponPresentado" << "MskPresen";
        QStringList visto{Foco(&v.Frm)};
        for (int i = 1; i < esperado.size(); ++i) {
            QTest::keyClick(FocoDe(&v.Frm), Qt::Key_Tab);
            visto << Foco(&v.Frm);
        }
        EXPECT_EQ(visto, esperado) << (carpetaCorrecta ? " carpeta correcta" : " incorrecta");
        QStringList conEnter{Foco(&v.Frm)};
        for (int i = 0; i < 2; ++i) {
            QTest::keyClick(FocoDe(&v.Frm), Qt::Key_Return);
            conEnter << Foco(&v.Frm);
        }
        EXPECT_EQ(conEnter, (QStringList{"MskPresen", "MskCuota", "CmdVistaPrevia"}));
        EXPECT_EQ(c.Mensajes.size(), carpetaCorrecta ? 0u : 1u);
    }
}

// Enter on a focused button presses it, as Space does (it once moved on, or did nothing).
TEST_P(VentanaLey, EnterPulsaElBotonConFoco) {
    struct Caso { const char* boton; Qt::Key tecla; const char* mensaje; bool cierra, abreCarpeta; };
    const Caso casos[] = {
        {"CmdVistaPrevia", Qt::Key_Return, "Debe ingresar un Nro.Presentación valido", false, false},
        {"CmdImprime", Qt::Key_Enter, "Debe ingresar un Nro.Presentación valido", false, false},
        {"CmdVincular", Qt::Key_Return, RutaIncorrecta, false, false},
        {"cmdUbicacion", Qt::Key_Return, nullptr, false, true},
        {"CmdNew", Qt::Key_Return, nullptr, false, false},
        {"CmdSalir", Qt::Key_Enter, nullptr, true, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.boton);
        EntornoVentanas e;
        e.FijoCamino(GetParam(), (e.Demo() / ("Ley" + std::to_string(GetParam()))).string());
        Contestador c;
        Ventana v(Perfil());
        bool abrioCarpeta = false;
        c.OtraVentana = [&](QWidget* w) {
            abrioCarpeta = w->objectName() == "frmUbicacion";
            QTest::keyClick(w, Qt::Key_Escape);
        };
        if (std::string(caso.boton) == "CmdVincular") v.C<QLineEdit>("TxtCamino")->setText(QString::fromStdString(e.Ruta().string()));
        if (std::string(caso.boton) == "CmdNew") v.Escribo(v.Presen(), "100101");
        QPushButton* boton = v.Boton(caso.boton);
        boton->setFocus();
        ASSERT_TRUE(boton->hasFocus());
        QTest::keyClick(boton, caso.tecla, caso.tecla == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_TRUE(prueba::EsperoHasta([&] { return !caso.mensaje || !c.Mensajes.empty(); }));
        if (caso.mensaje) {
            ASSERT_EQ(c.Mensajes.size(), 1u);
            EXPECT_TRUE(c.Mensajes[0].Texto.startsWith(QString::fromUtf8(caso.mensaje))) << c.Mensajes[0].Texto.toStdString();
        } else {
            EXPECT_TRUE(c.Mensajes.empty());
        }
        EXPECT_EQ(v.Frm.isVisible(), !caso.cierra);
        EXPECT_EQ(abrioCarpeta, caso.abreCarpeta);
        if (std::string(caso.boton) == "CmdNew") {
            EXPECT_EQ(v.Presen()->Texto(), QString());
            EXPECT_EQ(Foco(&v.Frm), QString("MskPresen"));
        }
    }
}

// ---- The plan panel ----

QStringList Columna(QTreeWidget* lista, int columna) {
    QStringList r;
    for (int i = 0; i < lista->topLevelItemCount(); ++i) r << lista->topLevelItem(i)->text(columna);
    return r;
}

// Typing the plan number shows whose plan it is and its installments at once; a row chosen
// with the keyboard fills the installment box, and the request goes on with Enter.
TEST_P(VentanaLey, ElPlanTecleadoSeMuestraYSuCuotaSeElige) {
    E.FijoCamino(GetParam(), CarpetaLey());
    Contestador c;
    Ventana v(Perfil());
    auto* titular = v.C<QLabel>("LblTitular");
    auto* cuotas = v.C<QTreeWidget>("LstCuotas");
    QSignalSpy consultas(&v.Frm, &FrmIndLey::consultaSolicitada);
    QTest::keyClicks(v.Presen(), QString::number(tpx::Demo::PresNombreEnie));
    EXPECT_TRUE(titular->text().contains("MUÑOZ JOSÉ MARÍA")) << titular->text().toStdString();
    EXPECT_TRUE(titular->text().contains("Financiado"));
    EXPECT_TRUE(titular->text().contains(QRegularExpression("CUIT \\d\\d-\\d{8}-\\d"))) << titular->text().toStdString();
    const int n = tpx::CuotasDe(tpx::Demo::PresNombreEnie);
    QStringList numeros;
    for (int i = 1; i <= n; ++i) numeros << QString::number(i);
    EXPECT_EQ(Columna(cuotas, 0), numeros);
    for (const QString& f : Columna(cuotas, 1)) EXPECT_TRUE(QRegularExpression("^\\d\\d/\\d\\d/\\d{4}$").match(f).hasMatch()) << f.toStdString();
    for (const QString& m : Columna(cuotas, 2)) EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d\\d$").match(m).hasMatch()) << m.toStdString();
    EXPECT_TRUE(cuotas->isColumnHidden(4));  // nothing of the plan on the register yet

    cuotas->setFocus();
    cuotas->setCurrentItem(cuotas->topLevelItem(2));
    QTest::keyClick(cuotas, Qt::Key_Return);
    EXPECT_EQ(v.Cuota()->Texto(), QString("3"));
    EXPECT_EQ(Foco(&v.Frm), QString("MskCuota"));
    QTest::keyClick(FocoDe(&v.Frm), Qt::Key_Return);
    EXPECT_EQ(Foco(&v.Frm), QString("CmdVistaPrevia"));
    QTest::keyClick(FocoDe(&v.Frm), Qt::Key_Return);
    EXPECT_TRUE(prueba::EsperoHasta([&] { return consultas.size() == 1; }));
    EXPECT_TRUE(c.Mensajes.empty());

    // Another number, one digit at a time: the panel follows; a number with no plan says so.
    v.Frm.activateWindow();  // given back by a window manager when the preview closes
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v.Frm));
    v.Presen()->setFocus();
    v.Presen()->selectAll();
    QTest::keyClicks(v.Presen(), "999998");
    EXPECT_EQ(titular->text(), QString("No hay ningún plan con el número 999998."));
    EXPECT_EQ(cuotas->topLevelItemCount(), 0);
    QTest::keyClick(v.Presen(), Qt::Key_Backspace);
    EXPECT_EQ(titular->text(), QString("No hay ningún plan con el número 99999."));
}

// The installments list marks what is on the register of issued coupons: the latest copy of
// each installment of this law's plan, with its local date and time; rows of the other law or
// another plan mark nothing.
TEST_P(VentanaLey, LasCuotasEmitidasLlevanSuMarca) {
    E.FijoCamino(GetParam(), CarpetaLey());
    const int otraLey = prueba::OtraLey(GetParam());
    const std::int64_t plan = tpx::Demo::PresNombreEnie;
    auto copia = [](std::int64_t momento, int ley, std::int64_t presentacion, std::int64_t cuota) {
        tpx::CopiaEmitida c;
        c.Momento = momento;
        c.Usuario = "ana";
        c.Maquina = "caja1";
        c.Ley = ley;
        c.Presentacion = presentacion;
        c.Cuota = cuota;
        c.Copia = "P/T.P.X.";
        c.Impresora = "Caja_1";
        c.Vencimiento = tpx::Fecha{2024, 5, 10};
        return c;
    };
    const std::int64_t antes = tpx::ComienzoDelDia(tpx::Fecha{2026, 12, 15}) + 9 * 3600;
    const std::int64_t despues = tpx::ComienzoDelDia(tpx::Fecha{2026, 12, 16}) + 10 * 3600 + 32 * 60;
    tpx::AnotoCopias(*E.Programa.BaseDatos, {copia(antes, GetParam(), plan, 2), copia(despues, GetParam(), plan, 2),
                                             copia(despues, otraLey, plan, 3), copia(despues, GetParam(), plan + 1, 4)});
    Contestador c;
    Ventana v(Perfil());
    auto* cuotas = v.C<QTreeWidget>("LstCuotas");
    QTest::keyClicks(v.Presen(), QString::number(plan));
    ASSERT_GE(cuotas->topLevelItemCount(), 4);
    EXPECT_FALSE(cuotas->isColumnHidden(4));
    QStringList marcas = Columna(cuotas, 4);
    EXPECT_EQ(marcas.takeAt(1), QString("16/12/2026 10:32"));
    for (const QString& m : marcas) EXPECT_TRUE(m.isEmpty()) << m.toStdString();
    // The "Emitido" column shows its moment whole.
    EXPECT_GE(cuotas->columnWidth(4), static_cast<QAbstractItemView*>(cuotas)->sizeHintForColumn(4));
    EXPECT_TRUE(c.Mensajes.empty());
}

// The search box finds plans by CUIT, with or without dashes, or by part of the name whatever
// its case and accents; choosing one fills the plan box and shows it.
TEST_P(VentanaLey, BuscarPorCuitONombre) {
    E.FijoCamino(GetParam(), CarpetaLey());
    Contestador c;
    Ventana v(Perfil());
    auto* buscar = v.C<QLineEdit>("TxtBuscar");
    auto* planes = v.C<QTreeWidget>("LstPlanes");
    auto* titular = v.C<QLabel>("LblTitular");
    auto* estado = v.C<QLabel>("LblEstado");
    // The plans are read in the background as the window opens; the search answers from them.
    ASSERT_TRUE(prueba::EsperoHasta([&] { return v.Frm.BusquedaPreparada(); }));

    // Alt+B reaches the search box from the plan box.
    QTest::keyClick(FocoDe(&v.Frm), Qt::Key_B, Qt::AltModifier);
    ASSERT_EQ(Foco(&v.Frm), QString("TxtBuscar"));
    QTest::keyClicks(buscar, "munoz jose");
    EXPECT_EQ(Columna(planes, 0), QStringList{QString::number(tpx::Demo::PresNombreEnie)});
    EXPECT_EQ(estado->text(), QString("Un plan coincide."));
    QTest::keyClick(buscar, Qt::Key_Return);
    EXPECT_EQ(v.Presen()->Texto(), QString::number(tpx::Demo::PresNombreEnie));
    EXPECT_EQ(Foco(&v.Frm), QString("MskCuota"));
    EXPECT_TRUE(titular->text().contains("MUÑOZ JOSÉ MARÍA"));

    // The CUIT of the ordinary plan, pasted with dashes, then typed without them.
    v.Pido(QString::number(tpx::Demo::PresFinanciada), "", "CmdNew");
    v.Escribo(v.Presen(), QString::number(tpx::Demo::PresFinanciada));
    const QRegularExpressionMatch cuit = QRegularExpression("\\d\\d-\\d{8}-\\d").match(titular->text());
    ASSERT_TRUE(cuit.hasMatch());
    for (const QString& texto : {cuit.captured(0), cuit.captured(0).remove('-')}) {
        buscar->setFocus();
        buscar->selectAll();
        QGuiApplication::clipboard()->setText(texto);
        QTest::keyClick(buscar, Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(Columna(planes, 0).contains(QString::number(tpx::Demo::PresFinanciada))) << texto.toStdString();
    }
    buscar->selectAll();
    QTest::keyClicks(buscar, "zzzz");
    EXPECT_EQ(planes->topLevelItemCount(), 0);
    EXPECT_EQ(estado->text(), QString("Ningún plan coincide con «zzzz»."));
    EXPECT_TRUE(c.Mensajes.empty());
}

// A paste that is not one number is refused whole: the box keeps its number, and the status
// line says why (once "Cuota 1/12" became installment 112 of plan 100112, and its preview opened).
TEST_P(VentanaLey, PegadoRehusadoSeExplicaEnLaLineaDeEstado) {
    E.FijoCamino(GetParam(), CarpetaLey());
    Contestador c;
    Ventana v(Perfil());
    auto* estado = v.C<QLabel>("LblEstado");
    QSignalSpy consultas(&v.Frm, &FrmIndLey::consultaSolicitada);
    v.Escribo(v.Presen(), QString::number(tpx::Demo::PresCientoVeinteCuotas));
    v.Cuota()->setFocus();
    QGuiApplication::clipboard()->setText("Cuota 1/12");
    QTest::keyClick(v.Cuota(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(v.Cuota()->Texto(), QString());
    EXPECT_EQ(estado->text(), QString("«Cuota 1/12» no es un número: la casilla lleva sólo cifras de 0 a 9."));
    QTest::mouseClick(v.Boton("CmdVistaPrevia"), Qt::LeftButton);
    EXPECT_EQ(consultas.size(), 0);
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_EQ(c.Mensajes[0].Texto, QString("Debe ingresar un Nro.de Cuota valido"));
    // A good keystroke clears the line.
    v.Cuota()->setFocus();
    QTest::keyClicks(v.Cuota(), "1");
    EXPECT_EQ(estado->text(), QString());
}

// A law's folder, or its data folder, that is there but cannot be read is named as unreadable in
// the status line (with its owner, group and permissions), at load and on "Vincular"; the
// message box keeps its fixed text. Once it said "No existe la carpeta" or listed the six files
// as missing.
TEST_P(VentanaLey, CarpetaIlegibleSeNombraComoIlegible) {
    const bool root = ::geteuid() == 0;
    if (root && !prueba::HayNadie()) GTEST_SKIP() << "no hay usuario nobody para probar sin ser root";
    struct Caso {
        const char* Nombre;
        const char* Ilegible;  // under the law's folder; empty: the law's folder itself
        bool AlCargar;         // at load (the stored folder), else typed and linked
    };
    const Caso casos[] = {
        {"carpeta de la ley al cargar", "", true},
        {"carpeta Datos al cargar", "Datos", true},
        {"carpeta de la ley al vincular", "", false},
        {"carpeta Datos al vincular", "Datos", false},
    };
    int n = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.Nombre);
        const std::filesystem::path otra = E.Ruta() / ("otra" + std::to_string(++n));
        tpx::GeneroDemo(otra);
        const std::filesystem::path ley = otra / ("Ley" + std::to_string(GetParam()));
        const std::filesystem::path ilegible = *caso.Ilegible ? ley / caso.Ilegible : ley;
        for (const auto& p : {E.Ruta(), otra, ley}) ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
        // As root the folder stays root's and shut to others; as a user, shut to its owner too.
        ASSERT_EQ(::chmod(ilegible.c_str(), root ? 0700 : 0), 0);
        E.FijoCamino(GetParam(), caso.AlCargar ? ley.string() : CarpetaLey());
        Contestador c;
        std::optional<prueba::ComoNadie> comoNadie;
        if (caso.AlCargar) {
            comoNadie.emplace();
            ASSERT_TRUE(comoNadie->Listo());
        }
        Ventana v(Perfil());
        if (!caso.AlCargar) {
            c.Mensajes.clear();
            comoNadie.emplace();
            ASSERT_TRUE(comoNadie->Listo());
            v.C<QLineEdit>("TxtCamino")->setText(QString::fromStdString(ley.string()));
            QTest::mouseClick(v.Boton("CmdVincular"), Qt::LeftButton);
        }
        comoNadie.reset();
        ::chmod(ilegible.c_str(), 0755);
        const QString estado = v.C<QLabel>("LblEstado")->text();
        // Once a second message came at load: the system's own error for the folder, in English.
        QStringList textos;
        for (const auto& m : c.Mensajes) textos << m.Texto;
        ASSERT_EQ(c.Mensajes.size(), 1u) << textos.join("\n---\n").toStdString();
        EXPECT_TRUE(c.Mensajes[0].Texto.startsWith(QString(RutaIncorrecta))) << c.Mensajes[0].Texto.toStdString();
        EXPECT_TRUE(estado.startsWith(QStringLiteral("La carpeta %1").arg(QString::fromStdString(ilegible.string()))))
            << estado.toStdString();
        for (const char* dice : {" está, pero el usuario ", "no puede leerla", "permisos "})
            EXPECT_TRUE(estado.contains(QString::fromUtf8(dice))) << dice << "\n" << estado.toStdString();
        EXPECT_FALSE(estado.contains(QStringLiteral("No existe"))) << estado.toStdString();
        EXPECT_FALSE(estado.contains(QStringLiteral("falta"))) << estado.toStdString();
        EXPECT_EQ(v.Boton("CmdVincular")->isEnabled(), true);
        EXPECT_EQ(E.DefinicionTabla(Perfil().Tabla(tpx::TablaLey::Pres)).find(ley.string()), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Leyes, VentanaLey, ::testing::ValuesIn(prueba::NumerosDeLeyes()), prueba::NombreLey);

// ---- Load step ----

TEST(CargaVentana, SinFilaEnCaminoUsaLaCarpetaPorDefecto) {
    EntornoVentanas e;
    Contestador c;
    Ventana v(PerfilLey::Ley4798());
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_EQ(c.Mensajes[0].Texto, QString(RutaIncorrecta));
    EXPECT_EQ(c.Mensajes[0].Icono, QMessageBox::NoIcon);
    EXPECT_EQ(c.Mensajes[0].Titulo, QString("TPX Cupones"));
    EXPECT_EQ(c.Mensajes[0].Botones, QMessageBox::Ok);
    EXPECT_EQ(e.LeoCamino(4798), PerfilLey::Ley4798().CarpetaPorDefecto);
    EXPECT_EQ(v.C<QLineEdit>("TxtCamino")->text().toStdString(), PerfilLey::Ley4798().CarpetaPorDefecto);
    EXPECT_EQ(prueba::ProgramaDePrueba().RutaActual, tpx::CarpetaDatos(PerfilLey::Ley4798().CarpetaPorDefecto));
    // The window opens all the same, ready for a request, with "Vincular" enabled.
    EXPECT_TRUE(v.Frm.isVisible());
    EXPECT_TRUE(v.Boton("CmdVincular")->isEnabled());
    EXPECT_TRUE(v.Boton("CmdImprime")->isEnabled() && v.Presen()->isEnabled());
    EXPECT_EQ(Foco(&v.Frm), QString("MskPresen"));
    EXPECT_EQ(e.DefinicionTabla("z729Pres"), "");
}

TEST(CargaVentana, CarpetaCorrectaVinculaLasSeisTablasSinMensaje) {
    EntornoVentanas e;
    e.FijoCamino(4884, e.Carpeta4884());
    Contestador c;
    Ventana v(PerfilLey::Ley4884());
    EXPECT_TRUE(c.Mensajes.empty());
    EXPECT_EQ(v.C<QLineEdit>("TxtCamino")->text().toStdString(), e.Carpeta4884());
    EXPECT_FALSE(v.Boton("CmdVincular")->isEnabled());
    EXPECT_EQ(prueba::ProgramaDePrueba().RutaActual, e.Carpeta4884() + "/Datos/");
    for (const auto& t : PerfilLey::Ley4884().Tablas())
        EXPECT_NE(e.DefinicionTabla(t).find("dBASE IV;DATABASE=" + e.Carpeta4884() + "/Datos/"), std::string::npos)
            << t;
    EXPECT_EQ(e.DefinicionTabla("z729Pres"), "");  // the other law is not touched
}

TEST(CargaVentana, CarpetaIncorrectaNoVinculaNadaYLaVentanaAbreIgual) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4884());  // the other law's folder: no z729Pres.dbf there
    Contestador c;
    Ventana v(PerfilLey::Ley4798());
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_EQ(c.Mensajes[0].Texto, QString(RutaIncorrecta));
    EXPECT_TRUE(v.Boton("CmdVincular")->isEnabled());
    for (const auto& t : PerfilLey::Ley4798().Tablas()) EXPECT_EQ(e.DefinicionTabla(t), "") << t;
    EXPECT_EQ(e.LeoCamino(4798), e.Carpeta4884());
}

// The box takes 70 typed characters, but a longer stored folder is shown whole.
TEST(CargaVentana, CarpetaDeMasDeSetentaCaracteres) {
    EntornoVentanas e;
    const auto larga = e.Ruta() / std::string(70, 'x');
    tpx::GeneroDemo(larga);
    const std::string carpeta = (larga / "Ley4798").string();
    e.FijoCamino(4798, carpeta);
    Contestador c;
    Ventana v(PerfilLey::Ley4798());
    EXPECT_TRUE(c.Mensajes.empty());
    EXPECT_EQ(v.C<QLineEdit>("TxtCamino")->text().toStdString(), carpeta);
    EXPECT_FALSE(v.Boton("CmdVincular")->isEnabled());
    EXPECT_EQ(prueba::ProgramaDePrueba().RutaActual, carpeta + "/Datos/");
}

TEST(CargaVentana, VinculosExistentesNoSeReemplazan) {
    EntornoVentanas e;
    const auto otra = e.Ruta() / "otra";
    tpx::GeneroDemo(otra);
    e.FijoCamino(4798, e.Carpeta4798());
    { Contestador c; Ventana v(PerfilLey::Ley4798()); }
    // The stored folder changes behind the window's back: a new opening reads it again but
    // keeps the attachments it finds.
    prueba::ProgramaDePrueba().BaseDatos->Ejecutar("UPDATE Camino SET cCamino = ? WHERE Ley = 4798", {tpx::Valor((otra / "Ley4798").string())});
    Contestador c;
    Ventana v(PerfilLey::Ley4798());
    EXPECT_TRUE(c.Mensajes.empty());
    EXPECT_EQ(v.C<QLineEdit>("TxtCamino")->text().toStdString(), (otra / "Ley4798").string());
    EXPECT_NE(e.DefinicionTabla("z729Cuo").find(e.Carpeta4798() + "/Datos/"), std::string::npos);
}

// ---- Folder box and "Vincular" ----

TEST(Vincular, MueveLasSeisTablasYGuardaLaCarpeta) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    // A folder with a quote and a blank in its name, typed with a trailing separator.
    const auto nueva = e.Ruta() / "D'Alessandro sistemas";
    tpx::GeneroDemo(nueva);
    const std::string carpeta = (nueva / "Ley4798").string();
    Contestador c;
    Ventana v(PerfilLey::Ley4798());
    auto* camino = v.C<QLineEdit>("TxtCamino");
    auto* vincular = v.Boton("CmdVincular");
    ASSERT_FALSE(vincular->isEnabled());
    camino->setFocus();
    camino->selectAll();
    QTest::keyClicks(camino, QString::fromStdString(carpeta + "/"));
    EXPECT_TRUE(vincular->isEnabled());
    QTest::mouseClick(vincular, Qt::LeftButton);

    EXPECT_TRUE(c.Mensajes.empty());
    EXPECT_EQ(camino->text().toStdString(), carpeta);
    EXPECT_FALSE(vincular->isEnabled());
    EXPECT_EQ(e.LeoCamino(4798), carpeta);
    std::string literal = carpeta + "//Datos/";  // as the statement quotes it
    for (std::size_t p = 0; (p = literal.find('\'', p)) != std::string::npos; p += 2) literal.insert(p, "'");
    for (const auto& t : PerfilLey::Ley4798().Tablas())
        EXPECT_NE(e.DefinicionTabla(t).find("dbase('dBASE IV;DATABASE=" + literal + "'"), std::string::npos)
            << e.DefinicionTabla(t);
    // The moved attachments answer a request.
    v.Pido(QString::number(tpx::Demo::PresNoFinanciada), "1");
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_EQ(c.Mensajes[0].Texto, QString("La modalidad de pago de presentación no es financiado."));
}

TEST(Vincular, CarpetaIncorrectaDejaTodoComoEstaba) {
    EntornoVentanas e;
    e.FijoCamino(4884, e.Carpeta4884());
    Contestador c;
    Ventana v(PerfilLey::Ley4884());
    auto* camino = v.C<QLineEdit>("TxtCamino");
    const std::string antes = e.DefinicionTabla("z734Det");
    camino->setText(QString::fromStdString(e.Carpeta4798()));  // a change made by the program also counts
    ASSERT_TRUE(v.Boton("CmdVincular")->isEnabled());
    QTest::mouseClick(v.Boton("CmdVincular"), Qt::LeftButton);
    ASSERT_EQ(c.Mensajes.size(), 1u);
    // The message names the folder refused and the one still in use; the box shows the folder
    // the coupons still come from (it once kept the refused one).
    EXPECT_EQ(c.Mensajes[0].Texto, QString(RutaIncorrecta) + "\n\nNo se vinculó la carpeta «" +
                                       QString::fromStdString(e.Carpeta4798()) + "». Se siguen usando los archivos de «" +
                                       QString::fromStdString(e.Carpeta4884()) + "».");
    EXPECT_EQ(c.Mensajes[0].Icono, QMessageBox::NoIcon);
    EXPECT_EQ(camino->text().toStdString(), e.Carpeta4884());
    EXPECT_EQ(Foco(&v.Frm), QString("TxtCamino"));
    EXPECT_TRUE(v.Boton("CmdVincular")->isEnabled());
    EXPECT_EQ(e.DefinicionTabla("z734Det"), antes);
    EXPECT_EQ(e.LeoCamino(4884), e.Carpeta4884());
}

// "...": the picker opens at the folder in use; a folder typed (or pasted) in it goes into the
// box and enables "Vincular"; a cancelled picker leaves both as they were.
TEST(Vincular, BotonUbicacion) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    Contestador c;
    Ventana v(PerfilLey::Ley4798());
    auto* camino = v.C<QLineEdit>("TxtCamino");

    bool visto = false;
    c.OtraVentana = [&](QWidget* w) {
        visto = true;
        EXPECT_EQ(w->objectName(), QString("frmUbicacion"));
        auto* picker = qobject_cast<tpx::FrmUbicacion*>(w);
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->CarpetaAbierta(), QString::fromStdString(e.Carpeta4798()));  // it once opened at "/"
        QTest::keyClick(w, Qt::Key_Escape);
    };
    QTest::mouseClick(v.Boton("cmdUbicacion"), Qt::LeftButton);
    EXPECT_TRUE(visto);
    EXPECT_EQ(camino->text().toStdString(), e.Carpeta4798());
    EXPECT_FALSE(v.Boton("CmdVincular")->isEnabled());

    c.OtraVentana = [&](QWidget* w) {
        auto* nombre = w->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(nombre);
        nombre->setFocus();
        nombre->selectAll();
        QGuiApplication::clipboard()->setText(QString::fromStdString(e.Carpeta4884()));
        QTest::keyClick(nombre, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(nombre, Qt::Key_Return);
    };
    QTest::mouseClick(v.Boton("cmdUbicacion"), Qt::LeftButton);
    EXPECT_EQ(camino->text().toStdString(), e.Carpeta4884());
    EXPECT_TRUE(v.Boton("CmdVincular")->isEnabled());
    EXPECT_EQ(e.LeoCamino(4798), e.Carpeta4798());  // not stored before "Vincular"
}

// A folder typed relative to the current folder is stored, shown and attached as the absolute
// folder it names, so the stored folder still holds when the program starts elsewhere.
TEST(Vincular, CarpetaRelativaSeGuardaAbsoluta) {
    EntornoVentanas e;
    e.FijoCamino(4884, e.Carpeta4884());
    const auto antes = std::filesystem::current_path();
    std::filesystem::current_path(e.Demo() / "Ley4798");
    const std::string absoluta = (std::filesystem::current_path().parent_path() / "Ley4884").string();
    Contestador c;
    {
        Ventana v(PerfilLey::Ley4884());
        auto* camino = v.C<QLineEdit>("TxtCamino");
        camino->setFocus();
        camino->selectAll();
        QTest::keyClicks(camino, "../Ley4884/");
        QTest::mouseClick(v.Boton("CmdVincular"), Qt::LeftButton);
        EXPECT_EQ(camino->text().toStdString(), absoluta);
        EXPECT_FALSE(v.Boton("CmdVincular")->isEnabled());
    }
    std::filesystem::current_path(antes);
    EXPECT_TRUE(c.Mensajes.empty());
    EXPECT_EQ(e.LeoCamino(4884), absoluta);
    EXPECT_EQ(prueba::ProgramaDePrueba().RutaActual, absoluta + "//Datos/");
    for (const auto& t : PerfilLey::Ley4884().Tablas())
        EXPECT_NE(e.DefinicionTabla(t).find("dBASE IV;DATABASE=" + absoluta + "//Datos/'"), std::string::npos)
            << e.DefinicionTabla(t);
    // From another folder the stored folder opens the window without a message.
    Ventana otra(PerfilLey::Ley4884());
    EXPECT_TRUE(c.Mensajes.empty());
    EXPECT_FALSE(otra.Boton("CmdVincular")->isEnabled());
}

// A folder text with a NUL character names no folder: refused like a wrong folder, even when
// the text before the NUL names the law's file (the system calls would stop there).
TEST(Vincular, CarpetaConNulEsIncorrecta) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4884());
    Contestador c;
    Ventana v(PerfilLey::Ley4798());
    c.Mensajes.clear();
    auto* camino = v.C<QLineEdit>("TxtCamino");
    camino->setText(QString::fromStdString(e.Carpeta4798() + "/Datos/z729Pres.dbf") + QChar(0));
    QTest::mouseClick(v.Boton("CmdVincular"), Qt::LeftButton);
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_TRUE(c.Mensajes[0].Texto.startsWith(QString(RutaIncorrecta) + "\n\nNo se vinculó la carpeta «"));
    EXPECT_EQ(camino->text().toStdString(), e.Carpeta4884());
    EXPECT_EQ(e.LeoCamino(4798), e.Carpeta4884());
    EXPECT_EQ(e.DefinicionTabla("z729Pres"), "");
}

// The system's data folder written "DATOS" or "datos" is found at load and by "Vincular".
TEST(CargaVentana, DatosEnOtraCaja) {
    EntornoVentanas e;
    std::filesystem::rename(e.Demo() / "Ley4798/Datos", e.Demo() / "Ley4798/DATOS");
    std::filesystem::rename(e.Demo() / "Ley4884/Datos", e.Demo() / "Ley4884/datos");
    e.FijoCamino(4798, e.Carpeta4798());
    Contestador c;
    {
        Ventana v(PerfilLey::Ley4798());
        EXPECT_TRUE(c.Mensajes.empty());
        EXPECT_FALSE(v.Boton("CmdVincular")->isEnabled());
        EXPECT_EQ(prueba::ProgramaDePrueba().RutaActual, e.Carpeta4798() + "/DATOS/");
        v.Pido(QString::number(tpx::Demo::PresNoFinanciada), "1");  // the attached tables answer
        ASSERT_EQ(c.Mensajes.size(), 1u);
        EXPECT_EQ(c.Mensajes[0].Texto, QString("La modalidad de pago de presentación no es financiado."));
    }
    c.Mensajes.clear();
    e.FijoCamino(4884, "/no/existe");
    Ventana v(PerfilLey::Ley4884());
    c.Mensajes.clear();  // the wrong stored folder
    auto* camino = v.C<QLineEdit>("TxtCamino");
    camino->setText(QString::fromStdString(e.Carpeta4884()));
    QTest::mouseClick(v.Boton("CmdVincular"), Qt::LeftButton);
    EXPECT_TRUE(c.Mensajes.empty());
    EXPECT_EQ(e.LeoCamino(4884), e.Carpeta4884());
    EXPECT_NE(e.DefinicionTabla("z734Det").find(e.Carpeta4884() + "/datos/"), std::string::npos);
}

// ---- Checks of a request ----

namespace {
struct CasoRechazo {
    const char* nombre;
    QString presen, cuota;
    const char* mensaje;  // nullptr: the request goes through
    const char* foco;
};

class Chequeo : public ::testing::TestWithParam<CasoRechazo> {};

QString N(std::int64_t n) { return QString::number(n); }
}  // namespace

TEST_P(Chequeo, MensajeIconoTituloYFoco) {
    const CasoRechazo& caso = GetParam();
    for (const char* boton : {"CmdImprime", "CmdVistaPrevia"}) {
        for (int ley : prueba::NumerosDeLeyes()) {
            EntornoVentanas e;
            e.FijoCamino(ley, e.CarpetaLey(ley));
            Contestador c;
            Ventana v(*PerfilLey::Buscar(ley));
            QSignalSpy consultas(&v.Frm, &FrmIndLey::consultaSolicitada);
            v.Pido(caso.presen, caso.cuota, boton);
            SCOPED_TRACE(std::string(boton) + " ley " + std::to_string(ley));
            if (!caso.mensaje) {
                EXPECT_TRUE(c.Mensajes.empty());
                ASSERT_EQ(consultas.size(), 1);
                EXPECT_EQ(consultas[0][0].toString(), QString(boton == std::string("CmdImprime") ? "I" : "P"));
                // The run reads the numbers without their leading zeros.
                EXPECT_EQ(v.Frm.Presentacion(), caso.presen.toLongLong());
                EXPECT_EQ(v.Frm.Cuota(), caso.cuota.toLongLong());
                EXPECT_TRUE(v.Frm.ConInteres());
                continue;
            }
            ASSERT_EQ(c.Mensajes.size(), 1u);
            EXPECT_EQ(c.Mensajes[0].Texto, QString::fromUtf8(caso.mensaje));
            EXPECT_EQ(c.Mensajes[0].Icono, QMessageBox::Critical);
            EXPECT_EQ(c.Mensajes[0].Titulo, QString("TPX"));
            EXPECT_EQ(c.Mensajes[0].Botones, QMessageBox::Ok);
            EXPECT_EQ(consultas.size(), 0);
            EXPECT_EQ(Foco(&v.Frm), QString(caso.foco));
            EXPECT_TRUE(TodoSeleccionado(qobject_cast<QLineEdit*>(FocoDe(&v.Frm))));
            // A refused request leaves every control as it was.
            for (const char* n : {"CmdImprime", "CmdVistaPrevia", "MskPresen", "MskCuota"})
                EXPECT_TRUE(v.C(n)->isEnabled()) << n;
            EXPECT_EQ(v.Presen()->Texto(), caso.presen);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Chequeo,
    ::testing::Values(
        CasoRechazo{"AmbasVacias", "", "", "Debe ingresar un Nro.Presentación valido", "MskPresen"},
        CasoRechazo{"PresentacionCeros", "000000", "1", "Debe ingresar un Nro.Presentación valido", "MskPresen"},
        CasoRechazo{"CuotaVacia", N(tpx::Demo::PresFinanciada), "", "Debe ingresar un Nro.de Cuota valido", "MskCuota"},
        CasoRechazo{"CuotaCeros", N(tpx::Demo::PresFinanciada), "000", "Debe ingresar un Nro.de Cuota valido", "MskCuota"},
        CasoRechazo{"PresentacionInexistente", "000123", "1", "Presentación inexistente.", "MskPresen"},
        CasoRechazo{"SoloComoRegistroBorrado", N(tpx::Demo::PresBorrada), "1", "Presentación inexistente.", "MskPresen"},
        CasoRechazo{"NoFinanciada", N(tpx::Demo::PresNoFinanciada), "1",
                    "La modalidad de pago de presentación no es financiado.", "MskPresen"},
        CasoRechazo{"CuotaMasAllaDelPlan", N(tpx::Demo::PresFinanciada),
                    N(tpx::CuotasDe(tpx::Demo::PresFinanciada) + 1), "Cuota inexistente.", "MskCuota"},
        CasoRechazo{"CuotaConCerosALaIzquierda", N(tpx::Demo::PresFinanciada), "001", nullptr, ""},
        CasoRechazo{"CuotaCien", N(tpx::Demo::PresCientoVeinteCuotas), "120", nullptr, ""}),
    [](const auto& info) { return std::string(info.param.nombre); });

// Tables that cannot be read: the operator is told why and the window stays usable.
TEST(Chequeos, TablasNoVinculadas) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Ruta().string());
    Contestador c;
    Ventana v(PerfilLey::Ley4798());
    ASSERT_EQ(c.Mensajes.size(), 1u);  // the wrong folder at load
    QSignalSpy consultas(&v.Frm, &FrmIndLey::consultaSolicitada);
    v.Pido(N(tpx::Demo::PresFinanciada), "1");
    ASSERT_EQ(c.Mensajes.size(), 2u);
    EXPECT_EQ(c.Mensajes[1].Icono, QMessageBox::Critical);
    EXPECT_EQ(c.Mensajes[1].Titulo, QString("TPX"));
    EXPECT_TRUE(c.Mensajes[1].Texto.contains("z729Pres", Qt::CaseInsensitive)) << c.Mensajes[1].Texto.toStdString();
    EXPECT_EQ(consultas.size(), 0);
    for (const char* n : {"CmdImprime", "CmdVistaPrevia", "MskPresen", "MskCuota"}) EXPECT_TRUE(v.C(n)->isEnabled()) << n;
}

// ---- Print lock, "&Nuevo", Escape ----

TEST(Solicitud, ImprimirBloqueaHastaNuevoYVistaPreviaNoBloquea) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    Contestador c;
    Ventana v(PerfilLey::Ley4798());
    QSignalSpy consultas(&v.Frm, &FrmIndLey::consultaSolicitada);
    const QStringList bloqueados{"CmdImprime", "CmdVistaPrevia", "MskPresen", "MskCuota"};

    v.Pido(N(tpx::Demo::PresFinanciada), "3", "CmdVistaPrevia");
    for (const QString& n : bloqueados) EXPECT_TRUE(v.C(n.toLatin1())->isEnabled()) << n.toStdString();
    // A print of the same request can follow at once.
    QTest::mouseClick(v.Boton("CmdImprime"), Qt::LeftButton);
    ASSERT_EQ(consultas.size(), 2);
    EXPECT_EQ(consultas[0][0].toString(), QString("P"));
    EXPECT_EQ(consultas[1][0].toString(), QString("I"));
    for (const QString& n : bloqueados) EXPECT_FALSE(v.C(n.toLatin1())->isEnabled()) << n.toStdString();
    EXPECT_TRUE(v.Boton("CmdNew")->isEnabled() && v.Boton("CmdSalir")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    QTest::mouseClick(v.Boton("CmdNew"), Qt::LeftButton);
    for (const QString& n : bloqueados) EXPECT_TRUE(v.C(n.toLatin1())->isEnabled()) << n.toStdString();
    EXPECT_EQ(v.Presen()->Texto(), QString());
    EXPECT_EQ(v.Cuota()->Texto(), QString());
    EXPECT_EQ(v.Presen()->displayText(), QString("______"));
    EXPECT_EQ(Foco(&v.Frm), QString("MskPresen"));
    EXPECT_TRUE(c.Mensajes.empty());
}

namespace {
// A coupon run that fails, as the real one does when the report cannot be produced.
class VentanaConFalla : public FrmIndLey {
public:
    using FrmIndLey::FrmIndLey;
    void Consulta(const QString& destino) override {
        cursorDuranteLaConsulta = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : -1;
        controlesDuranteLaConsulta = findChild<QWidget*>("MskPresen")->isEnabled();
        throw tpx::ErrorTpx("No se encontró la plantilla del informe (" + destino.toStdString() + ")");
    }
    int cursorDuranteLaConsulta = -2;
    bool controlesDuranteLaConsulta = true;
};
}  // namespace

TEST(Solicitud, FallaDeLaConsultaSeInformaYLiberaLosControles) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    Contestador c;
    VentanaConFalla v(PerfilLey::Ley4798(), e.Programa);
    v.show();
    v.activateWindow();  // as a window manager would
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
    Hijo<QWidget>(&v, "MskPresen")->setFocus();
    QTest::keyClicks(Hijo<QWidget>(&v, "MskPresen"), N(tpx::Demo::PresFinanciada));
    QTest::keyClick(Hijo<QWidget>(&v, "MskPresen"), Qt::Key_Return);
    QTest::keyClicks(Hijo<QWidget>(&v, "MskCuota"), "2");
    QTest::mouseClick(Hijo<QPushButton>(&v, "CmdImprime"), Qt::LeftButton);
    EXPECT_EQ(v.cursorDuranteLaConsulta, int(Qt::WaitCursor));
    EXPECT_FALSE(v.controlesDuranteLaConsulta);
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_EQ(c.Mensajes[0].Texto, QString("No se encontró la plantilla del informe (I)"));
    EXPECT_EQ(c.Mensajes[0].Icono, QMessageBox::Critical);
    EXPECT_EQ(c.Mensajes[0].Titulo, QString("TPX"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    for (const char* n : {"CmdImprime", "CmdVistaPrevia", "MskPresen", "MskCuota"})
        EXPECT_TRUE(Hijo<QWidget>(&v, n)->isEnabled()) << n;
}

TEST(Solicitud, EnterPasaALaCuotaConSuNumeroSeleccionado) {
    EntornoVentanas e;
    e.FijoCamino(4884, e.Carpeta4884());
    Contestador c;
    Ventana v(PerfilLey::Ley4884());
    v.Escribo(v.Cuota(), "12");
    QTest::mouseClick(v.Presen(), Qt::LeftButton);  // the click that gives the focus keeps the selection
    EXPECT_EQ(Foco(&v.Frm), QString("MskPresen"));
    QTest::keyClicks(v.Presen(), "123");
    QTest::keyClick(v.Presen(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Foco(&v.Frm), QString("MskCuota"));
    EXPECT_TRUE(TodoSeleccionado(v.Cuota()));
    QTest::keyClicks(v.Cuota(), "7");  // typing replaces the whole number
    EXPECT_EQ(v.Cuota()->Texto(), QString("7"));
    EXPECT_EQ(v.Presen()->Texto(), QString("123"));
}

TEST(Solicitud, EscapeYSalirCierran) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Salir");
        Contestador c;
        Ventana v(PerfilLey::Ley4798());
        QSignalSpy terminada(&v.Frm, &QDialog::finished);
        v.Escribo(v.Presen(), "55");
        if (escape) QTest::keyClick(v.Presen(), Qt::Key_Escape);
        else QTest::mouseClick(v.Boton("CmdSalir"), Qt::LeftButton);
        EXPECT_FALSE(v.Frm.isVisible());
        EXPECT_EQ(terminada.size(), 1);
        EXPECT_TRUE(c.Mensajes.empty());
    }
}

// Alt with the underlined letter presses the button (a pressed-looking click, so it lands a
// moment later), from within a number box.
TEST(Solicitud, AtajosDeTeclado) {
    EntornoVentanas e;
    e.FijoCamino(4798, e.Carpeta4798());
    Contestador c;
    Ventana v(PerfilLey::Ley4798());
    QSignalSpy consultas(&v.Frm, &FrmIndLey::consultaSolicitada);
    v.Escribo(v.Presen(), N(tpx::Demo::PresFinanciada));
    v.Escribo(v.Cuota(), "1");
    QTest::keyClick(v.Cuota(), Qt::Key_V, Qt::AltModifier);
    EXPECT_TRUE(prueba::EsperoHasta([&] { return consultas.size() == 1; }));
    // The preview window has come and gone; a window manager would give the activation back.
    EXPECT_TRUE(prueba::EsperoHasta([&] { return QApplication::activeModalWidget() == &v.Frm; }));
    v.Frm.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&v.Frm));
    QTest::keyClick(v.Cuota(), Qt::Key_I, Qt::AltModifier);
    EXPECT_TRUE(prueba::EsperoHasta([&] { return consultas.size() == 2; }));
    EXPECT_FALSE(v.Cuota()->isEnabled());
    QTest::keyClick(FocoDe(&v.Frm), Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(prueba::EsperoHasta([&] { return v.Cuota()->isEnabled(); }));
    EXPECT_EQ(v.Presen()->Texto(), QString());
    QTest::keyClick(v.Presen(), Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(prueba::EsperoHasta([&] { return !v.Frm.isVisible(); }));
    ASSERT_EQ(consultas.size(), 2);
    EXPECT_EQ(consultas[0][0].toString() + consultas[1][0].toString(), QString("PI"));
    EXPECT_TRUE(c.Mensajes.empty());
}
