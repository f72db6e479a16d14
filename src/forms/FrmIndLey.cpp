#include "forms/FrmIndLey.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QHeaderView>
#include <QPushButton>
#include <QTextOption>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>

#include "common/Formato.h"
#include "common/ModUtiles.h"
#include "common/Plural.h"
#include "corrida/CorridaCupon.h"
#include "corrida/Entorno.h"
#include "coupon/ValoresCupon.h"
#include "db/BaseDatos.h"
#include "db/Historial.h"
#include "db/RegistroOficina.h"
#include "forms/CajaMascara.h"
#include "forms/FrmUbicacion.h"
#include "forms/PanelCuponPresentado.h"
#include "forms/Vantor.h"
#include "forms/VistaPrevia.h"
#include "report/DibujoCupon.h"
#include "report/PlantillaInforme.h"

namespace tpx {

namespace {

void ColorTexto(QWidget* control, QPalette::ColorRole rol, QColor color) {
    QPalette p = control->palette();
    p.setColor(rol, color);
    control->setPalette(p);
}

// The window's font is "MS Sans Serif", narrower than the usual sans fonts here: a caption
// that would not fit its place takes a condensed face, then a smaller size.
void AjustoAlLugar(QWidget* control, QString texto, int margen) {
    texto.remove(QLatin1Char('&'));
    QFont f = control->font();
    auto cabe = [&] { return QFontMetrics(f).horizontalAdvance(texto) + margen <= control->width(); };
    if (cabe()) return;
    f.setStretch(QFont::SemiCondensed);
    while (!cabe() && f.pointSizeF() > 6.0) f.setPointSizeF(f.pointSizeF() - 0.25);
    control->setFont(f);
}

// The status line: its text wraps at word boundaries or, for a long file name, anywhere, so
// that where both copies of a print went is read whole; the tooltip holds it too.
class LineaEstado : public QLabel {
public:
    explicit LineaEstado(QWidget* padre) : QLabel(padre) {}

protected:
    void paintEvent(QPaintEvent* evento) override {
        QFrame::paintEvent(evento);
        QPainter pintor(this);
        QTextOption opcion(Qt::AlignLeft | Qt::AlignTop);
        opcion.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        pintor.setPen(palette().color(QPalette::WindowText));
        pintor.drawText(QRectF(contentsRect()).adjusted(2, 1, -2, -1), text(), opcion);
    }
};

// The hourglass while a run holds the window; restored however the run ends.
struct CursorEspera {
    CursorEspera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CursorEspera() { QApplication::restoreOverrideCursor(); }
    CursorEspera(const CursorEspera&) = delete;
    CursorEspera& operator=(const CursorEspera&) = delete;
};

}  // namespace

FrmIndLey::FrmIndLey(const PerfilLey& perfil, EntornoPrograma& entorno, QWidget* padre)
    : QDialog(padre, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      perfil_(perfil),
      entorno_(entorno),
      valores_(std::make_unique<ValoresCupon>()) {
    auto lugar = [](const LugarTwips& l) { return Lugar(l.Izquierda, l.Arriba, l.Ancho, l.Alto); };
    setObjectName(QStringLiteral("FrmInd%1").arg(perfil.NumeroLey));
    setWindowTitle(QString::fromStdString(perfil.Titulo()));
    setModal(true);
    const QFont normal = Letra(QApplication::font(), 8.25, false);
    const QFont negrita = Letra(normal, 8.25, true);
    const QFont numeros = Letra(normal, 9.75, true);
    setFont(normal);
    setFixedSize(TwipsAPixeles(6000), TwipsAPixeles(perfil.AltoVentana + AltoPanelPlan + AltoEstado));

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

    Label2_ = new QLabel(QString::fromStdString(perfil.EtiquetaCarpeta()), this);
    Label2_->setObjectName(QStringLiteral("Label2"));
    Label2_->setGeometry(Lugar(0, 15, 2475, 330));
    Label2_->setFont(negrita);
    ColorTexto(Label2_, QPalette::WindowText, QColor(0, 0, 192));

    TxtCamino_ = new QLineEdit(this);
    TxtCamino_->setObjectName(QStringLiteral("TxtCamino"));
    TxtCamino_->setGeometry(Lugar(2445, 0, 3090, 345));
    TxtCamino_->setMaxLength(70);
    TxtCamino_->setFont(negrita);
    ColorTexto(TxtCamino_, QPalette::Text, QColor(0, 0, 255));

    cmdUbicacion_ = boton(this, "cmdUbicacion", QStringLiteral("..."), Lugar(5580, 0, 375, 375));
    cmdUbicacion_->setFont(normal);
    // Its caption is "...": Alt+U (Ubicación) reaches it from the keyboard.
    cmdUbicacion_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_U));
    cmdUbicacion_->setToolTip(QStringLiteral("Indique la carpeta donde se encuentra el Sistema de Moratorias"));

    CmdVincular_ = boton(this, "CmdVincular", QStringLiteral("Vin&cular"), Lugar(4500, 390, 1005, 330));

    marcoNumeros_ = new QGroupBox(this);
    marcoNumeros_->setObjectName(QStringLiteral("FraNumeros"));
    marcoNumeros_->setGeometry(lugar(perfil.MarcoNumeros));

