// The booklet window of both laws, driven as the operator would, over a real local database and
// the demo moratorium folders: its PDF read back page by page, its print job, its preview, its
// cancellation and its refusals.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include "common/CodigoPagina.h"
#include "corrida/CorridaCupon.h"
#include "coupon/ValoresCupon.h"
#include "demo/Demo.h"
#include "forms/CajaMascara.h"
#include "forms/FrmInicio.h"
#include "forms/FrmTalonario.h"
#include "forms/SoporteVentanas.h"
#include "forms/VistaPrevia.h"
#include "ley/FichaPlan.h"
#include "report/MuestrasCupon.h"
#include "soporte/CupsPrivado.h"
#include "soporte/LeyesPrueba.h"

using prueba::Contestador;
using prueba::EntornoVentanas;
using tpx::CajaMascara;
using tpx::FrmTalonario;
using tpx::PerfilLey;
namespace fs = std::filesystem;

namespace {

const char* const RutaIncorrecta = "La Ruta Especificada NO ES CORRECTA, Ingrese y haga click en el Botón VINCULAR";

QString N(std::int64_t n) { return QString::number(n); }

// The demo environment with both laws linked and the booklet's template in the program's folder.
struct EntornoTalonario : EntornoVentanas {
    EntornoTalonario() {
        FijoCamino(4798, Carpeta4798());
        FijoCamino(4884, Carpeta4884());
        fs::copy_file(prueba::Fuentes() / "plantillas" / "SI404Tpx-talon.json", Ruta() / "SI404Tpx-talon.json");
    }
    std::vector<std::string> Impresos() const {
        std::vector<std::string> r;
        if (fs::exists(Programa.CarpetaImpresion))
            for (const auto& e : fs::directory_iterator(Programa.CarpetaImpresion)) r.push_back(e.path().filename().string());
        std::sort(r.begin(), r.end());
        return r;
    }
};

std::vector<std::string> Archivos(const fs::path& carpeta) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(carpeta)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

// One booklet window on its own, shown (so its load step ran) and active.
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
        c->clear();
        if (texto.isEmpty()) return;
        c->setFocus();
        QTest::keyClicks(c, texto);
    }
    void Pido(const QString& presen, const QString& desde, const QString& hasta, const char* boton) {
        Escribo("MskPresen", presen);
        Escribo("MskDesde", desde);
        Escribo("MskHasta", hasta);
        QTest::mouseClick(C<QPushButton>(boton), Qt::LeftButton);
    }
    FrmTalonario Frm;
};

// Answers the save dialog with `archivo`, noting what it offered first.
struct Guardado {
    QString Ofrecido;       // the file the dialog proposed
    QString Titulo;
    bool Visto = false;
};
bool AtiendoGuardado(QWidget* w, const fs::path& archivo, Guardado& g) {
    auto* d = qobject_cast<QFileDialog*>(w);
    if (!d) return false;
    g.Visto = true;
    g.Ofrecido = d->selectedFiles().value(0);
    g.Titulo = d->windowTitle();
    // Typed into the name box, as the operator would (a visible dialog whose name box has the
    // focus does not take selectFile).
    const QString ruta = QString::fromStdString(archivo.string());
    d->selectFile(ruta);
    if (auto* nombre = d->findChild<QLineEdit*>("fileNameEdit")) nombre->setText(ruta);
    QMetaObject::invokeMethod(d, "accept");  // the dialog's own "Guardar"
    return true;
}

int Paginas(const fs::path& pdf) {
    const QString info = QString::fromStdString(prueba::Ejecuto("pdfinfo", {prueba::Q(pdf)}));
    const auto m = QRegularExpression("Pages:\\s+(\\d+)").match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The codes read in band `tercio` (0..2) of sheet `pagina` of a three-to-a-sheet PDF.
struct Leido {
    std::vector<std::string> Barras, Simbolos;
};
Leido LeoTercio(const fs::path& pdf, int pagina, int tercio, const fs::path& carpeta) {
    const QString p = QString::number(pagina);
    const auto prefijo = carpeta / ("hoja" + p.toStdString());
    prueba::Ejecuto("pdftoppm", {"-r", "300", "-gray", "-png", "-f", p, "-l", p, "-singlefile", prueba::Q(pdf),
                                 prueba::Q(prefijo)});
    QImage hoja(prueba::Q(prefijo) + ".png");
    Leido l;
    if (hoja.isNull()) return l;
    hoja = hoja.convertToFormat(QImage::Format_Grayscale8);
    const int y0 = hoja.height() * tercio / 3, y1 = hoja.height() * (tercio + 1) / 3;
    const QImage banda = hoja.copy(0, y0, hoja.width(), y1 - y0);
    const ZXing::ImageView vista(banda.constBits(), banda.width(), banda.height(), ZXing::ImageFormat::Lum,
                                 static_cast<int>(banda.bytesPerLine()));
    for (const auto& r : ZXing::ReadBarcodes(
             vista, ZXing::DecodeHints()
                        .setFormats(ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::PDF417)
                        .setTryHarder(true)))
        (r.format() == ZXing::BarcodeFormat::Code128 ? l.Barras : l.Simbolos).emplace_back(r.bytes().begin(), r.bytes().end());
    return l;
}

// The single coupon's run for one installment: what its codes must read.
Leido Esperado(const PerfilLey& perfil, std::int64_t presen, std::int64_t cuota) {
    tpx::PedidoCupon p{.Perfil = perfil,
                       .Presentacion = presen,
                       .Cuota = cuota,
                       .ConInteres = true,
                       .Destino = tpx::Destino::Impresion,
                       .Salida = tpx::Entrega::Ninguna};
    tpx::ValoresCupon v;
    tpx::CorridaCupon(prueba::ProgramaDePrueba()).Corro(p, v);
    std::string linea = v.LineaPago;
    if (linea.size() % 2) linea += "0";  // the Code 128 pairs of digits
    return {{linea}, {tpx::DesdeUtf8(v.DatosPDF417, "CP1252")}};
}

}  // namespace

