#pragma once
// The template check before anything prints, and the command that runs it on its own
// ("tpx plantilla verificar [ARCHIVO]").
#include <filesystem>
#include <future>
#include <vector>

#include "report/PlantillaInforme.h"
#include "report/VerificoPlantilla.h"

namespace tpx {

// The demo coupon (presentation Demo::PresFinanciada, installment 1) of each law as a print
// makes it, built in a temporary folder from the demo data with the program's own steps (link,
// statement, formula load, symbol), once per process: per law the agency's copy, whose codes
// are read, and the taxpayer's copy ("Ley 4798 (P/Contribuyente)"), whose drawing and texts are
// checked. Fails with ErrorTpx when the folder cannot be written.
const std::vector<CuponMuestra>& CuponesDemo();

// Loads the file and checks it with the demo coupons; a template that does not load gives a
// report whose one line is the failure.
VerificacionPlantilla VerificoArchivoPlantilla(const std::filesystem::path& archivo);

// Before the first preview or print with a template: the check of the file's version as it was
// read (its path and signature: device, inode, size, modification and change times). Verdicts
// are remembered in memory for the life of the process only: they depend on this program's
// drawing and on the fonts installed here, which a cache file would outlive (an update, another
// machine sharing the folder), and the program's folder may be read-only. A template that fails
// stops the run with ErrorTpx naming the file, the element and the fault.
void ExijoPlantillaVerificada(const PlantillaInforme& plantilla);

// The same check on a thread of its own while the caller builds coupons with the template: a
// booklet is built meanwhile on the other core. What was built leaves the program (file named,
// job sent, preview shown) only after `Espero`, which rethrows the check's failure. The template
// must outlive the object; its destructor waits for the check.
class VerificacionAparte {
public:
    explicit VerificacionAparte(const PlantillaInforme& plantilla);
    ~VerificacionAparte();
    VerificacionAparte(const VerificacionAparte&) = delete;
    VerificacionAparte& operator=(const VerificacionAparte&) = delete;
    void Espero();

private:
    std::future<void> veredicto_;
};

}  // namespace tpx
