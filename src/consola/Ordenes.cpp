#include "consola/Ordenes.h"

#include <filesystem>
#include <iostream>

#include "common/Error.h"
#include "common/Nombres.h"
#include "consola/LineaComandos.h"
#include "corrida/CorridaCupon.h"
#include "corrida/Entorno.h"
#include "corrida/PlantillaVerificada.h"
#include "coupon/ValoresCupon.h"
#include "db/BaseDatos.h"
#include "demo/Demo.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"

namespace tpx {
namespace {

void AbroBase(EntornoPrograma& entorno) {
    try {
        entorno.BaseDatos = BaseDatos::Abrir(entorno.ArchivoBaseDatos());
    } catch (const ErrorApertura& e) {
        throw ErrorTpx("Se produjo el error " + std::to_string(e.Numero()) + " al intentar abrir la Base de Datos.\n" +
                       e.what());
    }
}

const PerfilLey& PerfilOpcion(const LineaComandos& l) { return *PerfilDeTexto(l.Valor("ley")); }

std::int64_t NumeroOpcion(const LineaComandos& l, const std::string& opcion) { return std::stoll(l.Valor(opcion)); }

std::string JsonCupon(const ValoresCupon& v) {
    std::string j = "{\"formulas\":[";
    for (size_t i = 0; i < v.Ranuras.size(); ++i) {
        if (i) j += ",";
        j += v.Ranuras[i] ? TextoJson(*v.Ranuras[i]) : "null";
    }
    j += "],\"lineaPago\":" + TextoJson(v.LineaPago) + ",\"TextoBarra\":" + TextoJson(v.TextoBarra) +
         ",\"DatosPDF417\":" + TextoJson(v.DatosPDF417) + "}";
    return j;
}

// Runs `cuerpo`; a failure is told in one line and gives `salida`.
template <typename F>
int Protegido(F&& cuerpo, int salida = SalidaFalla) {
    try {
        return cuerpo();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return salida;
    }
}

}  // namespace

const PerfilLey* PerfilDeTexto(const std::string& texto) { return PerfilLey::Buscar(std::string_view(texto)); }

int OrdenCupon(const LineaComandos& l, EntornoPrograma& entorno) {
    return Protegido([&] {
        const PerfilLey& perfil = PerfilOpcion(l);
        AbroBase(entorno);
        EstadoCarga carga = CargoCamino(entorno.Base(), perfil, entorno.RutaActual);
        if (!carga.Correcta)
            throw ErrorTpx(std::string(MensajeRutaIncorrecta) + " (" + TextoVisible(carga.Carpeta, 300) + ")");

        const bool imprimir = l.Tiene("imprimir"), pdf = l.Tiene("pdf");
        PedidoCupon pedido{perfil, NumeroOpcion(l, "presentacion"), NumeroOpcion(l, "cuota"), true,
                           Destino::VistaPrevia, Entrega::Ninguna, {}};
        pedido.Copias = imprimir ? Destino::Impresion : Destino::VistaPrevia;
        pedido.Salida = pdf ? Entrega::ArchivoPdf : imprimir ? Entrega::Impresora : Entrega::Ninguna;
        if (pdf) pedido.ArchivoPdf = l.Valor("pdf");

        CorridaCupon corrida(entorno);
        const Rechazo rechazo = corrida.Verifico(pedido);
        if (rechazo != Rechazo::Ninguno) {
            std::cerr << MensajeRechazo(rechazo) << "\n";
            return SalidaRechazo;
        }
        ValoresCupon valores;
        AvisosCorrida avisos;
        avisos.FallaCodificacion = [] { std::cerr << MensajeFallaCodificacion << "\n"; };
        corrida.Corro(pedido, valores, avisos);
        if (l.Tiene("json") || pedido.Salida == Entrega::Ninguna) std::cout << JsonCupon(valores) << "\n";
        return SalidaHecha;
    });
}

int OrdenPlantilla(const LineaComandos& l, EntornoPrograma& entorno) {
    return Protegido(
        [&] {
            const std::filesystem::path archivo =
                l.Palabras.size() == 2 ? std::filesystem::absolute(l.Palabras[1]) : entorno.ArchivoPlantilla();
            const VerificacionPlantilla v = VerificoArchivoPlantilla(archivo);
            std::cout << v.Informe();
            return v.Aprobada() ? SalidaHecha : SalidaUso;
        },
        SalidaUso);
}

int OrdenVincular(const LineaComandos& l, EntornoPrograma& entorno) {
    return Protegido([&] {
        const PerfilLey& perfil = PerfilOpcion(l);
        AbroBase(entorno);
        // As in the window, the load step comes first: it adds the law's row when there is none.
        CargoCamino(entorno.Base(), perfil, entorno.RutaActual);
        std::string texto = l.Valor("ubicacion");
        if (!VinculoCarpeta(entorno.Base(), perfil, texto, entorno.RutaActual)) {
            std::cerr << MensajeRutaIncorrecta << "\n";
            return SalidaRechazo;
        }
        std::cout << "Ley " << perfil.NumeroLey << " vinculada a " << texto << "\n";
        return SalidaHecha;
    });
}

int OrdenBase(const LineaComandos&, EntornoPrograma& entorno) {
    return Protegido([&] {
        std::filesystem::create_directories(entorno.CarpetaPrograma);
        BaseDatos::Crear(entorno.ArchivoBaseDatos());
        std::cout << "Base de datos creada: " << entorno.ArchivoBaseDatos().string() << "\n";
        return SalidaHecha;
    });
}

int OrdenDemo(const LineaComandos&, EntornoPrograma& entorno) {
    return Protegido([&] {
        const auto& carpeta = entorno.CarpetaPrograma;
        std::filesystem::create_directories(carpeta);
        GeneroDemo(carpeta);
        if (!std::filesystem::exists(entorno.ArchivoBaseDatos())) BaseDatos::Crear(entorno.ArchivoBaseDatos());
        // The templates travel with the executable; the demo folder gets its own copy.
        for (std::string_view nombre : {PlantillaCupon, PlantillaTalonario}) {
            const auto junto = entorno.CarpetaEjecutable / nombre;
            const auto propia = carpeta / nombre;
            if (!std::filesystem::exists(propia) && std::filesystem::exists(junto))
                std::filesystem::copy_file(junto, propia);
        }
        AbroBase(entorno);
        for (const PerfilLey* p : PerfilLey::Leyes()) {
            std::string texto = (carpeta / ("Ley" + std::to_string(p->NumeroLey))).string();
            CargoCamino(entorno.Base(), *p, entorno.RutaActual);
            if (!VinculoCarpeta(entorno.Base(), *p, texto, entorno.RutaActual))
                throw ErrorTpx(std::string(MensajeRutaIncorrecta) + " (" + texto + ")");
            std::cout << "Ley " << p->NumeroLey << ": " << texto << "\n";
        }
        std::cout << "Datos de demostración en " << carpeta.string() << "\n";
        return SalidaHecha;
    });
}

}  // namespace tpx
