#include "forms/FrmUbicacion.h"

#include <QDir>
#include <QFileInfo>

namespace tpx {

QString FrmUbicacion::CarpetaInicial(const QString& carpetaEnUso) {
    if (!carpetaEnUso.trimmed().isEmpty()) {
        // A folder that is gone (or a mistyped one) opens at its nearest existing parent.
        QString carpeta = QDir::cleanPath(QDir(QDir::fromNativeSeparators(carpetaEnUso.trimmed())).absolutePath());
        for (;;) {
            if (QFileInfo(carpeta).isDir()) return carpeta;
            const QString padre = QFileInfo(carpeta).path();
            if (padre == carpeta || padre.isEmpty()) break;
            carpeta = padre;
        }
    }
    return QDir::homePath();
}

FrmUbicacion::FrmUbicacion(QWidget* padre, const QString& carpetaEnUso)
    : QFileDialog(padre, QStringLiteral("Ubicación del Sistema"), CarpetaInicial(carpetaEnUso)) {
    setObjectName(QStringLiteral("frmUbicacion"));
    // Qt's own dialog: the same on every desktop, a path can be typed in it, and the tests can
    // drive it.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::ShowDirsOnly, true);
    setFileMode(QFileDialog::Directory);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::FileName, QStringLiteral("Carpeta:"));
    setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
    setLabelText(QFileDialog::LookIn, QStringLiteral("Buscar en:"));
}

QString FrmUbicacion::CarpetaAbierta() const { return QDir::cleanPath(directory().absolutePath()); }

void FrmUbicacion::AbroCarpeta(const QString& carpeta) { setDirectory(carpeta); }

void FrmUbicacion::accept() {
    QFileDialog::accept();
    if (result() != QDialog::Accepted) return;  // the dialog opened a typed folder instead
    const QStringList elegidas = selectedFiles();
    const QString carpeta = QDir::cleanPath(elegidas.isEmpty() ? CarpetaAbierta() : elegidas.constFirst());
    // A full path, with a trailing separator only at the root.
    QString ruta = QDir::toNativeSeparators(carpeta);
    if (QDir(carpeta).isRoot() && !ruta.endsWith(QDir::separator())) ruta += QDir::separator();
    elegida_ = ruta.toStdString();
}

}  // namespace tpx
