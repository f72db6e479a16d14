#pragma once
#include <QFileDialog>
#include <QString>

#include <string>

namespace tpx {

// The folder picker `frmUbicacion`: Qt's own folder dialog (in Spanish with the program's
// translations), opened at the folder in use, where a path can also be typed or pasted.
// Its accept button (or Enter on a typed path) closes it with the folder as its result
// (`CarpetaElegida`); "Cancelar" (or Escape) with none.
class FrmUbicacion : public QFileDialog {
    Q_OBJECT
public:
    // `carpetaEnUso`: the folder the window shows; the picker opens there, or at its nearest
    // folder that exists (the home folder when none does).
    explicit FrmUbicacion(QWidget* padre = nullptr, const QString& carpetaEnUso = QString());

    // The folder open in the dialog.
    QString CarpetaAbierta() const;
    // The folder accepted: a full path, with a trailing separator only at the root; empty until
    // accepted.
    const std::string& CarpetaElegida() const { return elegida_; }
    // Opens a folder in the dialog, as typing it and Enter does.
    void AbroCarpeta(const QString& carpeta);

    void accept() override;

    // Where a picker given `carpetaEnUso` opens.
    static QString CarpetaInicial(const QString& carpetaEnUso);

private:
    std::string elegida_;
};

}  // namespace tpx
