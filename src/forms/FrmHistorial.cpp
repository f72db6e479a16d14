/*
 * Shows the recorded coupon copies in a modal window, where they can be filtered, exported as CSV
 * and reprinted. A search turns the controls into a `FiltroHistorial`, fills `filas_` and then the
 * table, whose row i shows `filas_[i]`; the reprint relies on that match to find its copy. The
 * export reads the controls again and makes its own pass over the records, without touching
 * `filas_`. A reprint reloads the law's tables, checks and runs the request, then searches again
 * so that the list is up to date. Exceptions from the database or the run are caught in the
 * methods here and shown as text.
 */
#include "forms/FrmHistorial.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/ArchivoNuevo.h"
#include "common/Formato.h"
#include "corrida/CorridaCupon.h"
#include "corrida/Entorno.h"
#include "corrida/EntradasPrograma.h"
#include "coupon/ValoresCupon.h"
#include "db/RegistroOficina.h"
#include "forms/Vantor.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"

namespace tpx {

namespace {

Fecha FechaDe(const QDate& d) { return Fecha{d.year(), d.month(), d.day()}; }

}  // namespace

FrmHistorial::FrmHistorial(EntornoPrograma& entorno, QWidget* padre) : QDialog(padre), entorno_(entorno) {
    setObjectName(QStringLiteral("FrmHistorial"));
    setWindowTitle(QStringLiteral("Historial de cupones"));
    setModal(true);

    CboLey_ = new QComboBox(this);
    CboLey_->setObjectName(QStringLiteral("CboLey"));
    // The data 0 stands for no law in particular; `LeoFiltro` then leaves `Ley` unset.
    CboLey_->addItem(QStringLiteral("Todas"), 0);
    for (const PerfilLey* p : PerfilLey::Leyes())
        CboLey_->addItem(QStringLiteral("Ley %1").arg(p->NumeroLey), p->NumeroLey);
    TxtPresen_ = new QLineEdit(this);
    TxtPresen_->setObjectName(QStringLiteral("TxtPresen"));
    // At most six digits, or nothing, so the conversion in `LeoFiltro` cannot overflow or meet a
    // sign.
    TxtPresen_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), TxtPresen_));
    ChkDesde_ = new QCheckBox(QStringLiteral("&Desde"), this);
    ChkDesde_->setObjectName(QStringLiteral("ChkDesde"));
    FecDesde_ = new QDateEdit(QDate::currentDate(), this);
    FecDesde_->setObjectName(QStringLiteral("FecDesde"));
    ChkHasta_ = new QCheckBox(QStringLiteral("&Hasta"), this);
    ChkHasta_->setObjectName(QStringLiteral("ChkHasta"));
    FecHasta_ = new QDateEdit(QDate::currentDate(), this);
    FecHasta_->setObjectName(QStringLiteral("FecHasta"));
    for (QDateEdit* f : {FecDesde_, FecHasta_}) {
        f->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        f->setCalendarPopup(true);
        // Disabled to match the unticked boxes: `toggled` fires only on a change, so the starting
        // state has to be set by hand. The dates count only while their box is ticked.
        f->setEnabled(false);
    }
    connect(ChkDesde_, &QCheckBox::toggled, FecDesde_, &QWidget::setEnabled);
    connect(ChkHasta_, &QCheckBox::toggled, FecHasta_, &QWidget::setEnabled);
    TxtUsuario_ = new QLineEdit(this);
    TxtUsuario_->setObjectName(QStringLiteral("TxtUsuario"));
    TxtMaquina_ = new QLineEdit(this);
    TxtMaquina_->setObjectName(QStringLiteral("TxtMaquina"));
    CmdBuscar_ = new QPushButton(QStringLiteral("&Buscar"), this);
    CmdBuscar_->setObjectName(QStringLiteral("CmdBuscar"));

    // Each filter's label takes the keyboard to it (Alt and the underlined letter).
    auto etiqueta = [this](const QString& texto, QWidget* control) {
        auto* l = new QLabel(texto, this);
        l->setBuddy(control);
        return l;
    };
    auto* filtros = new QGridLayout;
    filtros->addWidget(etiqueta(QStringLiteral("&Ley:"), CboLey_), 0, 0);
    filtros->addWidget(CboLey_, 0, 1);
    filtros->addWidget(etiqueta(QStringLiteral("&Presentación Nº:"), TxtPresen_), 0, 2);
    filtros->addWidget(TxtPresen_, 0, 3);
    filtros->addWidget(etiqueta(QStringLiteral("&Usuario:"), TxtUsuario_), 0, 4);
    filtros->addWidget(TxtUsuario_, 0, 5);
    filtros->addWidget(ChkDesde_, 1, 0);
    filtros->addWidget(FecDesde_, 1, 1);
    filtros->addWidget(ChkHasta_, 1, 2);
    filtros->addWidget(FecHasta_, 1, 3);
    filtros->addWidget(etiqueta(QStringLiteral("&Máquina:"), TxtMaquina_), 1, 4);
    filtros->addWidget(TxtMaquina_, 1, 5);
    filtros->addWidget(CmdBuscar_, 1, 6);

    // The 11 columns are tied to the header labels below and to `celdas` and its loop in
    // `CmdBuscar_Click`; a new column has to be added in each of them, in the same place.
    TblHistorial_ = new QTableWidget(0, 11, this);
    TblHistorial_->setObjectName(QStringLiteral("TblHistorial"));
    TblHistorial_->setHorizontalHeaderLabels({QStringLiteral("Fecha"), QStringLiteral("Usuario"), QStringLiteral("Máquina"),
                                              QStringLiteral("Ley"), QStringLiteral("Presentación"), QStringLiteral("Cuota"),
                                              QStringLiteral("Ejemplar"), QStringLiteral("Vía"), QStringLiteral("Destino"),
                                              QStringLiteral("Total"), QStringLiteral("Vencimiento")});
    TblHistorial_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TblHistorial_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, because the reprint acts on the current row alone.
    TblHistorial_->setSelectionMode(QAbstractItemView::SingleSelection);
    TblHistorial_->verticalHeader()->hide();
    TblHistorial_->horizontalHeader()->setStretchLastSection(true);
    // Tab leaves the table for the next control, and the row "Reimprimir" acts on stays put.
    TblHistorial_->setTabKeyNavigation(false);

    CmdReimprimir_ = new QPushButton(QStringLiteral("&Reimprimir"), this);
    CmdReimprimir_->setObjectName(QStringLiteral("CmdReimprimir"));
    CmdExportar_ = new QPushButton(QStringLiteral("&Exportar CSV..."), this);
    CmdExportar_->setObjectName(QStringLiteral("CmdExportar"));
    CmdSalir_ = new QPushButton(QStringLiteral("&Salir"), this);
    CmdSalir_->setObjectName(QStringLiteral("CmdSalir"));
    LblEstado_ = new QLabel(this);
    LblEstado_->setObjectName(QStringLiteral("LblEstado"));
    // A long text (an export's path) is shown whole in its tooltip; the window keeps its width.
    LblEstado_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    LblRegistro_ = new QLabel(this);
    LblRegistro_->setObjectName(QStringLiteral("LblRegistro"));
    LblRegistro_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    LblRegistro_->setWordWrap(true);
    // Push buttons in a dialog are auto-default, so Enter would press one of them. With that off,
    // Enter is left to `keyPressEvent`, which searches only from a filter.
    for (QPushButton* b : {CmdBuscar_, CmdReimprimir_, CmdExportar_, CmdSalir_}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto* botones = new QHBoxLayout;
    botones->addWidget(LblEstado_, 1);
    botones->addWidget(CmdReimprimir_);
    botones->addWidget(CmdExportar_);
    botones->addWidget(CmdSalir_);
    auto* todo = new QVBoxLayout(this);
    todo->addLayout(filtros);
    todo->addWidget(LblRegistro_);
    // The table alone has a stretch factor here, so it takes the extra height when the window
    // grows.
    todo->addWidget(TblHistorial_, 1);
    todo->addLayout(botones);
    resize(TwipsAPixeles(13500), TwipsAPixeles(6000));

    connect(CmdBuscar_, &QPushButton::clicked, this, &FrmHistorial::CmdBuscar_Click);
    connect(CmdReimprimir_, &QPushButton::clicked, this, &FrmHistorial::CmdReimprimir_Click);
    connect(CmdExportar_, &QPushButton::clicked, this, &FrmHistorial::CmdExportar_Click);
    connect(CmdSalir_, &QPushButton::clicked, this, &QDialog::reject);
    // The first search fills the list on opening. It comes last because it reads the filters and
    // writes the table and both labels, which must exist by then.
    CmdBuscar_Click();
}