// The main window's second menu, after "&Impresiones": one item per law, each opening that
// law's booklet window modally, created afresh and discarded when closed.
TEST(MenuTalonarios, CadaLeyAbreSuTalonarioModal) {
    EntornoTalonario e;
    tpx::FrmInicio f(e.Programa);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    const QList<QAction*> menus = f.menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);  // the register's menu follows
    EXPECT_EQ(menus[0]->text(), QString("&Impresiones"));
    EXPECT_EQ(menus[1]->text(), QString("&Talonarios"));
    EXPECT_EQ(menus[1]->menu()->objectName(), QString("mnuTalonarios"));
    QStringList items;
    for (QAction* a : menus[1]->menu()->actions()) items << a->objectName() + "=" + a->text();
    EXPECT_EQ(items, (QStringList{"mnuTalonario4798=Ley &4798", "mnuTalonario4884=Ley 4&884"}));

    Contestador c(&f);
    struct Vista { QString nombre, titulo, carpeta; bool modal; QPointer<QWidget> ventana; };
    std::vector<Vista> vistas;
    c.OtraVentana = [&](QWidget* w) {
        vistas.push_back({w->objectName(), w->windowTitle(), w->findChild<QLineEdit*>("TxtCamino")->text(),
                          QApplication::activeModalWidget() == w && w->isModal() && w->parentWidget() == &f, w});
        QTest::mouseClick(w->findChild<QPushButton*>("CmdSalir"), Qt::LeftButton);
    };
    f.findChild<QAction*>("mnuTalonario4798")->trigger();
    f.findChild<QAction*>("mnuTalonario4884")->trigger();
    ASSERT_EQ(vistas.size(), 2u);
    EXPECT_EQ(vistas[0].nombre, QString("FrmTalonario4798"));
    EXPECT_EQ(vistas[0].titulo, QString("Talonario de cuotas  Ley 4798"));
    EXPECT_EQ(vistas[0].carpeta.toStdString(), e.Carpeta4798());
    EXPECT_EQ(vistas[1].nombre, QString("FrmTalonario4884"));
    EXPECT_EQ(vistas[1].titulo, QString("Talonario de cuotas  Ley 4884"));
    EXPECT_EQ(vistas[1].carpeta.toStdString(), e.Carpeta4884());
    for (const auto& v : vistas) {
        EXPECT_TRUE(v.modal) << v.nombre.toStdString();
        EXPECT_TRUE(v.ventana.isNull()) << "discarded when closed";
    }
    EXPECT_TRUE(c.Mensajes.empty());
}

