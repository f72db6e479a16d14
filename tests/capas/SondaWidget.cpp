// Compiled on purpose with the settings of a layer below the windows: a widget header must not
// be found there, so the build of this file must fail.
#include "common/Moneda.h"

#include <QWidget>

int SondaWidget() { return sizeof(QWidget); }
