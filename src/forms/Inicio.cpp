#include "forms/Inicio.h"

#include <QApplication>

#include "corrida/CorridaCupon.h"
#include "corrida/Entorno.h"
#include "db/BaseDatos.h"
#include "db/RegistroOficina.h"
#include "forms/FrmInicio.h"
#include "forms/Vantor.h"

namespace tpx {

void InicializoModulos(EntornoPrograma& entorno) { entorno.CodigoSistema = CodigoSistemaTpx; }

bool AbroBaseDatos(EntornoPrograma& entorno) {
    try {
        entorno.BaseDatos = BaseDatos::Abrir(entorno.ArchivoBaseDatos());
        return true;
    } catch (const ErrorApertura& e) {
        const QString texto = QString::fromStdString(MensajeAperturaBase(e.Numero()));
        // The fixed text is the box's text; the file, the cause and what to do go below it, or
        // the operator would have a number and nothing to act on.
        PunteroNormal puntero;
        QMessageBox caja(QMessageBox::NoIcon, TituloPrograma(), texto, QMessageBox::Ok);
        caja.setInformativeText(QString::fromUtf8(e.what()));
        caja.exec();
        return false;
    }
}

int EjecutoPrograma(QApplication& app, EntornoPrograma& entorno) {
    // Copies left waiting by an earlier run go to the office's server now (never more than its wait).
    if (entorno.BaseDatos) EnvioPendientes(*entorno.BaseDatos);
    FrmInicio principal(entorno);
    principal.show();
    return app.exec();
}

int InicioPrograma(QApplication& app, EntornoPrograma& entorno) {
    IdiomaDelPrograma();
    InicializoModulos(entorno);
    if (!AbroBaseDatos(entorno)) return 1;
    return EjecutoPrograma(app, entorno);
}

}  // namespace tpx
