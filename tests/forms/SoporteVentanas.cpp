/*
 * Gives the window tests one Qt application, a program environment with its own database and print
 * folder, and a timer that answers modal windows while the test is blocked inside them. Windows
 * reach the environment through ProgramaDePrueba(), which follows a static pointer set by the
 * constructor, so an EntornoVentanas must be alive first. Another helper drops root for its
 * lifetime and takes it back when destroyed.
 */
#include "forms/SoporteVentanas.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPrintPreviewDialog>
#include <QElapsedTimer>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "corrida/Entorno.h"
#include "db/BaseDatos.h"
#include "demo/Demo.h"

namespace prueba {

bool HayNadie() { return ::getpwnam("nobody") != nullptr; }

ComoNadie::ComoNadie() {
    // Without root there is nothing to drop: listo_ is true, cambiado_ keeps its value, and the
    // destructor restores only if that is set.
    if (::geteuid() != 0) {
        listo_ = true;
        return;
    }
    const passwd* nadie = ::getpwnam("nobody");
    if (!nadie) return;
    const uid_t uid = nadie->pw_uid;
    const gid_t gid = nadie->pw_gid;
    grupos_.resize(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    if (::getgroups(static_cast<int>(grupos_.size()), grupos_.data()) < 0) return;
    // Set before the calls below, so that a switch failing halfway is still undone by the
    // destructor.
    cambiado_ = true;
    // Groups and gid go first, since changing them needs the root uid given up last. The saved ids
    // stay 0, which lets the destructor return to root.
    listo_ = ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, 0) == 0 && ::setresuid(uid, uid, 0) == 0;
}

ComoNadie::~ComoNadie() {
    if (!cambiado_) return;
    // The reverse order: uid 0 comes back first, because restoring the groups needs it.
    if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0 || ::setgroups(grupos_.size(), grupos_.data()) != 0)
        std::abort();  // the rest of the run must not go on as another user
}

Contestador::Contestador(QWidget* ignorar) : ignorar_(ignorar) {
    connect(&reloj_, &QTimer::timeout, this, &Contestador::Reviso);
    reloj_.start(10);
}

void Contestador::Reviso() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == ignorar_ || !modal->isVisible()) return;
    if (auto* caja = qobject_cast<QMessageBox*>(modal)) {
        Mensajes.push_back({caja->text(), caja->windowTitle(), caja->icon(), caja->standardButtons()});
        if (QAbstractButton* ok = caja->button(QMessageBox::Ok)) ok->click();
        else caja->reject();
        return;
    }
    // The timer fires every 10 ms, so a window still open is handed over only once. It is noted
    // before the handler runs, as a handler that processes events can re-enter here.
    if (modal == atendida_) return;
    atendida_ = modal;
    // The report preview is closed unless the test handles it.
    if (OtraVentana) OtraVentana(modal);
    else if (auto* vista = qobject_cast<QPrintPreviewDialog*>(modal)) vista->reject();
}

bool EsperoHasta(const std::function<bool()>& condicion) {
    QElapsedTimer reloj;
    reloj.start();
    while (!condicion()) {
        // The condition is tested before the clock, so one already true succeeds without
        // processing events; otherwise the wait ends after about 5 seconds.
        if (reloj.elapsed() > 5000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

EntornoVentanas::EntornoVentanas(bool conDemo) {
    if (conDemo) tpx::GeneroDemo(Demo());
    tpx::BaseDatos::Crear(Ruta() / "Marbeq.db");
    Programa.BaseDatos = tpx::BaseDatos::Abrir(Ruta() / "Marbeq.db");
    Programa.CodigoSistema = "TPX";
    // The program's folder holds the template and "mancha.bmp"; print jobs become PDF files.
    Programa.CarpetaPrograma = Ruta();
    Programa.CarpetaImpresion = Ruta() / "impresos";
    actual_ = this;
    std::filesystem::copy_file(Fuentes() / "plantillas" / "SI404Tpx.json", Ruta() / "SI404Tpx.json");
}

EntornoVentanas::~EntornoVentanas() {
    // Clears the pointer only if no later environment has replaced it.
    if (actual_ == this) actual_ = nullptr;
}

EntornoVentanas* EntornoVentanas::actual_ = nullptr;

tpx::EntornoPrograma& ProgramaDePrueba() {
    if (!EntornoVentanas::actual_) throw std::logic_error("no hay un EntornoVentanas vivo");
    return EntornoVentanas::actual_->Programa;
}

// Calling it twice for law 4798 leaves one row, with the second folder.
void EntornoVentanas::FijoCamino(int ley, const std::string& carpeta) {
    Programa.BaseDatos->Ejecutar("INSERT INTO Camino (Ley, cCamino) VALUES (" + std::to_string(ley) +
                                     ", ?) ON CONFLICT (Ley) DO UPDATE SET cCamino = excluded.cCamino",
                                 {tpx::Valor(carpeta)});
}

std::string EntornoVentanas::LeoCamino(int ley) {
    auto r = Programa.BaseDatos->AbrirResultado("SELECT cCamino FROM Camino WHERE Ley = " + std::to_string(ley));
    if (r.Fin()) return "<sin fila>";
    return r.Campo("cCamino").ATexto();
}

std::string EntornoVentanas::DefinicionTabla(const std::string& nombre) {
    auto r = Programa.BaseDatos->AbrirResultado("SELECT sql FROM sqlite_master WHERE name = '" + nombre + "'");
    if (r.Fin()) return "";
    return r.Campo("sql").ATexto();
}

}  // namespace prueba

// The windows need one QApplication for the whole test run.
int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin on construction.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
