#include "forms/CajaMascara.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QValidator>

#include <algorithm>

#include "forms/Vantor.h"

namespace tpx {

namespace {

bool EsCifra(QChar c) { return c >= u'0' && c <= u'9'; }

// The mask's digit places also take other numerals ("²", Arabic-Indic digits): only 0 to 9
// may stay, whatever way the text came in. The edits of the box itself never bring others.
class SoloDigitos : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& texto, int& posicion) const override {
        for (qsizetype i = texto.size() - 1; i >= 0; --i) {
            const QChar c = texto[i];
            if (EsCifra(c) || c == u'_' || c == u' ') continue;
            texto.remove(i, 1);
            if (i < posicion) --posicion;
        }
        return Acceptable;
    }
};

QString SoloCifras(const QString& s) {
    QString cifras;
    for (QChar c : s)
        if (EsCifra(c)) cifras += c;
    return cifras;
}

}  // namespace

CajaMascara::CajaMascara(int digitos, QWidget* padre) : QLineEdit(padre), digitos_(digitos) {
    // "0": a digit allowed but not required, so a number shorter than the mask is accepted.
    setInputMask(QString(digitos, QLatin1Char('0')) + QStringLiteral(";_"));
    setMaxLength(digitos);
    setValidator(new SoloDigitos(this));
    // A drop would go into the mask's places as they come, cut to the length of the box.
    setAcceptDrops(false);
    connect(this, &QLineEdit::cursorPositionChanged, this, &CajaMascara::AcotoCursor);
    connect(this, &QLineEdit::selectionChanged, this, &CajaMascara::AcotoCursor);
    Vacio();
}

QString CajaMascara::Texto() const { return SoloCifras(text()); }

std::int64_t CajaMascara::Valor() const { return Texto().toLongLong(); }

void CajaMascara::Vacio() { clear(); }

bool CajaMascara::Inserto(const QString& entrada) {
    const QString actual = Texto();
    int desde = hasSelectedText() ? selectionStart() : cursorPosition();
    int hasta = hasSelectedText() ? selectionEnd() : desde;
    desde = std::min<int>(desde, actual.size());
    hasta = std::min<int>(hasta, actual.size());
    const QString nuevas = SoloCifras(entrada);
    const QString resultado = actual.left(desde) + nuevas + actual.mid(hasta);
    if (nuevas.isEmpty() || resultado.size() > digitos_) {
        Rehuso();
        return false;
    }
    Reemplazo(resultado, desde + static_cast<int>(nuevas.size()));
    return true;
}

bool CajaMascara::Pego() {
    if (isReadOnly()) return false;
    return Inserto(QGuiApplication::clipboard()->text());
}

void CajaMascara::Rehuso() {
    QApplication::beep();
    emit inputRejected();
}

void CajaMascara::Quito(int desde, int hasta) {
    const QString actual = Texto();
    desde = std::clamp<int>(desde, 0, actual.size());
    hasta = std::clamp<int>(hasta, desde, actual.size());
    if (desde == hasta) return;
    Reemplazo(actual.left(desde) + actual.mid(hasta), desde);
}

void CajaMascara::Reemplazo(const QString& cifras, int cursor) {
    // Through the line edit's own insert, so that Ctrl+Z still undoes it.
    setSelection(0, digitos_);
    insert(cifras);
    setCursorPosition(cursor);
}

void CajaMascara::AcotoCursor() {
    const int fin = static_cast<int>(Texto().size());
    if (!hasSelectedText() && cursorPosition() > fin) setCursorPosition(fin);
}

void CajaMascara::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    focoPorMouse_ = e->reason() == Qt::MouseFocusReason;
    SeleccionoTexto(this);
    emit entroFoco();
}

void CajaMascara::focusOutEvent(QFocusEvent* e) {
    focoPorMouse_ = false;
    QLineEdit::focusOutEvent(e);
}

void CajaMascara::mousePressEvent(QMouseEvent* e) {
    if (focoPorMouse_ && e->button() == Qt::LeftButton) {
        e->accept();  // keep the selection made on entering
        return;
    }
    focoPorMouse_ = false;
    if (e->button() == Qt::MiddleButton) {  // the X11 selection paste, taken on release
        e->accept();
        return;
    }
    QLineEdit::mousePressEvent(e);
}