    Label1_0_ = new QLabel(QStringLiteral("Presentación Nº: "), marcoNumeros_);
    Label1_0_->setObjectName(QStringLiteral("Label1_0"));
    Label1_0_->setGeometry(Lugar(45, 255, 1725, 285));
    Label1_0_->setAlignment(Qt::AlignRight | Qt::AlignTop);

    MskPresen_ = new CajaMascara(6, marcoNumeros_);
    MskPresen_->setObjectName(QStringLiteral("MskPresen"));
    MskPresen_->setGeometry(Lugar(1785, 180, 885, 360));
    MskPresen_->setFont(numeros);

    Label1_1_ = new QLabel(QString::fromStdString(perfil.EtiquetaCuota), marcoNumeros_);
    Label1_1_->setObjectName(QStringLiteral("Label1_1"));
    Label1_1_->setGeometry(Lugar(60, 705, 1725, 240));
    Label1_1_->setAlignment(Qt::AlignRight | Qt::AlignTop);

    MskCuota_ = new CajaMascara(3, marcoNumeros_);
    MskCuota_->setObjectName(QStringLiteral("MskCuota"));
    MskCuota_->setGeometry(Lugar(1785, 630, 570, 360));
    MskCuota_->setFont(numeros);

    // Hidden, disabled and checked for the window's life; the report reads `ChkInt`.
    auto casilla = [&](const char* nombre, const QString& texto, QRect lugar) {
        auto* c = new QCheckBox(texto, marcoNumeros_);
        c->setObjectName(QLatin1String(nombre));
        c->setGeometry(lugar);
        c->setFont(negrita);
        c->setChecked(true);
        c->setEnabled(false);
        c->hide();
        return c;
    };
    ChkInt_ = casilla("ChkInt", QStringLiteral("Con Int. de Financiación"), Lugar(1800, 1065, 2430, 210));
    ChkRes_ = casilla("ChkRes", QStringLiteral("Con Int. Resarcitorio"), Lugar(1800, 1380, 2430, 210));

    marcoBotones_ = new QGroupBox(this);
    marcoBotones_->setObjectName(QStringLiteral("FraBotones"));
    marcoBotones_->setGeometry(lugar(perfil.MarcoBotones));
    CmdVistaPrevia_ = boton(marcoBotones_, "CmdVistaPrevia", QStringLiteral("&Vista Previa"), Lugar(75, 180, 1245, 375));
    CmdImprime_ = boton(marcoBotones_, "CmdImprime", QStringLiteral("&Imprimir"), Lugar(1365, 180, 1020, 375));
    CmdNew_ = boton(marcoBotones_, "CmdNew", QStringLiteral("&Nuevo"), Lugar(2760, 180, 1095, 375));
    CmdSalir_ = boton(marcoBotones_, "CmdSalir", QStringLiteral("&Salir"), Lugar(3885, 180, 1095, 375));

    // Work surface of the PDF417 symbol; never shown.
    picPDF_ = new QLabel(this);
    picPDF_->setObjectName(QStringLiteral("picPDF"));
    picPDF_->setGeometry(lugar(perfil.ImagenPDF417));
    picPDF_->hide();

    // The plan panel, under the law's window.
    const int y0 = perfil.AltoVentana;
    marcoPlan_ = new QGroupBox(QStringLiteral("Plan"), this);
    marcoPlan_->setObjectName(QStringLiteral("FraPlan"));
    marcoPlan_->setGeometry(Lugar(0, y0, 6000, AltoPanelPlan));
    marcoPlan_->setFocusPolicy(Qt::NoFocus);
    auto* lblBuscar = new QLabel(QStringLiteral("&Buscar:"), marcoPlan_);
    lblBuscar->setObjectName(QStringLiteral("LblBuscar"));
    lblBuscar->setGeometry(Lugar(60, 255, 840, 300));
    TxtBuscar_ = new QLineEdit(marcoPlan_);
    TxtBuscar_->setObjectName(QStringLiteral("TxtBuscar"));
    TxtBuscar_->setGeometry(Lugar(900, 210, 5010, 330));
    TxtBuscar_->setMaxLength(40);
    TxtBuscar_->setClearButtonEnabled(true);
    TxtBuscar_->setPlaceholderText(QStringLiteral("CUIT (20-12345678-9) o parte del nombre"));
    lblBuscar->setBuddy(TxtBuscar_);
    auto lista = [&](const char* nombre, const QStringList& columnas, QRect lugar) {
        auto* l = new QTreeWidget(marcoPlan_);
        l->setObjectName(QLatin1String(nombre));
        l->setGeometry(lugar);
        l->setRootIsDecorated(false);
        l->setUniformRowHeights(true);
        l->setAllColumnsShowFocus(true);
        l->setSelectionMode(QAbstractItemView::SingleSelection);
        l->setEditTriggers(QAbstractItemView::NoEditTriggers);
        l->setHeaderLabels(columnas);
        l->header()->setStretchLastSection(true);
        return l;
    };
    LstPlanes_ = lista("LstPlanes", {QStringLiteral("Presentación"), QStringLiteral("CUIT"), QStringLiteral("Nombre")},
                       Lugar(60, 600, 5850, 1300));
    LstPlanes_->setColumnWidth(0, TwipsAPixeles(1150));
    LstPlanes_->setColumnWidth(1, TwipsAPixeles(1500));
    LblTitular_ = new QLabel(marcoPlan_);
    LblTitular_->setObjectName(QStringLiteral("LblTitular"));
    LblTitular_->setGeometry(Lugar(60, 1960, 5850, 840));
    LblTitular_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LblTitular_->setWordWrap(true);
    LblTitular_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LblTitular_->setFocusPolicy(Qt::NoFocus);
    LstCuotas_ = lista("LstCuotas",
                       {QStringLiteral("Cuota"), QStringLiteral("Vencimiento"), QStringLiteral("A pagar"),
                        QStringLiteral("Atraso (mes 30)"), QStringLiteral("Emitido")},
                       Lugar(60, 2840, 5850, 1820));
    // The amount the coupon charges (installment and interest), and the days late as the
    // interest rule counts them (months of 30 days), not the calendar's.
    LstCuotas_->headerItem()->setToolTip(2, QStringLiteral("Lo que cobra el cupón: cuota e interés de financiación"));
    LstCuotas_->headerItem()->setToolTip(
        3, QStringLiteral("Días de atraso como los cuenta el cupón, con meses de 30 días; pasados %1 el cupón "
                          "lleva el interés igual")
               .arg(perfil.DiasInteresForzoso));
    for (int i : {0, 1, 2, 3}) {
        const int ancho = TwipsAPixeles(i == 0 ? 700 : i == 2 ? 1300 : 1300);
        LstCuotas_->setColumnWidth(
            i, std::max(ancho, LstCuotas_->header()->fontMetrics().horizontalAdvance(LstCuotas_->headerItem()->text(i)) +
                                   TwipsAPixeles(240)));
    }
    LstCuotas_->setColumnHidden(4, true);
    LstCuotas_->header()->setStretchLastSection(false);  // "Emitido" takes its content's width instead

