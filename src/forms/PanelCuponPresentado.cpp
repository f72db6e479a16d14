/*
 * Takes a presented coupon in three ways (text entered in the box, a burst of digits from a code
 * reader, or an image or PDF file) and shows it beside today's values with a verdict. Each way
 * ends in a list of readings passed to Verifico, which verifies them against the laws whose path
 * loads, keeps the outcome in ultima_ and has Muestro paint it; exceptions end in MuestroFalla.
 * The reader's digits are caught by an application-wide event filter, which tells them from hand
 * typing by their pace and gives back held keys that prove not to be a reader's.
 */
#include "forms/PanelCuponPresentado.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "corrida/Entorno.h"
#include "db/BaseDatos.h"
#include "forms/Vantor.h"
#include "ley/PerfilLey.h"
#include "report/LectorCuponImagen.h"

namespace tpx {

namespace {

// Digits from the keypad or typed with Shift count, as some keyboard layouts need Shift for them;
// Ctrl+5 or Alt+5 does not, so shortcuts never enter a burst.
bool EsDigito(const QKeyEvent* k) {
    const auto mods = k->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    return mods == Qt::NoModifier && k->key() >= Qt::Key_0 && k->key() <= Qt::Key_9 && k->text().size() == 1 &&
           k->text()[0].isDigit();
}

bool EsEnter(const QKeyEvent* k) {
    const auto mods = k->modifiers() & ~Qt::KeypadModifier;
    return (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
}

}  // namespace

// `padre` must not be null: the Ctrl+O action is added to it.
PanelCuponPresentado::PanelCuponPresentado(const PerfilLey& perfil, EntornoPrograma& entorno, QWidget* padre)
    : QGroupBox(QStringLiteral("Cupón presentado"), padre), perfil_(perfil), entorno_(entorno) {
    setObjectName(QStringLiteral("FraCuponPresentado"));
    setFocusPolicy(Qt::NoFocus);
    auto* etiqueta = new QLabel(QStringLiteral("Cu&pón:"), this);
    etiqueta->setObjectName(QStringLiteral("LblCuponPresentado"));
    etiqueta->setGeometry(Lugar(60, 255, 840, 300));
    caja_ = new QLineEdit(this);
    caja_->setObjectName(QStringLiteral("TxtCuponPresentado"));
    caja_->setGeometry(Lugar(900, 210, 4560, 330));
    caja_->setMaxLength(400);
    caja_->setClearButtonEnabled(true);
    caja_->setPlaceholderText(QStringLiteral("línea de pago (lector de códigos) o bloque PDF417"));
    // The buddy makes Alt+P, from the label's mnemonic, move the focus to the box.
    etiqueta->setBuddy(caja_);
    menu_ = new QToolButton(this);
    menu_->setObjectName(QStringLiteral("CmdCuponMenu"));
    menu_->setGeometry(Lugar(5490, 210, 420, 330));
    menu_->setText(QStringLiteral("..."));
    menu_->setPopupMode(QToolButton::InstantPopup);
    menu_->setFocusPolicy(Qt::NoFocus);  // Ctrl+O opens its entry from anywhere
    auto* opciones = new QMenu(menu_);
    QAction* abrir = opciones->addAction(QStringLiteral("Abrir imagen o PDF del cupón..."));
    abrir->setObjectName(QStringLiteral("AccAbrirCupon"));
    abrir->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    abrir->setShortcutContext(Qt::WindowShortcut);
    padre->addAction(abrir);  // Ctrl+O from anywhere in the window
    menu_->setMenu(opciones);
    menu_->setToolTip(QStringLiteral("Abrir una imagen (escaneo, foto) o un PDF del cupón presentado (Ctrl+O)"));
    connect(abrir, &QAction::triggered, this, &PanelCuponPresentado::AbroArchivo);

    comparacion_ = new QTreeWidget(this);
    comparacion_->setObjectName(QStringLiteral("LstComparacion"));
    comparacion_->setGeometry(Lugar(60, 600, 5850, 1440));
    comparacion_->setRootIsDecorated(false);
    comparacion_->setUniformRowHeights(true);
    comparacion_->setSelectionMode(QAbstractItemView::NoSelection);
    comparacion_->setFocusPolicy(Qt::NoFocus);
    comparacion_->setHeaderLabels({QString(), QStringLiteral("En el cupón"), QStringLiteral("Hoy")});
    comparacion_->setColumnWidth(0, TwipsAPixeles(1700));
    comparacion_->setColumnWidth(1, TwipsAPixeles(2050));
    comparacion_->header()->setStretchLastSection(true);
    veredicto_ = new QLabel(this);
    veredicto_->setObjectName(QStringLiteral("LblVeredicto"));
    veredicto_->setGeometry(Lugar(60, 2070, 5850, 420));
    veredicto_->setWordWrap(true);
    veredicto_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    veredicto_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Serves text typed or pasted by hand. The Enter that closes a reader's burst is consumed by
    // eventFilter and does not arrive here, so a line is verified once.
    connect(caja_, &QLineEdit::returnPressed, this, [this] {
        if (!caja_->text().trimmed().isEmpty()) VerificoTexto(caja_->text());
    });
    // A reader types into whatever has the focus: its keys are seen before any control's.
    qApp->installEventFilter(this);
    // The timer has to be running before the filter measures a pause with it.
    desdeUltima_.start();
}

PanelCuponPresentado::~PanelCuponPresentado() { qApp->removeEventFilter(this); }

// Sees each key before its control does; returning true withholds it. Objects that are not widgets
// are skipped, since Qt hands a key to the native window object before the focused widget and it
// would count twice. While devolviendo_ is set, the keys being given back pass untouched instead
// of being held again.
bool PanelCuponPresentado::eventFilter(QObject* objeto, QEvent* evento) {
    if (devolviendo_ || !objeto->isWidgetType()) return false;
    if (evento->type() == QEvent::MouseButtonPress && digitosRafaga_ > 0) {
        // A click ends any burst: the held keys reach their control before it.
        Devuelvo();
        digitosRafaga_ = 0;
        rafaga_.clear();
        antesRafaga_.clear();
        return false;
    }
    if (evento->type() != QEvent::KeyPress) return false;
    auto* control = static_cast<QWidget*>(objeto);
    // Keys for other windows, dialogs included, pass without touching the burst.
    if (control->window() != window()) return false;
    auto* tecla = static_cast<QKeyEvent*>(evento);
    // A reader types into one control, without pauses.
    const bool seguida = digitosRafaga_ > 0 && destinoRafaga_ == objeto && desdeUltima_.restart() < IntervaloLectorMs;
    // Updated only after the comparison above, which needs the previous key's target.
    destinoRafaga_ = objeto;
    if (EsDigito(tecla)) {
        // A pause or a change of control starts a new burst: keys still held from the old one are
        // delivered first, so the digits keep their typed order.
        if (!seguida) {
            Devuelvo();
            digitosRafaga_ = 0;
            rafaga_.clear();
            antesRafaga_.clear();
        }
        desdeUltima_.restart();
        ++digitosRafaga_;
        rafaga_ += tecla->text();
        // The filter runs before the box receives the digit, so this text is what it held before
        // the burst. Only the first sighting of a box is kept; a later one would already include
        // digits of the burst.
        if (auto* caja = qobject_cast<QLineEdit*>(control)) {
            bool vista = false;
            for (const auto& [c, texto] : antesRafaga_) vista = vista || c == caja;
            if (!vista) antesRafaga_.emplace_back(caja, caja->text());
        }
        // The first DigitosLibres digits go straight to the control, so ordinary typing shows no
        // delay; digit DigitosLibres + 1 is the first one held.
        if (digitosRafaga_ <= DigitosLibres) return false;
        // A copy is stored because Qt's own event does not outlive its delivery.
        retenidas_.push_back({objeto, std::make_unique<QKeyEvent>(tecla->type(), tecla->key(), tecla->modifiers(),
                                                                  tecla->text(), tecla->isAutoRepeat(),
                                                                  static_cast<ushort>(tecla->count()))});
        // `n` ties the timer to this digit: if another has come since, the counts differ and that
        // digit's own timer decides. With `this` as context, the timer does nothing once the panel
        // is destroyed.
        QTimer::singleShot(IntervaloLectorMs * 2, this, [this, n = digitosRafaga_] {
            // Nothing came after this key: the held ones go on to their control.
            if (digitosRafaga_ == n && desdeUltima_.elapsed() >= IntervaloLectorMs) Devuelvo();
        });
        return true;
    }
    // An Enter that comes late or after too few digits falls through to the end and acts as a
    // normal key.
    if (EsEnter(tecla) && seguida && digitosRafaga_ >= DigitosLector) {
        // A reader's line: the boxes it typed into get back what they held.
        for (const auto& [caja, texto] : antesRafaga_)
            if (caja) caja->setText(texto);
        // Copied before rafaga_ is cleared; it holds the whole line, both the digits that passed
        // and those held. The held keys are then dropped undelivered, and the line goes in caja_
        // after the restoring above, which may have reset that same box.
        const QString todos = rafaga_;
        retenidas_.clear();
        digitosRafaga_ = 0;
        rafaga_.clear();
        antesRafaga_.clear();
        caja_->setText(todos);
        VerificoTexto(todos);
        // Consumed, so the reader's Enter cannot press a default button of the window.
        return true;
    }
    // Any other key ends the burst; the held digits are delivered before it, in order.
    Devuelvo();
    digitosRafaga_ = 0;
    rafaga_.clear();
    antesRafaga_.clear();
    return false;
}

// Delivers the held keys synchronously, so they arrive before the event that caused the call. The
// list is moved out first, leaving retenidas_ empty while the controls react; a key whose control
// has been destroyed is dropped.
void PanelCuponPresentado::Devuelvo() {
    std::vector<Tecla> teclas = std::move(retenidas_);
    retenidas_.clear();
    devolviendo_ = true;
    for (Tecla& t : teclas) {
        QPointer<QObject> destino(t.Destino);
        if (destino) QCoreApplication::sendEvent(destino, t.Evento.get());
    }
    devolviendo_ = false;
}

void PanelCuponPresentado::VerificoTexto(const QString& texto) {
    const std::string t = texto.trimmed().toStdString();
    std::vector<CuponLeido> lecturas;
    try {
        // Digits alone are read as a payment line, anything else as a PDF417 block: "12345" goes
        // to LeoLineaPago, "123 45" to LeoBloquePDF417 because of its inner space.
        const bool digitos = !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
        lecturas = digitos ? LeoLineaPago(t) : LeoBloquePDF417(t);
    } catch (const std::exception& e) {
        MuestroFalla(QString::fromUtf8(e.what()));
        return;
    }
    Verifico(lecturas);
}

void PanelCuponPresentado::VerificoArchivo(const QString& archivo) {
    std::vector<CuponLeido> lecturas;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        lecturas = LeoCuponDeArchivo(archivo.toStdString());
        QApplication::restoreOverrideCursor();
    } catch (const std::exception& e) {
        // The wait cursor is a stacked override, so each path must restore it once, here before
        // the failure is shown.
        QApplication::restoreOverrideCursor();
        MuestroFalla(QString::fromUtf8(e.what()));
        return;
    }
    // front() relies on at least one reading. Setting the text does not emit returnPressed, so the
    // only verification is the one below, made from the readings and not from the box.
    caja_->setText(QString::fromStdString(lecturas.front().DeBloque ? lecturas.front().Bloque : lecturas.front().LineaPago));
    Verifico(lecturas);
}

void PanelCuponPresentado::AbroArchivo() {
    QString archivo;
    {
        // The inner scope ends `puntero` before VerificoArchivo puts up its wait cursor.
        PunteroNormal puntero;
        archivo = QFileDialog::getOpenFileName(this, QStringLiteral("Cupón presentado"), QString(),
                                               QStringLiteral("Imágenes y PDF (*.png *.jpg *.jpeg *.bmp *.tif *.tiff *.pdf);;"
                                                              "Todos los archivos (*)"));
    }
    // A cancelled dialog gives an empty name and leaves the panel as it was.
    if (!archivo.isEmpty()) VerificoArchivo(archivo);
}

void PanelCuponPresentado::Verifico(const std::vector<CuponLeido>& lecturas) {
    try {
        PedidoVerificacion pedido{.Base = entorno_.Base(), .Leyes = {}, .Hoy = Fecha::Hoy(),
                                  .CarpetaPrograma = entorno_.CarpetaPrograma};
        // Every linked law: a coupon of the other law is told, not taken for this one's.
        for (const PerfilLey* p : PerfilLey::Leyes()) {
            std::string ruta;
            // A law whose path does not load is left out of the comparison, without stopping the
            // others.
            if (CargoCamino(entorno_.Base(), *p, ruta).Correcta) pedido.Leyes.push_back(p);
        }
        const VerificacionCupon v = VerificoCuponPresentado(pedido, lecturas);
        ultima_ = v;
        Muestro(v);
        // Emitted only for a coupon of this window's law that has a counterpart today, and after
        // ultima_ is set, so a connected slot already finds the new result.
        if (v.Perfil == &perfil_ && v.HayCuponHoy) emit cuotaPresentada(v.Leido.Presentacion, v.Leido.Cuota);
    } catch (const std::exception& e) {
        MuestroFalla(QString::fromUtf8(e.what()));
    }
}

void PanelCuponPresentado::Muestro(const VerificacionCupon& v) {
    comparacion_->clear();
    QList<QTreeWidgetItem*> filas;
    for (const RenglonComparacion& r : v.Renglones) {
        auto* fila = new QTreeWidgetItem(QStringList{QString::fromStdString(r.Campo), QString::fromStdString(r.EnPapel),
                                                     QString::fromStdString(r.Hoy)});
        // Differing rows go bold in both value columns, with only today's value in red.
        if (!r.Igual) {
            QFont f = fila->font(2);
            f.setBold(true);
            fila->setFont(1, f);
            fila->setFont(2, f);
            fila->setForeground(2, QColor(192, 0, 0));
        }
        filas << fila;
    }
    comparacion_->addTopLevelItems(filas);
    QString texto = QStringLiteral("<b>%1</b>").arg(QString::fromStdString(v.Veredicto()).toHtmlEscaped());
    if (v.EnRegistro())
        texto += QStringLiteral(" Último ejemplar: %1.").arg(QString::fromStdString(DescripcionCopia(v.Copias.front())).toHtmlEscaped());
    for (const std::string& c : v.Cambios) texto += QStringLiteral("<br>Cambió: %1.").arg(QString::fromStdString(c).toHtmlEscaped());
    if (v.Perfil && v.Perfil != &perfil_)
        texto += QStringLiteral("<br>El cupón es de la %1: imprímalo desde su ventana.")
                     .arg(QString::fromStdString(v.Perfil->TextoMenu()));
    else if (v.HayCuponHoy)
        texto += QStringLiteral("<br>Alt+I imprime el cupón de hoy.");
    veredicto_->setText(texto);
    // Green is for Vigente alone; every other state shows red.
    const bool vale = v.Estado() == EstadoCupon::Vigente;
    QPalette p = veredicto_->palette();
    p.setColor(QPalette::WindowText, vale ? QColor(0, 112, 0) : QColor(192, 0, 0));
    veredicto_->setPalette(p);
}

void PanelCuponPresentado::MuestroFalla(const QString& texto) {
    // Drops the previous result too, so a failed reading never leaves an earlier coupon's
    // verification standing.
    ultima_.reset();
    comparacion_->clear();
    veredicto_->setText(texto.toHtmlEscaped());
    QPalette p = veredicto_->palette();
    p.setColor(QPalette::WindowText, QColor(192, 0, 0));
    veredicto_->setPalette(p);
    QApplication::beep();
}

}  // namespace tpx
