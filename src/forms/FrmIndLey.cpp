#include "forms/FrmIndLey.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <exception>

#include "corrida/CorridaCupon.h"
#include "corrida/Entorno.h"
#include "coupon/ValoresCupon.h"
#include "db/BaseDatos.h"
#include "db/Historial.h"
#include "forms/CajaMascara.h"
#include "forms/FrmUbicacion.h"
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
    setFixedSize(TwipsAPixeles(6000), TwipsAPixeles(perfil.AltoVentana));

    auto boton = [&](QWidget* padreBoton, const char* nombre, const QString& texto, QRect lugar) {
        auto* b = new QPushButton(texto, padreBoton);
        b->setObjectName(QLatin1String(nombre));
        b->setGeometry(lugar);
        b->setFont(negrita);
        // Enter moves to the next control: no button may take it.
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
    cmdUbicacion_->setToolTip(QStringLiteral("Indique la carpeta donde se encuentra el Sistema de Moratorias"));

    CmdVincular_ = boton(this, "CmdVincular", QStringLiteral("Vincular"), Lugar(4500, 390, 1005, 330));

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

    // The status line, beside "Vincular": where the last print's copies went.
    LblEstado_ = new QLabel(this);
    LblEstado_->setObjectName(QStringLiteral("LblEstado"));
    LblEstado_->setGeometry(Lugar(60, 420, 4380, 300));
    LblEstado_->setFocusPolicy(Qt::NoFocus);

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

    connect(TxtCamino_, &QLineEdit::textChanged, this, &FrmIndLey::TxtCamino_Change);
    connect(cmdUbicacion_, &QPushButton::clicked, this, &FrmIndLey::cmdUbicacion_Click);
    connect(CmdVincular_, &QPushButton::clicked, this, &FrmIndLey::CmdVincular_Click);
    connect(CmdVistaPrevia_, &QPushButton::clicked, this, &FrmIndLey::CmdVistaPrevia_Click);
    connect(CmdImprime_, &QPushButton::clicked, this, &FrmIndLey::CmdImprime_Click);
    connect(CmdNew_, &QPushButton::clicked, this, &FrmIndLey::CmdNew_Click);
    connect(CmdSalir_, &QPushButton::clicked, this, &QDialog::reject);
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
        MuestroCarpeta(QString::fromStdString(estado.Carpeta));
        CmdVincular_->setEnabled(!estado.Correcta);
        if (!estado.Correcta) MensajeCarpetaIncorrecta();
    } catch (const std::exception& e) {
        // The window opens all the same; "Vincular" can attach the tables again.
        CmdVincular_->setEnabled(true);
        MensajeError(QString::fromUtf8(e.what()));
    }
}

bool FrmIndLey::eventFilter(QObject* objeto, QEvent* evento) {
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
}

void FrmIndLey::TxtCamino_Change() { CmdVincular_->setEnabled(true); }

void FrmIndLey::cmdUbicacion_Click() {
    FrmUbicacion picker(this);
    // On "Cancelar" the box keeps the folder it held: it must name a moratorium system's folder.
    if (picker.exec() != QDialog::Accepted) return;
    entorno_.RutaActual = picker.CarpetaElegida();
    MuestroCarpeta(QString::fromStdString(entorno_.RutaActual));
    CmdVincular_->setEnabled(true);
}

void FrmIndLey::CmdVincular_Click() {
    std::string texto = TxtCamino_->text().toStdString();
    bool vinculada = false;
    try {
        vinculada = VinculoCarpeta(Base(), perfil_, texto, entorno_.RutaActual);
    } catch (const std::exception& e) {
        MensajeError(QString::fromUtf8(e.what()));
        CmdVincular_->setEnabled(true);
        TxtCamino_->setFocus();
        return;
    }
    if (vinculada) {
        MuestroCarpeta(QString::fromStdString(texto));
        CmdVincular_->setEnabled(false);
    } else {
        MensajeCarpetaIncorrecta();
        CmdVincular_->setEnabled(true);
        TxtCamino_->setFocus();
    }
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
    // The box named by the check takes the focus with its number selected.
    CajaMascara* caja = FocoEnPresentacion(r) ? MskPresen_ : MskCuota_;
    caja->setFocus();
    SeleccionoTexto(caja);
    return false;
}

bool FrmIndLey::SolicitudAceptada() { return ValidoEntrada() && VerificoCuota(); }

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
    std::optional<CopiaEmitida> anterior;
    try {
        anterior = UltimaCopia(Base(), perfil_.NumeroLey, Presentacion(), Cuota());
    } catch (const std::exception& e) {
        MensajeError(QString::fromUtf8(e.what()));
        return false;
    }
    if (!anterior) return true;
    const QStringList momento = QString::fromStdString(MomentoLocal(anterior->Momento)).split(QLatin1Char(' '));
    const std::string donde = anterior->Impresora.empty() ? anterior->Archivo.string() : anterior->Impresora;
    const QString texto = QStringLiteral("La cuota %1 de la presentación %2 ya se imprimió el %3 a las %4 (%5, %6). "
                                         "¿Imprimirla de nuevo?")
                              .arg(Cuota())
                              .arg(Presentacion())
                              .arg(momento.value(0), momento.value(1), QString::fromStdString(anterior->Usuario),
                                   QString::fromStdString(donde));
    QMessageBox caja(QMessageBox::Question, TituloPrograma(), texto, QMessageBox::Yes | QMessageBox::No, this);
    caja.setDefaultButton(QMessageBox::No);
    return caja.exec() == QMessageBox::Yes;
}

void FrmIndLey::CmdNew_Click() {
    HabilitoControl(true);
    MskPresen_->Vacio();
    MskCuota_->Vacio();
    MskPresen_->setFocus();
    SeleccionoTexto(MskPresen_);
}

FrmIndLey::~FrmIndLey() = default;

void FrmIndLey::Consulta(const QString& pDestino) {
    emit consultaSolicitada(pDestino);
    const bool imprimir = pDestino == QLatin1String("I");
    PedidoCupon pedido{perfil_, Presentacion(), Cuota(), ConInteres(), Destino::VistaPrevia, Entrega::Ninguna, {}};
    pedido.Copias = imprimir ? Destino::Impresion : Destino::VistaPrevia;
    pedido.Salida = imprimir ? Entrega::Impresora : Entrega::Pantalla;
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
    LblEstado_->clear();
    std::vector<SalidaCopia> salidas;
    avisos.CopiaSalio = [this, &salidas](const SalidaCopia& salida) {
        salidas.push_back(salida);
        LblEstado_->setText(QString::fromStdString(ResumenSalida(salidas)));
    };
    CorridaCupon(entorno_).Corro(pedido, *valores_, avisos);
}

void FrmIndLey::MensajeCarpetaIncorrecta() {
    MuestroMensaje(this, QString::fromUtf8(MensajeRutaIncorrecta), QMessageBox::NoIcon, TituloPrograma());
}

void FrmIndLey::MensajeError(const QString& texto) {
    MuestroMensaje(this, texto, QMessageBox::Critical, QString::fromStdString(entorno_.CodigoSistema));
}

}  // namespace tpx
