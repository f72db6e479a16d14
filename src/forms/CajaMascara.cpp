/*
 * Holds a fixed-width box whose text is the typed digits followed by prompt characters.
 * Keystrokes, pastes and committed input-method text go through `Inserto`, erasures through
 * `Quito`, and both end in `Reemplazo`, which rewrites the whole text as one edit. Changes that
 * the line edit makes itself, such as undo, come back through `textChanged` to `Normalizo`, which
 * packs the digits again; `normalizando_` keeps the two from calling each other. As the digits
 * start at place 0, a cursor position up to their count is also an index into `Texto()`.
 */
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

// An explicit range, because `QChar::isDigit` also accepts the numerals of other scripts.
bool EsCifra(QChar c) { return c >= u'0' && c <= u'9'; }

constexpr QChar Prompt = u'_';

// What the line edit's own paths (undo, an input method's preedit) may leave: only 0 to 9 and
// the prompt character stay; `Normalizo` then packs them.
class SoloDigitos : public QValidator {
public:
    using QValidator::QValidator;
    // Repairs the text in place. It walks from the end, so a removal does not move the places
    // still to visit: "1a2_" with the cursor at 3 becomes "12_" with the cursor at 2.
    State validate(QString& texto, int& posicion) const override {
        for (qsizetype i = texto.size() - 1; i >= 0; --i) {
            const QChar c = texto[i];
            if (EsCifra(c) || c == Prompt) continue;
            texto.remove(i, 1);
            if (i < posicion) --posicion;
        }
        // The text is already repaired here, so the line edit has no reason to reject the change.
        return Acceptable;
    }
};

QString SoloCifras(const QString& s) {
    QString cifras;
    for (QChar c : s)
        if (EsCifra(c)) cifras += c;
    return cifras;
}

// The empty text needs its own test, since `all_of` is true for an empty range.
bool TodasCifras(const QString& s) { return !s.isEmpty() && std::all_of(s.begin(), s.end(), EsCifra); }

// The plain space, the no-break space and the narrow no-break space.
bool EsBlancoDeMiles(QChar c) { return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F); }

// The refused text as the status line quotes it: one line, not too long.
QString Cita(const QString& texto) {
    QString t = texto.simplified();
    // 23 characters and the ellipsis make 24, the longest text that is quoted uncut.
    if (t.size() > 24) t = t.left(23) + QChar(0x2026);
    return QStringLiteral("«") + t + QStringLiteral("»");
}

}  // namespace

// "1.234.567" has a first group of one digit, splits at the dot into "1", "234" and "567", and
// gives "1234567". "1.234 567" is refused: the split at the dot leaves "234 567", which is not a
// group of three.
QString CifrasDeNumero(const QString& texto) {
    const QString t = texto.trimmed();
    if (TodasCifras(t)) return t;
    qsizetype primero = 0;
    while (primero < t.size() && EsCifra(t[primero])) ++primero;
    // "1234.567" stops here, its first group being four digits long; an empty text stops here too,
    // before `t[primero]` is read.
    if (primero == 0 || primero > 3 || primero == t.size()) return {};
    const QChar separador = t[primero];
    if (separador != u'.' && !EsBlancoDeMiles(separador)) return {};
    const QStringList grupos = t.split(separador);
    // A separator at the end leaves an empty last group, so "100." is refused.
    for (qsizetype i = 1; i < grupos.size(); ++i)
        if (grupos[i].size() != 3 || !TodasCifras(grupos[i])) return {};
    return grupos.join(QString());
}

CajaMascara::CajaMascara(int digitos, QWidget* padre) : QLineEdit(padre), digitos_(digitos) {
    // The prompt characters are kept here rather than by an input mask: a masked line edit
    // draws its cursor as a block over the next place, which reads as overwrite.
    setMaxLength(digitos);
    setValidator(new SoloDigitos(this));
    // A drop would go into the box as it comes.
    setAcceptDrops(false);
    // Connected before `Vacio` sets the first text; that text is already packed, so `Normalizo`
    // leaves it alone.
    connect(this, &QLineEdit::textChanged, this, &CajaMascara::Normalizo);
    connect(this, &QLineEdit::cursorPositionChanged, this, &CajaMascara::AcotoCursor);
    connect(this, &QLineEdit::selectionChanged, this, &CajaMascara::AcotoCursor);
    Vacio();
}

QString CajaMascara::Texto() const { return SoloCifras(text()); }

// `toLongLong` also gives 0 on overflow; up to 18 digits always fit.
std::int64_t CajaMascara::Valor() const { return Texto().toLongLong(); }

// `setText` drops the undo history, so Ctrl+Z does not bring back a number emptied here, unlike
// one changed through `Reemplazo`.
void CajaMascara::Vacio() { setText(QString(digitos_, Prompt)); setCursorPosition(0); }

bool CajaMascara::Inserto(const QString& entrada) {
    const QString actual = Texto();
    int desde = hasSelectedText() ? selectionStart() : cursorPosition();
    int hasta = hasSelectedText() ? selectionEnd() : desde;
    // A selection may reach into the prompt characters: all of "12____" ends at 6, which becomes
    // 2, the count of digits.
    desde = std::min<int>(desde, actual.size());
    hasta = std::min<int>(hasta, actual.size());
    const QString nuevas = CifrasDeNumero(entrada);
    if (nuevas.isEmpty()) {
        Rehuso(Cita(entrada) + QStringLiteral(" no es un número: la casilla lleva sólo cifras de 0 a 9."));
        return false;
    }
    // The result is built and measured before the box is touched, so a refusal keeps the selection
    // as well. "9" typed at place 2 of "1234" gives "12934", with the cursor at 3.
    const QString resultado = actual.left(desde) + nuevas + actual.mid(hasta);
    if (resultado.size() > digitos_) {
        Rehuso(Cita(entrada) + QStringLiteral(" no entra: la casilla lleva a lo sumo %1 cifras.").arg(digitos_));
        return false;
    }
    Reemplazo(resultado, desde + static_cast<int>(nuevas.size()));
    return true;
}

