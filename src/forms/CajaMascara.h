#pragma once
#include <QLineEdit>
#include <cstdint>

namespace tpx {

// The masked number box: digits only, the prompt character "_" in the empty places, at most
// `digitos` characters. Entering it, however the focus arrives (Tab, the program, or the mouse
// click that gives it the focus), selects its whole content so that typing replaces the
// previous number.
//
// The box never changes a number behind the operator's back: its digits always sit together
// from the left (erasing one closes the gap, typing in the middle pushes the rest right, the
// cursor never stands among the prompt characters), and a keystroke, paste or input-method text
// whose digits would not fit is refused whole: the box keeps its text, beeps and emits
// `inputRejected()`. Other characters in a paste are left out ("12a3" gives "123"); a keystroke
// that is not a digit is refused. Dropping text on the box is not accepted.
class CajaMascara : public QLineEdit {
    Q_OBJECT
public:
    explicit CajaMascara(int digitos, QWidget* padre = nullptr);

    QString Texto() const;          // the digits typed, without prompt characters
    std::int64_t Valor() const;     // their numeric value; 0 when nothing is typed
    void Vacio();                   // empties the box (it shows its prompt characters again)

    // The digits of `entrada` in place of the selection, or at the cursor: false, with nothing
    // changed, when there are none or the result would not fit.
    bool Inserto(const QString& entrada);
    // The clipboard's text through `Inserto` (Ctrl+V, Shift+Insert and the context menu).
    bool Pego();

signals:
    void entroFoco();  // the `GotFocus` of the box

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void Rehuso();                                    // beep and `inputRejected()`
    void Quito(int desde, int hasta);                 // erases the digits [desde, hasta)
    void Reemplazo(const QString& cifras, int cursor);
    void AcotoCursor();                               // the cursor back to the end of the digits

    int digitos_;
    bool focoPorMouse_ = false;  // the click that gave the focus must not undo the selection
};

}  // namespace tpx