void FrmHistorial::keyPressEvent(QKeyEvent* evento) {
    const bool enter = evento->key() == Qt::Key_Return || evento->key() == Qt::Key_Enter;
    QWidget* foco = focusWidget();
    // A date box may have the focus on itself or on a child such as its inner editor.
    // `isAncestorOf` is false for the widget itself, hence both tests for each date.
    const bool enFiltro = foco && (foco == CboLey_ || foco == TxtPresen_ || foco == TxtUsuario_ ||
                                   foco == TxtMaquina_ || FecDesde_->isAncestorOf(foco) || foco == FecDesde_ ||
                                   FecHasta_->isAncestorOf(foco) || foco == FecHasta_ || foco == ChkDesde_ ||
                                   foco == ChkHasta_);
    if (enter && enFiltro) {
        CmdBuscar_Click();
        return;
    }
    // Other keys keep the dialog's handling, such as Esc to close; so does Enter outside the
    // filters.
    QDialog::keyPressEvent(evento);
}

// Composes the line about the office's record from up to three sentences: where the copies were
// read from, how many wait to be sent, and when the last sending was. `CmdBuscar_Click` calls it
// after its own reading, so the line is renewed with each search that gets past the filter.
void FrmHistorial::MuestroRegistro() {
    QString texto;
    try {
        const EstadoRegistro e = EstadoDelRegistro(entorno_.Base(), false);
        // With no connection there is nothing to tell, and the hidden label leaves its room to the
        // table.
        if (e.Conexion.empty()) {
            LblRegistro_->clear();
            LblRegistro_->hide();
            return;
        }
        texto = LecturaSoloLocal(entorno_.Base())
                    ? QStringLiteral("Registro de la oficina: el servidor no respondió; se muestran sólo los ejemplares "
                                     "de esta PC. %1")
                          .arg(QString::fromStdString(FallaLectura(entorno_.Base())))
                    : QStringLiteral("Registro de la oficina: servidor (%1).").arg(QString::fromStdString(e.Conexion));
        if (e.PorEnviar > 0)
            texto += QStringLiteral(" %1 de esta PC esperan para ir al servidor.")
                         .arg(e.PorEnviar == 1 ? QStringLiteral("1 ejemplar") : QStringLiteral("%1 ejemplares").arg(e.PorEnviar));
        // Added only when a last sending is known.
        if (e.UltimoEnvio)
            texto += QStringLiteral(" Último envío: %1.").arg(QString::fromStdString(MomentoLocal(*e.UltimoEnvio)));
    } catch (const std::exception& e) {
        // The failure replaces whatever was composed so far and goes to the label, not to a
        // message box, so the list just filled can be used without closing anything.
        texto = QString::fromUtf8(e.what());
    }
    LblRegistro_->setText(texto);
    LblRegistro_->show();
}

