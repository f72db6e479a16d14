#pragma once
// The system's print queues, asked through the print system's own API (CUPS): whether the
// default queue takes jobs, and whether each job sent to it was taken. Qt's printer quietly
// drops a refused job; a coupon is only printed when the print system says it took it.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tpx {

// The print system does not answer (cupsd stopped, its socket gone).
inline constexpr const char* MensajeSinServidor = "El sistema de impresión (CUPS) no responde";

// The default queue's name once it is known to take jobs. Fails with ErrorTpx when the print
// system does not answer (MensajeSinServidor), when no queue is
// installed ("No hay ninguna impresora instalada."), none is the default ("No hay una impresora
// predeterminada."), or the default one refuses jobs or is stopped: then the message names the
// queue and the reason the print system gives.
std::string ColaPredeterminada();

// Sends a PDF document as one job to `cola`; returns the job's number once the print system has
// the whole document and has not cancelled or aborted the job. Fails with ErrorTpx naming the
// queue and the print system's reason otherwise.
int EnvioPdf(const std::string& cola, const std::string& titulo, const std::string& pdf,
             const std::vector<std::pair<std::string, std::string>>& opciones);

// The same for a PDF file, read and sent piece by piece (a booklet of many coupons need not fit
// in memory). A file that cannot be read cancels the job and fails with ErrorTpx naming it.
int EnvioArchivoPdf(const std::string& cola, const std::string& titulo, const std::filesystem::path& pdf,
                    const std::vector<std::pair<std::string, std::string>>& opciones);

}  // namespace tpx
