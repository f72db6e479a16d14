#pragma once
#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>

#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tpx {

class BaseDatos;
class CajaMascara;
struct EntornoPrograma;
struct ValoresCupon;

// The request window of one law (`FrmInd4798`, `FrmInd4884`): one design given the law's profile.
// The load step runs when the window is first shown, before it appears.
class FrmIndLey : public QDialog {
    Q_OBJECT
public:
    // `entorno` gives the local database, the folder shared with the picker and the other
    // window, and where the template and the print folder are.
    FrmIndLey(const PerfilLey& perfil, EntornoPrograma& entorno, QWidget* padre = nullptr);
    ~FrmIndLey() override;

    const PerfilLey& Perfil() const { return perfil_; }
    // What the coupon run reads from the window.
    std::int64_t Presentacion() const;  // numeric value of `MskPresen` (0 when empty)
    std::int64_t Cuota() const;         // numeric value of `MskCuota`
    bool ConInteres() const;            // `ChkInt`, checked for the window's life
    QLabel* picPDF() const { return picPDF_; }
    // The window's form values of the last coupon run.
    const ValoresCupon& Valores() const { return *valores_; }

    bool ValidoEntrada();
    bool VerificoCuota();
    void HabilitoControl(bool lVal);
    // The coupon run to the printer ("I") or the preview ("P").
    virtual void Consulta(const QString& pDestino);

    void setVisible(bool visible) override;

signals:
    void consultaSolicitada(const QString& pDestino);
    // A report run request has returned (one per copy), with the copy's label.
    void informeEjecutado(const QString& leyendaCopia);

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void Load();
    void MuestroCarpeta(const QString& carpeta);
    void TxtCamino_Change();
    void cmdUbicacion_Click();
    void CmdVincular_Click();
    void CmdImprime_Click();
    void CmdVistaPrevia_Click();
    void CmdNew_Click();
    bool ConfirmoReimpresion();  // an installment already on record is printed again only when asked

    bool Rehuso(Rechazo r);    // the check's message and focus; true when nothing was refused
    bool SolicitudAceptada();  // ValidoEntrada, then VerificoCuota
    bool ConsultaProtegida(const QString& pDestino);
    void MensajeCarpetaIncorrecta();
    void MensajeError(const QString& texto);
    BaseDatos& Base();

    const PerfilLey& perfil_;
    EntornoPrograma& entorno_;
    bool cargada_ = false;

    QLabel* Label2_;
    QLineEdit* TxtCamino_;
    QPushButton* cmdUbicacion_;
    QPushButton* CmdVincular_;
    QGroupBox* marcoNumeros_;
    QLabel* Label1_0_;
    CajaMascara* MskPresen_;
    QLabel* Label1_1_;
    CajaMascara* MskCuota_;
    QCheckBox* ChkInt_;
    QCheckBox* ChkRes_;
    QGroupBox* marcoBotones_;
    QPushButton* CmdVistaPrevia_;
    QPushButton* CmdImprime_;
    QPushButton* CmdNew_;
    QPushButton* CmdSalir_;
    QLabel* picPDF_;
    QLabel* LblEstado_;  // what the last print sent out, and where
    std::unique_ptr<ValoresCupon> valores_;
    int copiasImpresas_ = 0;  // run requests of the current print that reached the printer
};

}  // namespace tpx