// Turns the controls into a filter. On false the user has already been told why, so callers simply
// return.
bool FrmHistorial::LeoFiltro(FiltroHistorial& filtro) {
    // Starts from an empty filter, so law, presentation and dates stay unset unless their control
    // says otherwise.
    filtro = {};
    if (const int ley = CboLey_->currentData().toInt(); ley != 0) filtro.Ley = ley;
    if (!TxtPresen_->text().isEmpty()) filtro.Presentacion = TxtPresen_->text().toLongLong();
    if (ChkDesde_->isChecked()) filtro.Desde = FechaDe(FecDesde_->date());
    if (ChkHasta_->isChecked()) filtro.Hasta = FechaDe(FecHasta_->date());
    // Compared only when both dates are in use. Equal dates pass, which is how a single day is
    // asked for: 05/03 to 05/03.
    if (filtro.Desde && filtro.Hasta && *filtro.Hasta < *filtro.Desde) {
        MensajeError(QStringLiteral("La fecha Hasta (%1) es anterior a la fecha Desde (%2).")
                         .arg(FecHasta_->text(), FecDesde_->text()));
        return false;
    }
    // Blanks around the name are dropped, so a box holding only spaces counts as an empty one.
    filtro.Usuario = TxtUsuario_->text().trimmed().toStdString();
    filtro.Maquina = TxtMaquina_->text().trimmed().toStdString();
    return true;
}