    LblEstado_ = new LineaEstado(this);
    LblEstado_->setObjectName(QStringLiteral("LblEstado"));
    LblEstado_->setGeometry(Lugar(0, y0 + AltoPanelPlan + 15, 6000, AltoEstado - 15));
    LblEstado_->setFrameShape(QFrame::StyledPanel);
    LblEstado_->setFrameShadow(QFrame::Sunken);
    LblEstado_->setFocusPolicy(Qt::NoFocus);
    LblEstado_->setTextFormat(Qt::PlainText);

    relojBusqueda_ = new QTimer(this);
    relojBusqueda_->setInterval(15);
    connect(relojBusqueda_, &QTimer::timeout, this, &FrmIndLey::RecojoBusqueda);

    for (QLabel* l : {Label2_, Label1_0_, Label1_1_}) AjustoAlLugar(l, l->text(), 0);
    for (QPushButton* b : findChildren<QPushButton*>()) AjustoAlLugar(b, b->text(), TwipsAPixeles(180));
    for (QCheckBox* c : {ChkInt_, ChkRes_}) AjustoAlLugar(c, c->text(), TwipsAPixeles(300));

    for (QWidget* w : {static_cast<QWidget*>(Label2_), static_cast<QWidget*>(Label1_0_),
                       static_cast<QWidget*>(Label1_1_), static_cast<QWidget*>(marcoNumeros_),
                       static_cast<QWidget*>(marcoBotones_), static_cast<QWidget*>(picPDF_)})
        w->setFocusPolicy(Qt::NoFocus);
    const QList<QWidget*> orden{MskPresen_, MskCuota_, CmdVistaPrevia_, CmdImprime_, CmdNew_,
                                CmdSalir_,  CmdVincular_, TxtCamino_,   cmdUbicacion_};
    for (int i = 0; i + 1 < orden.size(); ++i) setTabOrder(orden[i], orden[i + 1]);
    // The window sees every keystroke before its controls do.
    for (QWidget* w : orden) w->installEventFilter(this);
    // The panel follows the specified controls; its Enter chooses, so the window leaves it alone.
    setTabOrder(cmdUbicacion_, TxtBuscar_);
    setTabOrder(TxtBuscar_, LstPlanes_);
    setTabOrder(LstPlanes_, LstCuotas_);
    setTabOrder(LstCuotas_, MskPresen_);
    TxtBuscar_->installEventFilter(this);

    for (CajaMascara* caja : {MskPresen_, MskCuota_}) {
        connect(caja, &CajaMascara::rehusado, this, &FrmIndLey::MuestroEstado);
        connect(caja, &QLineEdit::textChanged, this, [this] { MuestroEstado(QString()); });
    }
    connect(MskPresen_, &QLineEdit::textChanged, this, &FrmIndLey::MuestroPlan);
    connect(TxtBuscar_, &QLineEdit::textChanged, this, &FrmIndLey::BuscoPlanes);
    connect(LstPlanes_, &QTreeWidget::itemActivated, this, &FrmIndLey::ElijoPlan);
    connect(LstCuotas_, &QTreeWidget::itemActivated, this, &FrmIndLey::ElijoCuota);
    connect(LstCuotas_, &QTreeWidget::itemClicked, this, &FrmIndLey::ElijoCuota);

    connect(TxtCamino_, &QLineEdit::textChanged, this, &FrmIndLey::TxtCamino_Change);
    connect(cmdUbicacion_, &QPushButton::clicked, this, &FrmIndLey::cmdUbicacion_Click);
    connect(CmdVincular_, &QPushButton::clicked, this, &FrmIndLey::CmdVincular_Click);
    connect(CmdVistaPrevia_, &QPushButton::clicked, this, &FrmIndLey::CmdVistaPrevia_Click);
    connect(CmdImprime_, &QPushButton::clicked, this, &FrmIndLey::CmdImprime_Click);
    connect(CmdNew_, &QPushButton::clicked, this, &FrmIndLey::CmdNew_Click);
    connect(CmdSalir_, &QPushButton::clicked, this, &QDialog::reject);

