#pragma once
// The template check before anything prints, and the command that runs it on its own
// ("tpx plantilla verificar [ARCHIVO]").
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "report/PlantillaInforme.h"
#include "report/VerificoPlantilla.h"

namespace tpx {

// The demo coupon (presentation Demo::PresFinanciada, installment 1) of each law as a print
// makes it, built in a temporary folder from the demo data with the program's own steps (link,
// statement, formula load, symbol) on a fixed day, once per process: per law the agency's copy, whose codes
// are read, and the taxpayer's copy ("Ley 4798 (P/Contribuyente)"), whose drawing and texts are
// checked. Fails with ErrorTpx when the folder cannot be written.
const std::vector<CuponMuestra>& CuponesDemo();

// Loads the file and checks it with the demo coupons; a template that does not load gives a
// report whose one line is the failure.
VerificacionPlantilla VerificoArchivoPlantilla(const std::filesystem::path& archivo);

// Before the first preview or print with a template: the check of the file's version as it was
// read (its path and signature: device, inode, size, modification and change times), remembered
// for the life of the process. A template that passes is also kept across runs in the user's
// cache folder, under a key that holds everything the verdict depends on (ClaveVeredicto); a
// later run with the same key skips the check. Only passes are kept: a template that fails is
// checked again each run and stops the run with ErrorTpx naming the file, the element and the
// fault.
void ExijoPlantillaVerificada(const PlantillaInforme& plantilla);

// What a kept verdict depends on, as text, one part per line: the template's bytes (their
// SHA-256), the running program's and its drawing libraries' builds (GNU build ids, or path,
// size and time of a file without one), the Qt, zint and zxing-cpp versions, the platform
// the fonts come from, and each font the template names as resolved here (its family, style and
// a SHA-256 of its tables). The demo coupons come from the program alone (their day is fixed).
// Empty for a template no file holds (ConElementos).
std::string ClaveVeredicto(const PlantillaInforme& plantilla);

// The user's cache folder of the program: $XDG_CACHE_HOME/tpx, or ~/.cache/tpx when that is
// unset or not an absolute path; none without either.
std::optional<std::filesystem::path> CarpetaCache();

// The file a pass under this key is kept in (under CarpetaCache()/veredictos), and its whole
// contents: the full key and the verdict. An entry counts only when its contents are exactly
// these; anything else (another key under the same name, a cut or altered file, something that
// is not a file) is checked again. A folder or file that cannot be read or written costs only
// the check.
std::optional<std::filesystem::path> ArchivoVeredicto(const std::string& clave);
std::string EntradaVeredicto(const std::string& clave);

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
