#pragma once
// A text in its box laid out once: measured for the fit check and drawn from the same lines.
#include <QFont>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <optional>

class QPainter;

namespace tpx {

// Lays `texto` out in `caja` (device dots) with the painter's font and layout direction, as
// QPainter::drawText(caja, banderas, texto) lays it out. Limites() is what
// QPainter::boundingRect(caja, banderas, texto) gives; Dibujo() puts the marks drawText() puts,
// without laying the text out again. The painter's pending changes reach its engine at the
// points those calls hand them over (a PDF writes them into the page as they come), so the
// page's content is the same, byte for byte, as with the two calls.
//
// Texts and flags this class does not lay out itself (see TextoEnCaja.cpp) are measured and
// drawn by those two calls, as before. The lines follow what Qt 6.4's drawText does; its test
// compares the two, bounds and PDF bytes, on the Qt the program is built with.
class TextoEnCaja {
public:
    TextoEnCaja(QPainter& pintor, const QRectF& caja, int banderas, const QString& texto);
    TextoEnCaja(const TextoEnCaja&) = delete;
    TextoEnCaja& operator=(const TextoEnCaja&) = delete;

    // The text's bounds in device dots, as boundingRect gives them.
    const QRectF& Limites() const { return limites_; }

    // Draws the text with the painter's pen of the moment, as drawText would. A font changed
    // since the layout draws through drawText with the new one.
    void Dibujo();

    // Whether the text was laid out here (false: by the painter's own calls).
    bool Propio() const { return layout_.has_value(); }

private:
    QPainter& p_;
    QRectF caja_;
    int banderas_;
    QString texto_;
    QFont fuente_;                      // the painter's font the lines were laid out with
    std::optional<QTextLayout> layout_;
    QRectF limites_;
    bool corto_ = false;                // drawText would stop before the last line
};

}  // namespace tpx
