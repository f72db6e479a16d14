// The control of the probe: the same layer's own headers compile with its settings.
#include "common/Moneda.h"
#include "coupon/Cupon.h"

int SondaCapa() { return static_cast<int>(tpx::Moneda().ADouble()); }
