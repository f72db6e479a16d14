// The preview window: the coupon drawn by the coupon's drawer, nothing of its own to print with.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QScreen>
#include <QTimer>
#include <QTest>
#include <QToolBar>

#include "common/Error.h"
#include "forms/VistaPrevia.h"
#include "report/MuestrasCupon.h"
#include "soporte/Soporte.h"

namespace {

using namespace prueba;

tpx::PlantillaInforme PlantillaCupon() { return tpx::PlantillaInforme(prueba::Fuentes() / "plantillas" / "SI404Tpx.json"); }

// The preview is for reading the coupon: most of the screen, the whole page in view (it once
// opened at the page's width, the total and both codes below the fold), drawn by the coupon's
// drawer; it has no print road of its own (no print, no page setup) and no landscape, so the
// request window's "Imprimir" stays the only one.
TEST(VistaPrevia, PaginaEnteraYSinImpresionPropia) {
    prueba::CarpetaTemporal tmp;
    const auto plantilla = PlantillaCupon();
    struct Vista {
        bool vista = false;
        QSize tamanio, pantalla;
        QPrintPreviewWidget::ZoomMode zoom = QPrintPreviewWidget::CustomZoom;
        int paginas = -1, oscuros = 0, acciones = 0;
        QStringList orientaciones;
        QStringList dialogos;  // what the toolbar's actions opened
    } v;
    QTimer cierro;  // answers any dialog a toolbar action opens, and notes it
    QObject::connect(&cierro, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && !qobject_cast<QPrintPreviewDialog*>(d)) {
                v.dialogos << d->metaObject()->className();
                d->reject();
            }
    });
    cierro.start(20);
    QTimer buscador;
    QObject::connect(&buscador, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialogo = qobject_cast<QPrintPreviewDialog*>(w);
            if (!dialogo || !dialogo->isVisible() || v.vista) continue;
            v.vista = true;
            buscador.stop();
            v.tamanio = dialogo->size();
            v.pantalla = dialogo->screen()->availableGeometry().size();
            auto* widget = dialogo->findChild<QPrintPreviewWidget*>();
            QApplication::processEvents();
            v.zoom = widget->zoomMode();
            v.paginas = widget->pageCount();
            const QImage imagen = widget->grab().toImage();
            for (int y = 0; y < imagen.height(); y += 2)
                for (int x = 0; x < imagen.width(); x += 2) v.oscuros += qGray(imagen.pixel(x, y)) < 64;
            // Every action left on the toolbar, tried: none may open a print or page setup dialog.
            for (QAction* a : dialogo->findChild<QToolBar*>()->actions()) {
                if (a->isSeparator() || !a->isEnabled() || !a->isVisible()) continue;
                if (a->objectName() == "landscapeAction" || a->objectName() == "portraitAction")
                    v.orientaciones << a->objectName();
                ++v.acciones;
                a->trigger();
                QApplication::processEvents();
            }
            dialogo->reject();
        }
    });
    buscador.start(50);
    tpx::MuestroVistaPrevia(nullptr, plantilla, ArmoDatos(Casos()[0], tmp.Ruta()));
    ASSERT_TRUE(v.vista);
    EXPECT_GE(v.tamanio.width(), v.pantalla.width() * 8 / 10) << v.tamanio.width() << " de " << v.pantalla.width();
    EXPECT_GE(v.tamanio.height(), v.pantalla.height() * 8 / 10) << v.tamanio.height() << " de " << v.pantalla.height();
    EXPECT_EQ(v.zoom, QPrintPreviewWidget::FitInView);
    EXPECT_TRUE(v.orientaciones.isEmpty()) << v.orientaciones.join(", ").toStdString();
    EXPECT_EQ(v.paginas, 1);
    EXPECT_GT(v.oscuros, 1000) << "la vista previa no muestra el cupón dibujado";
    EXPECT_GT(v.acciones, 5);  // zoom, pages and view modes stay
    EXPECT_TRUE(v.dialogos.isEmpty()) << v.dialogos.join(", ").toStdString();
}

