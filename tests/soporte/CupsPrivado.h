#pragma once
// A print system of the test's own: a CUPS scheduler started on a private socket with its own
// configuration, spool and log folders, queues writing to /dev/null, every job's document kept.
// While it lives the process (and the programs it starts) print through it (CUPS_SERVER).
#include <string>
#include <sys/types.h>
#include <vector>

#include "soporte/Soporte.h"

namespace prueba {

struct TrabajoCups {
    int Numero = 0;
    std::string Cola;
    std::string Titulo;
    int Estado = 0;  // ipp_jstate_t
};

class CupsPrivado {
public:
    CupsPrivado();
    ~CupsPrivado();
    CupsPrivado(const CupsPrivado&) = delete;
    CupsPrivado& operator=(const CupsPrivado&) = delete;

    // False when the scheduler could not start here (not installed, refused); Motivo says why.
    bool Listo() const { return listo_; }
    const std::string& Motivo() const { return motivo_; }

    // Runs a CUPS administration program (lpadmin, cupsaccept, cupsreject, cupsenable,
    // cupsdisable) against this scheduler; true when it exits with 0.
    bool Administro(const std::vector<std::string>& orden);
    // A queue to /dev/null that takes jobs; the default one when asked.
    bool AgregoCola(const std::string& nombre, bool predeterminada);

    // Every job the scheduler has had, oldest first.
    std::vector<TrabajoCups> Trabajos();
    // The document of a job, as the scheduler received it.
    std::string Documento(int numero) const;
    const std::string& Socket() const { return socket_; }

private:
    CarpetaTemporal carpeta_;
    std::string socket_;
    pid_t pid_ = -1;
    bool listo_ = false;
    std::string motivo_;
};

}  // namespace prueba