bool CajaMascara::Pego() {
    // `Inserto` does not look at the read-only state, so its callers must.
    if (isReadOnly()) return false;
    return Inserto(QGuiApplication::clipboard()->text());
}

void CajaMascara::Rehuso(const QString& motivo) {
    QApplication::beep();
    // The line edit's own signal, emitted by hand because the refused text never reached the base
    // class.
    emit inputRejected();
    emit rehusado(motivo);
}

void CajaMascara::Quito(int desde, int hasta) {
    const QString actual = Texto();
    // Callers may pass ends outside the digits: Backspace at place 0 asks for [-1, 0) and Delete
    // after the last digit for one place too many. Both shrink to an empty range, and the box is
    // left untouched.
    desde = std::clamp<int>(desde, 0, actual.size());
    hasta = std::clamp<int>(hasta, desde, actual.size());
    if (desde == hasta) return;
    Reemplazo(actual.left(desde) + actual.mid(hasta), desde);
}

void CajaMascara::Reemplazo(const QString& cifras, int cursor) {
    // Through the line edit's own insert, so that Ctrl+Z still undoes it.
    normalizando_ = true;
    // The prompt characters fill the box up to its maximum length, so the whole text must be
    // selected for `insert` to have room.
    setSelection(0, static_cast<int>(text().size()));
    insert(cifras.leftJustified(digitos_, Prompt, true));
    normalizando_ = false;
    // `insert` leaves the cursor after the last character it wrote, so the wanted place is set
    // last.
    setCursorPosition(cursor);
}

void CajaMascara::Normalizo() {
    if (normalizando_) return;
    const QString cifras = Texto().left(digitos_);
    // Nothing to do when the text is already packed; "1_23__" would become "123___".
    if (text() == cifras.leftJustified(digitos_, Prompt)) return;
    Reemplazo(cifras, std::min<int>(cursorPosition(), static_cast<int>(cifras.size())));
}

void CajaMascara::Copio() {
    if (!hasSelectedText()) return;
    const QString cifras = SoloCifras(selectedText());
    // A selection of prompt characters alone leaves the clipboard as it was.
    if (!cifras.isEmpty()) QGuiApplication::clipboard()->setText(cifras);
}

void CajaMascara::AcotoCursor() {
    const int fin = static_cast<int>(Texto().size());
    // A selection is left alone, because moving the cursor would drop it. The move signals back
    // into this method, which then finds the cursor at `fin` and stops.
    if (!hasSelectedText() && cursorPosition() > fin) setCursorPosition(fin);
}

void CajaMascara::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    // Set before the press that follows the focus event, so that `mousePressEvent` can swallow
    // that click.
    focoPorMouse_ = e->reason() == Qt::MouseFocusReason;
    SeleccionoTexto(this);
    emit entroFoco();
}

void CajaMascara::focusOutEvent(QFocusEvent* e) {
    // The release may never arrive once the focus has gone, and a flag left set would swallow a
    // later click.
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
            // Without this `Inserto` would replace the selection instead of inserting at the
            // clicked place.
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
    } else if (e->matches(QKeySequence::Copy)) {
        Copio();
    } else if (e->matches(QKeySequence::Cut)) {
        if (seleccion) {
            Copio();
            quitoSeleccion();
        }
    } else if (e->matches(QKeySequence::DeleteStartOfWord)) {
        // The digits count as one word, so everything before the cursor goes.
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
        // Letters and signs come here too, so that they are refused aloud rather than ignored.
        Inserto(e->text());
    } else {
        // Arrows, Home, End and undo keep the line edit's own handling.
        QLineEdit::keyPressEvent(e);
        return;
    }
    e->accept();
}

void CajaMascara::inputMethodEvent(QInputMethodEvent* e) {
    // Only a plain commit goes through `Inserto`; a composition in progress or a replacement of
    // nearby text needs the base class, and `Normalizo` packs what it leaves.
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
        // The tab character puts the shortcut in the menu's own column.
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
        // Copied first, since `Quito` leaves no selection to copy.
        Copio();
        Quito(selectionStart(), selectionEnd());
    });
    accion("edit-copy", QStringLiteral("&Copiar"), QKeySequence::Copy, seleccion, [this] { Copio(); });
    accion("edit-paste", QStringLiteral("&Pegar"), QKeySequence::Paste,
           escribe && !QGuiApplication::clipboard()->text().isEmpty(), [this] { Pego(); });
    accion("edit-delete", QStringLiteral("&Eliminar"), QKeySequence::Delete, escribe && seleccion,
           [this] { Quito(selectionStart(), selectionEnd()); });
    menu.addSeparator();
    accion("select-all", QStringLiteral("Seleccionar &todo"), QKeySequence::SelectAll, true,
           [this] { selectAll(); });
    // `exec` returns only when the menu closes, so the menu can live on the stack.
    menu.exec(e->globalPos());
}

}  // namespace tpx
