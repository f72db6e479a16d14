// The preview window: the coupons drawn with the report's drawer on a PDF device, as the file is.
#include "forms/VistaPrevia.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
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
            const std::vector<std::size_t> inicios = InicioHojas(cupones, plantilla.PorHoja());
            for (std::size_t h = 0; h < inicios.size(); ++h) {
                if (h > 0) destino->newPage();
                const std::size_t hasta = h + 1 < inicios.size() ? inicios[h + 1] : cupones.size();
                DibujoHoja(pintor, plantilla, cupones.subspan(inicios[h], hasta - inicios[h]));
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
    if (cupones.empty()) throw ErrorTpx("No hay ningún cupón para la vista previa.");
    VistaHojas vista(padre, plantilla, cupones);
    {
        PunteroNormal puntero;  // the preview is worked with the mouse while the run waits
        vista.exec();
    }
    if (!vista.Falla().empty()) throw ErrorTpx(vista.Falla());
}

VistaHojas::VistaHojas(QWidget* padre, const PlantillaInforme& plantilla, std::span<const DatosInforme> cupones)
    : QDialog(padre), plantilla_(plantilla), cupones_(cupones) {
    setObjectName(QStringLiteral("VistaHojas"));
    setWindowTitle(QStringLiteral("Vista previa de los cupones"));
    inicios_ = InicioHojas(cupones, plantilla.PorHoja());
    hojas_ = static_cast<int>(inicios_.size());

    auto boton = [&](const char* nombre, QStyle::StandardPixmap icono, const QString& ayuda, auto&& hacer) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(nombre));
        b->setIcon(style()->standardIcon(icono));
        b->setToolTip(ayuda);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, hacer);
        return b;
    };
    auto* barra = new QHBoxLayout;
    barra->addWidget(boton("PrimeraHoja", QStyle::SP_MediaSkipBackward, QStringLiteral("Primera hoja (Ctrl+Inicio)"),
                           [this] { MuestroHoja(1); }));
    barra->addWidget(boton("HojaAnterior", QStyle::SP_MediaSeekBackward, QStringLiteral("Hoja anterior (RePág)"),
                           [this] { MuestroHoja(hoja_ - 1); }));
    lblHoja_ = new QLabel(this);
    lblHoja_->setObjectName(QStringLiteral("LblHoja"));
    lblHoja_->setAlignment(Qt::AlignCenter);
    lblHoja_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Hoja 8888 de 8888")) + 16);
    barra->addWidget(lblHoja_);
    barra->addWidget(boton("HojaSiguiente", QStyle::SP_MediaSeekForward, QStringLiteral("Hoja siguiente (AvPág)"),
                           [this] { MuestroHoja(hoja_ + 1); }));
    barra->addWidget(boton("UltimaHoja", QStyle::SP_MediaSkipForward, QStringLiteral("Última hoja (Ctrl+Fin)"),
                           [this] { MuestroHoja(hojas_); }));
    barra->addStretch();
    auto* cerrar = new QPushButton(QStringLiteral("&Cerrar"), this);
    cerrar->setObjectName(QStringLiteral("CmdCerrar"));
    cerrar->setAutoDefault(false);
    cerrar->setFocusPolicy(Qt::NoFocus);
    connect(cerrar, &QPushButton::clicked, this, &QDialog::reject);
    barra->addWidget(cerrar);

    lienzo_ = new QWidget(this);
    lienzo_->setObjectName(QStringLiteral("LienzoHoja"));
    lienzo_->setFocusPolicy(Qt::StrongFocus);
    lienzo_->setAutoFillBackground(true);
    QPalette fondo = lienzo_->palette();
    fondo.setColor(QPalette::Window, QColor(160, 160, 164));
    lienzo_->setPalette(fondo);
    lienzo_->installEventFilter(this);
    auto* columna = new QVBoxLayout(this);
    columna->addLayout(barra);
    columna->addWidget(lienzo_, 1);

    auto tecla = [&](QKeySequence secuencia, auto&& hacer) {
        auto* atajo = new QShortcut(secuencia, this);
        atajo->setContext(Qt::WindowShortcut);
        connect(atajo, &QShortcut::activated, this, hacer);
    };
    tecla(QKeySequence(Qt::Key_PageDown), [this] { MuestroHoja(hoja_ + 1); });
    tecla(QKeySequence(Qt::Key_PageUp), [this] { MuestroHoja(hoja_ - 1); });
    tecla(QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { MuestroHoja(1); });
    tecla(QKeySequence(Qt::CTRL | Qt::Key_End), [this] { MuestroHoja(hojas_); });

    QScreen* pantalla = padre && padre->screen() ? padre->screen() : QGuiApplication::primaryScreen();
    if (pantalla) {
        const QRect libre = pantalla->availableGeometry();
        const QSize tamanio(libre.width() * 9 / 10, libre.height() * 9 / 10);
        resize(tamanio);
        move(libre.center() - QPoint(tamanio.width() / 2, tamanio.height() / 2));
    }
    lienzo_->setFocus();
    MuestroHoja(1);
}

