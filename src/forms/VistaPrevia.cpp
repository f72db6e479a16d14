// The preview window: the coupons drawn with the report's drawer on a PDF device, as the file is.
#include "forms/VistaPrevia.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <span>

#include "common/Error.h"
#include "forms/Vantor.h"
#include "report/DibujoCupon.h"

namespace tpx {

namespace {

// The preview's own print and page setup lead around the request window's print road (two
// copies, labels, lock): they are taken off the toolbar and switched off.
void QuitoImpresionDeLaVista(QPrintPreviewDialog& dialogo) {
    auto* barra = dialogo.findChild<QToolBar*>();
    if (!barra) return;
    // They are the last group of the toolbar, the only group of two plain (not checkable)
    // actions after its last separator.
    const QList<QAction*> acciones = barra->actions();
    qsizetype separador = -1;
    for (qsizetype i = 0; i < acciones.size(); ++i)
        if (acciones[i]->isSeparator()) separador = i;
    for (qsizetype i = separador + 1; i < acciones.size(); ++i) {
        QAction* a = acciones[i];
        if (a->isCheckable() || !a->actionGroup()) continue;
        barra->removeAction(a);
        a->setEnabled(false);
        a->setVisible(false);
    }
    if (separador >= 0) barra->removeAction(acciones[separador]);
}

// The page is laid out by the template; turned to landscape it would cut the coupon at its codes.
void QuitoOrientacion(QPrintPreviewDialog& dialogo) {
    for (const char* nombre : {"portraitAction", "landscapeAction"})
        if (auto* a = dialogo.findChild<QAction*>(QLatin1String(nombre))) {
            if (auto* barra = dialogo.findChild<QToolBar*>()) barra->removeAction(a);
            a->setEnabled(false);
            a->setVisible(false);
        }
}

// PageDown, PageUp, Ctrl+Home and Ctrl+End move by pages from the moment the window opens,
// whichever of its controls has the focus; the view itself starts with the focus.
void TeclasDePagina(QPrintPreviewDialog& dialogo) {
    auto* vista = dialogo.findChild<QPrintPreviewWidget*>();
    if (!vista) return;
    auto tecla = [&](QKeySequence secuencia, auto&& pagina) {
        auto* atajo = new QShortcut(secuencia, &dialogo);
        atajo->setContext(Qt::WindowShortcut);
        QObject::connect(atajo, &QShortcut::activated, vista, [vista, pagina] {
            vista->setCurrentPage(std::clamp(pagina(vista), 1, std::max(1, vista->pageCount())));
        });
    };
    tecla(QKeySequence(Qt::Key_PageDown), [](QPrintPreviewWidget* v) { return v->currentPage() + 1; });
    tecla(QKeySequence(Qt::Key_PageUp), [](QPrintPreviewWidget* v) { return v->currentPage() - 1; });
    tecla(QKeySequence(Qt::CTRL | Qt::Key_Home), [](QPrintPreviewWidget*) { return 1; });
    tecla(QKeySequence(Qt::CTRL | Qt::Key_End), [](QPrintPreviewWidget* v) { return v->pageCount(); });
    vista->setFocusPolicy(Qt::StrongFocus);
    QTimer::singleShot(0, vista, [vista] { vista->setFocus(Qt::OtherFocusReason); });
}

void MuestroHojas(QWidget* padre, const PlantillaInforme& plantilla, std::span<const DatosInforme> cupones,
                  const QString& titulo) {
    if (cupones.empty()) throw ErrorTpx("No hay ningún cupón para la vista previa.");
    // A PDF device: the preview asks nothing of the print system and draws as the PDF does.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(PuntosImpresion);
    printer.setDocName(cupones.size() == 1 ? "Cupón T.P.X." : "Cupones T.P.X.");
    printer.setFullPage(true);
    AjustoPagina(printer, plantilla);
    QPrintPreviewDialog dialogo(&printer, padre);
    dialogo.setWindowTitle(titulo);
    QuitoImpresionDeLaVista(dialogo);

    // Most of the screen, the whole page in view: the total, the amount in words and both codes
    // read at once, without scrolling.
    QScreen* pantalla = padre && padre->screen() ? padre->screen() : QGuiApplication::primaryScreen();
    if (pantalla) {
        const QRect libre = pantalla->availableGeometry();
        const QSize tamanio(libre.width() * 9 / 10, libre.height() * 9 / 10);
        dialogo.resize(tamanio);
        dialogo.move(libre.center() - QPoint(tamanio.width() / 2, tamanio.height() / 2));
    }
    if (auto* pagina = dialogo.findChild<QAction*>(QStringLiteral("fitPageAction"))) pagina->trigger();
    QuitoOrientacion(dialogo);
    TeclasDePagina(dialogo);

    std::string falla;
    // An exception must not cross Qt's event loop: keep the message, close, then throw.
    QObject::connect(&dialogo, &QPrintPreviewDialog::paintRequested, &dialogo, [&](QPrinter* destino) {
        QPainter pintor(destino);
        try {
            const std::size_t porHoja = static_cast<std::size_t>(plantilla.PorHoja());
            for (std::size_t desde = 0; desde < cupones.size(); desde += porHoja) {
                if (desde > 0) destino->newPage();
                DibujoHoja(pintor, plantilla, cupones.subspan(desde, std::min(porHoja, cupones.size() - desde)));
            }
        } catch (const std::exception& e) {
            if (falla.empty()) falla = e.what();
            QMetaObject::invokeMethod(&dialogo, &QDialog::reject, Qt::QueuedConnection);
        }
    });
    PunteroNormal puntero;  // the preview is worked with the mouse while the run waits
    dialogo.exec();
    if (!falla.empty()) throw ErrorTpx(falla);
}

}  // namespace

void MuestroVistaPrevia(QWidget* padre, const PlantillaInforme& plantilla, const DatosInforme& datos) {
    MuestroHojas(padre, plantilla, std::span<const DatosInforme>(&datos, 1), "Vista previa del cupón");
}

void MuestroVistaPrevia(QWidget* padre, const PlantillaInforme& plantilla, const std::vector<DatosInforme>& cupones) {
    MuestroHojas(padre, plantilla, cupones, "Vista previa de los cupones");
}

}  // namespace tpx
