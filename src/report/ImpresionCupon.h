#pragma once
// The coupon on paper: the PDF the file output writes, handed to the print system as one job.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "coupon/DatosInforme.h"
#include "report/PlantillaInforme.h"

namespace tpx {

// The name of the system's default printer, checked to take jobs: fails with ErrorTpx when none
// is installed, none is the default, or it refuses jobs or is stopped (with the print system's
// reason). Called before a print stores anything.
std::string ImpresoraPredeterminada();

// One job straight to the system's default printer, without any dialog; returns the print
// system's job number. Done only when the print system took the job: a refused, cancelled or
// aborted job fails with ErrorTpx naming the printer and the reason.
int ImprimoCupon(const PlantillaInforme& plantilla, const DatosInforme& datos);
// The same to the queue `cola` (the one ImpresoraPredeterminada named).
int ImprimoCupon(const std::string& cola, const PlantillaInforme& plantilla, const DatosInforme& datos);
// Several copies of a coupon, a page each, as one job to `cola`: the print system takes them all
// or none.
int ImprimoCupon(const std::string& cola, const PlantillaInforme& plantilla, const std::vector<DatosInforme>& copias);

// A booklet PDF written with this template (EscritorPdfCupones, finished) as one job to the
// system's default printer, sent from the file; returns the print system's job number. Done
// only when the print system took the job, as for ImprimoCupon.
int ImprimoCuadernillo(const std::filesystem::path& pdf, const PlantillaInforme& plantilla);

// The print system's options for a PDF of the template: its sheet ("media") and one side.
std::vector<std::pair<std::string, std::string>> OpcionesImpresion(const PlantillaInforme& plantilla);

}  // namespace tpx
