#pragma once
#include <QDialog>
#include <QImage>

#include <span>
#include <string>
#include <vector>

#include "coupon/DatosInforme.h"
#include "report/PlantillaInforme.h"

class QLabel;
class QToolButton;
class QWidget;

namespace tpx {

// The modal preview window, sized to read the coupon (most of the screen, the whole page in
// view, no landscape): zoom and pages only. Printing goes through the request window's "Imprimir" (two copies,
// labels, lock), so the preview has no print or page setup of its own.
void MuestroVistaPrevia(QWidget* padre, const PlantillaInforme& plantilla, const DatosInforme& datos);
// The same for several coupons, PorHoja() of them to a sheet as the booklet prints them, in a
// `VistaHojas`.
void MuestroVistaPrevia(QWidget* padre, const PlantillaInforme& plantilla, const std::vector<DatosInforme>& cupones);

// The booklet's preview: one sheet at a time, drawn by the coupon's drawer when it is shown and
// only then, the whole sheet in view. A plan of hundreds of installments opens at once and holds
// one sheet's picture, not every sheet drawn ahead. PageDown, PageUp, Ctrl+Home and Ctrl+End
// (and the buttons) move by sheets. A failure to draw closes it; `Falla()` tells it.
class VistaHojas : public QDialog {
    Q_OBJECT
public:
    VistaHojas(QWidget* padre, const PlantillaInforme& plantilla, std::span<const DatosInforme> cupones);

    int Hojas() const { return hojas_; }
    int HojaActual() const { return hoja_; }  // 1-based
    void MuestroHoja(int hoja);                // clamped to 1..Hojas()
    const std::string& Falla() const { return falla_; }
    // The sheet as drawn for the screen (the last drawn), for the tests.
    const QImage& Imagen() const { return imagen_; }

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void Dibujo();  // the current sheet at the size of its place

    const PlantillaInforme& plantilla_;
    std::span<const DatosInforme> cupones_;
    std::vector<std::size_t> inicios_;  // each sheet's first coupon
    int hojas_;
    int hoja_ = 1;
    std::string falla_;
    QWidget* lienzo_;
    QLabel* lblHoja_;
    QImage imagen_;
    int hojaDibujada_ = 0;
};

}  // namespace tpx
