#pragma once
#include <QLineEdit>
#include <cstdint>

namespace tpx {

// The masked number box: digits only, the prompt character "_" in the empty places, at most
// `digitos` characters. Entering it, however the focus arrives, selects its whole content so
// that typing replaces the previous number.
class CajaMascara : public QLineEdit {
    Q_OBJECT
public:
    explicit CajaMascara(int digitos, QWidget* padre = nullptr);

    QString Texto() const;          // the digits typed, without prompt characters
    std::int64_t Valor() const;     // their numeric value; 0 when nothing is typed
    void Vacio();                   // empties the box (it shows its prompt characters again)

signals:
    void entroFoco();  // the `GotFocus` of the box

protected:
    void focusInEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool focoPorMouse_ = false;  // the click that gave the focus must not undo the selection
};

}  // namespace tpx