void FrmHistorial::CmdBuscar_Click() {
    FiltroHistorial filtro;
    // A refused filter leaves the previous list, and the `filas_` behind it, as they were.
    if (!LeoFiltro(filtro)) return;
    filas_.clear();
    try {
        RecorroHistorial(entorno_.Base(), filtro, [&](const CopiaEmitida& c) { filas_.push_back(c); }, FilasMostradas);
    } catch (const std::exception& e) {
        // The method goes on after the message: `filas_` holds just the rows that arrived before
        // the failure, and the table must be rebuilt from them, or its rows would no longer match
        // `filas_`.
        MensajeError(QString::fromUtf8(e.what()));
    }
    // The rows must exist before `setItem`, which does not add any.
    TblHistorial_->setRowCount(static_cast<int>(filas_.size()));
    for (int i = 0; i < static_cast<int>(filas_.size()); ++i) {
        const CopiaEmitida& c = filas_[static_cast<std::size_t>(i)];
        // In the order of the header labels. A due date that is not valid gives an empty cell
        // instead of being formatted.
        const std::string celdas[] = {MomentoLocal(c.Momento),
                                      c.Usuario,
                                      c.Maquina,
                                      std::to_string(c.Ley),
                                      std::to_string(c.Presentacion),
                                      std::to_string(c.Cuota),
                                      c.Copia,
                                      NombreVia(c.Via),
                                      LugarDeCopia(c),
                                      Formato(c.Total, "0.00"),
                                      c.Vencimiento.Valida() ? Formato(c.Vencimiento, "dd/mm/yyyy") : std::string()};
        for (int j = 0; j < 11; ++j)
            TblHistorial_->setItem(i, j, new QTableWidgetItem(QString::fromStdString(celdas[j])));
    }
    TblHistorial_->resizeColumnsToContents();
    // Selecting the row also makes it the current one, which is what `CmdReimprimir_Click` reads;
    // the reprint therefore has a target right after a search with results.
    if (!filas_.empty()) TblHistorial_->selectRow(0);
    MuestroRegistro();
    const int n = static_cast<int>(filas_.size());
    // Reaching `FilasMostradas` means that there may be more copies than those listed, so the text
    // speaks of the newest ones instead of giving a plain total.
    LblEstado_->setText(n >= FilasMostradas ? QStringLiteral("Se muestran los %1 ejemplares más nuevos.").arg(n)
                        : n == 1        ? QStringLiteral("1 ejemplar.")
                                        : QStringLiteral("%1 ejemplares.").arg(n));
}

