#include "forms/CajaMascara.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QValidator>

#include "common/Vantor.h"

namespace tpx {

namespace {

// The mask's digit places also take other numerals ("²", Arabic-Indic digits): only 0 to 9
// may stay, whether typed, pasted or dropped.
class SoloDigitos : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& texto, int& posicion) const override {
        for (qsizetype i = texto.size() - 1; i >= 0; --i) {
            const QChar c = texto[i];
            if ((c >= u'0' && c <= u'9') || c == u'_' || c == u' ') continue;
            texto.remove(i, 1);
            if (i < posicion) --posicion;
        }
        return Acceptable;
    }
};

}  // namespace

CajaMascara::CajaMascara(int digitos, QWidget* padre) : QLineEdit(padre) {
    // "0": a digit allowed but not required, so a number shorter than the mask is accepted.
    setInputMask(QString(digitos, QLatin1Char('0')) + QStringLiteral(";_"));
    setMaxLength(digitos);
    setValidator(new SoloDigitos(this));
    Vacio();
}

QString CajaMascara::Texto() const {
    QString digitos;
    for (QChar c : text())
        if (c.isDigit()) digitos += c;
    return digitos;
}

std::int64_t CajaMascara::Valor() const { return Texto().toLongLong(); }

void CajaMascara::Vacio() { clear(); }

void CajaMascara::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    focoPorMouse_ = e->reason() == Qt::MouseFocusReason;
    SeleccionoTexto(this);
    emit entroFoco();
}

void CajaMascara::mousePressEvent(QMouseEvent* e) {
    if (focoPorMouse_ && e->button() == Qt::LeftButton) {
        e->accept();  // keep the selection made on entering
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
    QLineEdit::mouseReleaseEvent(e);
}

}  // namespace tpx
