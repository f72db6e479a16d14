#pragma once
#include <QDialog>
#include <QString>

class QComboBox;
class QGroupBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace tpx {

// The folder picker `frmUbicacion`: a drive list and a folder list. "Aceptar" leaves the folder
// open in the list in `MdlMain::RutaActual`; "Cancelar" (or Escape) leaves it untouched.
class FrmUbicacion : public QDialog {
    Q_OBJECT
public:
    explicit FrmUbicacion(QWidget* padre = nullptr);

    QString CarpetaAbierta() const { return carpeta_; }
    // Opens a folder in the folder list (what a double click on it does).
    void AbroCarpeta(const QString& carpeta);

private:
    void Load();
    void drvUnidad_Change(int indice);
    void dirCarpeta_Activada(QListWidgetItem* item);
    void cmdAceptar_Click();

    QGroupBox* marco_;
    QComboBox* drvUnidad_;
    QListWidget* dirCarpeta_;
    QPushButton* cmdAceptar_;
    QPushButton* cmdCancelar_;
    QString carpeta_;
};

}  // namespace tpx
