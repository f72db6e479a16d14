#pragma once
#include <QDialog>
#include <QString>

#include <string>

class QComboBox;
class QGroupBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace tpx {

// The folder picker `frmUbicacion`: a drive list and a folder list. "Aceptar" closes it with the
// folder open in the list as its result (`CarpetaElegida`); "Cancelar" (or Escape) with none.
class FrmUbicacion : public QDialog {
    Q_OBJECT
public:
    explicit FrmUbicacion(QWidget* padre = nullptr);

    QString CarpetaAbierta() const { return carpeta_; }
    // The folder accepted: a full path, with a trailing separator only at the root; empty until
    // "Aceptar".
    const std::string& CarpetaElegida() const { return elegida_; }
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
    std::string elegida_;
};

}  // namespace tpx