// Writes the copies that match the controls as they stand now, even if they changed since the last
// search, so the file may differ from the list on screen. Returns false, after a message, when the
// filter is refused or something throws.
bool FrmHistorial::ExportoCsv(const std::filesystem::path& archivo) {
    FiltroHistorial filtro;
    if (!LeoFiltro(filtro)) return false;
    try {
        // Checked before `ArchivoNuevo` is created, so a path refused by an exception goes
        // straight to the message below.
        EntradasPrograma::De(entorno_).Exijo(archivo);  // never over the database, a table or a template
        ArchivoNuevo csv(archivo);
        const std::string encabezado = EncabezadoCsvHistorial();
        csv.Escribo(encabezado.data(), encabezado.size());
        std::size_t n = 0;
        // `FilasMostradas` is not passed here, as it is for the table. Each row is written as it
        // arrives and only the count is kept.
        RecorroHistorial(entorno_.Base(), filtro, [&](const CopiaEmitida& c) {
            const std::string fila = FilaCsvHistorial(c);
            csv.Escribo(fila.data(), fila.size());
            ++n;
        });
        // Reached only once the header and the rows are written; an exception on the way skips it
        // and goes to the message instead.
        csv.Confirmo();
        LblEstado_->setText(QStringLiteral("%1 ejemplares exportados a %2").arg(n).arg(QString::fromStdString(archivo.string())));
        LblEstado_->setToolTip(LblEstado_->text());
        return true;
    } catch (const std::exception& e) {
        MensajeError(QString::fromUtf8(e.what()));
        return false;
    }
}

void FrmHistorial::CmdExportar_Click() {
    // Opens in the user's documents folder, as the booklet's PDF does, in Qt's own dialog (in the
    // program's Spanish whatever the desktop's language).
    QFileDialog dialogo(this, QStringLiteral("Exportar el historial"), CarpetaDocumentos(),
                        QStringLiteral("Archivos CSV (*.csv)"));
    dialogo.setObjectName(QStringLiteral("DlgExportarCsv"));
    dialogo.setOption(QFileDialog::DontUseNativeDialog, true);
    dialogo.setAcceptMode(QFileDialog::AcceptSave);
    // Lets the user type the name of a file that does not exist yet.
    dialogo.setFileMode(QFileDialog::AnyFile);
    dialogo.selectFile(QDir(CarpetaDocumentos()).filePath(QStringLiteral("historial.csv")));
    if (dialogo.exec() != QDialog::Accepted || dialogo.selectedFiles().isEmpty()) return;
    const QString archivo = dialogo.selectedFiles().constFirst();
    // The result can be ignored, because `ExportoCsv` shows its own success or failure.
    if (!archivo.isEmpty()) ExportoCsv(archivo.toStdString());
}

