#include "app/Inicio.h"

#include <QApplication>

#include "app/FrmInicio.h"
#include "app/MdlMain.h"
#include "common/Vantor.h"
#include "db/BaseDatos.h"

namespace tpx {

void InicializoModulos() { MdlMain::CodigoSistema = "TPX"; }

bool AbroBaseDatos(const std::filesystem::path& archivo) {
    try {
        MdlMain::BaseDatos = BaseDatos::Abrir(archivo);
        return true;
    } catch (const ErrorApertura& e) {
        const QString texto = e.Numero() == ErroresApertura::Clave
                                  ? QStringLiteral("Error en la Clave de acceso al base de datos")
                                  : QStringLiteral("Se produjo el error %1 al intentar abrir la Base de Datos")
                                        .arg(e.Numero());
        // The fixed text is the box's text; the file, the cause and what to do go below it, or
        // the operator would have a number and nothing to act on.
        PunteroNormal puntero;
        QMessageBox caja(QMessageBox::NoIcon, TituloPrograma(), texto, QMessageBox::Ok);
        caja.setInformativeText(QString::fromUtf8(e.what()));
        caja.exec();
        return false;
    }
}

int EjecutoPrograma(QApplication& app) {
    FrmInicio principal;
    principal.show();
    return app.exec();
}

int InicioPrograma(QApplication& app, const std::filesystem::path& archivoBase) {
    InicializoModulos();
    if (!AbroBaseDatos(archivoBase)) return 1;
    return EjecutoPrograma(app);
}

}  // namespace tpx