// The preview window draws the same page, and closes with the fault when the data are bad.
TEST(VistaPrevia, MuestraUnaPaginaYCierraConLaFalla) {
    prueba::CarpetaTemporal tmp;
    const auto plantilla = PlantillaCupon();
    int paginas = -1;
    QTimer buscador;
    QObject::connect(&buscador, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialogo = qobject_cast<QPrintPreviewDialog*>(w); dialogo && dialogo->isVisible()) {
                if (auto* vista = dialogo->findChild<QPrintPreviewWidget*>()) paginas = vista->pageCount();
                dialogo->reject();
            }
    });
    buscador.start(50);
    tpx::MuestroVistaPrevia(nullptr, plantilla, ArmoDatos(Casos()[0], tmp.Ruta()));
    EXPECT_EQ(paginas, 1);

    auto mala = ArmoDatos(Casos()[0], tmp.Ruta());
    mala.Ranuras[25] = "Ley= 4798";
    EXPECT_THROW(tpx::MuestroVistaPrevia(nullptr, plantilla, mala), tpx::ErrorTpx);
}

// The booklet's preview: PorHoja() coupons to a sheet, as the PDF, each sheet drawn when it is
// shown; PageDown, PageUp, Ctrl+Home and Ctrl+End move by sheets as soon as it opens (the view
// has the focus: the keys once did nothing until Tab was pressed).
TEST(VistaPrevia, CuadernilloHojaPorHojaConTeclas) {
    prueba::CarpetaTemporal tmp;
    const tpx::PlantillaInforme plantilla(prueba::Fuentes() / "plantillas" / "SI404Tpx-talon.json");
    std::vector<tpx::DatosInforme> cupones;
    for (int n = 0; n < 7; ++n) cupones.push_back(ArmoDatos(Casos()[n % 3], tmp.Ruta()));
    QList<int> hojas;
    QString titulo, foco;
    int oscuros = 0;
    bool vista = false;
    QTimer buscador;
    QObject::connect(&buscador, &QTimer::timeout, [&] {
        auto* dialogo = qobject_cast<tpx::VistaHojas*>(QApplication::activeModalWidget());
        if (!dialogo || vista) return;
        vista = true;
        buscador.stop();
        dialogo->activateWindow();  // as a window manager would
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialogo));
        titulo = dialogo->windowTitle();
        foco = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
        hojas << dialogo->Hojas() << dialogo->HojaActual();
        const std::pair<Qt::Key, Qt::KeyboardModifiers> teclas[] = {
            {Qt::Key_PageDown, Qt::NoModifier}, {Qt::Key_End, Qt::ControlModifier},
            {Qt::Key_PageDown, Qt::NoModifier}, {Qt::Key_PageUp, Qt::NoModifier},
            {Qt::Key_Home, Qt::ControlModifier}, {Qt::Key_PageUp, Qt::NoModifier}};
        for (auto [tecla, mods] : teclas) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialogo, tecla, mods);
            hojas << dialogo->HojaActual();
        }
        dialogo->repaint();
        const QImage& imagen = dialogo->Imagen();
        for (int y = 0; y < imagen.height(); y += 2)
            for (int x = 0; x < imagen.width(); x += 2) oscuros += qGray(imagen.pixel(x, y)) < 64;
        dialogo->reject();
    });
    buscador.start(20);
    tpx::MuestroVistaPrevia(nullptr, plantilla, cupones);
    EXPECT_EQ(titulo.toStdString(), "Vista previa de los cupones");
    EXPECT_EQ(foco, QString("LienzoHoja"));
    EXPECT_EQ(hojas, (QList<int>{3, 1, 2, 3, 3, 2, 1, 1}));
    EXPECT_GT(oscuros, 1000) << "la vista previa no muestra la hoja dibujada";
}

}  // namespace