void VistaHojas::MuestroHoja(int hoja) {
    hoja_ = std::clamp(hoja, 1, std::max(1, hojas_));
    lblHoja_->setText(QStringLiteral("Hoja %1 de %2").arg(hoja_).arg(hojas_));
    lienzo_->update();
}

void VistaHojas::Dibujo() {
    // The sheet fits its place whole: its scale is the dots per inch of the picture.
    const QSize lugar = lienzo_->size() * lienzo_->devicePixelRatioF();
    const double anchoMm = plantilla_.AnchoMm(), altoMm = plantilla_.AltoHojaMm();
    const double escala = std::min((lugar.width() - 20) / anchoMm, (lugar.height() - 20) / altoMm);  // dots per mm
    if (escala <= 0) return;
    const QSize tamanio(static_cast<int>(anchoMm * escala), static_cast<int>(altoMm * escala));
    if (hojaDibujada_ == hoja_ && imagen_.size() == tamanio) return;
    // The drawer works at the printer's resolution (bars and symbol snap to its dots); the
    // painter scales that down to the screen's picture.
    QImage imagen(tamanio, QImage::Format_RGB32);
    const double puntosPorMm = PuntosImpresion / 25.4;
    imagen.setDotsPerMeterX(static_cast<int>(puntosPorMm * 1000 + 0.5));
    imagen.setDotsPerMeterY(static_cast<int>(puntosPorMm * 1000 + 0.5));
    imagen.fill(Qt::white);
    const std::size_t h = static_cast<std::size_t>(hoja_ - 1);
    const std::size_t desde = h < inicios_.size() ? inicios_[h] : cupones_.size();
    const std::size_t hasta = h + 1 < inicios_.size() ? inicios_[h + 1] : cupones_.size();
    try {
        QPainter pintor(&imagen);
        pintor.setRenderHint(QPainter::Antialiasing);
        pintor.setRenderHint(QPainter::SmoothPixmapTransform);
        pintor.scale(escala / puntosPorMm, escala / puntosPorMm);
        DibujoHoja(pintor, plantilla_, cupones_.subspan(desde, hasta - desde));
    } catch (const std::exception& e) {
        // An exception must not cross Qt's event loop: keep the message and close.
        if (falla_.empty()) falla_ = e.what();
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    imagen.setDevicePixelRatio(lienzo_->devicePixelRatioF());
    imagen_ = std::move(imagen);
    hojaDibujada_ = hoja_;
}

bool VistaHojas::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == lienzo_ && evento->type() == QEvent::Paint) {
        Dibujo();
        QPainter pintor(lienzo_);
        if (!imagen_.isNull() && hojaDibujada_ == hoja_) {
            const QSizeF tamanio = imagen_.deviceIndependentSize();
            const QPointF origen((lienzo_->width() - tamanio.width()) / 2, (lienzo_->height() - tamanio.height()) / 2);
            pintor.fillRect(QRectF(origen + QPointF(3, 3), tamanio), QColor(90, 90, 90));
            pintor.drawImage(origen, imagen_);
        }
        return true;
    }
    return QDialog::eventFilter(objeto, evento);
}

}  // namespace tpx