// What the window offers at load: an empty plan box with the focus, the whole plan, both copies,
// three to a sheet, with financing interest.
TEST(FrmTalonario, ValoresAlAbrir) {
    EntornoTalonario e;
    Contestador c;
    Ventana v(PerfilLey::Ley4884());
    EXPECT_TRUE(c.Mensajes.empty());
    EXPECT_EQ(v.Frm.focusWidget(), v.C("MskPresen"));
    const auto p = v.Frm.Pedido();
    EXPECT_EQ(p.Presentacion, 0);
    EXPECT_EQ(p.DesdeCuota, 0);
    EXPECT_EQ(p.HastaCuota, 0);
    EXPECT_EQ(p.Ejemplares, tpx::Ejemplares::Ambos);
    EXPECT_EQ(p.PorHoja, 3);
    EXPECT_TRUE(p.ConInteres);
    EXPECT_EQ(&p.Perfil, &PerfilLey::Ley4884());
    EXPECT_EQ(v.C<QCheckBox>("ChkInt")->text(), QString("Con Int. de &Financiación"));
    EXPECT_TRUE(v.C<QCheckBox>("ChkInt")->isVisible());
    QStringList botones;
    for (const char* n : {"CmdVistaPrevia", "CmdImprime", "CmdGuardar", "CmdSalir"}) botones << v.C<QPushButton>(n)->text();
    EXPECT_EQ(botones, (QStringList{"&Vista previa", "&Imprimir", "&Guardar PDF", "&Salir"}));
    for (const char* n : {"MskPresen", "MskDesde", "MskHasta"})
        EXPECT_EQ(v.C<CajaMascara>(n)->maxLength(), QString(n) == "MskPresen" ? 6 : 3) << n;
    // Enter moves on like Tab; Escape closes.
    QTest::keyClick(v.C("MskPresen"), Qt::Key_Return);
    EXPECT_EQ(v.Frm.focusWidget(), v.C("MskDesde"));
    QTest::keyClick(v.C("MskDesde"), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(v.Frm.focusWidget(), v.C("MskHasta"));
    QTest::keyClick(v.C("MskHasta"), Qt::Key_Escape);
    EXPECT_FALSE(v.Frm.isVisible());
}

// "Guardar PDF" of the plan of 120 installments, both copies three to a sheet: 240 coupons on 80
// sheets, built off the interface thread; the first and the last coupon read back carry the
// payment line and the data block the single coupon's run gives for their installments.
TEST(FrmTalonario, GuardarPdfDeCientoVeinteCuotasSeLeeComoElCuponSuelto) {
    EntornoTalonario e;
    const auto& perfil = PerfilLey::Ley4798();
    Contestador c;
    Guardado g;
    QStringList progreso;
    const auto elegido = e.Ruta() / "salida" / "talonario";  // no ".pdf": the window adds it
    fs::create_directories(elegido.parent_path());
    c.OtraVentana = [&](QWidget* w) {
        if (AtiendoGuardado(w, elegido, g)) return;
        if (auto* p = qobject_cast<QProgressDialog*>(w)) progreso << p->windowTitle();
    };
    Ventana v(perfil);
    std::atomic<bool> enOtroHilo{true};
    std::atomic<int> avisos{0};
    QThread* interfaz = QThread::currentThread();
    v.Frm.AvisoObrero = [&](const tpx::Avance& a) {
        if (QThread::currentThread() == interfaz) enOtroHilo = false;
        if (a.Total != 120) enOtroHilo = false;
        ++avisos;
    };
    v.Pido(N(tpx::Demo::PresCientoVeinteCuotas), "", "", "CmdGuardar");

    EXPECT_TRUE(g.Visto);
    // In the documents folder, or the home folder when there is none.
    const QDir documentos(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(g.Ofrecido, (documentos.exists() ? documentos : QDir::home()).filePath("4798-100112.pdf"));
    const auto pdf = e.Ruta() / "salida" / "talonario.pdf";
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_EQ(c.Mensajes[0].Texto.toStdString(),
              "Talonario guardado: 120 cuotas en 120 hojas.\nArchivo: " + pdf.string());
    EXPECT_EQ(c.Mensajes[0].Titulo, QString("TPX"));
    EXPECT_EQ(c.Mensajes[0].Icono, QMessageBox::Information);
    EXPECT_TRUE(enOtroHilo);
    EXPECT_EQ(avisos.load(), 120);
    EXPECT_EQ(Archivos(pdf.parent_path()), std::vector<std::string>{"talonario.pdf"});
    ASSERT_EQ(Paginas(pdf), 120);
    for (const QString& t : progreso) EXPECT_EQ(t, QString("Talonario de cuotas  Ley 4798"));

    // Installment 1's agency copy opens the first sheet; installment 120's taxpayer copy is the second
    // of the last (an installment's two copies share a sheet, the third place left empty).
    const auto primera = LeoTercio(pdf, 1, 0, e.Ruta());
    const auto ultima = LeoTercio(pdf, 120, 1, e.Ruta());
    const auto esperadaPrimera = Esperado(perfil, tpx::Demo::PresCientoVeinteCuotas, 1);
    const auto esperadaUltima = Esperado(perfil, tpx::Demo::PresCientoVeinteCuotas, 120);
    EXPECT_EQ(primera.Barras, esperadaPrimera.Barras);
    EXPECT_EQ(primera.Simbolos, esperadaPrimera.Simbolos);
    EXPECT_EQ(ultima.Barras, esperadaUltima.Barras);
    EXPECT_EQ(ultima.Simbolos, esperadaUltima.Simbolos);
    EXPECT_NE(esperadaPrimera.Barras, esperadaUltima.Barras);
    // The window is usable again, the focus where it was.
    for (const char* n : {"CmdVistaPrevia", "CmdImprime", "CmdGuardar", "MskPresen"}) EXPECT_TRUE(v.C(n)->isEnabled()) << n;
    EXPECT_EQ(v.Frm.focusWidget(), v.C("CmdGuardar"));
}

// "Cancelar" in the progress dialog while an installment is being built: the run stops after
// it, nothing is left in the folder, the window is usable again.
TEST(FrmTalonario, CancelarNoDejaArchivo) {
    EntornoTalonario e;
    Contestador c;
    Guardado g;
    const auto carpeta = e.Ruta() / "salida";
    fs::create_directories(carpeta);
    struct Progreso { bool visto = false, modal = false, tituloEntero = false; QString etiqueta, boton; } pr;
    std::atomic<bool> enPrimera{false};
    FrmTalonario* frm = nullptr;
    c.OtraVentana = [&](QWidget* w) {
        if (AtiendoGuardado(w, carpeta / "cancelado.pdf", g)) return;
        auto* p = qobject_cast<QProgressDialog*>(w);
        if (!p) return;
        pr.visto = true;
        pr.modal = p->isModal();
        // Its title whole, with room for the title bar's buttons (it once read "Talona… 4798").
        pr.tituloEntero = p->windowTitle() == frm->windowTitle() &&
                          p->width() >= QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(p->windowTitle()) + 100;
        // The worker is held at the first installment: its progress reaches the dialog.
        QElapsedTimer guarda;
        guarda.start();
        while (!(enPrimera && p->labelText() == "Cuota 1 de 120") && guarda.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        pr.etiqueta = p->labelText();
        // The window does not close under its run.
        frm->reject();
        frm->close();
        auto* cancelar = p->findChild<QPushButton*>();
        pr.boton = cancelar ? cancelar->text() : QString();
        if (cancelar) QTest::mouseClick(cancelar, Qt::LeftButton);
    };
    Ventana v(PerfilLey::Ley4798());
    frm = &v.Frm;
    std::atomic<int> hechas{0};
    v.Frm.AvisoObrero = [&](const tpx::Avance& a) {
        hechas = static_cast<int>(a.Hechas);
        if (a.Hechas != 1) return;
        enPrimera = true;
        const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!v.Frm.CancelacionPedida() && std::chrono::steady_clock::now() < hasta)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    v.Pido(N(tpx::Demo::PresCientoVeinteCuotas), "", "", "CmdGuardar");

    EXPECT_TRUE(g.Visto);
    EXPECT_TRUE(pr.visto);
    EXPECT_TRUE(pr.modal);
    EXPECT_TRUE(pr.tituloEntero);
    EXPECT_EQ(pr.etiqueta, QString("Cuota 1 de 120"));
    EXPECT_EQ(pr.boton, QString("Cancelar"));
    EXPECT_EQ(hechas.load(), 1) << "the run stops after the installment under way";
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_EQ(c.Mensajes[0].Texto, QString("Talonario cancelado: no se guardó ningún archivo."));
    EXPECT_TRUE(Archivos(carpeta).empty());
    for (const char* n : {"CmdVistaPrevia", "CmdImprime", "CmdGuardar", "MskPresen"}) EXPECT_TRUE(v.C(n)->isEnabled()) << n;
    EXPECT_TRUE(v.Frm.isVisible());
    EXPECT_FALSE(v.Frm.Corriendo());
}

// "Imprimir": one job, one PDF in the print folder, with the sheets of the options chosen.
TEST(FrmTalonario, ImprimirEsUnTrabajoEnLaCarpetaDeImpresion) {
    EntornoTalonario e;
    Contestador c;
    c.OtraVentana = [](QWidget*) {};
    Ventana v(PerfilLey::Ley4884());
    v.Pido(N(tpx::Demo::PresFinanciada), "", "", "CmdImprime");
    ASSERT_EQ(e.Impresos(), std::vector<std::string>{"impresion-1.pdf"});
    const auto primera = e.Programa.CarpetaImpresion / "impresion-1.pdf";
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_EQ(c.Mensajes[0].Texto.toStdString(), "Talonario impreso: 12 cuotas en 12 hojas.\nArchivo: " + primera.string());
    EXPECT_EQ(Paginas(primera), 12);  // 24 coupons, an installment's two copies to a sheet of three

    // The taxpayer's copy only, one to a sheet, installments 3 to 7.
    v.C<QComboBox>("CboCopias")->setCurrentIndex(1);
    QTest::mouseClick(v.C<QRadioButton>("OptHoja1"), Qt::LeftButton);
    v.Pido(N(tpx::Demo::PresFinanciada), "3", "7", "CmdImprime");
    ASSERT_EQ(e.Impresos(), (std::vector<std::string>{"impresion-1.pdf", "impresion-2.pdf"}));
    ASSERT_EQ(c.Mensajes.size(), 2u);
    EXPECT_TRUE(c.Mensajes[1].Texto.startsWith("Talonario impreso: 5 cuotas en 5 hojas.")) << c.Mensajes[1].Texto.toStdString();
    EXPECT_EQ(Paginas(e.Programa.CarpetaImpresion / "impresion-2.pdf"), 5);
    const QString texto = QString::fromStdString(
        prueba::Ejecuto("pdftotext", {prueba::Q(e.Programa.CarpetaImpresion / "impresion-2.pdf"), "-"}));
    EXPECT_EQ(texto.count("P/Contribuyente"), 5) << texto.toStdString();
    EXPECT_EQ(texto.count("P/T.P.X."), 0) << texto.toStdString();
}

// "Imprimir" to the system's default printer (a CUPS scheduler of the test's own): the booklet
// is one job, all its sheets in it; a queue that refuses jobs is named with its reason before
// anything is built, and nothing is sent.
TEST(FrmTalonario, ImprimirALaImpresoraEsUnSoloTrabajo) {
    prueba::CupsPrivado cups;
    if (!cups.Listo()) GTEST_SKIP() << "no se pudo iniciar un servidor CUPS propio: " << cups.Motivo();
    EntornoTalonario e;
    e.Programa.CarpetaImpresion.clear();  // to the print system
    ASSERT_TRUE(cups.AgregoCola("Caja_1", true));
    Contestador c;
    c.OtraVentana = [](QWidget*) {};
    Ventana v(PerfilLey::Ley4884());
    v.Pido(N(tpx::Demo::PresFinanciada), "", "", "CmdImprime");
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_EQ(c.Mensajes[0].Texto, QString("Talonario impreso: 12 cuotas en 12 hojas."));
    const auto trabajos = cups.Trabajos();
    ASSERT_EQ(trabajos.size(), 1u);
    prueba::CarpetaTemporal t;
    std::ofstream(t.Ruta() / "trabajo.pdf", std::ios::binary) << cups.Documento(trabajos[0].Numero);
    EXPECT_EQ(Paginas(t.Ruta() / "trabajo.pdf"), 12);

    ASSERT_TRUE(cups.Administro({"cupsreject", "-r", "Sin papel en la bandeja", "Caja_1"}));
    std::atomic<int> avisos{0};
    v.Frm.AvisoObrero = [&](const tpx::Avance&) { ++avisos; };
    v.Pido(N(tpx::Demo::PresFinanciada), "", "", "CmdImprime");
    ASSERT_EQ(c.Mensajes.size(), 2u);
    EXPECT_EQ(c.Mensajes[1].Icono, QMessageBox::Critical);
    for (const char* parte : {"Caja_1", "Sin papel en la bandeja"})
        EXPECT_TRUE(c.Mensajes[1].Texto.contains(parte)) << c.Mensajes[1].Texto.toStdString();
    EXPECT_EQ(avisos.load(), 0) << "the printer is looked at before anything is built";
    EXPECT_EQ(cups.Trabajos().size(), 1u);
    EXPECT_TRUE(v.C("CmdImprime")->isEnabled());
}

// "Vista previa": the preview window with the booklet's sheets, nothing printed or saved.
TEST(FrmTalonario, VistaPreviaMuestraLasHojas) {
    EntornoTalonario e;
    Contestador c;
    std::vector<int> paginas;
    c.OtraVentana = [&](QWidget* w) {
        if (auto* d = qobject_cast<tpx::VistaHojas*>(w)) {
            paginas.push_back(d->Hojas());
            d->reject();
        }
    };
    Ventana v(PerfilLey::Ley4798());
    v.Pido(N(tpx::Demo::PresFinanciada), "", "", "CmdVistaPrevia");
    v.C<QComboBox>("CboCopias")->setCurrentIndex(2);  // the agency's copy only
    v.Pido(N(tpx::Demo::PresFinanciada), "", "", "CmdVistaPrevia");
    EXPECT_EQ(paginas, (std::vector<int>{12, 4}));
    EXPECT_TRUE(c.Mensajes.empty());
    EXPECT_TRUE(e.Impresos().empty());
}

// A plan whose installments are all refused: nothing is built, and the operator reads which
// installments were left out and why.
TEST(FrmTalonario, RangoRechazadoListaLasCuotas) {
    EntornoTalonario e;
    Contestador c;
    Guardado g;
    bool vista = false;
    c.OtraVentana = [&](QWidget* w) {
        if (AtiendoGuardado(w, e.Ruta() / "rechazado.pdf", g)) return;
        if (qobject_cast<tpx::VistaHojas*>(w)) vista = true;
    };
    Ventana v(PerfilLey::Ley4798());
    v.Pido(N(tpx::Demo::PresNoFinanciada), "2", "4", "CmdVistaPrevia");
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_EQ(c.Mensajes[0].Texto.toStdString(),
              "No hay cupones para mostrar: ninguna cuota se pudo armar.\n\nCuotas no incluidas:\n"
              "Cuotas 2 a 4: La modalidad de pago de presentación no es financiado.");
    EXPECT_EQ(c.Mensajes[0].Icono, QMessageBox::Critical);
    EXPECT_FALSE(vista);

    v.Pido(N(tpx::Demo::PresNoFinanciada), "", "", "CmdGuardar");
    EXPECT_TRUE(g.Visto);
    ASSERT_EQ(c.Mensajes.size(), 2u);
    EXPECT_EQ(c.Mensajes[1].Texto.toStdString(),
              "No se guardó ningún talonario: ninguna cuota se pudo armar.\n\nCuotas no incluidas:\n"
              "Cuotas 1 a 6: La modalidad de pago de presentación no es financiado.");
    EXPECT_EQ(c.Mensajes[1].Icono, QMessageBox::Critical);
    EXPECT_FALSE(fs::exists(e.Ruta() / "rechazado.pdf"));
    EXPECT_TRUE(v.C("CmdGuardar")->isEnabled());
}

// A range that reaches past the plan is cut to it and says what was taken (it was cut silently).
TEST(FrmTalonario, RangoMasAllaDelPlanDiceLoTomado) {
    EntornoTalonario e;
    Contestador c;
    Guardado g;
    Ventana v(PerfilLey::Ley4798());
    c.OtraVentana = [&](QWidget* w) { AtiendoGuardado(w, e.Ruta() / "rango.pdf", g); };
    v.Pido(N(tpx::Demo::PresFinanciada), "10", "15", "CmdGuardar");
    ASSERT_TRUE(g.Visto);
    const QString nota = "El plan tiene 12 cuotas: se arman de la 10 a la 12";
    EXPECT_EQ(v.C<QLabel>("LblEstado")->text(), nota);
    ASSERT_EQ(c.Mensajes.size(), 1u) << c.Mensajes.back().Texto.toStdString();
    EXPECT_TRUE(c.Mensajes[0].Texto.startsWith(nota + ".\nTalonario guardado: 3 cuotas")) << c.Mensajes[0].Texto.toStdString();
    EXPECT_EQ(Paginas(e.Ruta() / "rango.pdf"), 3);  // both copies of 3 installments, an installment a sheet
    // A range within the plan says nothing more.
    c.Mensajes.clear();
    fs::remove(e.Ruta() / "rango.pdf");
    v.Pido(N(tpx::Demo::PresFinanciada), "10", "12", "CmdGuardar");
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_TRUE(c.Mensajes[0].Texto.startsWith("Talonario guardado: 3 cuotas")) << c.Mensajes[0].Texto.toStdString();
    EXPECT_EQ(v.C<QLabel>("LblEstado")->text(), QString());
}

// Unticking the interest says which installments of the range the rule charges it anyway (once
// nothing changed on an overdue installment, with no hint why).
TEST(FrmTalonario, InteresQueSeCobraIgualSeAvisa) {
    EntornoTalonario e;
    Contestador c;
    Ventana v(PerfilLey::Ley4798());
    auto* aviso = v.C<QLabel>("LblInteres");
    v.Escribo("MskPresen", N(tpx::Demo::PresFinanciada));
    EXPECT_EQ(aviso->text(), QString());
    QStringList vencidas;
    const auto ficha = tpx::LeoFichaPlan(*prueba::ProgramaDePrueba().BaseDatos, PerfilLey::Ley4798(),
                                         tpx::Demo::PresFinanciada, tpx::Fecha::Hoy());
    ASSERT_TRUE(ficha);
    for (const auto& q : ficha->Cuotas)
        if (q.Vencimiento && tpx::DiasEntre(*q.Vencimiento, tpx::Fecha::Hoy()) > 60) vencidas << QString::number(q.Cuota);
    v.C<QCheckBox>("ChkInt")->setFocus();
    QTest::keyClick(v.C<QCheckBox>("ChkInt"), Qt::Key_Space);
    ASSERT_FALSE(v.C<QCheckBox>("ChkInt")->isChecked());
    if (vencidas.isEmpty()) {
        EXPECT_EQ(aviso->text(), QString());
    } else {
        EXPECT_TRUE(aviso->text().startsWith("Vencidas hace más de 60 días, llevan el interés igual: cuota")) << aviso->text().toStdString();
        EXPECT_TRUE(aviso->text().contains(" " + vencidas.front())) << aviso->text().toStdString();
    }
    QTest::keyClick(v.C<QCheckBox>("ChkInt"), Qt::Key_Space);
    EXPECT_EQ(aviso->text(), QString());
}

// Enter on a focused button presses it (it did nothing in this window); in the boxes it still
// moves on.
TEST(FrmTalonario, EnterPulsaElBotonConFoco) {
    EntornoTalonario e;
    Contestador c;
    Ventana v(PerfilLey::Ley4798());
    v.C<QPushButton>("CmdVistaPrevia")->setFocus();
    QTest::keyClick(v.C<QPushButton>("CmdVistaPrevia"), Qt::Key_Return);
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_EQ(c.Mensajes[0].Texto, QString("Debe ingresar un Nro.Presentación valido"));
    v.C<CajaMascara>("MskPresen")->setFocus();
    QTest::keyClick(v.C<CajaMascara>("MskPresen"), Qt::Key_Return);
    EXPECT_EQ(v.Frm.focusWidget()->objectName(), QString("MskDesde"));
    v.C<QPushButton>("CmdSalir")->setFocus();
    QTest::keyClick(v.C<QPushButton>("CmdSalir"), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(v.Frm.isVisible());
}

namespace {
struct CasoValidacion {
    const char* nombre;
    QString presen, desde, hasta;
    const char* mensaje;
    const char* foco;
};
void PrintTo(const CasoValidacion& c, std::ostream* os) { *os << c.nombre; }
class Validacion : public ::testing::TestWithParam<CasoValidacion> {};
}  // namespace

// A request that cannot run: its message (error icon, the system's title), the focus on the box
// at fault with its number selected, and no run (no save dialog, no file, no preview).
TEST_P(Validacion, MensajeYFocoSinCorrida) {
    const auto& caso = GetParam();
    EntornoTalonario e;
    for (const char* boton : {"CmdGuardar", "CmdVistaPrevia", "CmdImprime"}) {
        SCOPED_TRACE(boton);
        Ventana v(PerfilLey::Ley4798());
        Contestador c(&v.Frm);
        std::vector<QString> otras;
        c.OtraVentana = [&](QWidget* w) {
            otras.push_back(w->metaObject()->className());
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        };
        v.Pido(caso.presen, caso.desde, caso.hasta, boton);
        ASSERT_EQ(c.Mensajes.size(), 1u);
        EXPECT_EQ(c.Mensajes[0].Texto.toStdString(), caso.mensaje);
        EXPECT_EQ(c.Mensajes[0].Icono, QMessageBox::Critical);
        EXPECT_EQ(c.Mensajes[0].Titulo, QString("TPX"));
        EXPECT_TRUE(otras.empty()) << otras.front().toStdString();
        auto* foco = qobject_cast<QLineEdit*>(v.Frm.focusWidget());
        ASSERT_NE(foco, nullptr);
        EXPECT_EQ(foco->objectName(), QString(caso.foco));
        EXPECT_EQ(foco->selectionStart(), 0);
        EXPECT_EQ(foco->selectionLength(), foco->displayText().size());
        EXPECT_TRUE(e.Impresos().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Validacion,
    ::testing::Values(
        CasoValidacion{"SinPresentacion", "", "", "", "Debe ingresar un Nro.Presentación valido", "MskPresen"},
        CasoValidacion{"DesdeMayorQueHasta", N(tpx::Demo::PresFinanciada), "5", "3",
                       "La cuota desde (5) no puede ser mayor que la cuota hasta (3).", "MskDesde"},
        CasoValidacion{"PresentacionInexistente", "000123", "", "", "Presentación inexistente.", "MskPresen"},
        CasoValidacion{"DesdeMasAllaDelPlan", N(tpx::Demo::PresFinanciada), "13", "",
                       "La presentación 100101 no tiene cuotas entre las cuotas 13 y la última.", "MskDesde"},
        CasoValidacion{"RangoFueraDelPlan", N(tpx::Demo::PresFinanciada), "13", "20",
                       "La presentación 100101 no tiene cuotas entre las cuotas 13 y 20.", "MskDesde"}),
    [](const auto& info) { return std::string(info.param.nombre); });

// The law's folder is wrong: the operator is told at load and at each run, and where to link it.
TEST(FrmTalonario, CarpetaIncorrectaAvisaDondeVincularla) {
    EntornoVentanas e;
    e.FijoCamino(4798, "/no/existe");
    Contestador c;
    Guardado g;
    c.OtraVentana = [&](QWidget* w) { AtiendoGuardado(w, e.Ruta() / "x.pdf", g); };
    Ventana v(PerfilLey::Ley4798());
    ASSERT_EQ(c.Mensajes.size(), 1u);
    const std::string esperado =
        std::string(RutaIncorrecta) + "\n\nLa carpeta se vincula en la ventana de la Ley 4798 del menú Impresiones.";
    EXPECT_EQ(c.Mensajes[0].Texto.toStdString(), esperado);
    v.Pido(N(tpx::Demo::PresFinanciada), "", "", "CmdGuardar");
    ASSERT_EQ(c.Mensajes.size(), 2u);
    EXPECT_EQ(c.Mensajes[1].Texto.toStdString(), esperado);
    EXPECT_FALSE(g.Visto);
    EXPECT_FALSE(fs::exists(e.Ruta() / "x.pdf"));
}

// The law's folder, or its data folder, is there but cannot be read: the message at load keeps
// its fixed text and where to link it, and names the folder as unreadable between the two (once
// it read as a missing folder). Every law.
TEST(FrmTalonario, CarpetaIlegibleSeNombraComoIlegible) {
    const bool root = ::geteuid() == 0;
    if (root && !prueba::HayNadie()) GTEST_SKIP() << "no hay usuario nobody para probar sin ser root";
    for (const int ley : prueba::NumerosDeLeyes()) {
        for (const char* debajo : {"", "Datos"}) {
            SCOPED_TRACE("ley " + std::to_string(ley) + ", carpeta «" + debajo + "»");
            EntornoVentanas e;
            const fs::path sistema = e.CarpetaLey(ley);
            const fs::path ilegible = *debajo ? sistema / debajo : sistema;
            for (const fs::path& p : {e.Ruta(), e.Demo(), sistema}) ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
            ASSERT_EQ(::chmod(ilegible.c_str(), root ? 0700 : 0), 0);
            e.FijoCamino(ley, sistema.string());
            Contestador c;
            std::vector<prueba::Mensaje> mensajes;
            {
                prueba::ComoNadie comoNadie;
                ASSERT_TRUE(comoNadie.Listo());
                Ventana v(*PerfilLey::Buscar(ley));
                mensajes = c.Mensajes;
            }
            ::chmod(ilegible.c_str(), 0755);
            ASSERT_EQ(mensajes.size(), 1u);
            const QString texto = mensajes[0].Texto;
            const QString inicio = QString(RutaIncorrecta) + "\n\nLa carpeta " + QString::fromStdString(ilegible.string());
            EXPECT_TRUE(texto.startsWith(inicio)) << texto.toStdString();
            EXPECT_TRUE(texto.contains(" está, pero el usuario ")) << texto.toStdString();
            EXPECT_TRUE(texto.contains("no puede leerla")) << texto.toStdString();
            EXPECT_TRUE(texto.endsWith(QStringLiteral("\n\nLa carpeta se vincula en la ventana de la Ley %1 del menú "
                                                      "Impresiones.")
                                           .arg(ley)))
                << texto.toStdString();
        }
    }
}

// The installments' table turns unreadable after the window opened: the operator reads which
// file is at fault, nothing runs, and the window stays usable.
TEST(FrmTalonario, TablaIlegibleSeInformaSinCorrer) {
    EntornoTalonario e;
    Ventana v(PerfilLey::Ley4798());
    Contestador c(&v.Frm);
    std::vector<QString> otras;
    c.OtraVentana = [&](QWidget* w) { otras.push_back(w->metaObject()->className()); };
    fs::path cuotas;
    for (const auto& a : fs::recursive_directory_iterator(e.Demo() / "Ley4798"))
        if (a.path().filename().string().rfind("z729Cuo", 0) == 0 || a.path().filename().string().rfind("Z729CUO", 0) == 0)
            cuotas = a.path();
    ASSERT_FALSE(cuotas.empty());
    fs::resize_file(cuotas, fs::file_size(cuotas) / 2);  // cut short, as a copy under way would be
    v.Pido(N(tpx::Demo::PresFinanciada), "2", "3", "CmdGuardar");
    ASSERT_EQ(c.Mensajes.size(), 1u);
    EXPECT_EQ(c.Mensajes[0].Icono, QMessageBox::Critical);
    EXPECT_TRUE(c.Mensajes[0].Texto.contains(QString::fromStdString(cuotas.filename().string()), Qt::CaseInsensitive))
        << c.Mensajes[0].Texto.toStdString();
    EXPECT_TRUE(otras.empty());
    EXPECT_TRUE(v.C("CmdGuardar")->isEnabled());
    EXPECT_TRUE(v.Frm.isVisible());
}

// The refused installments in words: consecutive ones as a stretch, one line per reason in the
// order they first came.
TEST(TextoRechazos, TramosPorMotivo) {
    using R = tpx::CuotaRechazada;
    EXPECT_EQ(tpx::TextoRechazos({}).toStdString(), "");
    EXPECT_EQ(tpx::TextoRechazos({R{1, 5, "B"}}).toStdString(), "Cuota 5: B");
    EXPECT_EQ(tpx::TextoRechazos({R{1, 1, "A"}, R{1, 2, "A"}, R{1, 3, "A"}, R{1, 5, "B"}, R{1, 7, "A"}, R{1, 9, "A"},
                                  R{1, 10, "A"}})
                  .toStdString(),
              "Cuotas 1 a 3, 7, 9 a 10: A\nCuota 5: B");
}

// A picture of the booklet window for the documentation, taken only when TPX_CAPTURAS names a
// folder (run under a real display server, e.g. `xvfb-run -a` with QT_QPA_PLATFORM=xcb).
TEST(Capturas, Talonario) {
    const QString carpeta = qEnvironmentVariable("TPX_CAPTURAS");
    if (carpeta.isEmpty()) GTEST_SKIP() << "TPX_CAPTURAS not set";
    EntornoTalonario e;
    Ventana v(PerfilLey::Ley4798());
    v.Escribo("MskPresen", N(tpx::Demo::PresCientoVeinteCuotas));
    v.Escribo("MskDesde", "1");
    v.Escribo("MskHasta", "60");
    QTest::qWait(200);
    EXPECT_TRUE(v.Frm.grab().save(carpeta + "/ventana-talonario.png"));
}
