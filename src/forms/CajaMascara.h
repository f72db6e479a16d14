#pragma once
#include <QLineEdit>
#include <cstdint>

namespace tpx {

// The digits of `texto` when it is one whole number: blanks around it allowed, and thousands
// separators (dots, or spaces) between groups of three digits after a first group of one to
// three ("100.101", "1 234 567"), one kind of separator in a number. Anything else, a sign, a
// comma, a letter, a slash, another script's numerals, gives an empty text.
QString CifrasDeNumero(const QString& texto);

// The masked number box: digits only, the prompt character "_" in the empty places, at most
// `digitos` characters. Entering it, however the focus arrives (Tab, the program, or the mouse
// click that gives it the focus), selects its whole content so that typing replaces the
// previous number.
//
// The box never changes a number behind the operator's back: its digits always sit together
// from the left (erasing one closes the gap, typing in the middle pushes the rest right, the
// cursor never stands among the prompt characters), and a keystroke, paste or input-method text
// that is not one whole number, or whose digits would not fit, is refused whole: the box keeps
// its text, beeps, emits `inputRejected()` and `rehusado()` with the reason in words. A pasted
// number may have blanks around it and thousands dots or spaces in their places ("100.101");
// "1/12", "12,5", "-100" or "3a" are refused, never read as their digits. Dropping text on the
// box is not accepted.
//
// The prompt characters are the box's own (no line-edit input mask): the cursor is the usual
// insertion bar, never a block over a digit that a keystroke would not replace.
class CajaMascara : public QLineEdit {
    Q_OBJECT
public:
    explicit CajaMascara(int digitos, QWidget* padre = nullptr);

    QString Texto() const;          // the digits typed, without prompt characters
    std::int64_t Valor() const;     // their numeric value; 0 when nothing is typed
    void Vacio();                   // empties the box (it shows its prompt characters again)

    // The number `entrada` in place of the selection, or at the cursor: false, with nothing
    // changed, when it is not one number (`CifrasDeNumero`) or the result would not fit.
    bool Inserto(const QString& entrada);
    // The clipboard's text through `Inserto` (Ctrl+V, Shift+Insert and the context menu).
    bool Pego();

signals:
    void entroFoco();  // the `GotFocus` of the box
    void rehusado(const QString& motivo);  // what was refused and why, for the window's status line

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void Rehuso(const QString& motivo);               // beep, `inputRejected()` and `rehusado()`
    void Quito(int desde, int hasta);                 // erases the digits [desde, hasta)
    void Reemplazo(const QString& cifras, int cursor);
    void AcotoCursor();                               // the cursor back to the end of the digits
    void Normalizo();                                 // digits from the left, prompt characters after
    void Copio();                                     // the selected digits to the clipboard

    int digitos_;
    bool normalizando_ = false;
    bool focoPorMouse_ = false;  // the click that gave the focus must not undo the selection
};

}  // namespace tpx