    // The presented coupon, between the plan panel and the status line.
    PanelCupon_ = new PanelCuponPresentado(perfil, entorno, this);
    PanelCupon_->setGeometry(Lugar(0, y0 + AltoPanelPlan, 6000, PanelCuponPresentado::Alto));
    setFixedSize(width(), height() + TwipsAPixeles(PanelCuponPresentado::Alto));
    LblEstado_->move(LblEstado_->x(), LblEstado_->y() + TwipsAPixeles(PanelCuponPresentado::Alto));
    setTabOrder(LstCuotas_, PanelCupon_->Caja());
    connect(PanelCupon_, &PanelCuponPresentado::cuotaPresentada, this, &FrmIndLey::CuotaPresentada);
}

void FrmIndLey::CuotaPresentada(qint64 presentacion, qint64 cuota) {
    // A coupon brought to the counter is a new request: its plan and installment, the row chosen,
    // "Imprimir" next.
    HabilitoControl(true);
    MskPresen_->selectAll();
    MskPresen_->Inserto(QString::number(presentacion));
    MskCuota_->selectAll();
    MskCuota_->Inserto(QString::number(cuota));
    for (int i = 0; i < LstCuotas_->topLevelItemCount(); ++i)
        if (LstCuotas_->topLevelItem(i)->data(0, Qt::UserRole).toLongLong() == cuota)
            LstCuotas_->setCurrentItem(LstCuotas_->topLevelItem(i));
    CmdImprime_->setFocus();
}

BaseDatos& FrmIndLey::Base() { return entorno_.Base(); }

std::int64_t FrmIndLey::Presentacion() const { return MskPresen_->Valor(); }
std::int64_t FrmIndLey::Cuota() const { return MskCuota_->Valor(); }
bool FrmIndLey::ConInteres() const { return ChkInt_->isChecked(); }

void FrmIndLey::setVisible(bool visible) {
    // The load step runs before the window appears, once per window.
    if (visible && !cargada_) {
        cargada_ = true;
        Load();
        MskPresen_->setFocus();
    }
    QDialog::setVisible(visible);
}

void FrmIndLey::Load() {
    try {
        EstadoCarga estado = CargoCamino(Base(), perfil_, entorno_.RutaActual);
        carpetaEnUso_ = QString::fromStdString(estado.Carpeta);
        vinculada_ = estado.Correcta;
        MuestroCarpeta(carpetaEnUso_);
        CmdVincular_->setEnabled(!estado.Correcta);
        if (estado.Correcta) PreparoBusqueda();
        else {
            MensajeCarpetaIncorrecta();
            MuestroEstado(FaltantesDeCarpeta(carpetaEnUso_));
        }
    } catch (const std::exception& e) {
        // The window opens all the same; "Vincular" can attach the tables again.
        CmdVincular_->setEnabled(true);
        MensajeError(QString::fromUtf8(e.what()));
    }
}

