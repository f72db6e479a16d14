// libFuzzer target: the coupon template loader over any bytes. It runs without a Qt application
// (the loader then skips only the installed-fonts check). A refusal (ErrorTpx naming the file)
// is an expected outcome; a crash, a leak, undefined behaviour or a hang is a finding, and so
// is a loaded template whose page or elements break what the loader promises the drawer.
#include <cmath>
#include <cstdint>
#include <string>

#include "ArchivoEntrada.h"
#include "common/Error.h"
#include "report/PlantillaInforme.h"

namespace {

bool Finito(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

void RevisoPlantilla(const tpx::PlantillaInforme& p) {
    if (!(p.AnchoMm() > 0) || !(p.AltoMm() > 0) || !std::isfinite(p.AnchoMm()) || !std::isfinite(p.AltoMm()))
        fuzz::Hallazgo("una página sin medidas positivas y finitas");
    int numero = 0;
    for (const auto& e : p.Elementos()) {
        ++numero;
        const std::string cual = "el elemento " + std::to_string(numero);
        if (!Finito(e.Caja)) fuzz::Hallazgo(cual + " tiene medidas que no son finitas");
        if (e.Caja.right() > p.AnchoMm() + 0.02 || e.Caja.bottom() > p.AltoMm() + 0.02 || e.Caja.x() < -0.02 ||
            e.Caja.y() < -0.02)
            fuzz::Hallazgo(cual + " sale de la página");
        if (e.Grosor < 0) fuzz::Hallazgo(cual + " tiene un grosor negativo");
        using Clase = tpx::ElementoInforme::Clase;
        if (e.Tipo == Clase::Texto && !(e.Puntos > 0)) fuzz::Hallazgo(cual + " tiene letras sin tamaño");
        if (e.Tipo == Clase::Code128 && e.Modulo < 0.25) fuzz::Hallazgo(cual + " tiene barras demasiado finas");
        if (e.Gris && (*e.Gris < 0 || *e.Gris > 1)) fuzz::Hallazgo(cual + " tiene un gris fuera de 0 a 1");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamanio) {
    static fuzz::ArchivoEntrada archivo("SI404Tpx.json");
    const std::string& ruta = archivo.Escribo(datos, tamanio);
    try {
        tpx::PlantillaInforme plantilla(ruta);
        RevisoPlantilla(plantilla);
    } catch (const tpx::ErrorTpx& error) {
        // A refused template: what the operator would be told.
        fuzz::Cuento(error.what());
    }
    return 0;
}
