// libFuzzer target: the dBASE reader over any bytes. A refusal (ErrorTpx naming the file) is an
// expected outcome; a crash, a leak, undefined behaviour or a hang is a finding, and so is a
// record that reads differently through the small block than through the full scan, or a text
// that is not UTF-8.
#include <cstdint>
#include <string>
#include <vector>

#include "ArchivoEntrada.h"
#include "common/Error.h"
#include "db/LectorDbf.h"

namespace {

void RevisoFila(const tpx::LectorDbf& lector, const std::vector<tpx::Valor>& fila) {
    if (fila.size() != lector.Campos().size())
        fuzz::Hallazgo("una fila con " + std::to_string(fila.size()) + " valores para " +
                       std::to_string(lector.Campos().size()) + " campos");
    for (const auto& v : fila)
        if (v.EsTexto() && !fuzz::EsUtf8(std::get<std::string>(v.Variante_())))
            fuzz::Hallazgo("un texto que no es UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamanio) {
    static fuzz::ArchivoEntrada archivo("tabla.dbf");
    const std::string& ruta = archivo.Escribo(datos, tamanio);
    try {
        tpx::LectorDbf lector(ruta);
        if (lector.Campos().empty()) fuzz::Hallazgo("una tabla abierta sin campos");
        for (const auto& c : lector.Campos()) {
            if (c.Desplazamiento + c.Longitud > lector.LongitudRegistro())
                fuzz::Hallazgo("el campo " + c.Nombre + " sale del registro");
            if (lector.IndiceCampo(c.Nombre) < 0) fuzz::Hallazgo("el campo " + c.Nombre + " no se encuentra por su nombre");
        }
        if (static_cast<std::uint64_t>(lector.Registros()) * lector.LongitudRegistro() > tamanio)
            fuzz::Hallazgo("más registros de los que caben en el archivo");

        const auto filas = lector.LeoTodo();
        for (const auto& f : filas) RevisoFila(lector, f);

        // The same records read backwards through the small block (index lookups read so).
        tpx::BloqueDbf bloque;
        std::size_t k = filas.size();
        for (std::uint32_t n = lector.Registros(); n-- > 0;) {
            const char* r = lector.Registro(n, bloque, false);
            if (!r) continue;
            if (k == 0) fuzz::Hallazgo("un registro vivo de más en la lectura de a uno");
            --k;
            for (std::size_t i = 0; i < lector.Campos().size(); ++i)
                if (!(lector.Campo(r, i, n) == filas[k][i]))
                    fuzz::Hallazgo("el registro " + std::to_string(n + 1) + ", campo " + lector.Campos()[i].Nombre +
                                   ", se lee distinto de a uno que en el recorrido completo");
        }
        if (k != 0) fuzz::Hallazgo("faltan registros vivos en la lectura de a uno");
    } catch (const tpx::ErrorTpx& error) {
        // A refused file: what the operator would be told.
        fuzz::Cuento(error.what());
    }
    return 0;
}