bool FrmIndLey::eventFilter(QObject* objeto, QEvent* evento) {
    if (PulsoConEnter(objeto, evento)) return true;
    if (objeto == TxtBuscar_) {
        // Enter or Down goes to the matches, the first one chosen when it is the only one.
        if (evento->type() != QEvent::KeyPress) return QDialog::eventFilter(objeto, evento);
        auto* tecla = static_cast<QKeyEvent*>(evento);
        const bool enter = tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter;
        if ((enter || tecla->key() == Qt::Key_Down) && LstPlanes_->topLevelItemCount() > 0) {
            if (enter && LstPlanes_->topLevelItemCount() == 1) {
                ElijoPlan(LstPlanes_->topLevelItem(0));
            } else {
                LstPlanes_->setFocus();
                if (!LstPlanes_->currentItem()) LstPlanes_->setCurrentItem(LstPlanes_->topLevelItem(0));
            }
            return true;
        }
        return enter;  // a search with no match: Enter stays
    }
    if (evento->type() == QEvent::KeyPress) {
        auto* tecla = static_cast<QKeyEvent*>(evento);
        const auto mods = tecla->modifiers() & ~Qt::KeypadModifier;
        if ((tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            // Enter moves on like Tab; the Enter itself still reaches the control.
            if (QWidget* foco = focusWidget()) {
                QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                QCoreApplication::sendEvent(foco, &tab);
            }
            return false;
        }
        if (tecla->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
            CmdSalir_->click();
            return true;
        }
    }
    return QDialog::eventFilter(objeto, evento);
}

void FrmIndLey::MuestroCarpeta(const QString& carpeta) {
    // The 70 characters limit what is typed; a longer folder set by the program is shown whole.
    TxtCamino_->setMaxLength(std::max(70, static_cast<int>(carpeta.size())));
    TxtCamino_->setText(carpeta);
    TxtCamino_->setCursorPosition(0);  // a long folder shows from its beginning
    // The box has the window's width for it: a longer folder takes a narrower face, and the
    // tooltip holds it whole.
    TxtCamino_->setFont(Letra(font(), 8.25, true));
    AjustoAlLugar(TxtCamino_, carpeta, TwipsAPixeles(120));
    TxtCamino_->setToolTip(carpeta);
}

void FrmIndLey::TxtCamino_Change() { CmdVincular_->setEnabled(true); }

void FrmIndLey::cmdUbicacion_Click() {
    FrmUbicacion picker(this, TxtCamino_->text());
    // On "Cancelar" the box keeps the folder it held: it must name a moratorium system's folder.
    {
        PunteroNormal puntero;
        if (picker.exec() != QDialog::Accepted || picker.CarpetaElegida().empty()) return;
    }
    entorno_.RutaActual = picker.CarpetaElegida();
    MuestroCarpeta(QString::fromStdString(entorno_.RutaActual));
    CmdVincular_->setEnabled(true);
}

void FrmIndLey::CmdVincular_Click() {
    const QString pedida = TxtCamino_->text();
    std::string texto = pedida.toStdString();
    bool vinculada = false;
    QString falla;
    try {
        vinculada = VinculoCarpeta(Base(), perfil_, texto, entorno_.RutaActual);
    } catch (const std::exception& e) {
        falla = QString::fromUtf8(e.what());
    }
    if (vinculada) {
        carpetaEnUso_ = QString::fromStdString(texto);
        vinculada_ = true;
        MuestroCarpeta(carpetaEnUso_);
        CmdVincular_->setEnabled(false);
        PreparoBusqueda();
        MuestroPlan();
        BuscoPlanes();
        MuestroEstado(QStringLiteral("Carpeta vinculada: los cupones de la Ley %1 salen de «%2».")
                          .arg(perfil_.NumeroLey)
                          .arg(carpetaEnUso_));
        return;
    }
    // The coupons still come from the folder attached before: the box shows it again, and the
    // message names the folder that was refused.
    MuestroCarpeta(carpetaEnUso_);
    const QString rechazada = QStringLiteral("No se vinculó la carpeta «%1».").arg(pedida);
    const QString sigue = vinculada_ ? QStringLiteral(" Se siguen usando los archivos de «%1».").arg(carpetaEnUso_)
                                     : QString();
    if (falla.isNull()) {
        MuestroMensaje(this, QString::fromUtf8(MensajeRutaIncorrecta) + QStringLiteral("\n\n") + rechazada + sigue,
                       QMessageBox::NoIcon, TituloPrograma());
        MuestroEstado(FaltantesDeCarpeta(pedida));
    } else {
        MensajeError(falla + QStringLiteral("\n\n") + rechazada + sigue);
    }
    CmdVincular_->setEnabled(true);
    TxtCamino_->setFocus();
    TxtCamino_->selectAll();  // the refused folder can be typed again over the one in use
}

bool FrmIndLey::ValidoEntrada() {
    const Rechazo r = tpx::ValidoEntrada(MskPresen_->Valor(), MskCuota_->Valor());
    return Rehuso(r);
}

bool FrmIndLey::VerificoCuota() {
    Rechazo r;
    try {
        r = tpx::VerificoCuota(Base(), perfil_, MskPresen_->Valor(), MskCuota_->Valor());
    } catch (const std::exception& e) {
        // The law's tables are not attached or cannot be read: the window stays usable.
        MensajeError(QString::fromUtf8(e.what()));
        return false;
    }
    return Rehuso(r);
}

void FrmIndLey::HabilitoControl(bool lVal) {
    CmdImprime_->setEnabled(lVal);
    CmdVistaPrevia_->setEnabled(lVal);
    MskPresen_->setEnabled(lVal);
    MskCuota_->setEnabled(lVal);
}

bool FrmIndLey::Rehuso(Rechazo r) {
    if (r == Rechazo::Ninguno) return true;
    MensajeError(QString::fromUtf8(MensajeRechazo(r)));
    // The box keeps its fixed text; what the clerk needs to go on is told beside it.
    MuestroEstado(DetalleRechazo(r));
    // The box named by the check takes the focus with its number selected.
    CajaMascara* caja = FocoEnPresentacion(r) ? MskPresen_ : MskCuota_;
    caja->setFocus();
    SeleccionoTexto(caja);
    return false;
}

bool FrmIndLey::SolicitudAceptada() { return ValidoEntrada() && VerificoCuota(); }

QString FrmIndLey::DetalleRechazo(Rechazo r) {
    const std::int64_t presentacion = Presentacion();
    std::optional<FichaPlan> ficha;
    if (vinculada_ && presentacion > 0) {
        try {
            ficha = LeoFichaPlan(Base(), perfil_, presentacion, Fecha::Hoy());
        } catch (const std::exception&) {
            // the box already said what could not be read
        }
    }
    switch (r) {
        case Rechazo::PresentacionNoIngresada:
            return QStringLiteral("Escriba el número de presentación (de 1 a 6 cifras).");
        case Rechazo::CuotaNoIngresada: return QStringLiteral("Escriba el número de cuota (de 1 a 3 cifras).");
        case Rechazo::PresentacionInexistente:
            return QStringLiteral("No hay ningún plan con el número %1 en «%2».").arg(presentacion).arg(carpetaEnUso_);
        case Rechazo::NoFinanciada:
            return QStringLiteral("La presentación %1 tiene modalidad de pago «%2»: solo los planes financiados "
                                  "tienen cupones de cuota.")
                .arg(presentacion)
                .arg(QString::fromStdString(TextoModalidadPago(ficha ? ficha->CodPago : 0)));
        case Rechazo::CuotaInexistente:
            if (ficha && !ficha->Cuotas.empty())
                return QStringLiteral("La presentación %1 no tiene la cuota %2: tiene %3, de la %4 a la %5.")
                    .arg(presentacion)
                    .arg(Cuota())
                    .arg(QString::fromStdString(Cantidad(static_cast<std::int64_t>(ficha->Cuotas.size()), "cuota", "cuotas")))
                    .arg(ficha->Cuotas.front().Cuota)
                    .arg(ficha->Cuotas.back().Cuota);
            return QStringLiteral("La presentación %1 no tiene la cuota %2.").arg(presentacion).arg(Cuota());
        case Rechazo::Ninguno: break;
    }
    return {};
}

bool FrmIndLey::ConsultaProtegida(const QString& pDestino) {
    QString falla;
    {
        CursorEspera espera;
        try {
            Consulta(pDestino);
        } catch (const std::exception& e) {
            falla = QString::fromUtf8(e.what());
        }
    }
    if (falla.isNull()) return true;
    MensajeError(falla);
    return false;
}

void FrmIndLey::CmdImprime_Click() {
    if (!SolicitudAceptada() || !ConfirmoReimpresion()) return;
    HabilitoControl(false);
    QCoreApplication::processEvents();
    copiasImpresas_ = 0;
    // When a failure came before any copy was printed, the request can be corrected and tried
    // again; once a copy is out, the lock stays so a retry cannot print it twice.
    if (!ConsultaProtegida(QStringLiteral("I")) && copiasImpresas_ == 0) HabilitoControl(true);
}

void FrmIndLey::CmdVistaPrevia_Click() {
    if (!SolicitudAceptada()) return;
    QCoreApplication::processEvents();
    ConsultaProtegida(QStringLiteral("P"));
}

bool FrmIndLey::ConfirmoReimpresion() {
    oficinaSinConsultar_ = false;
    std::optional<CopiaEmitida> anterior;
    try {
        anterior = UltimaCopia(Base(), perfil_.NumeroLey, Presentacion(), Cuota());
    } catch (const std::exception& e) {
        MensajeError(QString::fromUtf8(e.what()));
        return false;
    }
    if (!anterior) {
        // Nothing on this PC does not mean nothing at another counter: said once the copies are out.
        oficinaSinConsultar_ = LecturaSoloLocal(Base());
        return true;
    }
    const QStringList momento = QString::fromStdString(MomentoLocal(anterior->Momento)).split(QLatin1Char(' '));
    const std::string donde = anterior->Impresora.empty() ? anterior->Archivo.string() : anterior->Impresora;
    const QString texto = QStringLiteral("La cuota %1 de la presentación %2 ya se imprimió el %3 a las %4 (%5, %6). "
                                         "¿Imprimirla de nuevo?")
                              .arg(Cuota())
                              .arg(Presentacion())
                              .arg(momento.value(0), momento.value(1), QString::fromStdString(anterior->Usuario),
                                   QString::fromStdString(donde));
    QMessageBox caja(QMessageBox::Question, QString::fromStdString(entorno_.CodigoSistema), texto,
                     QMessageBox::Yes | QMessageBox::No, this);
    if (LecturaSoloLocal(Base()))
        caja.setInformativeText(QStringLiteral("El servidor del registro no respondió: se consultaron sólo los "
                                               "ejemplares de esta PC."));
    caja.setDefaultButton(QMessageBox::No);
    return caja.exec() == QMessageBox::Yes;
}

void FrmIndLey::CmdNew_Click() {
    HabilitoControl(true);
    // A new request: the previous one's search and its matches go too.
    TxtBuscar_->clear();
    LstPlanes_->clear();
    MskPresen_->Vacio();
    MskCuota_->Vacio();
    MskPresen_->setFocus();
    SeleccionoTexto(MskPresen_);
}

FrmIndLey::~FrmIndLey() {
    // A reading under way ends before the window goes (the future waits for it).
    if (lectura_.valid()) lectura_.wait();
}

void FrmIndLey::Consulta(const QString& pDestino) {
    emit consultaSolicitada(pDestino);
    const bool imprimir = pDestino == QLatin1String("I");
    PedidoCupon pedido{.Perfil = perfil_,
                       .Presentacion = Presentacion(),
                       .Cuota = Cuota(),
                       .ConInteres = ConInteres(),
                       .Destino = imprimir ? Destino::Impresion : Destino::VistaPrevia,
                       .Salida = imprimir ? Entrega::Impresora : Entrega::Pantalla};
    AvisosCorrida avisos;
    avisos.FallaCodificacion = [this] {
        MuestroMensaje(this, QString::fromUtf8(MensajeFallaCodificacion), QMessageBox::Critical, QStringLiteral("Error"));
    };
    avisos.CopiaArmada = [this](const ValoresCupon& v) {
        QPixmap simbolo;
        simbolo.loadFromData(v.ImagenMancha.data(), static_cast<uint>(v.ImagenMancha.size()), "BMP");
        picPDF_->setPixmap(simbolo);
    };
    avisos.Muestro = [this](const PlantillaInforme& plantilla, const DatosInforme& datos) {
        MuestroVistaPrevia(this, plantilla, datos);
    };
    avisos.CopiaEntregada = [this, imprimir](const ValoresCupon& v) {
        if (imprimir) ++copiasImpresas_;
        emit informeEjecutado(QString::fromStdString(v.LeyendaCopia));
    };
    // Told as each copy goes out: a failure on the second still shows where the first went.
    MuestroEstado(QString());
    std::vector<SalidaCopia> salidas;
    avisos.CopiaSalio = [this, &salidas](const SalidaCopia& salida) {
        salidas.push_back(salida);
        MuestroEstado(QString::fromStdString(ResumenSalida(salidas)));
    };
    CorridaCupon(entorno_).Corro(pedido, *valores_, avisos);
    if (!salidas.empty()) {
        // The copies are on this PC's register; the office's server gets them now or with a later print.
        if (const std::string aviso = AvisoPorEnviar(EnvioPendientes(Base())); !aviso.empty())
            MuestroEstado(LblEstado_->text() + QStringLiteral(" ") + QString::fromStdString(aviso));
        if (imprimir && oficinaSinConsultar_)
            MuestroEstado(LblEstado_->text() +
                          QStringLiteral(" El servidor del registro no respondió antes de imprimir: no se comprobó si "
                                         "otra PC ya había impreso esta cuota."));
        MuestroPlan();  // the installments list shows the copies just on record
    }
}

std::map<std::int64_t, QString> FrmIndLey::MarcasRegistro(std::int64_t presentacion) {
    std::map<std::int64_t, QString> marcas;
    for (const auto& [cuota, momento] : UltimasSalidasDelPlan(Base(), perfil_.NumeroLey, presentacion))
        marcas[cuota] = QString::fromStdString(MomentoLocal(momento));
    return marcas;
}

void FrmIndLey::MuestroEstado(const QString& texto) {
    LblEstado_->setText(texto);
    LblEstado_->setToolTip(texto);
}

void FrmIndLey::MuestroPlan() {
    LstCuotas_->clear();
    LblTitular_->clear();
    const std::int64_t presentacion = MskPresen_->Valor();
    if (presentacion == 0) return;
    if (!vinculada_) {
        LblTitular_->setText(QStringLiteral("La carpeta de la ley no está vinculada: no se puede mostrar el plan."));
        return;
    }
    std::optional<FichaPlan> ficha;
    std::map<std::int64_t, QString> marcas;
    try {
        ficha = LeoFichaPlan(Base(), perfil_, presentacion, Fecha::Hoy());
        if (ficha) marcas = MarcasRegistro(presentacion);
    } catch (const std::exception& e) {
        MuestroEstado(QString::fromUtf8(e.what()));
        return;
    }
    if (!ficha) {
        LblTitular_->setText(QStringLiteral("No hay ningún plan con el número %1.").arg(presentacion));
        return;
    }
    const QString cuit = ficha->Cuit > 0 ? QString::fromStdString(CuitConGuiones(ficha->Cuit)) : QStringLiteral("sin CUIT");
    // A plan that is not financed has no installment coupons: said here at once, and
    // "Imprimir" still refuses it.
    const QString noFinanciado =
        ficha->CodPago == 2 ? QString()
                            : QStringLiteral("<br><b>No es un plan financiado: sus cuotas no se imprimen.</b>");
    LblTitular_->setText(QStringLiteral("<b>%1</b> — CUIT %2<br>%3<br>Pago: %4 — %5%6")
                             .arg(QString::fromStdString(ficha->Nombre).toHtmlEscaped(), cuit,
                                  QString::fromStdString(ficha->Domicilio).toHtmlEscaped(),
                                  QString::fromStdString(TextoModalidadPago(ficha->CodPago)),
                                  QString::fromStdString(Cantidad(static_cast<std::int64_t>(ficha->Cuotas.size()), "cuota", "cuotas")),
                                  noFinanciado));
    bool conMarca = false;
    QList<QTreeWidgetItem*> filas;
    for (const CuotaDelPlan& c : ficha->Cuotas) {
        const auto marca = marcas.find(c.Cuota);
        conMarca = conMarca || marca != marcas.end();
        auto* fila = new QTreeWidgetItem(QStringList{
            QString::number(c.Cuota),
            c.Vencimiento ? QString::fromStdString(Formato(*c.Vencimiento, "dd/mm/yyyy")) : QString(),
            QString::fromStdString(Formato(ImporteDelCupon(*ficha, c, ConInteres()), "0.00")),
            c.DiasAtrasoCupon > 0 ? QString::number(c.DiasAtrasoCupon) : QString(),
            marca != marcas.end() ? marca->second : QString()});
        for (int i : {0, 2, 3}) fila->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
        fila->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(c.Cuota));
        filas << fila;
    }
    LstCuotas_->addTopLevelItems(filas);
    LstCuotas_->setColumnHidden(4, !conMarca);
    // The moment is read whole: the column takes its content's width (the list scrolls sideways).
    if (conMarca) LstCuotas_->resizeColumnToContents(4);
}

