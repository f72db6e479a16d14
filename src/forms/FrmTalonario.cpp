/*
 * Runs a booklet of coupons for one plan: the clerk gives the plan, a range of installments, the
 * copies and the coupons per sheet, and gets a preview, a print or a PDF. The three commands share
 * one path: `ValidoPedido` checks the boxes against the tables, `PlantillaVerificada` checks the
 * template, `Corro` does the work on a second thread, and `InformoResultado` tells the outcome.
 * `Load` must have attached the law's tables first, which `cargaCorrecta_` records. While
 * `corriendo_` is set the window refuses to close, since the worker uses it and the locals of
 * `Corro`.
 */
#include "forms/FrmTalonario.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "common/Error.h"
#include "common/Plural.h"
#include "corrida/CorridaCupon.h"
#include "corrida/Entorno.h"
#include "db/BaseDatos.h"
#include "forms/CajaMascara.h"
#include "forms/Vantor.h"
#include "forms/VistaPrevia.h"
#include "ley/FichaPlan.h"
#include "ley/Solicitud.h"
#include "report/PlantillaInforme.h"

namespace tpx {

namespace {

QString Numero(std::int64_t n) { return QString::number(n); }

// "1 a 3, 7": consecutive installments as one stretch.
QString TramosDeCuotas(const std::vector<std::int64_t>& cuotas) {
    QStringList tramos;
    // `i` marks the start of a stretch and `j` its last member. For 1, 2, 3, 7 the first pass ends
    // with j = 2 and gives "1 a 3", and the second gives "7". The list must come in ascending
    // order: a stretch grows only while the next number is exactly one more.
    for (std::size_t i = 0; i < cuotas.size();) {
        std::size_t j = i;
        while (j + 1 < cuotas.size() && cuotas[j + 1] == cuotas[j] + 1) ++j;
        tramos << (j == i ? Numero(cuotas[i]) : Numero(cuotas[i]) + QStringLiteral(" a ") + Numero(cuotas[j]));
        i = j + 1;
    }
    return tramos.join(QStringLiteral(", "));
}

}  // namespace

// Groups the refused installments by reason, one line for each. A vector searched in order keeps
// the reasons as they first appeared, which a map would sort. If 1, 2 and 6 share reason A and 5
// has reason B, in ascending order the text is "Cuotas 1 a 2, 6: A" and then "Cuota 5: B". An
// empty list gives an empty text.
QString TextoRechazos(const std::vector<CuotaRechazada>& rechazadas) {
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> porMotivo;
    for (const auto& r : rechazadas) {
        auto it = std::find_if(porMotivo.begin(), porMotivo.end(), [&](const auto& m) { return m.first == r.Motivo; });
        if (it == porMotivo.end()) porMotivo.push_back({r.Motivo, {r.Cuota}});
        else it->second.push_back(r.Cuota);
    }
    QStringList lineas;
    for (const auto& [motivo, cuotas] : porMotivo)
        lineas << (cuotas.size() == 1 ? QStringLiteral("Cuota ") : QStringLiteral("Cuotas ")) + TramosDeCuotas(cuotas) +
                      QStringLiteral(": ") + QString::fromStdString(motivo);
    return lineas.join(QLatin1Char('\n'));
}

FrmTalonario::FrmTalonario(const PerfilLey& perfil, EntornoPrograma& entorno, QWidget* padre)
    : QDialog(padre, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      perfil_(perfil),
      entorno_(entorno) {
    setObjectName(QStringLiteral("FrmTalonario%1").arg(perfil.NumeroLey));
    setWindowTitle(QStringLiteral("Talonario de cuotas  ") + QString::fromStdString(perfil.TextoMenu()));
    setModal(true);
    const QFont normal = Letra(QApplication::font(), 8.25, false);
    const QFont negrita = Letra(normal, 8.25, true);
    const QFont numeros = Letra(normal, 9.75, true);
    setFont(normal);
    setFixedSize(TwipsAPixeles(6000), TwipsAPixeles(AltoVentana));

    auto etiqueta = [&](QWidget* padreEtiqueta, const char* nombre, const QString& texto, QRect lugar) {
        auto* l = new QLabel(texto, padreEtiqueta);
        l->setObjectName(QLatin1String(nombre));
        l->setGeometry(lugar);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setFocusPolicy(Qt::NoFocus);
        return l;
    };
    auto boton = [&](QWidget* padreBoton, const char* nombre, const QString& texto, QRect lugar) {
        auto* b = new QPushButton(texto, padreBoton);
        b->setObjectName(QLatin1String(nombre));
        b->setGeometry(lugar);
        b->setFont(negrita);
        // Enter moves between the boxes: no button is the default; a focused one is pressed by it.
        b->setAutoDefault(false);
        b->setDefault(false);
        return b;
    };
    // The parent `marcoDatos_` is read when the lambda is called, not here, so the group box has
    // to be created before the first box is made.
    auto caja = [&](const char* nombre, int digitos, QRect lugar) {
        auto* c = new CajaMascara(digitos, marcoDatos_);
        c->setObjectName(QLatin1String(nombre));
        c->setGeometry(lugar);
        c->setFont(numeros);
        return c;
    };

    LblCamino_ = etiqueta(this, "LblCamino", QStringLiteral("Carpeta: "), Lugar(0, 60, 900, 330));
    LblCamino_->setFont(negrita);
    // The folder is linked in the law's request window; here it is only shown.
    TxtCamino_ = new QLineEdit(this);
    TxtCamino_->setObjectName(QStringLiteral("TxtCamino"));
    TxtCamino_->setGeometry(Lugar(945, 45, 4995, 345));
    TxtCamino_->setReadOnly(true);
    TxtCamino_->setFocusPolicy(Qt::NoFocus);

    marcoDatos_ = new QGroupBox(this);
    marcoDatos_->setObjectName(QStringLiteral("FraDatos"));
    marcoDatos_->setGeometry(Lugar(0, 450, 5955, 2550));
    marcoDatos_->setFocusPolicy(Qt::NoFocus);

    // Every field has its Alt letter on its label.
    etiqueta(marcoDatos_, "LblPresen", QStringLiteral("&Presentación Nº: "), Lugar(45, 180, 1725, 360))
        ->setBuddy(MskPresen_ = caja("MskPresen", 6, Lugar(1785, 180, 885, 360)));
    etiqueta(marcoDatos_, "LblDesde", QStringLiteral("Cuotas &desde: "), Lugar(45, 630, 1725, 360))
        ->setBuddy(MskDesde_ = caja("MskDesde", 3, Lugar(1785, 630, 570, 360)));
    etiqueta(marcoDatos_, "LblHasta", QStringLiteral("h&asta: "), Lugar(2400, 630, 700, 360))
        ->setBuddy(MskHasta_ = caja("MskHasta", 3, Lugar(3150, 630, 570, 360)));
    auto* ayuda = new QLabel(QStringLiteral("(vacías: todas)"), marcoDatos_);
    ayuda->setObjectName(QStringLiteral("LblTodas"));
    ayuda->setGeometry(Lugar(3800, 630, 2100, 360));

    QLabel* lblCopias = etiqueta(marcoDatos_, "LblCopias", QStringLiteral("&Ejemplares: "), Lugar(45, 1080, 1725, 360));
    CboCopias_ = new QComboBox(marcoDatos_);
    lblCopias->setBuddy(CboCopias_);
    CboCopias_->setObjectName(QStringLiteral("CboCopias"));
    CboCopias_->setGeometry(Lugar(1785, 1080, 4050, 360));
    // The item's data holds the enumeration value, which `Pedido` reads back. The texts and their
    // order can therefore change without changing what is asked for.
    CboCopias_->addItem(QStringLiteral("Ambos (P/T.P.X. y P/Contribuyente)"), static_cast<int>(Ejemplares::Ambos));
    CboCopias_->addItem(QStringLiteral("Sólo P/Contribuyente"), static_cast<int>(Ejemplares::Contribuyente));
    CboCopias_->addItem(QStringLiteral("Sólo P/T.P.X."), static_cast<int>(Ejemplares::Agencia));
    CboCopias_->setCurrentIndex(0);

    QLabel* lblPorHoja = etiqueta(marcoDatos_, "LblPorHoja", QStringLiteral("Cupones por &hoja: "), Lugar(45, 1530, 1725, 360));
    OptHoja1_ = new QRadioButton(QStringLiteral("1"), marcoDatos_);
    OptHoja1_->setObjectName(QStringLiteral("OptHoja1"));
    OptHoja1_->setGeometry(Lugar(1785, 1530, 900, 360));
    OptHoja3_ = new QRadioButton(QStringLiteral("3"), marcoDatos_);
    OptHoja3_->setObjectName(QStringLiteral("OptHoja3"));
    OptHoja3_->setGeometry(Lugar(2700, 1530, 900, 360));
    OptHoja3_->setChecked(true);
    // Tab and Alt+H land on the checked choice, as in a group of options; the arrows change it.
    auto eleccion = [this, lblPorHoja] {
        for (QRadioButton* o : {OptHoja1_, OptHoja3_}) o->setFocusPolicy(o->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
        lblPorHoja->setBuddy(OptHoja1_->isChecked() ? OptHoja1_ : OptHoja3_);
    };
    // The default was checked before the signal was connected, so the focus policy and the label's
    // buddy are set once by hand.
    eleccion();
    // The two options share a parent and exclude each other, so a change to either one toggles
    // this button and one connection is enough.
    connect(OptHoja1_, &QRadioButton::toggled, this, eleccion);

    ChkInt_ = new QCheckBox(QStringLiteral("Con Int. de &Financiación"), marcoDatos_);
    ChkInt_->setObjectName(QStringLiteral("ChkInt"));
    ChkInt_->setGeometry(Lugar(1785, 1980, 3000, 360));
    ChkInt_->setFont(negrita);
    ChkInt_->setChecked(true);
    LblInteres_ = new QLabel(marcoDatos_);
    LblInteres_->setObjectName(QStringLiteral("LblInteres"));
    LblInteres_->setGeometry(Lugar(45, 2310, 5850, 225));
    LblInteres_->setFont(Letra(normal, 7.5, false));
    LblInteres_->setFocusPolicy(Qt::NoFocus);

    marcoBotones_ = new QGroupBox(this);
    marcoBotones_->setObjectName(QStringLiteral("FraBotones"));
    marcoBotones_->setGeometry(Lugar(0, 3090, 5955, 705));
    marcoBotones_->setFocusPolicy(Qt::NoFocus);
    CmdVistaPrevia_ = boton(marcoBotones_, "CmdVistaPrevia", QStringLiteral("&Vista previa"), Lugar(75, 180, 1395, 375));
    CmdImprime_ = boton(marcoBotones_, "CmdImprime", QStringLiteral("&Imprimir"), Lugar(1515, 180, 1245, 375));
    CmdGuardar_ = boton(marcoBotones_, "CmdGuardar", QStringLiteral("&Guardar PDF"), Lugar(2805, 180, 1650, 375));
    CmdSalir_ = boton(marcoBotones_, "CmdSalir", QStringLiteral("&Salir"), Lugar(4500, 180, 1380, 375));

    LblEstado_ = new QLabel(this);
    LblEstado_->setObjectName(QStringLiteral("LblEstado"));
    LblEstado_->setGeometry(Lugar(0, 3900, 6000, 315));
    LblEstado_->setFrameShape(QFrame::StyledPanel);
    LblEstado_->setFrameShadow(QFrame::Sunken);
    LblEstado_->setFocusPolicy(Qt::NoFocus);

    // This list gives both the Tab order and the widgets whose keys `eventFilter` sees. Enter in a
    // box moves along the same order, so a new field belongs here at its place on the form.
    const QList<QWidget*> orden{MskPresen_, MskDesde_,   MskHasta_,   CboCopias_, OptHoja1_, OptHoja3_,
                                ChkInt_,    CmdVistaPrevia_, CmdImprime_, CmdGuardar_, CmdSalir_};
    for (int i = 0; i + 1 < orden.size(); ++i) setTabOrder(orden[i], orden[i + 1]);
    // A key press goes first to the widget that has the focus, so the filter is installed on the
    // fields themselves and not on the dialog.
    for (QWidget* w : orden) w->installEventFilter(this);

    for (CajaMascara* c : {MskPresen_, MskDesde_, MskHasta_}) {
        connect(c, &CajaMascara::rehusado, this, &FrmTalonario::MuestroEstado);
        // An edit makes the last refusal or range note out of date, so the status line is emptied.
        // The interest notice depends on the plan and the range, so it is worked out again.
        connect(c, &QLineEdit::textChanged, this, [this] {
            MuestroEstado(QString());
            AvisoInteres();
        });
    }
    connect(ChkInt_, &QCheckBox::toggled, this, &FrmTalonario::AvisoInteres);
    connect(CmdVistaPrevia_, &QPushButton::clicked, this, &FrmTalonario::CmdVistaPrevia_Click);
    connect(CmdImprime_, &QPushButton::clicked, this, &FrmTalonario::CmdImprime_Click);
    connect(CmdGuardar_, &QPushButton::clicked, this, &FrmTalonario::CmdGuardar_Click);
    // Connected to the overridden `reject`, so this button obeys the same rule during a run as the
    // other ways of closing.
    connect(CmdSalir_, &QPushButton::clicked, this, &FrmTalonario::reject);
}

FrmTalonario::~FrmTalonario() = default;

// Takes a snapshot of the boxes. A zero in the plan number counts as not entered, and a zero at
// either end of the range leaves that end open. The checked option decides between 1 and 3 coupons
// per sheet.
PedidoTalonario FrmTalonario::Pedido() const {
    return PedidoTalonario{.Perfil = perfil_,
                           .Presentacion = MskPresen_->Valor(),
                           .DesdeCuota = MskDesde_->Valor(),
                           .HastaCuota = MskHasta_->Valor(),
                           .Ejemplares = static_cast<Ejemplares>(CboCopias_->currentData().toInt()),
                           .PorHoja = OptHoja1_->isChecked() ? 1 : 3,
                           .ConInteres = ChkInt_->isChecked()};
}

void FrmTalonario::setVisible(bool visible) {
    // The load step runs before the window appears, once per window.
    if (visible && !cargada_) {
        // Set before `Load`, which may open a message with an event loop of its own: showing the
        // window again meanwhile does not load twice.
        cargada_ = true;
        Load();
        MskPresen_->setFocus();
    }
    QDialog::setVisible(visible);
}

// Attaches the law's tables from the folder in use and shows that folder. A failure does not close
// the window: it is reported, and `cargaCorrecta_` stays false, so that `ValidoPedido` stops a
// request before it reads the tables.
void FrmTalonario::Load() {
    try {
        const EstadoCarga estado = CargoCamino(entorno_.Base(), perfil_, entorno_.RutaActual);
        TxtCamino_->setText(QString::fromStdString(estado.Carpeta));
        // A path longer than the box is shown from its beginning instead of its end.
        TxtCamino_->setCursorPosition(0);
        cargaCorrecta_ = estado.Correcta;
        if (!estado.Correcta) MensajeCarpetaIncorrecta();
    } catch (const std::exception& e) {
        cargaCorrecta_ = false;
        MensajeError(QString::fromUtf8(e.what()));
    }
}

// Salir, and Escape through it, arrive here. During a run the worker writes into locals of `Corro`
// and posts calls to this window, so both must still exist when it ends.
void FrmTalonario::reject() {
    // The window waits for its run; it closes once the run has ended.
    if (corriendo_) return;
    QDialog::reject();
}

// The title bar's close button comes here first. Ignoring the event keeps the window open until
// `Corro` has returned.
void FrmTalonario::closeEvent(QCloseEvent* evento) {
    if (corriendo_) {
        evento->ignore();
        return;
    }
    QDialog::closeEvent(evento);
}

bool FrmTalonario::eventFilter(QObject* objeto, QEvent* evento) {
    if (PulsoConEnter(objeto, evento)) return true;
    if (evento->type() == QEvent::KeyPress) {
        auto* tecla = static_cast<QKeyEvent*>(evento);
        // Enter on the numeric pad carries the keypad modifier; taking it out makes both Enter
        // keys count as plain. With Shift, Ctrl or Alt the key goes on to the normal handling.
        const auto mods = tecla->modifiers() & ~Qt::KeypadModifier;
        if ((tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) && mods == Qt::NoModifier &&
            !qobject_cast<QPushButton*>(objeto)) {
            // Enter moves on like Tab in the boxes.
            if (QWidget* foco = focusWidget()) {
                // The made-up Tab passes through this same filter, which lets it by, and then
                // moves the focus along the Tab order as a real one would.
                QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                QCoreApplication::sendEvent(foco, &tab);
            }
            return true;
        }
        if (tecla->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
            // A click on a disabled button does nothing, so during a run, with the button frame
            // disabled, Escape has no effect here.
            CmdSalir_->click();
            return true;
        }
    }
    return QDialog::eventFilter(objeto, evento);
}

// Checks run from cheap to costly: the boxes alone, then whether the folder was loaded, and only
// then the tables. The first refusal shows its message and ends the check. On success `notaRango_`
// holds the note about a shortened range, or nothing, for `InformoResultado` to repeat.
bool FrmTalonario::ValidoPedido() {
    // The message comes first and the focus after it, with the text selected, so the clerk's next
    // keystroke replaces the wrong value. It returns false so that a caller can refuse in a single
    // statement.
    auto rehuso = [this](CajaMascara* caja, const QString& texto) {
        MensajeError(texto);
        caja->setFocus();
        SeleccionoTexto(caja);
        return false;
    };
    const PedidoTalonario p = Pedido();
    if (p.Presentacion == 0)
        return rehuso(MskPresen_, QString::fromUtf8(MensajeRechazo(Rechazo::PresentacionNoIngresada)));
    // Both ends must be filled for this test: 5 to 3 is refused, while 5 with an empty end means
    // from 5 onwards.
    if (p.DesdeCuota && p.HastaCuota && p.DesdeCuota > p.HastaCuota)
        return rehuso(MskDesde_, QStringLiteral("La cuota desde (%1) no puede ser mayor que la cuota hasta (%2).")
                                     .arg(p.DesdeCuota)
                                     .arg(p.HastaCuota));
    if (!cargaCorrecta_) {
        MensajeCarpetaIncorrecta();
        return false;
    }
    // A note left from the previous request would otherwise appear in the report of this one.
    notaRango_.clear();
    try {
        // The coupon window's message where the two say the same.
        if (tpx::VerificoCuota(entorno_.Base(), perfil_, p.Presentacion, 1) == Rechazo::PresentacionInexistente)
            return rehuso(MskPresen_, QString::fromUtf8(MensajeRechazo(Rechazo::PresentacionInexistente)));
        // The installments the run would take. The note below reads the first and last of them, so
        // the list must not be empty when a range reaches past the plan.
        const std::vector<std::int64_t> tomadas = CorridaTalonario(entorno_).Cuotas(p);
        if (p.DesdeCuota || p.HastaCuota) {
            // The whole plan is read to compare its ends with the range. For a plan of 12
            // installments and a range of 10 to 20, 20 is past the last one, and the note says
            // that 10 to 12 are taken.
            const std::vector<std::int64_t> todas = CuotasDelPlan(entorno_.Base(), perfil_, p.Presentacion);
            // A range that reaches past the plan is cut to it: the clerk is told what was taken.
            if (!todas.empty() && ((p.DesdeCuota && p.DesdeCuota < todas.front()) ||
                                   (p.HastaCuota && p.HastaCuota > todas.back())))
                notaRango_ = QStringLiteral("El plan tiene %1 cuotas: se arman de la %2 a la %3")
                                 .arg(todas.size())
                                 .arg(tomadas.front())
                                 .arg(tomadas.back());
        }
        // With no note this empties the status line, removing what an earlier request left there.
        MuestroEstado(notaRango_);
    } catch (const std::exception& e) {
        // A plan that has installments, but none in the range: the range is at fault. (The
        // same message names a law's table that cannot be read: the window stays usable.)
        CajaMascara* culpable = MskPresen_;
        // If this second reading fails as well, the plan's box keeps the blame and the first
        // error's text is the one shown.
        try {
            if ((p.DesdeCuota || p.HastaCuota) && !CuotasDelPlan(entorno_.Base(), perfil_, p.Presentacion).empty())
                culpable = p.DesdeCuota ? MskDesde_ : MskHasta_;
        } catch (const std::exception&) {
        }
        return rehuso(culpable, QString::fromUtf8(e.what()));
    }
    return true;
}

// Returns nothing after showing the error itself, so a caller only has to stop. The preview draws
// with the returned template; printing and saving use the call just as a check.
std::optional<PlantillaInforme> FrmTalonario::PlantillaVerificada(int porHoja) {
    try {
        // The template's check draws and reads codes: here, before the run, not on the worker.
        return CorridaTalonario(entorno_).Plantilla(porHoja);
    } catch (const std::exception& e) {
        MensajeError(QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

void FrmTalonario::CmdVistaPrevia_Click() {
    if (!ValidoPedido()) return;
    const PedidoTalonario p = Pedido();
    // Kept for the whole method: the run only gathers the coupons, and this template draws them
    // afterwards.
    const std::optional<PlantillaInforme> plantilla = PlantillaVerificada(p.PorHoja);
    if (!plantilla) return;
    const Salida s = Corro(Tarea::VistaPrevia, p, {});
    // With nothing to look at, the report is the whole answer. A preview that shows the full
    // request goes straight to its window with no message before it.
    if (!s.Falla.isNull() || s.RutaIncorrecta || s.Resultado.Cancelado || s.Cupones.empty()) {
        InformoResultado(Tarea::VistaPrevia, s);
        return;
    }
    // The operator learns what the preview leaves out before looking at it.
    if (!s.Resultado.Rechazadas.empty()) InformoResultado(Tarea::VistaPrevia, s);
    try {
        MuestroVistaPrevia(this, *plantilla, s.Cupones);
    } catch (const std::exception& e) {
        MensajeError(QString::fromUtf8(e.what()));
    }
}

void FrmTalonario::CmdImprime_Click() {
    if (!ValidoPedido()) return;
    const PedidoTalonario p = Pedido();
    if (!PlantillaVerificada(p.PorHoja)) return;
    // Installments that could not be made do not stop the print; they are listed in the report
    // afterwards.
    InformoResultado(Tarea::Impresion, Corro(Tarea::Impresion, p, {}));
}

void FrmTalonario::CmdGuardar_Click() {
    if (!ValidoPedido()) return;
    const PedidoTalonario p = Pedido();
    if (!PlantillaVerificada(p.PorHoja)) return;
    const QString carpeta = CarpetaDocumentos();
    const QString nombre = QString::fromStdString(CorridaTalonario::NombreArchivoPlan(perfil_, p.Presentacion));
    QFileDialog dialogo(this, QStringLiteral("Guardar el talonario como PDF"), carpeta,
                        QStringLiteral("Documentos PDF (*.pdf)"));
    dialogo.setObjectName(QStringLiteral("DlgGuardarPdf"));
    dialogo.setOption(QFileDialog::DontUseNativeDialog, true);  // in the program's Spanish
    dialogo.setAcceptMode(QFileDialog::AcceptSave);
    dialogo.setFileMode(QFileDialog::AnyFile);
    // Proposes the plan's file name in the documents folder; the clerk may change both.
    dialogo.selectFile(QDir(carpeta).filePath(nombre));
    {
        // The inner block ends this object's life with the dialog, before the run starts.
        PunteroNormal puntero;
        if (dialogo.exec() != QDialog::Accepted || dialogo.selectedFiles().isEmpty()) return;
    }
    QString archivo = dialogo.selectedFiles().constFirst();
    if (!archivo.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) archivo += QStringLiteral(".pdf");
    InformoResultado(Tarea::ArchivoPdf, Corro(Tarea::ArchivoPdf, p, std::filesystem::path(archivo.toStdString())));
}

// Runs one task on a worker thread and returns when it has ended. A local event loop keeps the
// window painting and Cancel answering meanwhile. What goes wrong in the worker comes back inside
// `Salida`, as a text or as the wrong-folder flag, because message boxes belong to the interface
// thread.
FrmTalonario::Salida FrmTalonario::Corro(Tarea tarea, const PedidoTalonario& pedido,
                                         const std::filesystem::path& archivo) {
    // What the worker needs of the environment, copied while nothing else runs. The worker
    // opens its own connection to the local database and attaches the law's tables there:
    // the window's connection stays with the interface thread.
    struct Copia {
        std::string CodigoSistema, RutaActual;
        std::filesystem::path CarpetaPrograma, CarpetaEjecutable, CarpetaImpresion, ArchivoBase;
    } const copia{entorno_.CodigoSistema,     entorno_.RutaActual,       entorno_.CarpetaPrograma,
                  entorno_.CarpetaEjecutable, entorno_.CarpetaImpresion, entorno_.ArchivoBaseDatos()};
    const PerfilLey& perfil = perfil_;

    Salida salida;
    // Cleared before the thread starts, so a cancellation from an earlier run cannot stop this
    // one.
    cancelar_ = false;
    corriendo_ = true;
    // Taken before the controls are disabled, since disabling the focused one makes it lose the
    // focus. The pointer turns null if that widget is destroyed.
    const QPointer<QWidget> foco = focusWidget();  // back where the operator left it
    HabilitoControles(false);

    // A range of 0 to 0 shows a busy bar until the first notice brings the real total.
    QProgressDialog progreso(QStringLiteral("Preparando el talonario…"), QStringLiteral("Cancelar"), 0, 0, this);
    progreso.setObjectName(QStringLiteral("DlgProgreso"));
    progreso.setWindowTitle(windowTitle());
    // Wide enough for its whole title, which a narrow box cut ("Talona… 4798").
    progreso.setMinimumWidth(QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(windowTitle()) * 3 / 2 +
                             TwipsAPixeles(1800));
    progreso.setWindowModality(Qt::WindowModal);
    // Reaching the last installment is not the end of the task. With Qt's defaults the box would
    // reset and hide itself at that point, while the worker might still be busy.
    progreso.setAutoClose(false);
    progreso.setAutoReset(false);
    // Keeps the box from flashing up for a run that is over in a moment.
    progreso.setMinimumDuration(300);
    // Cancel does not stop the thread; it raises a flag that the run is given to look at. Whether
    // the run really was cancelled is read later from its result.
    connect(&progreso, &QProgressDialog::canceled, this, [this] { cancelar_ = true; });
    progreso_ = &progreso;

    // The locals are captured by reference, which holds only because this method waits for the
    // thread before returning.
    std::unique_ptr<QThread> hilo(QThread::create([&, tarea] {
        try {
            EntornoPrograma local;
            local.CodigoSistema = copia.CodigoSistema;
            local.CarpetaPrograma = copia.CarpetaPrograma;
            local.CarpetaEjecutable = copia.CarpetaEjecutable;
            local.CarpetaImpresion = copia.CarpetaImpresion;
            local.BaseDatos = BaseDatos::Abrir(copia.ArchivoBase);
            local.RutaActual = copia.RutaActual;
            // Attaches the tables on the worker's own connection. The folder may have become
            // unreadable since the window loaded, so the answer is checked again.
            if (!CargoCamino(*local.BaseDatos, perfil, local.RutaActual).Correcta) {
                salida.RutaIncorrecta = true;
                return;
            }
            SeguimientoCorrida seguimiento;
            seguimiento.Cancelar = &cancelar_;
            // Called on the worker thread. The two counts are copied and queued to the window, so
            // the progress box is touched only by the interface thread; `AvisoObrero`, when set,
            // runs right here on the worker.
            seguimiento.Aviso = [this](const Avance& a) {
                QMetaObject::invokeMethod(
                    this, [this, hechas = a.Hechas, total = a.Total] { MuestroAvance(hechas, total); },
                    Qt::QueuedConnection);
                if (AvisoObrero) AvisoObrero(a);
            };
            const CorridaTalonario corrida(local);
            // Only the preview fills `salida.Cupones`; the other two leave their outcome in the
            // result alone.
            switch (tarea) {
                case Tarea::VistaPrevia: salida.Resultado = corrida.Cupones(pedido, salida.Cupones, seguimiento); break;
                case Tarea::Impresion: salida.Resultado = corrida.Imprimo(pedido, seguimiento); break;
                case Tarea::ArchivoPdf: salida.Resultado = corrida.GeneroPdf(pedido, archivo, seguimiento); break;
            }
        } catch (const std::exception& e) {
            // An exception leaving the thread's function would end the program, so it is turned
            // into text for `InformoResultado`.
            salida.Falla = QString::fromUtf8(e.what());
        } catch (...) {
            salida.Falla = QStringLiteral("Falla inesperada al armar el talonario.");
        }
    }));
    QEventLoop espera;
    // Connected before the start, and queued: if the worker ends before the loop begins, the
    // request to quit waits in the queue and still ends it.
    connect(hilo.get(), &QThread::finished, &espera, &QEventLoop::quit, Qt::QueuedConnection);
    hilo->start();
    espera.exec();
    // The finished signal comes slightly before the thread is really over. After this wait nobody
    // else writes to `salida`, so it can be read without a lock.
    hilo->wait();

    // A progress notice still in the queue may be delivered after this point; finding a null
    // pointer, `MuestroAvance` ignores it.
    progreso_ = nullptr;
    // Closing a QProgressDialog also signals a cancellation, so `cancelar_` may be true from here
    // on. That does no harm: the result is already in, and the next run clears the flag.
    progreso.close();
    corriendo_ = false;
    HabilitoControles(true);
    if (foco) foco->setFocus();
    // Drops the coupons gathered before the cancellation, so a part of the booklet is not taken
    // for the whole.
    if (salida.Resultado.Cancelado) salida.Cupones.clear();
    return salida;
}

// Runs on the interface thread, from the calls queued by the worker. Notices that arrive after the
// run or after Cancel change nothing.
void FrmTalonario::MuestroAvance(std::size_t hechas, std::size_t total) {
    if (!progreso_ || progreso_->wasCanceled()) return;
    progreso_->setMaximum(static_cast<int>(total));
    progreso_->setLabelText(QStringLiteral("Cuota %1 de %2").arg(hechas).arg(total));
    // On a modal progress box this call processes pending events, so other code may run inside it.
    // It therefore comes last, with nothing after it that relies on `progreso_`.
    progreso_->setValue(static_cast<int>(hechas));
}

// Disabling a group box disables the fields inside it, so two calls cover the form, while a field
// keeps its own state for when the frame is enabled again.
void FrmTalonario::HabilitoControles(bool habilitados) {
    for (QWidget* w : {static_cast<QWidget*>(marcoDatos_), static_cast<QWidget*>(marcoBotones_)})
        w->setEnabled(habilitados);
}

// Shows one message for the run. The order matters: with a wrong folder, a failure or a
// cancellation the counts in the result mean nothing, so those cases return before the counts are
// read.
void FrmTalonario::InformoResultado(Tarea tarea, const Salida& s) {
    if (s.RutaIncorrecta) {
        MensajeCarpetaIncorrecta();
        return;
    }
    // Tests for null and not for empty, so an exception whose text is empty still counts as a
    // failure.
    if (!s.Falla.isNull()) {
        MensajeError(s.Falla);
        return;
    }
    const ResultadoTalonario& r = s.Resultado;
    if (r.Cancelado) {
        MensajeAviso(tarea == Tarea::ArchivoPdf   ? QStringLiteral("Talonario cancelado: no se guardó ningún archivo.")
                     : tarea == Tarea::Impresion ? QStringLiteral("Talonario cancelado: no se imprimió nada.")
                                                 : QStringLiteral("Vista previa cancelada."));
        return;
    }
    const QString nota = notaRango_.isEmpty() ? QString() : notaRango_ + QStringLiteral(".\n");
    const QString rechazos = r.Rechazadas.empty()
                                 ? QString()
                                 : QStringLiteral("\n\nCuotas no incluidas:\n") + TextoRechazos(r.Rechazadas);
    if (tarea == Tarea::VistaPrevia) {
        if (s.Cupones.empty())
            MensajeError(QStringLiteral("No hay cupones para mostrar: ninguna cuota se pudo armar.") + rechazos);
        else
            MensajeAviso(nota + QStringLiteral("La vista previa muestra %1.").arg(QString::fromStdString(Cantidad(r.Fila.Cuotas, "cuota", "cuotas"))) + rechazos, true);
        return;
    }
    // No installment could be made, so this is shown as an error with the reasons, although the
    // run itself ended normally.
    if (r.Fila.Cuotas == 0) {
        MensajeError((tarea == Tarea::ArchivoPdf
                          ? QStringLiteral("No se guardó ningún talonario: ninguna cuota se pudo armar.")
                          : QStringLiteral("No se imprimió ningún talonario: ninguna cuota se pudo armar.")) +
                     rechazos);
        return;
    }
    // The counts are put into the sentence before the note is joined to it. Both go in with one
    // call, so the text of the first is not searched for markers.
    QString texto = nota + (tarea == Tarea::ArchivoPdf ? QStringLiteral("Talonario guardado: %1 en %2.")
                                               : QStringLiteral("Talonario impreso: %1 en %2."))
                        .arg(QString::fromStdString(Cantidad(r.Fila.Cuotas, "cuota", "cuotas")),
                             QString::fromStdString(Cantidad(r.Hojas, "hoja", "hojas")));
    if (!r.Fila.Archivo.empty())
        texto += QStringLiteral("\nArchivo: ") + QString::fromStdString(r.Fila.Archivo.string());
    // Refused installments turn the notice into a warning, even though the booklet was made.
    MensajeAviso(texto + rechazos, !r.Rechazadas.empty());
}

void FrmTalonario::MuestroEstado(const QString& texto) { LblEstado_->setText(texto); }

// With the interest box unchecked, names the installments of the request that will carry interest
// all the same. It runs on edits to the boxes, so it shows no message box: an incomplete number or
// an unknown plan just leaves the line blank.
void FrmTalonario::AvisoInteres() {
    // Emptied first, so that the early returns below leave no notice from another plan or range.
    LblInteres_->clear();
    if (ChkInt_->isChecked() || !cargaCorrecta_) return;
    const PedidoTalonario p = Pedido();
    if (p.Presentacion == 0) return;
    std::vector<std::int64_t> forzosas;
    try {
        // Read with today's date, so the same plan may give a longer list on a later day.
        const std::optional<FichaPlan> ficha = LeoFichaPlan(entorno_.Base(), perfil_, p.Presentacion, Fecha::Hoy());
        if (!ficha) return;
        for (const CuotaDelPlan& c : ficha->Cuotas)
            if ((!p.DesdeCuota || c.Cuota >= p.DesdeCuota) && (!p.HastaCuota || c.Cuota <= p.HastaCuota) &&
                c.InteresForzoso)
                forzosas.push_back(c.Cuota);
    } catch (const std::exception&) {
        return;  // the run itself reports a table it cannot read
    }
    if (forzosas.empty()) return;
    // The first call fills %1 with the days, and the second fills %2 and %3 together. With
    // installments 1, 2 and 3 the line ends in "cuotas 1 a 3."
    LblInteres_->setText(QStringLiteral("Vencidas hace más de %1 días, llevan el interés igual: %2 %3.")
                             .arg(perfil_.DiasInteresForzoso)
                             .arg(forzosas.size() == 1 ? QStringLiteral("cuota") : QStringLiteral("cuotas"),
                                  TramosDeCuotas(forzosas)));
}

// Used both when the load fails and when a request is made without a loaded folder. The window has
// no way to link one, so the text sends the clerk to the law's request window.
void FrmTalonario::MensajeCarpetaIncorrecta() {
    // A folder kept from the user is named as unreadable, between the fixed text and where to link.
    const std::string ilegible = CarpetaIlegible(perfil_, TxtCamino_->text().toStdString());
    MuestroMensaje(this,
                   QString::fromUtf8(MensajeRutaIncorrecta) +
                       (ilegible.empty() ? QString() : QStringLiteral("\n\n") + QString::fromStdString(ilegible)) +
                       QStringLiteral("\n\nLa carpeta se vincula en la ventana de la %1 del menú Impresiones.")
                           .arg(QString::fromStdString(perfil_.TextoMenu())),
                   QMessageBox::NoIcon, TituloPrograma());
}

void FrmTalonario::MensajeError(const QString& texto) {
    MuestroMensaje(this, texto, QMessageBox::Critical, QString::fromStdString(entorno_.CodigoSistema));
}

// `faltanCuotas` changes only the icon, from information to warning; the caller puts the refused
// installments into the text.
void FrmTalonario::MensajeAviso(const QString& texto, bool faltanCuotas) {
    MuestroMensaje(this, texto, faltanCuotas ? QMessageBox::Warning : QMessageBox::Information,
                   QString::fromStdString(entorno_.CodigoSistema));
}

}  // namespace tpx
