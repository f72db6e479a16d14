#pragma once
#include <QDialog>

#include <filesystem>
#include <vector>

#include "db/Historial.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tpx {

struct EntornoPrograma;

// The register of issued coupons: the copies that went out, newest first, filtered by law,
// plan, dates, user and machine; exported to CSV; a listed installment printed again ("Reimprimir")
// through the request window's own run, and recorded as a reprint.
class FrmHistorial : public QDialog {
    Q_OBJECT
public:
    explicit FrmHistorial(EntornoPrograma& entorno, QWidget* padre = nullptr);

    // At most this many rows are listed (the export takes them all).
    static constexpr int FilasMostradas = 5000;

    // The filter as the boxes hold it; false (with a message) when a box holds a wrong value.
    bool LeoFiltro(FiltroHistorial& filtro);
    // Lists the rows that pass the filter.
    void CmdBuscar_Click();
    // Writes every row that passes the filter to `archivo`, whole or not at all.
    bool ExportoCsv(const std::filesystem::path& archivo);
    // The selected row printed again (after the operator says so).
    void CmdReimprimir_Click();

protected:
    // Enter in a filter runs the search.
    void keyPressEvent(QKeyEvent* evento) override;

private:
    void CmdExportar_Click();
    void MuestroRegistro();
    void MensajeError(const QString& texto);

    EntornoPrograma& entorno_;
    QComboBox* CboLey_;
    QLineEdit* TxtPresen_;
    QCheckBox* ChkDesde_;
    QDateEdit* FecDesde_;
    QCheckBox* ChkHasta_;
    QDateEdit* FecHasta_;
    QLineEdit* TxtUsuario_;
    QLineEdit* TxtMaquina_;
    QPushButton* CmdBuscar_;
    QTableWidget* TblHistorial_;
    QPushButton* CmdReimprimir_;
    QPushButton* CmdExportar_;
    QPushButton* CmdSalir_;
    QLabel* LblEstado_;
    QLabel* LblRegistro_;  // which register is read, and what waits for the server
    std::vector<CopiaEmitida> filas_;
};

}  // namespace tpx