void CajaMascara::mouseReleaseEvent(QMouseEvent* e) {
    if (focoPorMouse_) {
        focoPorMouse_ = false;
        e->accept();
        return;
    }
    if (e->button() == Qt::MiddleButton) {
        QClipboard* portapapeles = QGuiApplication::clipboard();
        if (!isReadOnly() && portapapeles->supportsSelection()) {
            deselect();
            setCursorPosition(cursorPositionAt(e->position().toPoint()));
            Inserto(portapapeles->text(QClipboard::Selection));
        }
        e->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

void CajaMascara::keyPressEvent(QKeyEvent* e) {
    if (isReadOnly()) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    const int cursor = cursorPosition();
    const int fin = static_cast<int>(Texto().size());
    const bool seleccion = hasSelectedText();
    auto quitoSeleccion = [&] { Quito(selectionStart(), selectionEnd()); };
    if (e->matches(QKeySequence::Paste)) {
        Pego();
    } else if (e->matches(QKeySequence::Cut)) {
        if (seleccion) {
            copy();
            quitoSeleccion();
        }
    } else if (e->matches(QKeySequence::DeleteStartOfWord)) {
        seleccion ? quitoSeleccion() : Quito(0, cursor);
    } else if (e->matches(QKeySequence::DeleteEndOfWord) || e->matches(QKeySequence::DeleteEndOfLine)) {
        seleccion ? quitoSeleccion() : Quito(cursor, fin);
    } else if (e->matches(QKeySequence::DeleteCompleteLine)) {
        Quito(0, fin);
    } else if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        seleccion ? quitoSeleccion() : Quito(cursor - 1, cursor);
    } else if (e->matches(QKeySequence::Delete)) {
        seleccion ? quitoSeleccion() : Quito(cursor, cursor + 1);
    } else if (!e->text().isEmpty() && e->text().at(0).isPrint() &&
               !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        Inserto(e->text());
    } else {
        QLineEdit::keyPressEvent(e);
        return;
    }
    e->accept();
}

void CajaMascara::inputMethodEvent(QInputMethodEvent* e) {
    if (isReadOnly() || e->commitString().isEmpty() || !e->preeditString().isEmpty() || e->replacementLength() != 0) {
        QLineEdit::inputMethodEvent(e);
        return;
    }
    Inserto(e->commitString());
    e->accept();
}

void CajaMascara::contextMenuEvent(QContextMenuEvent* e) {
    // The line edit's own menu would paste, cut and delete into the mask's places as they fall.
    QMenu menu(this);
    auto accion = [&](const char* nombre, const QString& texto, QKeySequence::StandardKey atajo, bool activa,
                      auto&& hacer) {
        QAction* a = menu.addAction(texto + QLatin1Char('\t') + QKeySequence(atajo).toString(QKeySequence::NativeText));
        a->setObjectName(QLatin1String(nombre));
        a->setEnabled(activa);
        connect(a, &QAction::triggered, this, hacer);
    };
    const bool escribe = !isReadOnly();
    const bool seleccion = hasSelectedText();
    accion("edit-undo", QStringLiteral("&Deshacer"), QKeySequence::Undo, escribe && isUndoAvailable(), [this] { undo(); });
    accion("edit-redo", QStringLiteral("&Rehacer"), QKeySequence::Redo, escribe && isRedoAvailable(), [this] { redo(); });
    menu.addSeparator();
    accion("edit-cut", QStringLiteral("Cor&tar"), QKeySequence::Cut, escribe && seleccion, [this] {
        copy();
        Quito(selectionStart(), selectionEnd());
    });
    accion("edit-copy", QStringLiteral("&Copiar"), QKeySequence::Copy, seleccion, [this] { copy(); });
    accion("edit-paste", QStringLiteral("&Pegar"), QKeySequence::Paste,
           escribe && !QGuiApplication::clipboard()->text().isEmpty(), [this] { Pego(); });
    accion("edit-delete", QStringLiteral("&Eliminar"), QKeySequence::Delete, escribe && seleccion,
           [this] { Quito(selectionStart(), selectionEnd()); });
    menu.addSeparator();
    accion("select-all", QStringLiteral("Seleccionar &todo"), QKeySequence::SelectAll, !text().isEmpty(),
           [this] { selectAll(); });
    menu.exec(e->globalPos());
}

}  // namespace tpx
