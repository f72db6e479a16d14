/*
 * Builds the main window: a plain background with a picture drawn by code, and three menus. The
 * law and booklet menus are generated from the list `PerfilLey::Leyes()`, so a profile added there
 * gets an item in both. An item's action calls a private method that creates the matching window
 * as a local variable, runs it modally and destroys it on return. The windows opened here work on
 * the one `entorno_` reference, so it must outlive this window.
 */
#include "forms/FrmInicio.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "forms/FrmHistorial.h"
#include "forms/FrmIndLey.h"
#include "forms/FrmTalonario.h"
#include "forms/Vantor.h"
#include "ley/PerfilLey.h"

namespace tpx {

namespace {

const QColor ColorFondo(192, 192, 255);

// The window's inside: the background colour with the picture in the middle.
class Fondo : public QWidget {
public:
    explicit Fondo(QWidget* padre) : QWidget(padre), emblema_(FrmInicio::Emblema()) {
        setObjectName(QStringLiteral("Fondo"));
        // A child widget paints no background of its own by default; without this the palette
        // colour set below would not be filled in.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, ColorFondo);
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter pintor(this);
        pintor.drawPixmap((width() - emblema_.width()) / 2, (height() - emblema_.height()) / 2, emblema_);
    }

private:
    QPixmap emblema_;
};

}  // namespace

QPixmap FrmInicio::Emblema() {
    QPixmap imagen(86, 74);
    imagen.fill(Qt::transparent);
    QPainter p(&imagen);
    p.setRenderHint(QPainter::Antialiasing);
    // A coupon: a sheet with a torn edge, a few lines of text and a barcode.
    QPainterPath hoja;
    hoja.moveTo(6, 6);
    hoja.lineTo(80, 6);
    hoja.lineTo(80, 68);
    // The torn edge runs from right to left, its points alternating between two heights: x = 80
    // gives (77, 64) because 80 % 12 is 8, x = 74 gives (71, 68), and so on down to x = 8.
    for (int x = 80; x > 6; x -= 6) hoja.lineTo(x - 3, x % 12 == 8 ? 64 : 68);
    hoja.lineTo(6, 68);
    hoja.closeSubpath();
    p.setPen(QPen(QColor(0, 0, 128), 1.5));
    p.setBrush(QColor(255, 255, 240));
    p.drawPath(hoja);
    p.setPen(QPen(QColor(0, 0, 192), 2));
    for (int y : {16, 24, 32}) p.drawLine(14, y, y == 32 ? 48 : 72, y);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const int barras[] = {2, 1, 1, 3, 2, 1, 1, 2, 3, 1, 2, 1, 1, 3, 1, 2, 2, 1, 3, 1};
    int x = 14;
    // Even entries are bars and odd ones are gaps, and both advance by their width plus one. The
    // first bar covers 14 to 16, the gap after it takes x from 17 to 19, and the next bar starts
    // there. These 20 widths end at x = 68, inside the limit of 72.
    for (int i = 0; i < 20 && x < 72; ++i) {
        if (i % 2 == 0) p.drawRect(QRectF(x, 40, barras[i], 16));
        x += barras[i] + 1;
    }
    return imagen;
}

FrmInicio::FrmInicio(EntornoPrograma& entorno, QWidget* padre) : QMainWindow(padre), entorno_(entorno) {
    setObjectName(QStringLiteral("FrmInicio"));
    setWindowTitle(QStringLiteral("Impresión Formularios 3006"));
    QPalette p = palette();
    p.setColor(QPalette::Window, ColorFondo);
    setPalette(p);
    setCentralWidget(new Fondo(this));

    QMenu* mnuImp = menuBar()->addMenu(QStringLiteral("&Impresiones"));
    mnuImp->setObjectName(QStringLiteral("mnuImp"));
    // Each law's item gets a digit of its number as its Alt letter ("Salir" keeps the S).
    auto atajo = [](const PerfilLey& perfil, QString& usadas) {
        const QString texto = QString::fromStdString(perfil.TextoMenu());
        return ConAtajo(texto, usadas, static_cast<int>(texto.indexOf(QString::number(perfil.NumeroLey))));
    };
    // "Salir" is added after the loop, so its letter is reserved before the laws choose theirs.
    QString usadas = QStringLiteral("S");
    for (const PerfilLey* perfil : PerfilLey::Leyes()) {
        QAction* item = mnuImp->addAction(atajo(*perfil, usadas));
        item->setObjectName(QStringLiteral("mnu%1").arg(perfil->NumeroLey));
        // The profile is captured as a pointer and used at each click, so the profiles must live
        // as long as the menu.
        connect(item, &QAction::triggered, this, [this, perfil] { AbroLey(*perfil); });
    }
    mnuSalir_ = mnuImp->addAction(QStringLiteral("&Salir"));
    mnuSalir_->setObjectName(QStringLiteral("mnuSalir"));

    // Ends the program at once, without asking.
    connect(mnuSalir_, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);

    QMenu* mnuTal = menuBar()->addMenu(QStringLiteral("&Talonarios"));
    mnuTal->setObjectName(QStringLiteral("mnuTalonarios"));
    // Alt letters need to differ only within one menu, and this one has no "Salir", so the count
    // starts afresh.
    usadas.clear();
    for (const PerfilLey* perfil : PerfilLey::Leyes()) {
        QAction* item = mnuTal->addAction(atajo(*perfil, usadas));
        item->setObjectName(QStringLiteral("mnuTalonario%1").arg(perfil->NumeroLey));
        connect(item, &QAction::triggered, this, [this, perfil] { AbroTalonario(*perfil); });
    }

    QMenu* mnuHis = menuBar()->addMenu(QStringLiteral("&Historial"));
    mnuHis->setObjectName(QStringLiteral("mnuHistorial"));
    QAction* mnuCupones = mnuHis->addAction(QStringLiteral("Historial de &cupones"));
    mnuCupones->setObjectName(QStringLiteral("mnuHistorialCupones"));
    connect(mnuCupones, &QAction::triggered, this, [this] {
        FrmHistorial ventana(entorno_, this);
        ventana.exec();
    });

    // Inside size 6735 x 4335 twips below the menu bar, centred on the screen.
    resize(TwipsAPixeles(6735), TwipsAPixeles(4335) + menuBar()->sizeHint().height());
    // With no primary screen the window stays where the system places it. The available area
    // leaves out the taskbar.
    if (const QScreen* pantalla = QGuiApplication::primaryScreen()) {
        QRect marco = geometry();
        marco.moveCenter(pantalla->availableGeometry().center());
        move(marco.topLeft());
    }
}

void FrmInicio::AbroLey(const PerfilLey& perfil) {
    // Created afresh at every opening, so its load step runs every time; discarded when closed.
    FrmIndLey ventana(perfil, entorno_, this);
    ventana.exec();
}

void FrmInicio::AbroTalonario(const PerfilLey& perfil) {
    FrmTalonario ventana(perfil, entorno_, this);
    ventana.exec();
}

}  // namespace tpx