void FrmIndLey::BuscoPlanes() {
    LstPlanes_->clear();
    const QString texto = TxtBuscar_->text();
    if (texto.trimmed().isEmpty()) return;
    if (!vinculada_) {
        MuestroEstado(QStringLiteral("La carpeta de la ley no está vinculada: no se puede buscar."));
        return;
    }
    // The keystroke answers from the index in memory; a file that changed since is read again
    // in the background, and the search runs again when it is in.
    if (!buscador_ || !buscador_->AlDia(ArchivoBusqueda())) PreparoBusqueda();
    // The index of another folder (the one linked before) answers nothing.
    if (!buscador_ || buscador_->Archivo() != ArchivoBusqueda()) {
        MuestroEstado(QStringLiteral("Leyendo los planes de %1 para la búsqueda…")
                          .arg(QString::fromStdString(perfil_.ArchivoPresentaciones())));
        return;
    }
    bool hayMas = false;
    const std::vector<PlanEncontrado> encontrados = buscador_->Busco(texto.toStdString(), MaximoEncontrados, &hayMas);
    QList<QTreeWidgetItem*> filas;
    for (const PlanEncontrado& p : encontrados) {
        auto* fila = new QTreeWidgetItem(QStringList{QString::number(p.Presentacion),
                                                     QString::fromStdString(CuitConGuiones(p.Cuit)),
                                                     QString::fromStdString(p.Nombre)});
        fila->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(p.Presentacion));
        filas << fila;
    }
    LstPlanes_->addTopLevelItems(filas);
    MuestroEstado(encontrados.empty() ? QStringLiteral("Ningún plan coincide con «%1».").arg(texto.trimmed())
                  : hayMas ? QStringLiteral("Más de %1 planes coinciden: escriba más del CUIT o del nombre.").arg(MaximoEncontrados)
                  : encontrados.size() == 1 ? QStringLiteral("Un plan coincide.")
                                            : QStringLiteral("%1 planes coinciden.").arg(encontrados.size()));
}

