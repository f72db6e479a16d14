#include "report/TextoEnCaja.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QTextOption>
#include <QtMath>
#include <algorithm>

namespace tpx {

namespace {

// The flags the coupon's texts take: a horizontal and a vertical alignment, wrapped or not.
// Others (justified, mnemonics, tabs expanded, no clip...) change Qt's layout in ways not
// reproduced here.
constexpr int BanderasPropias = Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignTop | Qt::AlignBottom |
                                Qt::AlignVCenter | Qt::TextWordWrap;

// Whether the lines laid out here are those drawText lays out. drawText rewrites carriage
// returns, tabs and line feeds and splits a text at U+009C into variants; it draws nothing for an
// empty text or without a pen (boundingRect then gives an empty rectangle wherever the text
// is); right to left it mirrors the alignment and shifts each right-aligned line by its leading
// spaces. Those texts keep the painter's own two calls: rare on a coupon, and exact by
// definition.
bool LoArmoAqui(const QPainter& pintor, int banderas, const QString& texto) {
    if (texto.isEmpty() || (banderas & ~BanderasPropias) || pintor.pen().style() == Qt::NoPen) return false;
    const Qt::LayoutDirection direccion = pintor.layoutDirection();
    if (direccion == Qt::RightToLeft || (direccion != Qt::LeftToRight && texto.isRightToLeft())) return false;
    return std::none_of(texto.begin(), texto.end(), [](QChar c) {
        return c == u'\r' || c == u'\n' || c == u'\t' || c == u'\x9c';
    });
}

// Hands the painter's pending changes (font, pen, transform) to its engine, as drawText and
// boundingRect do before they lay a text out: a PDF writes them into the page right there, so
// where it happens shows in the file. A save and a restore with nothing between them does that
// and writes nothing more. Engines that take the painter's state directly need nothing.
void EntregoEstado(QPainter& pintor) {
    if (pintor.paintEngine()->isExtended()) return;
    pintor.save();
    pintor.restore();
}

}  // namespace

TextoEnCaja::TextoEnCaja(QPainter& pintor, const QRectF& caja, int banderas, const QString& texto)
    : p_(pintor), caja_(caja), banderas_(banderas), texto_(texto) {
    if (!LoArmoAqui(pintor, banderas, texto)) {
        limites_ = pintor.boundingRect(caja, banderas, texto);
        return;
    }
    EntregoEstado(pintor);
    fuente_ = pintor.font();  // already resolved for the device
    layout_.emplace(texto, fuente_);
    QTextOption opcion;
    opcion.setTextDirection(pintor.layoutDirection());
    opcion.setAlignment(Qt::AlignLeft);  // the box's alignment is applied line by line below
    layout_->setTextOption(opcion);
    layout_->setCacheEnabled(true);

    // A one-line text has all the room it wants: it shows where it overflows, and the fit check sees it.
    const qreal ancho = (banderas & Qt::TextWordWrap) ? std::max<qreal>(0, caja.width()) : 0x01000000;
    const qreal interlineado = QFontMetricsF(fuente_).leading();
    qreal alto = -interlineado;
    qreal anchoMayor = 0;
    layout_->beginLayout();
    for (;;) {
        QTextLine linea = layout_->createLine();
        if (!linea.isValid()) break;
        if (linea.lineNumber() > 0 && alto >= caja.height()) corto_ = true;  // drawText stopped at the line before
        linea.setLineWidth(ancho);
        alto += interlineado;
        alto = qCeil(alto);  // each line on a whole dot
        linea.setPosition(QPointF(0, alto));
        alto += linea.ascent() + linea.descent();
        anchoMayor = std::max(anchoMayor, linea.naturalTextWidth());
    }
    layout_->endLayout();

    qreal x = 0;
    qreal y = 0;
    if (banderas & Qt::AlignBottom)
        y = caja.height() - alto;
    else if (banderas & Qt::AlignVCenter)
        y = (caja.height() - alto) / 2;
    if (banderas & Qt::AlignRight)
        x = caja.width() - anchoMayor;
    else if (banderas & Qt::AlignHCenter)
        x = (caja.width() - anchoMayor) / 2;
    limites_ = QRectF(caja.x() + x, caja.y() + y, anchoMayor, alto);
}

void TextoEnCaja::Dibujo() {
    // Lines past a full box are left out by drawText, which then aligns fewer of them.
    if (!layout_ || corto_ || p_.font() != fuente_ || p_.pen().style() == Qt::NoPen) {
        p_.drawText(caja_, banderas_, texto_);
        return;
    }
    EntregoEstado(p_);
    // Only a text that overflows its box is cut at its edges.
    const bool recorto = !caja_.contains(limites_);
    if (recorto) {
        p_.save();
        p_.setClipRect(caja_, Qt::IntersectClip);
    }
    const qreal y = limites_.y();
    for (int i = 0; i < layout_->lineCount(); ++i) {
        const QTextLine linea = layout_->lineAt(i);
        qreal x = 0;
        if (banderas_ & Qt::AlignRight)
            x = caja_.width() - linea.horizontalAdvance();
        else if (banderas_ & Qt::AlignHCenter)
            x = (caja_.width() - linea.horizontalAdvance()) / 2;
        linea.draw(&p_, QPointF(caja_.x() + x, y));
    }
    if (recorto) p_.restore();
}

}  // namespace tpx
