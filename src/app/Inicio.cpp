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
        MuestroMensaje(nullptr, texto, QMessageBox::NoIcon, TituloPrograma());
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