std::filesystem::path FrmIndLey::ArchivoBusqueda() const {
    return std::filesystem::path(CarpetaDatos(carpetaEnUso_.toStdString())) / perfil_.ArchivoPresentaciones();
}

void FrmIndLey::PreparoBusqueda() {
    if (!vinculada_ || lectura_.valid()) return;  // one reading at a time; the next search asks again
    lectura_ = std::async(std::launch::async, [archivo = ArchivoBusqueda(), &perfil = perfil_] {
        auto indice = std::make_shared<BuscadorPlanes>();
        indice->Actualizo(archivo, perfil);
        return std::shared_ptr<const BuscadorPlanes>(std::move(indice));
    });
    relojBusqueda_->start();
}

void FrmIndLey::RecojoBusqueda() {
    if (!lectura_.valid() || lectura_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    relojBusqueda_->stop();
    try {
        buscador_ = lectura_.get();
    } catch (const std::exception& e) {
        lectura_ = {};
        buscador_.reset();
        MuestroEstado(QString::fromUtf8(e.what()));
        return;
    }
    lectura_ = {};
    // The folder was linked anew while its predecessor's file was read: read the new one.
    if (buscador_->Archivo() != ArchivoBusqueda()) PreparoBusqueda();
    if (!TxtBuscar_->text().trimmed().isEmpty()) BuscoPlanes();
}

bool FrmIndLey::BusquedaPreparada() const { return buscador_ && !lectura_.valid(); }

QString FrmIndLey::FaltantesDeCarpeta(const QString& carpeta) const {
    // A folder or table kept from the user is there: told as unreadable, never as missing.
    if (const std::string ilegible = CarpetaIlegible(perfil_, carpeta.toStdString()); !ilegible.empty())
        return QString::fromStdString(ilegible);
    const std::string datos = CarpetaDatos(carpeta.toStdString());
    std::error_code ec;  // a folder that cannot be looked at is no reason to fail here
    if (!std::filesystem::is_directory(datos, ec))
        return QStringLiteral("No existe la carpeta %1.").arg(QString::fromStdString(datos));
    QStringList faltan;
    for (const std::string& tabla : perfil_.Tablas())
        if (!ExisteArchivo(tabla + ".dbf", datos)) faltan << QString::fromStdString(tabla + ".dbf");
    if (faltan.isEmpty()) return {};
    const QString lista = faltan.size() == 1 ? faltan.front()
                                             : faltan.mid(0, faltan.size() - 1).join(QStringLiteral(", ")) +
                                                   QStringLiteral(" y ") + faltan.back();
    return (faltan.size() == 1 ? QStringLiteral("En %1 falta %2.") : QStringLiteral("En %1 faltan %2."))
        .arg(QString::fromStdString(datos), lista);
}

void FrmIndLey::ElijoPlan(QTreeWidgetItem* fila) { PongoNumeroDeFila(MskPresen_, fila); }

void FrmIndLey::ElijoCuota(QTreeWidgetItem* fila) { PongoNumeroDeFila(MskCuota_, fila); }

void FrmIndLey::PongoNumeroDeFila(CajaMascara* caja, QTreeWidgetItem* fila) {
    if (!fila || !caja->isEnabled()) return;
    caja->selectAll();
    caja->Inserto(QString::number(fila->data(0, Qt::UserRole).toLongLong()));
    // Either way the installment is what is asked next.
    MskCuota_->setFocus();
    SeleccionoTexto(MskCuota_);
}

void FrmIndLey::MensajeCarpetaIncorrecta() {
    MuestroMensaje(this, QString::fromUtf8(MensajeRutaIncorrecta), QMessageBox::NoIcon, TituloPrograma());
}

void FrmIndLey::MensajeError(const QString& texto) {
    MuestroMensaje(this, texto, QMessageBox::Critical, QString::fromStdString(entorno_.CodigoSistema));
}

}  // namespace tpx
