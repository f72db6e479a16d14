#include "corrida/PlantillaVerificada.h"

#include <stdlib.h>

#include <map>
#include <mutex>
#include <optional>

#include "common/CarpetaPasajera.h"
#include "common/CodigoPagina.h"
#include "common/Error.h"
#include "coupon/Cupon.h"
#include "db/BaseDatos.h"
#include "demo/Demo.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"

namespace tpx {
namespace {

std::vector<CuponMuestra> ArmoCuponesDemo() {
    CarpetaPasajera carpeta("tpx-plantilla");
    GeneroDemo(carpeta.Ruta());
    const auto archivoBase = carpeta.Ruta() / "Marbeq.db";
    BaseDatos::Crear(archivoBase);
    std::vector<CuponMuestra> muestras;
    {
        auto base = BaseDatos::Abrir(archivoBase);
        for (const PerfilLey* perfil : PerfilLey::Leyes()) {
            const std::string ley = std::to_string(perfil->NumeroLey);
            std::string ruta;
            CargoCamino(*base, *perfil, ruta);
            std::string texto = (carpeta.Ruta() / ("Ley" + ley)).string();
            if (!VinculoCarpeta(*base, *perfil, texto, ruta))
                throw ErrorTpx("No se pudieron vincular los datos de demostración de la ley " + ley + ".");
            bool fallaCodificacion = false;
            SolicitudCupon s{*base, *perfil, Demo::PresFinanciada, 1, carpeta.Ruta(), true, Fecha::Hoy(),
                             [&] { fallaCodificacion = true; }};
            // A print run: both copy labels must fit as well as the codes must read.
            ValoresCupon valores;
            std::vector<DatosInforme> copias;
            Consulta(s, valores, "I", [&](const DatosInforme& d) { copias.push_back(d); });
            if (copias.size() != 2 || fallaCodificacion)
                throw ErrorTpx("No se pudo armar el cupón de demostración de la ley " + ley + ".");
            const std::string bloque = DesdeUtf8(valores.DatosPDF417, "CP1252");
            muestras.push_back({"Ley " + ley, copias[0], valores.LineaPago, bloque, true});
            muestras.push_back({"Ley " + ley + " (" + valores.LeyendaCopia + ")", copias[1], valores.LineaPago, bloque, false});
        }
    }
    return muestras;
}

std::string Clave(const PlantillaInforme& p) {
    const FirmaArchivo& f = p.Firma();
    return std::filesystem::absolute(p.Archivo()).lexically_normal().string() + "|" + std::to_string(f.Dispositivo) +
           "|" + std::to_string(f.Nodo) + "|" + std::to_string(f.Tamanio) + "|" + std::to_string(f.ModificadoNs) +
           "|" + std::to_string(f.CambiadoNs);
}

std::mutex cerrojo;

}  // namespace

const std::vector<CuponMuestra>& CuponesDemo() {
    static std::optional<std::vector<CuponMuestra>> cupones;
    std::lock_guard<std::mutex> guarda(cerrojo);
    if (!cupones) cupones = ArmoCuponesDemo();
    return *cupones;
}

VerificacionPlantilla VerificoArchivoPlantilla(const std::filesystem::path& archivo) {
    std::optional<PlantillaInforme> plantilla;
    try {
        plantilla.emplace(archivo);
    } catch (const ErrorTpx& e) {
        VerificacionPlantilla v;
        v.Archivo = archivo.string();
        v.Renglones.push_back({false, e.what()});
        return v;
    }
    return VerificoPlantilla(*plantilla, CuponesDemo());
}

void ExijoPlantillaVerificada(const PlantillaInforme& plantilla) {
    static std::map<std::string, std::string> veredictos;  // key -> first failure ("" when it passed)
    const std::string clave = Clave(plantilla);
    std::string falla;
    {
        std::unique_lock<std::mutex> guarda(cerrojo);
        auto it = veredictos.find(clave);
        if (it == veredictos.end()) {
            guarda.unlock();
            const auto& cupones = CuponesDemo();
            falla = VerificoPlantilla(plantilla, cupones).PrimeraFalla();
            guarda.lock();
            veredictos[clave] = falla;
        } else {
            falla = it->second;
        }
    }
    if (!falla.empty())
        throw ErrorTpx("La plantilla " + plantilla.Archivo().string() + " no sirve para imprimir: " + falla + ".");
}

VerificacionAparte::VerificacionAparte(const PlantillaInforme& plantilla)
    : veredicto_(std::async(std::launch::async, [&plantilla] { ExijoPlantillaVerificada(plantilla); })) {}

VerificacionAparte::~VerificacionAparte() {
    if (veredicto_.valid()) veredicto_.wait();
}

void VerificacionAparte::Espero() {
    if (veredicto_.valid()) veredicto_.get();
}

}  // namespace tpx
