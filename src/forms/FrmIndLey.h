#pragma once
#include <QDialog>
#include <QString>

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>

#include "ley/FichaPlan.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace tpx {

class BaseDatos;
class CajaMascara;
class PanelCuponPresentado;
struct EntornoPrograma;
struct ValoresCupon;

// The request window of one law (`FrmInd4798`, `FrmInd4884`): one design given the law's profile.
// The load step runs when the window is first shown, before it appears.
//
// Under the specified controls, the plan panel helps the clerk choose: the plan typed in
// `MskPresen` is shown at once (holder, CUIT, address, payment mode and its installments), a row
// chosen fills `MskCuota`, and the search box finds plans by CUIT or part of the name. The
// request's checks still decide. The status line at the bottom says why a box refused a
// keystroke or a paste, and what the panel could not read.
class FrmIndLey : public QDialog {
    Q_OBJECT
public:
    // `entorno` gives the local database, the folder shared with the picker and the other
    // window, and where the template and the print folder are.
    FrmIndLey(const PerfilLey& perfil, EntornoPrograma& entorno, QWidget* padre = nullptr);
    ~FrmIndLey() override;

    // The plan panel and the status line, under the law's specified window (twips).
    static constexpr int AltoPanelPlan = 4740;
    // Three lines: where both copies of a print went, whole, however long their folder.
    static constexpr int AltoEstado = 750;
    static constexpr int MaximoEncontrados = 200;  // plans listed by one search

    // The installments list's register column: for each installment of plan `presentacion`
    // that went out before, the local date and time of its latest copy on the register (the
    // column stays hidden when no row has a mark).
    std::map<std::int64_t, QString> MarcasRegistro(std::int64_t presentacion);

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

    // Whether the search index of the folder in use is in memory and no new reading is under
    // way. It is read in the background when the window opens and after a link, so that no
    // keystroke in the search box waits for the file.
    bool BusquedaPreparada() const;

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
    void MuestroPlan();     // the panel for the plan typed in `MskPresen`
    void BuscoPlanes();     // the search box's matches
    void ElijoPlan(QTreeWidgetItem* fila);
    void ElijoCuota(QTreeWidgetItem* fila);
    // A list's chosen row: its number into `caja` (typed over what it held), then the
    // installment box takes the focus.
    void PongoNumeroDeFila(CajaMascara* caja, QTreeWidgetItem* fila);
    void MuestroEstado(const QString& texto);
    void PreparoBusqueda();  // the search index read anew in the background
    void RecojoBusqueda();   // the background reading, when it is done
    std::filesystem::path ArchivoBusqueda() const;
    // Why `carpeta` cannot be linked: what cannot be read in it, else which of the six files are missing.
    QString FaltantesDeCarpeta(const QString& carpeta) const;
    bool ConfirmoReimpresion();  // an installment already on record is printed again only when asked

    bool Rehuso(Rechazo r);    // the check's message and focus; true when nothing was refused
    bool SolicitudAceptada();  // ValidoEntrada, then VerificoCuota
    QString DetalleRechazo(Rechazo r);  // the status line's detail beside a refusal's fixed text
    bool ConsultaProtegida(const QString& pDestino);
    void MensajeCarpetaIncorrecta();
    void MensajeError(const QString& texto);
    BaseDatos& Base();

    const PerfilLey& perfil_;
    EntornoPrograma& entorno_;
    bool cargada_ = false;
    QString carpetaEnUso_;    // the folder of the attached tables (or, before any, the stored one)
    bool vinculada_ = false;  // whether the law's tables are attached from it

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
    QGroupBox* marcoPlan_;
    QLineEdit* TxtBuscar_;
    QTreeWidget* LstPlanes_;
    QLabel* LblTitular_;
    QTreeWidget* LstCuotas_;
    PanelCuponPresentado* PanelCupon_;  // the coupon brought to the counter
    void CuotaPresentada(qint64 presentacion, qint64 cuota);
    QLabel* LblEstado_;  // why a box refused a key, and where the last print's copies went
    std::shared_ptr<const BuscadorPlanes> buscador_;  // the index the searches answer from
    std::future<std::shared_ptr<const BuscadorPlanes>> lectura_;  // the index being read
    QTimer* relojBusqueda_;
    std::unique_ptr<ValoresCupon> valores_;
    int copiasImpresas_ = 0;  // run requests of the current print that reached the printer
    bool oficinaSinConsultar_ = false;  // the earlier-copy check of this print reached only this PC's rows
};

}  // namespace tpx
