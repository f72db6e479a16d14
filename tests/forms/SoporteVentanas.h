#pragma once
#include "corrida/Entorno.h"
// Helpers of the window tests: answering real modal message boxes, a local database with
// the demo moratorium folders.
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <memory>
#include <vector>

#include "soporte/Soporte.h"

namespace prueba {

// Runs the window events until `condicion` holds (at most a few seconds); its last answer.
bool EsperoHasta(const std::function<bool()>& condicion);

// Whether the system has the user `nobody`, whom ComoNadie becomes.
bool HayNadie();

// While it lives, run as root, the process checks files as `nobody` (real and effective IDs, no
// other groups): root reads every folder, so an unreadable one is tried as that user. Root again
// afterwards (the saved ID stays root's). Run as another user it changes nothing.
class ComoNadie {
public:
    ComoNadie();
    ~ComoNadie();
    ComoNadie(const ComoNadie&) = delete;
    ComoNadie& operator=(const ComoNadie&) = delete;
    bool Listo() const { return listo_; }

private:
    std::vector<gid_t> grupos_;
    bool cambiado_ = false;  // the IDs were changed: the destructor gives root back
    bool listo_ = false;
};

// What a message box showed.
struct Mensaje {
    QString Texto;
    QString Titulo;
    QMessageBox::Icon Icono = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Botones;
};

// Watches for modal windows while it lives: every message box is recorded and answered with
// OK; any other modal dialog (not `ignorar`) goes to `OtraVentana`, once; without it a report preview is closed.
class Contestador : public QObject {
public:
    explicit Contestador(QWidget* ignorar = nullptr);
    std::vector<Mensaje> Mensajes;
    std::function<void(QWidget*)> OtraVentana;

private:
    void Reviso();
    QTimer reloj_;
    QPointer<QWidget> ignorar_;
    QPointer<QWidget> atendida_;
};

// A program environment in a temporary folder: its local database "Marbeq.db" open, its system code
// set, the template in its folder, print jobs as PDF files in Ruta()/"impresos"; the demo
// moratorium folders under Ruta()/"demo" when asked. The windows of a test take `Programa`.
class EntornoVentanas;
// The environment of the EntornoVentanas alive in the test (for windows made inside helpers).
tpx::EntornoPrograma& ProgramaDePrueba();

class EntornoVentanas {
public:
    explicit EntornoVentanas(bool conDemo = true);
    ~EntornoVentanas();
    const std::filesystem::path& Ruta() const { return tmp_.Ruta(); }
    std::filesystem::path Demo() const { return tmp_.Ruta() / "demo"; }
    std::string Carpeta4798() const { return (Demo() / "Ley4798").string(); }
    std::string Carpeta4884() const { return (Demo() / "Ley4884").string(); }
    // The demo system folder of the law numbered `ley` ("Ley" and its number).
    std::string CarpetaLey(int ley) const { return (Demo() / ("Ley" + std::to_string(ley))).string(); }
    void FijoCamino(int ley, const std::string& carpeta);
    std::string LeoCamino(int ley);  // "<sin fila>" when the law has no row
    // The statement that created each attached table, from sqlite_master.
    std::string DefinicionTabla(const std::string& nombre);

private:
    CarpetaTemporal tmp_;

public:
    tpx::EntornoPrograma Programa;

private:
    friend tpx::EntornoPrograma& ProgramaDePrueba();
    static EntornoVentanas* actual_;
};

}  // namespace prueba

// Readable QString values in the tests' failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
