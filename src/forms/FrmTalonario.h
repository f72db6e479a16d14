#pragma once
#include <QDialog>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "corrida/CorridaTalonario.h"
#include "ley/PerfilLey.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QRadioButton;

namespace tpx {

class CajaMascara;
struct EntornoPrograma;

// The booklet window of one law (fixed size, twips: 6000 by AltoVentana): every installment of a plan (or a range of them) previewed,
// printed as one job or saved as one PDF. The law's tables are attached by the load step, as
// the request window does; the run goes on a worker thread with its own connection to the
// local database, behind a modal progress dialog that can cancel it.
class FrmTalonario : public QDialog {
    Q_OBJECT
public:
    FrmTalonario(const PerfilLey& perfil, EntornoPrograma& entorno, QWidget* padre = nullptr);
    ~FrmTalonario() override;

    static constexpr int AltoVentana = 4230;  // with the status line

    const PerfilLey& Perfil() const { return perfil_; }
    // The request as the boxes hold it (0 for an empty box).
    PedidoTalonario Pedido() const;
    bool Corriendo() const { return corriendo_; }
    bool CancelacionPedida() const { return cancelar_.load(); }

    // Called from the worker after each installment, after the progress is posted to the
    // window (lets a test hold the run at a known installment).
    std::function<void(const Avance&)> AvisoObrero;

    void setVisible(bool visible) override;
    void reject() override;

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;
    void closeEvent(QCloseEvent* evento) override;

private:
    // What the worker hands back.
    struct Salida {
        ResultadoTalonario Resultado;
        std::vector<DatosInforme> Cupones;  // the preview's
        QString Falla;                      // the run's failure, when it failed
        bool RutaIncorrecta = false;        // the law's folder could not be attached
    };
    enum class Tarea { VistaPrevia, Impresion, ArchivoPdf };

    void Load();
    bool ValidoPedido();  // the boxes, then the plan's installments in the range
    // The sheet's template, checked; its failure is shown and gives nothing.
    std::optional<PlantillaInforme> PlantillaVerificada(int porHoja);
    void CmdVistaPrevia_Click();
    void CmdImprime_Click();
    void CmdGuardar_Click();
    // The run of `tarea` on the worker thread, the window waiting behind the progress dialog.
    Salida Corro(Tarea tarea, const PedidoTalonario& pedido, const std::filesystem::path& archivo);
    void MuestroAvance(std::size_t hechas, std::size_t total);
    void HabilitoControles(bool habilitados);
    void InformoResultado(Tarea tarea, const Salida& s);
    void MensajeCarpetaIncorrecta();
    void MensajeError(const QString& texto);
    void MensajeAviso(const QString& texto, bool faltanCuotas = false);  // warning icon when some were left out
    void MuestroEstado(const QString& texto);
    void AvisoInteres();  // when the rule charges the financing interest although unticked

    const PerfilLey& perfil_;
    EntornoPrograma& entorno_;
    bool cargada_ = false;
    bool cargaCorrecta_ = false;
    bool corriendo_ = false;
    std::atomic<bool> cancelar_{false};
    QProgressDialog* progreso_ = nullptr;

    QLabel* LblCamino_;
    QLineEdit* TxtCamino_;
    QGroupBox* marcoDatos_;
    CajaMascara* MskPresen_;
    CajaMascara* MskDesde_;
    CajaMascara* MskHasta_;
    QComboBox* CboCopias_;
    QRadioButton* OptHoja1_;
    QRadioButton* OptHoja3_;
    QCheckBox* ChkInt_;
    QLabel* LblInteres_;
    QLabel* LblEstado_;
    QString notaRango_;  // what a range beyond the plan took, for the run's messages
    QGroupBox* marcoBotones_;
    QPushButton* CmdVistaPrevia_;
    QPushButton* CmdImprime_;
    QPushButton* CmdGuardar_;
    QPushButton* CmdSalir_;
};

// The refused installments in words, one line per reason: "Cuotas 1 a 3, 7: motivo".
QString TextoRechazos(const std::vector<CuotaRechazada>& rechazadas);

}  // namespace tpx
