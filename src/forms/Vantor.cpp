#include "forms/Vantor.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QLineEdit>
#include <QScreen>

namespace tpx {

void SeleccionoTexto(QWidget* control) {
    if (auto* caja = qobject_cast<QLineEdit*>(control)) caja->setSelection(0, caja->maxLength());
}

int TwipsAPixeles(int twips) {
    double ppp = 96.0;
    if (const QScreen* pantalla = QGuiApplication::primaryScreen()) ppp = pantalla->logicalDotsPerInch();
    return static_cast<int>(twips * ppp / 1440.0 + 0.5);
}

bool PulsoConEnter(QObject* objeto, QEvent* evento) {
    if (evento->type() != QEvent::KeyPress) return false;
    auto* tecla = static_cast<QKeyEvent*>(evento);
    if (tecla->key() != Qt::Key_Return && tecla->key() != Qt::Key_Enter) return false;
    if ((tecla->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || tecla->isAutoRepeat()) return false;
    auto* boton = qobject_cast<QPushButton*>(objeto);
    if (!boton || boton->window()->focusWidget() != boton || !boton->isEnabled()) return false;
    boton->click();
    return true;
}

QString TituloPrograma() { return QStringLiteral("TPX Cupones"); }

PunteroNormal::PunteroNormal() : activo_(QGuiApplication::overrideCursor() != nullptr) {
    if (activo_) QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
}

PunteroNormal::~PunteroNormal() {
    if (activo_) QGuiApplication::restoreOverrideCursor();
}

void MuestroMensaje(QWidget* padre, const QString& texto, QMessageBox::Icon icono, const QString& titulo) {
    PunteroNormal puntero;
    QMessageBox caja(icono, titulo, texto, QMessageBox::Ok, padre);
    caja.exec();
}

QRect Lugar(int x, int y, int ancho, int alto) {
    return QRect(TwipsAPixeles(x), TwipsAPixeles(y), TwipsAPixeles(ancho), TwipsAPixeles(alto));
}

QFont Letra(const QFont& base, double puntos, bool negrita) {
    QFont f = base;
    f.setPointSizeF(puntos);
    f.setBold(negrita);
    return f;
}

}  // namespace tpx
