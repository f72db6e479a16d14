#pragma once
#include <vector>

#include "coupon/DatosInforme.h"
#include "report/PlantillaInforme.h"

class QWidget;

namespace tpx {

// The modal preview window, sized to read the coupon (most of the screen, fit to its width):
// zoom and pages only. Printing goes through the request window's "Imprimir" (two copies,
// labels, lock), so the preview has no print or page setup of its own.
void MuestroVistaPrevia(QWidget* padre, const PlantillaInforme& plantilla, const DatosInforme& datos);
// The same for several coupons, PorHoja() of them to a sheet as the booklet prints them.
void MuestroVistaPrevia(QWidget* padre, const PlantillaInforme& plantilla, const std::vector<DatosInforme>& cupones);

}  // namespace tpx
