/*
 * General helpers for the windows: twips to pixels, keyboard handling, Spanish texts, the pointer
 * and message boxes. Lugar rests on TwipsAPixeles, and MuestroMensaje holds a PunteroNormal while
 * its box is open. The language set-up needs the application object before it can install a
 * translation.
 */
#include "forms/Vantor.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QLineEdit>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>
#include <QTranslator>

#include <algorithm>

namespace tpx {

void SeleccionoTexto(QWidget* control) {
    if (auto* caja = qobject_cast<QLineEdit*>(control)) caja->setSelection(0, caja->maxLength());
}

// Adding 0.5 before the cut rounds to the nearest pixel: 2520 twips at 96 dots per inch give 168.
// Without a screen, 96 is assumed.
int TwipsAPixeles(int twips) {
    double ppp = 96.0;
    if (const QScreen* pantalla = QGuiApplication::primaryScreen()) ppp = pantalla->logicalDotsPerInch();
    return static_cast<int>(twips * ppp / 1440.0 + 0.5);
}

bool PulsoConEnter(QObject* objeto, QEvent* evento) {
    if (evento->type() != QEvent::KeyPress) return false;
    auto* tecla = static_cast<QKeyEvent*>(evento);
    if (tecla->key() != Qt::Key_Return && tecla->key() != Qt::Key_Enter) return false;
    // The keypad's Enter carries KeypadModifier, so that one is masked out. Auto-repeat is
    // refused, or a key held down would press the button again and again.
    if ((tecla->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || tecla->isAutoRepeat()) return false;
    auto* boton = qobject_cast<QPushButton*>(objeto);
    if (!boton || boton->window()->focusWidget() != boton || !boton->isEnabled()) return false;
    boton->click();
    return true;
}

// Letters are compared in upper case, so `usadas` must hold capitals: "Cerrar" with "C" taken
// becomes "C&errar" and leaves "CE".
QString ConAtajo(const QString& texto, QString& usadas, int desde) {
    for (int i = std::max(0, desde); i < texto.size(); ++i) {
        const QChar c = texto.at(i).toUpper();
        if (!c.isLetterOrNumber() || usadas.contains(c)) continue;
        usadas += c;
        return texto.left(i) + QLatin1Char('&') + texto.mid(i);
    }
    return texto;
}

QString CarpetaDocumentos() {
    const QString carpeta = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return carpeta.isEmpty() || !QDir(carpeta).exists() ? QDir::homePath() : carpeta;
}

void IdiomaDelPrograma() {
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Argentina));
    if (!QCoreApplication::instance()) return;
    // Once: the translation may already be in (the start-up loads it for every command).
    if (QCoreApplication::translate("QFileDialog", "Save As") != QLatin1String("Save As")) return;
    auto* traductor = new QTranslator(QCoreApplication::instance());
    // Once installed, the translator lives as long as the application, its parent; one that failed
    // to load is deleted at once.
    if (traductor->load(QStringLiteral("qtbase_es"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(traductor);
    else
        delete traductor;
}

QString TituloPrograma() { return QStringLiteral("TPX Cupones"); }

// Qt stacks override cursors: the arrow is pushed only over an existing one, and activo_ makes the
// destructor pop just what was pushed.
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

// Position and size round separately, so boxes that touch in twips may differ by a pixel.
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