// Prints the selected copy again: finds its row, asks for confirmation, runs the request under the
// wait cursor, and only then reports. `salidas` and `falla` carry the outcome out of the guarded
// block, so messages appear with the normal cursor.
void FrmHistorial::CmdReimprimir_Click() {
    const int fila = TblHistorial_->currentRow();
    // `currentRow` is -1 when the table has no current cell, for example after a search without
    // results.
    if (fila < 0 || fila >= static_cast<int>(filas_.size())) {
        MensajeError(QStringLiteral("Elija en la lista el ejemplar a reimprimir."));
        return;
    }
    // A copy, not a reference, because `CmdBuscar_Click` clears and refills `filas_` before this
    // method ends.
    const CopiaEmitida c = filas_[static_cast<std::size_t>(fila)];
    const PerfilLey* perfil = PerfilLey::Buscar(c.Ley);
    // The pointer is dereferenced further down, so a recorded law that the program does not have
    // must stop here.
    if (!perfil) {
        MensajeError(QStringLiteral("La ley %1 no es una de este programa.").arg(c.Ley));
        return;
    }
    {
        // Where the copy goes: the printer, or the folder that takes the print jobs as PDF files.
        const QString donde = entorno_.CarpetaImpresion.empty()
                                  ? QStringLiteral("en la impresora")
                                  : QStringLiteral("como PDF en la carpeta %1")
                                        .arg(QString::fromStdString(entorno_.CarpetaImpresion.string()));
        // `donde` is filled in last: a folder name containing "%2", say, would otherwise be taken
        // as a place for a later `arg`.
        QMessageBox caja(QMessageBox::Question, QString::fromStdString(entorno_.CodigoSistema),
                         QStringLiteral("¿Reimprimir la cuota %1 de la presentación %2 (Ley %3) %4?")
                             .arg(c.Cuota)
                             .arg(c.Presentacion)
                             .arg(c.Ley)
                             .arg(donde),
                         QMessageBox::Yes | QMessageBox::No, this);
        // Enter pressed without reading must not print anything.
        caja.setDefaultButton(QMessageBox::No);
        if (caja.exec() != QMessageBox::Yes) return;
    }
    // The request window's road: its law's tables, its checks, its run.
    QString falla;
    std::vector<SalidaCopia> salidas;
    {
        // Each override needs its own restore. The catch below lets the code reach that restore
        // after a `std::exception` too.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            const EstadoCarga carga = CargoCamino(entorno_.Base(), *perfil, entorno_.RutaActual);
            PedidoCupon pedido{.Perfil = *perfil,
                               .Presentacion = c.Presentacion,
                               .Cuota = c.Cuota,
                               .ConInteres = true,
                               .Destino = Destino::Impresion,
                               .Salida = Entrega::Impresora,
                               .Reimpresion = true};
            CorridaCupon corrida(entorno_);
            // The request is checked only against tables that loaded. `Ninguno` is just a filler
            // when they did not, which is why `carga.Correcta` is tested first below.
            const Rechazo rechazo = carga.Correcta ? corrida.Verifico(pedido) : Rechazo::Ninguno;
            if (!carga.Correcta) {
                falla = QString::fromUtf8(MensajeRutaIncorrecta);
                // A folder kept from the user is named as unreadable, never left as missing.
                if (const std::string ilegible = CarpetaIlegible(*perfil, carga.Carpeta); !ilegible.empty())
                    falla += QStringLiteral("\n\n") + QString::fromStdString(ilegible);
            } else if (rechazo != Rechazo::Ninguno) falla = QString::fromUtf8(MensajeRechazo(rechazo));
            else {
                ValoresCupon valores;
                AvisosCorrida avisos;
                // A coding failure is reported through this callback and not by an exception, so
                // `falla` may be set even when `salidas` has entries; both are then shown.
                avisos.FallaCodificacion = [&] { falla = QString::fromUtf8(MensajeFallaCodificacion); };
                salidas = corrida.Corro(pedido, valores, avisos);
            }
        } catch (const std::exception& e) {
            falla = QString::fromUtf8(e.what());
        }
        QApplication::restoreOverrideCursor();
    }
    // An empty list means there is no output to sum up, so the status line and the table stay as
    // they were.
    if (!salidas.empty()) {
        QString resumen = QString::fromStdString(ResumenSalida(salidas));
        if (const std::string aviso = AvisoPorEnviar(EnvioPendientes(entorno_.Base())); !aviso.empty())
            resumen += QStringLiteral(" ") + QString::fromStdString(aviso);
        LblEstado_->setText(resumen);
        // The search writes its own count into `LblEstado_`, so the summary is saved before it and
        // put back afterwards. For a reprint that succeeded, the user sees the summary and not "12
        // ejemplares.".
        const QString estado = LblEstado_->text();
        CmdBuscar_Click();
        LblEstado_->setText(estado);
    }
    // Shown last, when the list and the status line are already up to date behind the message.
    if (!falla.isEmpty()) MensajeError(falla);
}

// Errors carry the system's code as their title, the same one as the reprint question.
void FrmHistorial::MensajeError(const QString& texto) {
    MuestroMensaje(this, texto, QMessageBox::Critical, QString::fromStdString(entorno_.CodigoSistema));
}

}  // namespace tpx
