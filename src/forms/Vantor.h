#pragma once
// The common module `Vantor`: general procedures of the windows.
#include <QFont>
#include <QMessageBox>
#include <QRect>
#include <QString>

class QEvent;
class QObject;
class QWidget;

namespace tpx {

// Selects the whole content of an input control (start 0, length its maximum length), so that
// typing replaces it. Works on any line edit, the masked number boxes included.
void SeleccionoTexto(QWidget* control);

// Places and sizes are given in twips (1440 to the inch): pixels at the screen's logical dots per inch.
int TwipsAPixeles(int twips);

// A control's place and size given in twips.
QRect Lugar(int x, int y, int ancho, int alto);

// `base` at that size in points, bold or not.
QFont Letra(const QFont& base, double puntos, bool negrita);

// Enter (either key, no modifier) on a push button that has the focus presses it: the windows
// keep their buttons from taking Enter as the default button, so that Enter moves between the
// number boxes, and the focused button still answers it. True when it pressed the button.
bool PulsoConEnter(QObject* objeto, QEvent* evento);

// `texto` with an Alt letter: its first letter or digit after `desde` not in `usadas` (which
// takes it); as it was when every one is taken.
QString ConAtajo(const QString& texto, QString& usadas, int desde = 0);

// The user's documents folder (the home folder when there is none): where the file dialogs open.
QString CarpetaDocumentos();

// The program speaks Spanish whatever the machine's locale: Qt's own texts (the file dialogs'
// columns and buttons) from Qt's Spanish translation, dates and numbers in Argentine Spanish.
void IdiomaDelPrograma();

// The program's title, shown on the message boxes that have no title of their own.
QString TituloPrograma();

// While it lives, a modal window opened during a run that shows the hourglass takes the normal
// pointer: the hourglass belongs to the window that waits, not to a box the operator must answer.
class PunteroNormal {
public:
    PunteroNormal();
    ~PunteroNormal();
    PunteroNormal(const PunteroNormal&) = delete;
    PunteroNormal& operator=(const PunteroNormal&) = delete;

private:
    bool activo_;
};

// A modal message box with the OK button only.
void MuestroMensaje(QWidget* padre, const QString& texto, QMessageBox::Icon icono, const QString& titulo);

}  // namespace tpx
